#include <gtest/gtest.h>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/root/Engine.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/core/Pool.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneSeams.h"
#include "platform/ProgramFolder.h"
#include "platform/Random.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::RecordingDriver;

namespace {

struct EngineFixture : public ::testing::Test {
    // SetDisplay notes the first size only once per process. Without this reset, the m_nFirstWidth
    // check would depend on which tests ran earlier.
    void SetUp() override { CEngine::ResetFirstDisplayFlag(); }
    // Writes the ini, and the audio file if one is given, then points a new engine at it; nothing
    // is loaded until LoadConfig or Initialize runs. A second call in the same test destroys the
    // previous engine, so references returned earlier dangle. An audio.attr written by an earlier
    // call stays in place when audio is null.
    CEngine& EngineWithIni(const std::string& ini, const char* audio = nullptr) {
        dir.write("cfg/engine.ini", ini);
        if (audio) dir.write("cfg/audio.attr", audio);
        engine = std::make_unique<CEngine>();
        EXPECT_TRUE(engine->SetIniFile(dir.file("cfg/engine.ini").c_str()));
        return *engine;
    }
    // Declared before the engine so that it is destroyed after it: the folder outlives the engine
    // that holds a path into it.
    voktest::TempDir dir;
    std::unique_ptr<CEngine> engine;
};

}  // namespace

TEST_F(EngineFixture, ConstructionValues) {
    // Clears the process-wide report first, so the message box below can come only from a report
    // installed by constructing the engine.
    SetPoolLimitReport(nullptr);
    CEngine e;
    EXPECT_EQ(e.m_nWidth, 800u);
    EXPECT_EQ(e.m_nHeight, 600u);
    EXPECT_EQ(e.m_nBitsPerPixel, 16u);
    EXPECT_EQ(e.m_nWireframe, 2);
    EXPECT_EQ(e.m_nShadow, -1);
    EXPECT_EQ(e.m_nVolume, -1);
    EXPECT_EQ(e.m_nAmbientVolume, 1);
    EXPECT_EQ(e.m_nFpsFrames, 100u);
    EXPECT_TRUE(e.m_bActive);
    EXPECT_FALSE(e.m_bReady);
    EXPECT_EQ(e.GetFPS(), 5);  // a rate of 0 reads as 5
    e.m_nFrameRate = 60;
    EXPECT_EQ(e.GetFPS(), 60);
    // The engine tells the player when a pool reaches its limit.
    voktest::MessageBoxCapture cap;
    ReportPoolLimit("CoreKeyframe", "full");
    ASSERT_EQ(cap.boxes.size(), 1u);
    EXPECT_EQ(cap.boxes[0].caption, "CoreKeyframe");
}

TEST_F(EngineFixture, OneKeyInTheIniAndEveryOtherDefault) {
    CEngine& e = EngineWithIni("[Video]\nMaxMeshSize = 1\n");
    e.LoadConfig();
    EXPECT_TRUE(e.m_bConfigLoaded);
    // Pool sizes are held in units 1024 times smaller in the ini: the 1 given above is expected as
    // 1024, and a value such as 2048000 is 2000 * 1024.
    const int want[6] = {1024, 2048000, 512000, 10240, 20480, 1024000};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(e.m_nPoolSize[i], want[i]) << i;
    EXPECT_EQ(e.m_nBitsPerPixel, 32u);
    EXPECT_EQ(e.m_nShadow, 1);
    EXPECT_EQ(e.m_nWireframe, 0);
    EXPECT_EQ(e.m_nBloom, 1);
    EXPECT_FLOAT_EQ(e.m_fLod, 1.0f);
    EXPECT_EQ(e.m_nVolume, 75);
    // Loading has defaults of its own, apart from the constructor's: with no key in the ini, this
    // goes from 1 to 0 and the colour depth from 16 to 32.
    EXPECT_EQ(e.m_nAmbientVolume, 0);
    EXPECT_EQ(e.m_nObjectMode, 1);
}

