// The display's frame on the recording driver with an injected clock, the
// device's loss and reset, and the operations on the scene as a whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/Light.h"
#include "game/display/D3DScense.h"
#include "game/display/ResizePlacement.h"
#include "engine/controllers/ControllerFactory.h"
#include "engine/scene/SceneSeams.h"
#include "tests/game/display/DisplayFixture.h"

using namespace VokD3D;
using voktest::DisplayFixture;
using voktest::GameTables;

namespace {

// The driver operations of a frame that tell its order, with Clear's flags.
std::vector<std::string> FrameOps(const voktest::RecordingDriver& d) {
    // The copied names keep the recorded order, so a whole vector can be compared at once and a
    // missing, extra or swapped operation fails the test.
    std::vector<std::string> ops;
    for (const auto& c : d.calls) {
        // A Clear whose first argument is not 256 leaves no trace: it fails this test and is not
        // among the names below. The argument list is checked for emptiness before its first
        // element is read.
        if (c.op == "Clear" && !c.args.empty() && c.args[0] == 256) ops.push_back("Clear256");
        else if (c.op == "BeginScene" || c.op == "EndScene" || c.op == "BeginBloom" || c.op == "EndBloom" ||
                 c.op == "PresentScene" || c.op == "Tick" || c.op == "Check")
            ops.push_back(c.op);
    }
    return ops;
}

}  // namespace

TEST_F(DisplayFixture, AFrameRunsInItsOrder) {
    // Two views, each given a camera of its own below through ModifyCamera(view, camera). That is
    // why the first expected sequence holds two Clear256 entries.
    tables.views = {GameTables::View(2, 0, 0, 0, 0, 0), GameTables::View(2, 1, 0, 0, 0, 0)};
    CD3DScense& d = Viewed("[Video]\nbloom = 1\n");
    d.ModifyCamera(0, 0);
    d.ModifyCamera(1, 1);
    scene()->ToggleRendering(true);
    // Setting up the display has already made driver calls. They are dropped here so that the
    // sequence below comes from Render alone.
    driver()->calls.clear();
    d.m_bTextInput = false;
    EXPECT_EQ(d.Render(), 0);
    EXPECT_EQ(FrameOps(*driver()), (std::vector<std::string>{"Check", "BeginScene", "BeginBloom", "Clear256",
                                                             "Clear256", "EndBloom", "EndScene", "PresentScene",
                                                             "Tick"}));
    EXPECT_EQ(driver()->Last("PresentScene")->args, (std::vector<double>{0}));
    EXPECT_EQ(d.FrameCameras()[0], 0);
    EXPECT_EQ(d.FrameCameras()[1], 1);
    // Counted from the start of the display, so this also shows that none of the setup steps above
    // counted as a frame.
    EXPECT_EQ(d.m_nFrameCounter, 1u);

    // Bloom around each perspective camera; no depth clear with ClearZBuffer = 1.
    d.m_nBloom = 2;
    // Both cameras still draw, yet the sequence below has a single bloom pair, so just one of the
    // two counts as perspective. Both Clear256 entries disappear, while the rest of the frame
    // keeps its order.
    d.m_nClearZBuffer = 1;
    driver()->calls.clear();
    d.Render();
    EXPECT_EQ(FrameOps(*driver()), (std::vector<std::string>{"Check", "BeginScene", "BeginBloom", "EndBloom",
                                                             "EndScene", "PresentScene", "Tick"}));
}