TEST_F(EngineFixture, OutlineColourIsScaledAndValuesDetectTheirBase) {
    CEngine& e = EngineWithIni(
        "[Video]\nModelOutLineR = 255\nModelOutLineG = 0x00000033\nModelOutLineX = 0.5\ntLod = 2.75\n"
        "fullscreen = 1\n[Audio]\nvolume = 010\n[Camera]\nObjectMode = 2\n");
    e.LoadConfig();
    EXPECT_FLOAT_EQ(e.m_fOutlineColour[0], 1.0f);
    // Colour parts are divided by 255: 0x33 is 51, and 51 / 255 = 0.2. The outline vector below is
    // taken as written.
    EXPECT_FLOAT_EQ(e.m_fOutlineColour[1], 0.2f);
    EXPECT_FLOAT_EQ(e.m_fOutlineVector[0], 0.5f);
    EXPECT_FLOAT_EQ(e.m_fLod, 2.75f);
    EXPECT_EQ(e.m_nFullScreen, 1);
    // The leading zero makes 010 octal, so the volume is 8 and not 10.
    EXPECT_EQ(e.m_nVolume, 8);
    EXPECT_EQ(e.m_nObjectMode, 2);
}

TEST_F(EngineFixture, SaveConfigRoundTripsEveryKeyItLoads) {
    // Every key LoadConfig reads, off its default; a save and a fresh load
    // must give each setting back.
    CEngine& e = EngineWithIni(
        "[Video]\nbpp = 24\nfullscreen = 1\nfps = 1\nshadow = 0\neffect = 0\nwireframe = 1\nmipmap = 1\n"
        "bloom = 0\nModelOutLineR = 51\nModelOutLineG = 102\nModelOutLineB = 153\nModelOutLineA = 204\n"
        "ModelOutLineX = 0.25\nModelOutLineY = -1.5\nModelOutLineZ = 3\ntLod = 0.3\nMaxMeshSize = 7\n"
        "MaxTextureSize = 8\nMaxAnimationSize = 9\nMaxSkeletonSize = 11\nMaxEffSize = 12\nMaxTerrainSize = 13\n"
        "ClearZBuffer = 1\n[Audio]\nvolume = 33\nAmbientVolume = 44\nEffectsVolume = 55\n[Camera]\nObjectMode = 3\n");
    e.LoadConfig();
    std::string before = voktest::ReadWholeFile(dir.file("cfg/engine.ini"));
    {
        // A full disk: the settings stay as they were and the caller hears of it.
        voktest::FileSizeLimit full(32);
        // The 32 bytes allowed are fewer than the settings need, so the write fails part way. The
        // limit ends with this block, which lets the next save succeed.
        EXPECT_FALSE(e.SaveConfig());
    }
    // Compares the whole text, so a failed save that truncated or half rewrote the ini would show
    // up here.
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("cfg/engine.ini")), before);
    EXPECT_TRUE(e.SaveConfig());
    CEngine again;
    ASSERT_TRUE(again.SetIniFile(dir.file("cfg/engine.ini").c_str()));
    again.LoadConfig();
    ASSERT_TRUE(again.m_bConfigLoaded);
    // Integers and floats of these sizes both fit a double exactly, so one table can compare them
    // all without rounding.
    const struct {
        const char* name;
        double before, after;
    } cases[] = {
        {"bpp", double(e.m_nBitsPerPixel), double(again.m_nBitsPerPixel)},
        {"fullscreen", double(e.m_nFullScreen), double(again.m_nFullScreen)},
        {"fps", double(e.m_nFps), double(again.m_nFps)},
        {"shadow", double(e.m_nShadow), double(again.m_nShadow)},
        {"effect", double(e.m_nEffect), double(again.m_nEffect)},
        {"wireframe", double(e.m_nWireframe), double(again.m_nWireframe)},
        {"mipmap", double(e.m_nMipmap), double(again.m_nMipmap)},
        {"bloom", double(e.m_nBloom), double(again.m_nBloom)},
        {"outline R", e.m_fOutlineColour[0], again.m_fOutlineColour[0]},
        {"outline G", e.m_fOutlineColour[1], again.m_fOutlineColour[1]},
        {"outline B", e.m_fOutlineColour[2], again.m_fOutlineColour[2]},
        {"outline A", e.m_fOutlineColour[3], again.m_fOutlineColour[3]},
        {"outline X", e.m_fOutlineVector[0], again.m_fOutlineVector[0]},
        {"outline Y", e.m_fOutlineVector[1], again.m_fOutlineVector[1]},
        {"outline Z", e.m_fOutlineVector[2], again.m_fOutlineVector[2]},
        {"tLod", e.m_fLod, again.m_fLod},
        {"ClearZBuffer", double(e.m_nClearZBuffer), double(again.m_nClearZBuffer)},
        {"volume", double(e.m_nVolume), double(again.m_nVolume)},
        {"AmbientVolume", double(e.m_nAmbientVolume), double(again.m_nAmbientVolume)},
        {"EffectsVolume", double(e.m_nEffectsVolume), double(again.m_nEffectsVolume)},
        {"ObjectMode", double(e.m_nObjectMode), double(again.m_nObjectMode)},
    };
    // The comparison is exact even for the scaled colours: 51 becomes 0.2 on load and has to be
    // written so that the next load gives the very same float.
    for (const auto& c : cases) EXPECT_EQ(c.before, c.after) << c.name;
    // Guards the factor of 1024: saving the loaded 7168 instead of 7 would make the second load
    // multiply it again.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(e.m_nPoolSize[i], again.m_nPoolSize[i]) << "pool " << i;
    // Pins the value itself, since the table would also pass if both engines had fallen back to
    // the same default.
    EXPECT_FLOAT_EQ(again.m_fLod, 0.3f);
}