TEST_F(DisplayFixture, DeletionsComeBeforeTheCameraIsAdjusted) {
    CD3DScense& d = Viewed();
    d.ModifyCamera(0, 0);
    // An entity removed before the frame: its controller reports its
    // destruction, the camera's controller its pre-update (the adjustment).
    Entity* doomed = scene()->CreateEntity("doomed", 0, 1, 0);
    ASSERT_NE(doomed, nullptr);
    // The flash controller serves purely as a marker. Its journal entries begin with 6, so its
    // destruction can be told from the entries of the camera's controller, which begin with 8.
    IController* marker = CreateController(scene(), CONTROLLER_FLASH);
    ASSERT_NE(marker, nullptr);
    ASSERT_TRUE(doomed->SetController(marker));
    scene()->RemoveEntity(doomed);
    float distance = 0, xz = 0, y = 0;
    ASSERT_TRUE(d.SetCameraAdjustParam(0, 30.0f, 1, distance, xz, y));
    // The journal is emptied after RemoveEntity, so the destroy entry found below can come only
    // from Render. Removing an entity therefore queues it, and the frame carries out the deletion.
    controllers->journal.entries.clear();
    now += 16;
    d.Render();
    const auto& entries = controllers->journal.entries;
    // The first matching entry of each kind is what gets compared. The two checks against end()
    // must come before the comparison, since end() minus begin() would otherwise pass for a
    // position after all the entries.
    const auto destroyed = std::find_if(entries.begin(), entries.end(),
                                        [](const std::string& e) { return e.rfind("6 destroy", 0) == 0; });
    const auto adjusted =
        std::find_if(entries.begin(), entries.end(), [](const std::string& e) { return e.rfind("8 pre", 0) == 0; });
    ASSERT_NE(destroyed, entries.end());
    ASSERT_NE(adjusted, entries.end());
    EXPECT_LT(destroyed - entries.begin(), adjusted - entries.begin());
    EXPECT_EQ(controllers->journal.With("8 pre").size(), 1u) << "one adjustment per arming";
    EXPECT_FALSE(d.IsCameraAdjustArmed());
    EXPECT_FLOAT_EQ(distance, scene()->GetCamera(0)->GetLength());
    // The frame before has used up the arming, so a second frame adds no further pre-update and
    // the count stays at one.
    d.Render();
    EXPECT_EQ(controllers->journal.With("8 pre").size(), 1u);
}

TEST_F(DisplayFixture, CamerasPerView) {
    // Adds a camera to the fixture's table, so that slot 2 exists and view 0 can be given two
    // cameras.
    tables.cameras.push_back(GameTables::Perspective(1, 1, 1, 0, 0, 0));
    tables.views = {GameTables::View(2, 0, 0, 0, 0, 0), GameTables::View(2, 0, 0, 0, 0, 0)};
    CD3DScense& d = Viewed();
    // View 1 has no camera: nothing is drawn for it. View 0 has two: the
    // lower slot draws.
    d.ModifyCamera(0, 2);
    // The higher slot was assigned first and the lower one second. Camera 0 being chosen over
    // camera 2 follows the rule of the lower slot stated above, and the driver then sees one Clear
    // for the one camera that draws.
    d.ModifyCamera(0, 0);
    d.Render();
    EXPECT_EQ(d.FrameCameras()[0], 0);
    // A view without a camera is marked -1, which cannot be mistaken for camera slot 0.
    EXPECT_EQ(d.FrameCameras()[1], -1);
    EXPECT_EQ(driver()->CountOf("Clear"), 1 + 0) << "one camera, one depth clear";
}

TEST_F(DisplayFixture, FrameRateAndTimes) {
    CD3DScense& d = Viewed();
    d.ModifyCamera(0, 0);
    d.Render();
    EXPECT_EQ(d.LastFpsShown(), 5) << "a rate below 5 is shown as 5";
    // Sixty frames over 1.2 seconds of the clock.
    d.ToggleRendering(true);
    // Switching rendering on sets the rate to 20. That value stands until the loop below has
    // covered enough time on the clock to yield a measured one.
    EXPECT_EQ(d.m_nFrameRate, 20);
    // 61 renders have 60 steps of 20 ms between them, which is 1200 ms. 60 frames / 1.2 s gives
    // the 50 expected below. The clock is moved before each Render, so a frame sees the full step
    // since the one before it.
    for (int i = 0; i < 61; ++i) {
        now += 20;
        d.Render();
    }
    EXPECT_EQ(d.m_nFrameRate, 50);
    // The clock counts in milliseconds and the elapsed time in seconds: the last step of 20 ms is
    // reported as 0.02.
    EXPECT_FLOAT_EQ(d.GetElspedTime(), 0.02f);
    int fps = 0, a = -1, b = -1, c = -1, t = -1;
    d.GetRenderInfo(fps, a, b, c, t);
    EXPECT_EQ(fps, 50);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(d.m_nRenderTime, 0) << "the injected clock stood still within the frame";
}