TEST_F(EngineFixture, AudioAttrBesideTheIniReplacesTheVolumes) {
    CEngine& e = EngineWithIni("[Audio]\nAmbientVolume = 40\nEffectsVolume = 50\n", "[Attr]\nAmbientVolume = 9\n");
    e.LoadConfig();
    EXPECT_EQ(e.m_nAmbientVolume, 9);
    EXPECT_EQ(e.m_nEffectsVolume, 0);  // missing in an existing attr file
    // This replaces the engine behind e, which must not be used from here on. The attr file now
    // has no keys, and the ini's 40 still does not come through.
    CEngine& f = EngineWithIni("[Audio]\nAmbientVolume = 40\n", "[Attr]\n");
    f.LoadConfig();
    EXPECT_EQ(f.m_nAmbientVolume, 0);
    EXPECT_EQ(f.m_nEffectsVolume, 0);
}

TEST_F(EngineFixture, AudioAttrPathFollowsTheIniFolder) {
    struct Case {
        const char* ini;
        const char* want;
    } cases[] = {{"C:\\game\\VokGame.ini", "C:\\game/audio.attr"},
                 {"/opt/game/engine.ini", "/opt/game/audio.attr"},
                 {"engine.ini", "audio.attr"},
                 {"", "audio.attr"}};
    // Either kind of slash ends the folder part, and the name is joined with a forward slash
    // whatever the ini used. A path without a folder gives the bare file name.
    for (const auto& c : cases) {
        char out[260];
        AudioAttrPath(c.ini, out);
        EXPECT_STREQ(out, c.want) << c.ini;
    }
}

TEST_F(EngineFixture, UnreadableIniKeepsConstructionValuesAndSaysWhich) {
    std::string logName = dir.file("engine.log");
    // The log is shared by the process, so it is sent to a file in this test's folder and detached
    // again before the folder goes.
    PLog(0)->SetPrjName(logName.c_str(), false);
    CEngine e;
    std::string missing = dir.file("nope/engine.ini");
    // Setting the path does not check that the file exists; the failure appears only when
    // LoadConfig tries to read it.
    EXPECT_TRUE(e.SetIniFile(missing.c_str()));
    e.LoadConfig();
    EXPECT_FALSE(e.m_bConfigLoaded);
    EXPECT_EQ(e.m_nBitsPerPixel, 16u);
    EXPECT_EQ(e.m_nVolume, -1);
    EXPECT_EQ(e.m_nPoolSize[0], 0);
    // Closed before reading, so that everything logged has reached the file.
    PLog(0)->CloseFile();
    PLog(0)->SetPrjName("", false);
    std::string text = voktest::ReadWholeFile(logName);
    EXPECT_NE(text.find(missing), std::string::npos) << text;
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" test.
    EXPECT_EQ(text.rfind("错误:[", 0), 0u);
}