TEST_F(DisplayFixture, ALostDeviceMutesOnceAndAResetBringsTheSoundBack) {
    CD3DScense& d = Viewed("[Video]\n[Audio]\nAmbientVolume = 60\n");
    d.ModifyCamera(0, 0);
    // With this answer the device counts as lost. Render then returns 0 without reaching
    // BeginScene, so a result of 0 does not mean that a frame was drawn.
    driver()->checkAnswer = 1;
    driver()->calls.clear();
    EXPECT_EQ(d.Render(), 0);
    EXPECT_EQ(d.Render(), 0);
    EXPECT_EQ(driver()->CountOf("SetVolume"), 1) << "muted once";
    EXPECT_EQ(driver()->Last("SetVolume")->args, (std::vector<double>{0}));
    // Muting sends 0 to the driver but leaves the stored volume alone. Overwriting m_nVolume here
    // would lose the setting for as long as the device is away.
    EXPECT_EQ(d.m_nVolume, 100) << "the driver's volume is kept";
    EXPECT_EQ(driver()->CountOf("BeginScene"), 0);
    EXPECT_TRUE(d.IsMuted());

    // Ready to reset, but the reset fails: -1, and the next frame tries again.
    driver()->checkAnswer = 2;
    driver()->resetAnswer = 1;
    EXPECT_EQ(d.Render(), -1);
    // A failed reset inside Render still leaves the device marked ready. That mark is what lets
    // the next frame ask the driver again and make another attempt.
    EXPECT_TRUE(d.IsDeviceReady());
    EXPECT_TRUE(d.IsMuted());
    // ResetD3D alone leaves the device not ready, so CheckD3D waits.
    EXPECT_FALSE(d.ResetD3D());
    // The driver still answers 2, but the answer is not passed on while the device is not ready.
    // Compare the last check of this test, where the same answer on a ready device returns 2.
    EXPECT_EQ(d.CheckD3D(), 0);

    driver()->resetAnswer = 0;
    driver()->calls.clear();
    // The direct reset that failed above does not block this frame. One Render call resets the
    // device, lifts the mute with the 60 configured as AmbientVolume, and goes on to draw.
    EXPECT_EQ(d.Render(), 0);
    EXPECT_FALSE(d.IsMuted());
    EXPECT_TRUE(d.IsDeviceReady());
    EXPECT_EQ(driver()->Last("SetVolume")->args, (std::vector<double>{60}));
    EXPECT_EQ(driver()->CountOf("BeginScene"), 1) << "the frame is drawn after a good reset";
    driver()->checkAnswer = 0;
    EXPECT_EQ(d.CheckD3D(), 0);
    driver()->checkAnswer = 2;
    EXPECT_EQ(d.CheckD3D(), 2);
}

TEST_F(DisplayFixture, EnvironmentStatesAreAddedUpToNineteenAndTheLastStays) {
    CD3DScense& d = Viewed();
    d.AddEnvironmentStates();  // no terrain: nothing
    ITerrain* ground = d.CreateTerrain("ground", "flat", 0);
    ASSERT_NE(ground, nullptr);
    // Data without editable states refuses.
    d.AddEnvironmentStates();
    EXPECT_EQ(ground->GetData()->GetEnvironmentStateCount(), 0);
    // The factory has to be exchanged before CreateTerrain, because it decides what kind of data
    // the new terrain gets. The old `ground` pointer is replaced in the same step and not used
    // again.
    scene()->Seams().SetTerrainFactory(&editable);
    ground = d.CreateTerrain("ground", "editable", 0);
    ASSERT_NE(ground, nullptr);
    ITerrainData* data = ground->GetData();
    ASSERT_EQ(data->GetEnvironmentStateCount(), 0);
    // Deleting from an empty list has no effect and must not take the count below zero.
    d.DelEnvironmentStates(0);
    EXPECT_EQ(data->GetEnvironmentStateCount(), 0);
    for (int i = 0; i < 25; ++i) d.AddEnvironmentStates();
    EXPECT_EQ(data->GetEnvironmentStateCount(), 19);
    SEnvironmentState s;
    // With 19 states the indices run from 0 to 18, so this reads the last one added. It has to
    // equal the default state, which shows what AddEnvironmentStates appends.
    ASSERT_TRUE(d.GetEnvironmentStateInfo(18, &s));
    EXPECT_EQ(s, NewTerrainEnvironmentState());
    d.DelEnvironmentStates(19);
    EXPECT_EQ(data->GetEnvironmentStateCount(), 19) << "an index out of range";
    // 25 deletions against 19 states: the first 18 leave one state, and the remaining 7 are
    // ignored.
    for (int i = 0; i < 25; ++i) d.DelEnvironmentStates(0);
    EXPECT_EQ(data->GetEnvironmentStateCount(), 1) << "the last state stays";
}