TEST_F(EngineFixture, PathSetters) {
    CEngine e;
    EXPECT_TRUE(e.SetPrjPath("C:/games/a.ini"));
    // Everything up to and including the last slash of either kind is kept.
    EXPECT_STREQ(e.m_szPrjPath, "C:/games/");
    EXPECT_TRUE(e.SetPrjPath("C:\\games/sub\\a.ini"));
    EXPECT_STREQ(e.m_szPrjPath, "C:\\games/sub\\");
    // With no slash there is no folder: the call fails and also clears the path set before.
    EXPECT_FALSE(e.SetPrjPath("a.ini"));
    EXPECT_STREQ(e.m_szPrjPath, "");
    EXPECT_FALSE(e.SetIniFile(nullptr));
    // The longest accepted path is 259 characters, which with its terminator makes 260; one more
    // is refused.
    EXPECT_FALSE(e.SetIniFile(std::string(260, 'a').c_str()));
    EXPECT_TRUE(e.SetIniFile(std::string(259, 'a').c_str()));
    e.SetProjectPrefix("pre");
    // Empty and null prefixes are ignored rather than clearing the one already set.
    e.SetProjectPrefix("");
    e.SetProjectPrefix(nullptr);
    EXPECT_STREQ(e.m_szPrjPrefix, "pre");
}

TEST_F(EngineFixture, ServerFormInitialisesWithoutDriverAndIgnoresDisplay) {
    CEngine& e = EngineWithIni("[Video]\nfps = 1\nModelOutLineB = 51\nModelOutLineY = 3\n");
    ASSERT_EQ(e.Initialize(false), 0);
    EXPECT_FALSE(e.m_bClient);
    EXPECT_TRUE(e.m_bReady);
    ASSERT_NE(e.GetResourceManager(), nullptr);
    ASSERT_NE(e.GetSceneManager(), nullptr);
    EXPECT_EQ(e.GetMultiMediaDriver(), nullptr);
    EXPECT_EQ(e.GetSceneManager()->GetFpsDisplay(), 1);
    // Initialize has loaded the ini and passed the scaled colour on to the scene: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(e.GetSceneManager()->GetModelOutLineColor().b, 0.2f);
    EXPECT_FLOAT_EQ(e.GetSceneManager()->GetModelOutLinePos().y, 3.0f);
    EXPECT_EQ(e.GetSceneManager()->GetResourceManager(), e.GetResourceManager());
    // Its scene makes controllers: the effect scripts' particles need them.
    IController* particles = CreateController(e.GetSceneManager(), CONTROLLER_PARTICLE);
    ASSERT_NE(particles, nullptr);
    EXPECT_EQ(particles->GetType(), CONTROLLER_PARTICLE);
    // The caller owns a controller made this way and has to delete it.
    delete particles;
    uint32_t width = e.m_nWidth;
    // The handle is a made-up value. The server form reports success without acting on the
    // request, as the unchanged width shows.
    EXPECT_EQ(e.SetDisplay(reinterpret_cast<HWND>(1), 1024, 768, 32, false), 0);
    EXPECT_EQ(e.m_nWidth, width);
    EXPECT_TRUE(e.ToggleFullScreen(true));
    // A second Initialize re-reads the configuration and keeps the managers.
    SceneManager* scene = e.GetSceneManager();
    EXPECT_EQ(e.Initialize(false), 0);
    EXPECT_EQ(e.GetSceneManager(), scene);
}

TEST_F(EngineFixture, AFixedSeedReplaysTheRandomNumbers) {
    auto draw = [&] {
        CEngine& e = EngineWithIni("[Video]\n");
        e.SetRandomSeed(1234);
        // Seeding happens during Initialize, so the seed must be set before this call.
        EXPECT_EQ(e.Initialize(false), 0);
        std::vector<int> numbers;
        for (int i = 0; i < 8; ++i) numbers.push_back(vokplat::Rand());
        return numbers;
    };
    const std::vector<int> first = draw();
    EXPECT_EQ(first, draw());
    // Seeding by hand must give the same first number. That shows the engine passes the seed on
    // unchanged and draws nothing between seeding and returning from Initialize.
    vokplat::SeedRand(1234);
    EXPECT_EQ(vokplat::Rand(), first[0]) << "the engine seeds the process's generator with it";
}

// ---- the display, through the driver ------------------------------------------