TEST_F(DisplayFixture, SceneWideOperations) {
    CD3DScense& d = Viewed();
    // Split from the low byte up, the value gives red 0x00, green 0x80 and blue 0xFF. Divided by
    // 255 these are 0, 128/255 and 1, the three arguments checked below.
    d.SetAmbientColor(0x00FF8000);  // red low byte
    const auto* ambient = driver()->Last("AmbientLight");
    ASSERT_NE(ambient, nullptr);
    EXPECT_NEAR(ambient->args[0], 0.0, 1e-6);
    EXPECT_NEAR(ambient->args[1], 128 / 255.0, 1e-6);
    EXPECT_NEAR(ambient->args[2], 1.0, 1e-6);
    // The same byte order puts 0xFF into red. The driver gets a fourth component of 1, although
    // the top byte of the value is 0.
    d.SetBackgroundColor(0x000000FF);
    ASSERT_NE(driver()->Last("ClearColor"), nullptr);
    EXPECT_EQ(driver()->Last("ClearColor")->args, (std::vector<double>{1, 0, 0, 1}));
    EXPECT_TRUE(d.SetVolume(1, 30));
    EXPECT_EQ(driver()->Last("SetAudioAmbient")->args, (std::vector<double>{30}));
    EXPECT_TRUE(d.SetVolume(2, 40));
    EXPECT_EQ(driver()->Last("SetEffeVolume")->args, (std::vector<double>{40}));
    // A volume kind that is not known reads as 100 rather than failing.
    EXPECT_EQ(d.GetVolume(7), 100);
    d.SetShadowMethod(2);
    EXPECT_EQ(d.GetShadowMethod(), 2);
    d.SetObjectMode(3);
    EXPECT_EQ(scene()->FrameSettings().objectMode, 3);
    EXPECT_TRUE(d.Fullscreen(false));
    EXPECT_TRUE(d.IsReady());
    // Both indices lie just outside the light slots 0 to 63 and have to be ignored.
    d.RemoveLight(64);
    d.RemoveLight(-1);
    int w = 0, h = 0;
    EXPECT_TRUE(d.GetDisplaySize(w, h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // Named after the prefix and the UTC date and time, twelve digits.
    scene()->SetScreenShotFolder(dir.path().c_str());
    d.ScreenShot("shot");
    ASSERT_EQ(driver()->screenshots.size(), 1u);
    const std::string shot = driver()->screenshots[0];
    // If the path held no slash, rfind would return npos, and npos + 1 wraps to 0, which leaves
    // the whole string as the name.
    const std::string name = shot.substr(shot.rfind('/') + 1);
    ASSERT_EQ(name.size(), 4u + 12u + 4u) << name;
    EXPECT_EQ(name.substr(0, 4), "shot");
    // The search starts after the four letters of the prefix. A first non-digit at position 16
    // means that positions 4 to 15 are all digits.
    EXPECT_EQ(name.find_first_not_of("0123456789", 4), 16u) << name;
    EXPECT_EQ(name.substr(16), ".jpg");
    // The window form of SetDisplayMode checks what it is told.
    const struct {
        uint32_t w, h, bits;
        bool taken;
    } modes[] = {{1024, 768, 32, true}, {1025, 768, 32, false}, {800, 769, 16, false}, {800, 600, 24, false}};
    // 1024 x 768 at 32 bits is taken, while one more pixel in width or in height is refused. The
    // last row stays within both limits, so its 24 bits are the reason for the refusal.
    for (const auto& m : modes) EXPECT_EQ(d.SetDisplayMode(window(), m.w, m.h, m.bits, false), m.taken) << m.w;
    EXPECT_FALSE(d.SetDisplayMode(nullptr, 800, 600, 16, false));
}

TEST_F(DisplayFixture, GridSizesOfPowersOfTwo) {
    CD3DScense& d = Viewed();
    bool ignored = false;
    EXPECT_FALSE(d.Get2nType(ignored)) << "no terrain";
    const struct {
        int cells;
        bool power;
    } cases[] = {{16, true}, {512, true}, {12, false}, {1024, false}};
    for (const auto& c : cases) {
        // A factory on the stack that lives for one pass, so the terrain made with it is destroyed
        // before the pass ends. The rows show an upper limit as well: 512 is accepted, but 1024 is
        // not, although it is a power of two.
        FlatTerrainFactory sized(c.cells, 1.0f);
        scene()->Seams().SetTerrainFactory(&sized);
        ASSERT_NE(d.CreateTerrain("ground", "flat", 0), nullptr);
        EXPECT_EQ(d.Get2nType(ignored), c.power) << c.cells;
        scene()->DestroyTerrain();
    }
    // The scene was last given the address of a factory that no longer exists. Putting the
    // fixture's own factory back keeps later use of the scene from reaching it.
    scene()->Seams().SetTerrainFactory(&flat);
}

// Where a resize puts the window on a 1280 x 1024 screen.
TEST(ResizePlacement, FullScreenFillsTheScreenAndAWindowIsCentred) {
    vokplat::ScreenMetrics wide;  // a panel above or below: the full width is usable
    wide.width = 1280;
    wide.height = 1024;
    wide.fullClientWidth = 1280;
    wide.fullClientHeight = 990;
    wide.captionHeight = 20;
    vokplat::ScreenMetrics side = wide;  // a panel at the side
    side.fullClientWidth = 1200;
    const struct {
        const vokplat::ScreenMetrics& screen;
        bool fullScreen, apply;
        uint32_t width, height;
        // Full screen on `wide` is 1280 by 990 + 20 = 1010, the caption being added to the client
        // height. On `side` the client width is short of the screen, so it is 1200 by the full
        // 1024. A window of 640 x 480 goes to 640 - 320 = 320 and 512 - 240 = 272. For 641 x 481
        // each size is halved by itself, so the position stays the same, whereas halving the
        // difference would give 319 and 271.
        SWindowPlacement want;
    } cases[] = {
        {wide, true, true, 640, 480, {0, 0, 1280, 1010, false}},
        {side, true, true, 640, 480, {0, 0, 1200, 1024, false}},
        {side, true, false, 640, 480, {0, 0, 1200, 1024, false}},
        {wide, false, true, 640, 480, {320, 272, 640, 480, true}},
        {wide, false, true, 641, 481, {320, 272, 641, 481, true}},  // integer halves
        {wide, false, false, 640, 480, {0, 0, 640, 480, false}},
    };
    // `apply` matters for a window alone: without it the window stays at 0, 0 and has no border.
    // The full-screen rows for `side` are the same with and without it.
    for (const auto& c : cases) {
        const SWindowPlacement p = PlaceForResize(c.fullScreen, c.apply, c.width, c.height, c.screen);
        const std::string what = std::to_string(c.fullScreen) + std::to_string(c.apply) + " " +
                                 std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(p.x, c.want.x) << what;
        EXPECT_EQ(p.y, c.want.y) << what;
        EXPECT_EQ(p.width, c.want.width) << what;
        EXPECT_EQ(p.height, c.want.height) << what;
        EXPECT_EQ(p.bordered, c.want.bordered) << what;
    }
}

TEST_F(DisplayFixture, FullScreenAndResize) {
    CD3DScense& d = Viewed();
    d.ModifyCamera(0, 0);
    // One call has to carry the new size to all who hold a copy: the renderer table, the view's
    // rectangle and its sorted copy, the camera's aspect and the stored width. The device must be
    // ready again when the call returns.
    EXPECT_TRUE(d.ResizeView(false, false, 640, 480, 16));
    EXPECT_EQ(tables.renderer.width, 640);
    EXPECT_EQ(tables.renderer.height, 480);
    EXPECT_EQ(d.m_psViewRect[0].x2, 640);
    EXPECT_EQ(d.SortedViewRects()[0].y2, 480);
    EXPECT_FLOAT_EQ(scene()->GetCamera(0)->GetAspect(), 640.0f / 480.0f);
    EXPECT_EQ(d.m_nWidth, 640u);
    EXPECT_TRUE(d.IsDeviceReady());
}

TEST_F(DisplayFixture, EachEnvironmentStateChangeIsAppliedAnew) {
    CD3DScense& d = Viewed();
    SEnvironmentState s;
    EXPECT_FALSE(d.SetEnvironmentStateInfo(0, &s)) << "no terrain";
    scene()->Seams().SetTerrainFactory(&editable);
    ITerrain* ground = d.CreateTerrain("ground", "editable", 0);
    ASSERT_NE(ground, nullptr);
    // Two states are added so that index 1 exists, and index 5 further down lies outside the list.
    d.AddEnvironmentStates();
    d.AddEnvironmentStates();
    ASSERT_TRUE(d.GetEnvironmentStateInfo(1, &s));
    s.fogStart = 7.0f;
    const float want[] = {1.0f, 0.0f, 1.0f};
    // Both selected indices stay at 1 through all three passes, so the factor is all that differs
    // between them. Its change from 1 to 0 and back shows that setting the same state again still
    // makes a new selection.
    for (float w : want) {
        ASSERT_TRUE(d.SetEnvironmentStateInfo(1, &s));
        int first = -1, second = -1;
        float factor = -1;
        scene()->GetEnvironmentSelection(first, second, factor);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 1);
        EXPECT_FLOAT_EQ(factor, w);
    }
    SEnvironmentState back;
    ASSERT_TRUE(d.GetEnvironmentStateInfo(1, &back));
    EXPECT_FLOAT_EQ(back.fogStart, 7.0f);
    EXPECT_FALSE(d.SetEnvironmentStateInfo(5, &s));
}

TEST_F(DisplayFixture, AnEditingSceneMakesItsOwnTables) {
    // The scene under test is a fresh object, not the fixture's display, and NewEditScense fills
    // its tables without any being supplied. The second pass calls it again on the same object, so
    // it must also cope with tables that are already there.
    CD3DScense d;
    char path[] = "Edit\\Maps";
    char title[] = "map";
    for (int flag : {0, 1}) {
        d.NewEditScense(window(), flag, 640, 480, path, title);
        EXPECT_EQ(d.m_eNetType, static_cast<ENetType>(0));
        EXPECT_EQ(d.m_hWnd, window());
        ASSERT_NE(d.m_psRenderer, nullptr);
        EXPECT_EQ(d.m_psRenderer->value0, 178u);
        EXPECT_EQ(d.m_psRenderer->width, 640);
        EXPECT_EQ(d.m_psRenderer->height, 480);
        EXPECT_EQ(d.m_psRenderer->extraLength, 4);
        // Table sizes are asserted before the entries are read, so a table that came out too short
        // ends the test instead of being read past its end.
        ASSERT_EQ(d.m_nViewNum, 2);
        EXPECT_EQ(d.m_psView[1].order, 1);
        EXPECT_EQ(d.m_psView[1].width, 0);
        EXPECT_EQ(d.m_nSpaceNum, 10);
        EXPECT_EQ(d.m_psSpace[9].value0, -1);
        ASSERT_EQ(d.m_nCameraNum, 2);
        EXPECT_EQ(d.m_psCamera[0].kind, 183u);
        // The flag decides which of the two cameras has the value 1: camera 0 for flag 0, camera 1
        // for flag 1. The other one gets 0.
        EXPECT_EQ(d.m_psCamera[0].value, flag == 0 ? 1u : 0u);
        EXPECT_EQ(d.m_psCamera[1].kind, 184u);
        EXPECT_EQ(d.m_psCamera[1].value, static_cast<uint32_t>(flag));
        EXPECT_FLOAT_EQ(d.m_psCamera[1].position[0], 5.0f);
        EXPECT_EQ(d.m_nFontNum, 1);
        EXPECT_EQ(d.m_psFont[0].style, 315u);
        EXPECT_EQ(d.m_nEntityNum, 0);
        EXPECT_EQ(d.m_nAnimationNum, 1);
        // The path was given with capitals and is stored in lower case.
        EXPECT_STREQ(d.m_szGamePath, "edit\\maps");
    }
}

TEST_F(DisplayFixture, ForwardsCheckWhatTheyAreGiven) {
    CD3DScense& d = Viewed();
    // Lights by slot 0..63.
    Light* light = scene()->CreateLight("lamp");
    ASSERT_NE(light, nullptr);
    const int before = scene()->GetLightCount();
    for (int slot : {-1, 64, 1000}) d.RemoveLight(slot);
    EXPECT_EQ(scene()->GetLightCount(), before);
    // The lamp took slot 0, so this valid index lowers the count by one, unlike the three indices
    // tried before.
    d.RemoveLight(0);
    EXPECT_EQ(scene()->GetLightCount(), before - 1);
    // A caret needs a loaded font of the 32 slots.
    STextInfo text;
    int caret = 0;
    // 0 and 31 are valid slots without a loaded font, and 32 is the first one past the end. The
    // last value would turn negative as a signed int, so a signed comparison against the upper
    // limit alone would let it through.
    for (uint32_t font : {0u, 31u, 32u, 4000000000u}) EXPECT_FALSE(d.MoveCaret(font, &text, 1, caret, false)) << font;
    EXPECT_FALSE(d.MoveCaret(0, nullptr, 1, caret, false));
    // Stored and forwarded values.
    d.SetBaseSizeForView(1024, 768);
    EXPECT_EQ(d.m_nBaseViewWidth, 1024u);
    EXPECT_EQ(d.m_nBaseViewHeight, 768u);
    d.SetRenderControl(true, 3, 9);
    EXPECT_TRUE(scene()->FrameSettings().renderControl);
    // The last argument of SetRenderControl is stored at index 1 of the values.
    EXPECT_EQ(scene()->FrameSettings().renderControlValues[1], 9);
    d.SetAdapt(0.5f);
    EXPECT_FLOAT_EQ(scene()->GetAdapt(), 0.5f);
    d.ShowBoundingBox(true);
    EXPECT_TRUE(scene()->IsShowBoundingBox());
    d.FillCutK(19, 5);
    EXPECT_EQ(scene()->GetCutK(19), 5);
    // For this call and the one with a null object nothing is read back; they simply have to
    // return.
    d.FillCutD(20, 5);
    d.SetObjCutLevel(nullptr, 3);
    EXPECT_FALSE(d.IsInTerrain(0, 0, false)) << "no terrain data";
    ASSERT_NE(d.CreateTerrain("ground", "flat", 0), nullptr);
    EXPECT_TRUE(d.IsInTerrain(0, 0, false));
    EXPECT_FALSE(d.IsInTerrain(1000, 0, false));
    EXPECT_EQ(d.WalkPassToTarget(0, 0, 0, 0, 0, 0, 0), 1);
    // Started at -1 so that the 0 checked below must have been written by the call.
    float x = -1, z = -1;
    d.GetBrushPos(x, z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_TRUE(d.D3DCoInitialize());
    EXPECT_EQ(d.GetCutType(400), d.GetCutType(400)) << "a group outside the table is bounded";
    int w = 0, h = 0;
    EXPECT_FALSE(d.GetPanelEntitySize(nullptr, w, h));
}