TEST_F(EngineFixture, SetDisplayOpensTheDisplayThroughTheDriverInOrder) {
    CEngine& e = EngineWithIni("[Video]\nmipmap = 1\n");
    // Set by hand because neither Initialize nor LoadConfig is called here.
    e.m_bClient = true;
    e.m_nMipmap = 1;
    // The engine takes over the driver, so the test never deletes it.
    auto* d = new RecordingDriver;
    e.SetMultiMediaDriver(d);
    HWND window = reinterpret_cast<HWND>(0x42);
    EXPECT_EQ(e.SetDisplay(window, 1024, 768, 32, false), 0);
    // The context has to exist and be current before the viewport and clear values are set, as
    // those calls act on the current one.
    EXPECT_EQ(d->OpNames(), (std::vector<std::string>{"SetDisplayMode", "CreateContext", "SetCurrentContext",
                                                      "Viewport", "ClearColor", "ClearStencil", "SetMipmap"}));
    EXPECT_EQ(d->Last("SetDisplayMode")->args, (std::vector<double>{1024, 768, 0, 32, 1}));
    EXPECT_EQ(d->Last("SetDisplayMode")->handles, std::vector<const void*>{window});
    EXPECT_EQ(d->Last("Viewport")->args, (std::vector<double>{0, 0, 1024, 768, 0, 1}));
    EXPECT_EQ(d->Last("ClearStencil")->args, std::vector<double>{0});
    EXPECT_EQ(d->clearColour, 0xFF000000u);
    EXPECT_TRUE(d->mipmap);
    EXPECT_EQ(d->ContextCount(), 1u);
    // Holds because SetUp reset the flag; the 640 passed next changes m_nWidth but not this.
    EXPECT_EQ(e.m_nFirstWidth, 1024u);
    EXPECT_EQ(e.SetDisplay(window, 640, 480, 32, false), 0);
    EXPECT_EQ(e.m_nFirstWidth, 1024u) << "only the first call of the process";
    EXPECT_EQ(e.m_nWidth, 640u);
}

TEST_F(EngineFixture, DisplayFailuresShowTheirMessage) {
    struct {
        const char* what;
        bool driver, modeSet, contextMade;
        const char* box;
    } cases[] = {
        {"no driver", false, true, true, nullptr},
        {"the mode is refused", true, false, true, "SetDisplayMode Error"},
        {"no context", true, true, false, "CreateContext Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made afresh for each case, so boxes from one failure are not counted in the next.
        voktest::MessageBoxCapture cap;
        CEngine e;
        e.m_bClient = true;
        if (c.driver) {
            auto* d = new RecordingDriver;
            d->displayModeResult = c.modeSet;
            d->contextResult = c.contextMade;
            e.SetMultiMediaDriver(d);
        }
        EXPECT_EQ(e.SetDisplay(nullptr, 10, 10, 32, false), -1);
        if (!c.box) {
            // A missing driver fails silently; only refusals by the driver itself show a box.
            EXPECT_TRUE(cap.boxes.empty());
            continue;
        }
        ASSERT_EQ(cap.boxes.size(), 1u);
        EXPECT_EQ(cap.boxes[0].text, c.box);
        EXPECT_EQ(cap.boxes[0].caption, "Message");
    }
}

TEST_F(EngineFixture, ToggleFullScreenRecreatesTheContextAtTheDriversSize) {
    CEngine e;
    e.m_bClient = true;
    EXPECT_FALSE(e.ToggleFullScreen(true)) << "no driver";
    auto* d = new RecordingDriver(640, 480);
    e.SetMultiMediaDriver(d);
    EXPECT_FALSE(e.ToggleFullScreen(true)) << "no window yet";
    EXPECT_FALSE(e.m_bReady);
    // Gives the driver a window, the last thing the toggle was missing. The log is then cleared so
    // that it holds the toggle's calls alone.
    ASSERT_TRUE(d->Initialize(reinterpret_cast<HWND>(3)));
    d->ClearLog();
    // Replaces the real screen size with a fixed one. The hook is static, so it is removed
    // straight after the call to keep it from reaching other tests.
    CEngine::SetFullScreenSizeQuery([](unsigned* w, unsigned* h) {
        *w = 1920;
        *h = 1080;
        return true;
    });
    EXPECT_TRUE(e.ToggleFullScreen(true));
    CEngine::SetFullScreenSizeQuery(nullptr);
    EXPECT_TRUE(e.m_bReady);
    EXPECT_TRUE(e.m_bFullScreenState);
    // The window and current mode are read first, and the old context is deleted before the mode
    // changes and a new one is made.
    EXPECT_EQ(d->OpNames(), (std::vector<std::string>{"GetCurrentWindow", "GetDisplayMode", "GetCurrentContext",
                                                      "DeleteContext", "SelectAdapterDevice", "SetDisplayMode",
                                                      "CreateContext", "SetCurrentContext"}));
    // The third value is the full-screen flag. The 16 is the constructor's colour depth, as no ini
    // was loaded.
    EXPECT_EQ(d->Last("SetDisplayMode")->args, (std::vector<double>{1920, 1080, 1, 16, 1}));
    EXPECT_EQ(e.m_nWidth, 800u) << "the engine's own size is not changed";
    d->ClearLog();
    EXPECT_TRUE(e.ToggleFullScreen(false));
    // Going back uses the 640 by 480 the driver was made with, not the engine's 800 by 600.
    EXPECT_EQ(d->Last("SetDisplayMode")->args, (std::vector<double>{640, 480, 0, 16, 1}));
    // The contexts stay the driver's and go with it (no leak at shutdown).
    EXPECT_EQ(d->ContextCount(), 2u);
}

TEST_F(EngineFixture, ClientFormTakesItsDriverFromTheFactoryAtItsSize) {
    // Must come before the engine, which picks up the driver creator when it is constructed.
    RecordingDriver::InstallAsFactory factory;
    CEngine e;
    e.m_nWidth = 320;
    e.m_nHeight = 200;
    // The client form is asked for the driver only after the managers exist.
    e.m_pResourceManager = new ResourceManager(&e);
    e.m_pSceneManager = new SceneManager(&e);
    ASSERT_TRUE(e.SetDefaultDriver(true));
    auto* d = dynamic_cast<RecordingDriver*>(e.GetMultiMediaDriver());
    ASSERT_NE(d, nullptr);
    // SetDefaultDriver hands the new driver to both managers, which is why they have to exist
    // before it is called.
    EXPECT_EQ(e.GetResourceManager()->GetDriver(), d);
    EXPECT_EQ(e.GetSceneManager()->GetDriver(), d);
    unsigned long w = 0, h = 0;
    EXPECT_TRUE(d->GetDisplayMode(nullptr, &w, &h, nullptr, nullptr, nullptr));
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 200u);
}

// An engine makes its driver with the creator in effect when it was made:
// one installed later reaches only engines made after it, and an engine told
// to use none makes none.
TEST_F(EngineFixture, EachEngineKeepsTheDriverCreatorItWasMadeWith) {
    // The factory goes out of scope when the lambda returns, so this engine outlives the
    // installation and the ones made next see the process default.
    auto recorded = [] {
        RecordingDriver::InstallAsFactory factory;
        return std::make_unique<CEngine>();
    }();
    CEngine stock, none;
    none.SetMultiMediaDriverCreator(nullptr);
    // Installed after stock and none were made, so it may affect only latest.
    RecordingDriver::InstallAsFactory later;
    CEngine latest;
    struct {
        const char* what;
        CEngine* engine;
        bool driver, recording;
    } cases[] = {
        {"made while the recording creator was installed", recorded.get(), true, true},
        {"made with the process default", &stock, true, false},
        {"told to use none", &none, false, false},
        {"made after the recording creator came back", &latest, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.engine->m_pResourceManager = new ResourceManager(c.engine);
        c.engine->m_pSceneManager = new SceneManager(c.engine);
        EXPECT_EQ(c.engine->SetDefaultDriver(true), c.driver);
        EXPECT_EQ(dynamic_cast<RecordingDriver*>(c.engine->GetMultiMediaDriver()) != nullptr, c.recording);
        // Also covers the engine without a creator, where both sides are null.
        EXPECT_EQ(c.engine->GetSceneManager()->GetDriver(), c.engine->GetMultiMediaDriver());
    }
}

// Game-data names resolve under the engine's resource root: the ini's
// "[Resource] Root", the current folder when it is empty, the program's
// folder when there is no key.
TEST_F(EngineFixture, TheResourceRootComesFromTheSettings) {
    struct Case {
        std::string ini;
        std::string root;
    };
    const Case cases[] = {
        {"[Video]\nfps = 1\n", vokplat::ProgramFolder()},
        {"[Resource]\nRoot =\n", ""},
        {"[Resource]\nRoot = " + dir.file("data") + "\n", dir.file("data")},
    };
    // An empty Root and a missing Root are different cases: the first means the current folder,
    // the second the program's folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        CEngine& e = EngineWithIni(c.ini);
        ASSERT_EQ(e.Initialize(false), 0);
        EXPECT_EQ(std::string(e.GetResourceManager()->GetResourceRoot()), c.root);
    }
    // Were this empty, the first two cases would expect the same root and could not be told apart.
    EXPECT_FALSE(vokplat::ProgramFolder().empty());
}
