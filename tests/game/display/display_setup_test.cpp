// The display factory, the configuration of the display object (ini path,
// run mode, game tables and the scene settings of the ini) and its view.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/display/D3DScense.h"
#include "game/display/VokDisplay.h"
#include "tests/game/display/DisplayFixture.h"
#include "tests/support/FakeDisplay.h"

using namespace VokD3D;
using voktest::DisplayFixture;
using voktest::GameTables;

namespace {

// Counts the calls of MakeFake, so a test can tell a display newly made from one handed out again.
// FakeMaker sets it back to 0.
int g_made = 0;
IVokDisplay* MakeFake() {
    ++g_made;
    return new voktest::FakeDisplay;
}

// Installs the fake maker for one scope. The destructor puts the default maker back even when a
// failed ASSERT leaves the test early; otherwise the next test that expects a real display would
// get a fake.
struct FakeMaker {
    FakeMaker() {
        g_made = 0;
        SetDisplayMaker(MakeFake);
    }
    ~FakeMaker() { SetDisplayMaker(nullptr); }
};

}  // namespace

TEST(DisplayFactory, SlotsHoldOneDisplayEachAndReleaseEmptiesThem) {
    FakeMaker maker;
    // Each successful InitVokDisplay takes a hold on its slot. The two calls for slot 0 therefore
    // need two releases at the end of the test.
    IVokDisplay* first = InitVokDisplay(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(InitVokDisplay(0), first) << "a filled slot gives its display";
    EXPECT_EQ(g_made, 1);
    EXPECT_EQ(GetVokDisplay(0), first);
    // The slots run from 0 to 7, so 8 is the first number past the table and -1 the last one
    // before it.
    for (int outside : {8, -1}) {
        EXPECT_EQ(InitVokDisplay(outside), nullptr) << outside;
        EXPECT_EQ(GetVokDisplay(outside), nullptr) << outside;
    }
    EXPECT_EQ(g_made, 1) << "a slot outside the table makes nothing";

    IVokDisplay* third = InitVokDisplay(3);
    ASSERT_NE(third, nullptr);
    // The answer is the number of the slot, and the caller's pointer is set to null. Slot 3 was
    // taken once, so this single release empties it.
    EXPECT_EQ(ReleaseVokDisplay(&third), 3);
    EXPECT_EQ(third, nullptr);
    EXPECT_EQ(GetVokDisplay(3), nullptr);

    IVokDisplay* none = nullptr;
    // Null input answers 0, the same as a release of slot 0, so the return value alone does not
    // tell the two apart.
    EXPECT_EQ(ReleaseVokDisplay(&none), 0);
    EXPECT_EQ(ReleaseVokDisplay(nullptr), 0);
    IVokDisplay* stray = new voktest::FakeDisplay;
    EXPECT_EQ(ReleaseVokDisplay(&stray), 8) << "a display of no slot";
    // Slot 0 was given out twice: the first release gives back one hold,
    // the last one destroys it.
    IVokDisplay* second = first;
    // The copy in second is needed because a release clears the pointer it is given, even while
    // the slot is still held.
    EXPECT_EQ(ReleaseVokDisplay(&first), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(GetVokDisplay(0), second) << "still held";
    EXPECT_EQ(ReleaseVokDisplay(&second), 0);
    EXPECT_EQ(GetVokDisplay(0), nullptr);
    EXPECT_EQ(GetVokDisplayVer(), 10000);
}

TEST(DisplayFactory, TheDefaultMakerMakesTheDisplayObject) {
    // Slots outlive a test. This one relies on slot 0 being empty, because a filled slot would
    // return its old display without asking the maker.
    IVokDisplay* d = InitVokDisplay(0);
    ASSERT_NE(dynamic_cast<CD3DScense*>(d), nullptr);
    EXPECT_EQ(ReleaseVokDisplay(&d), 0);
}

TEST(DisplayInterface, OperationsNotProvidedAnswerTheirFailureValue) {
    voktest::FakeDisplay fake;
    // The calls go through the interface, so what is tested is the answer a caller sees for an
    // operation the display does not provide. The failure value differs by operation: -1, false,
    // 1, a null pointer or a zero value.
    IVokDisplay& d = fake;
    float x = 0, y = 0, z = 0;
    int n = 7;
    EXPECT_EQ(d.Render(), -1);
    EXPECT_FALSE(d.CreateView());
    EXPECT_EQ(d.CheckD3D(), -1);
    EXPECT_EQ(d.SetEnvironmentState(0, 0, 1.0f), -1);
    EXPECT_EQ(d.FlyToTarget(0, 0, 0, 0, 0, x, y, z, x, y, z, 0, 0, 0, false), 1);
    EXPECT_EQ(d.WalkPassToTarget(0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(d.ActTranslate(nullptr, 0, 0, 0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(d.GetCameraD(0), 0.0f);
    EXPECT_EQ(d.GetPosition(0), Vector3());
    // One variable stands for all five outputs, so a write to any of them would disturb the 7.
    d.GetRenderInfo(n, n, n, n, n);
    EXPECT_EQ(n, 7) << "outputs stay untouched";
    // Every call was recorded, with its numbers and texts.
    d.ScreenShot("shot");
    d.ModifyCamera(1, 2);
    ASSERT_NE(fake.Last("ModifyCamera"), nullptr);
    EXPECT_EQ(fake.Last("ModifyCamera")->args, (std::vector<double>{1, 2}));
    EXPECT_EQ(fake.Last("ScreenShot")->texts, (std::vector<std::string>{"shot"}));
    // An answer stored under the operation's name replaces the failure value; the same CreateView
    // gave false above.
    fake.boolAnswers["CreateView"] = true;
    EXPECT_TRUE(d.CreateView());
}

TEST_F(DisplayFixture, IniPathOfUpTo259Characters) {
    CD3DScense d;
    const struct {
        // 259 characters and the terminator fill 260 bytes exactly; 260 characters would need one
        // more.
        size_t length;
        bool taken;
    } cases[] = {{259, true}, {260, false}, {0, true}};
    for (const auto& c : cases) {
        std::string path(c.length, 'a');
        // The last six characters are replaced by six others, so the length under test does not
        // change. Length 0 is left out because c.length - 6 would wrap around to a huge unsigned
        // position and replace would throw.
        if (c.length) path.replace(c.length - 6, 6, "/x.ini");
        EXPECT_EQ(d.SetIniFile(path.c_str()), c.taken) << c.length;
        if (c.taken) {
            // Comparing the whole text shows that a path of the full length is stored without
            // being cut.
            EXPECT_STREQ(d.m_szIniPath, path.c_str()) << c.length;
        }
    }
    EXPECT_FALSE(d.SetIniFile(nullptr));
}

TEST_F(DisplayFixture, SetMemTakesFullScreenFromTheIniOnly) {
    const struct {
        const char* ini;
        // The starting value is the opposite of the expected one, so a SetMem that leaves the flag
        // alone fails in all three cases. Only 1 turns full screen on; 2 and a missing key turn it
        // off.
        uint8_t before, after;
    } cases[] = {
        {"[Video]\nfullscreen = 1\n", 0, 1},
        {"[Video]\nfullscreen = 2\n", 1, 0},
        {"[Video]\n", 1, 0},
    };
    for (const auto& c : cases) {
        tables.renderer.fullScreen = c.before;
        CD3DScense& d = Configure(c.ini, 2);
        EXPECT_EQ(tables.renderer.fullScreen, c.after) << c.ini;
        EXPECT_EQ(d.m_eNetType, static_cast<ENetType>(2));
        EXPECT_EQ(d.m_psRenderer, &tables.renderer);
    }
    // An ini that cannot be read leaves the flag alone.
    CD3DScense d;
    d.SetIniFile(dir.file("missing.ini").c_str());
    // With a readable ini that lacks the key the flag would become 0, so a flag still at 1 shows
    // that the unreadable file was treated differently.
    tables.renderer.fullScreen = 1;
    d.SetMem(static_cast<ENetType>(0), &tables.renderer);
    EXPECT_EQ(tables.renderer.fullScreen, 1);
}

TEST_F(DisplayFixture, InitReadsTheSceneSettings) {
    const struct {
        const char* ini;
        // Walk = 1 turns the three probes off; Walk = 3 and a missing key both leave them on.
        bool threeProbes;
        // lastK is the value at index cutKNum - 1. With a count of 3 that is K2 = 9; with 25 held
        // at 20 it is K19 = 4, and K20 is past the end. A missing count reads as 1, so K0 is then
        // both first and last.
        int cutKNum, cutDNum, k0, lastK;
        float perFlyStep;
    } cases[] = {
        {"[Collision]\nWalk = 3\n", true, 1, 1, 0, 0, 0.3f},
        {"[Collision]\nWalk = 1\nPerFlyStep = 0.5\n", false, 1, 1, 0, 0, 0.5f},
        {"[Other]\n", false, 1, 1, 0, 0, 0.3f},
        {"[CutK]\nCutKNum = 3\nK0 = 7\nK2 = 9\n[CutD]\nCutDNum = 0\n", false, 3, 0, 7, 9, 0.3f},
        // Counts past the twenty values are held there; negative ones read none.
        {"[CutK]\nCutKNum = 25\nK19 = 4\nK20 = 5\n[CutD]\nCutDNum = -3\n", false, 20, 0, 0, 4, 0.3f},
    };
    for (const auto& c : cases) {
        CD3DScense& d = Configure(c.ini);
        EXPECT_EQ(d.UsesThreeProbeRoute(), c.threeProbes) << c.ini;
        EXPECT_EQ(d.m_nCutKNum, c.cutKNum) << c.ini;
        EXPECT_EQ(d.m_nCutDNum, c.cutDNum) << c.ini;
        EXPECT_EQ(d.m_nCutK[0], c.k0) << c.ini;
        // The expected count is at least 1 in every case, which keeps this index from becoming -1.
        EXPECT_EQ(d.m_nCutK[c.cutKNum - 1], c.lastK) << c.ini;
        EXPECT_FLOAT_EQ(d.m_fPerFlyStep, c.perFlyStep) << c.ini;
        EXPECT_FLOAT_EQ(d.m_fAdjustH, 2.0f);
        EXPECT_EQ(d.m_nObjSetNum, 1);
        EXPECT_EQ(d.m_hWnd, window());
        EXPECT_EQ(d.m_nCameraNum, 2);
    }
}

TEST_F(DisplayFixture, ReplacementRecordsComeFromNumberedKeys) {
    CD3DScense& d = Configure(
        "[Web]\nRepEntityNum = 2\nCompareDir1 = a\\\nRepFileForOrtho1 = o1.png\nRepFileForPerspective1 = p1.tms\n"
        "CompareDir2 = b\\\nRepFileForPerspective2 = p2.tms\n");
    // The keys are numbered from 1 and the records from 0: CompareDir1 fills record 0. Record 1
    // has no ortho key, and its field comes out empty.
    ASSERT_EQ(d.Replacements().size(), 2u);
    EXPECT_EQ(d.Replacements()[0].folder, "a\\");
    EXPECT_EQ(d.Replacements()[0].orthoFile, "o1.png");
    EXPECT_EQ(d.Replacements()[0].perspectiveFile, "p1.tms");
    EXPECT_EQ(d.Replacements()[1].folder, "b\\");
    EXPECT_EQ(d.Replacements()[1].orthoFile, "");
    EXPECT_EQ(d.Replacements()[1].perspectiveFile, "p2.tms");

    // A second Init replaces the records.
    dir.write("game/client.ini", "[Web]\nRepEntityNum = 1\nCompareDir1 = c\n");
    char path[260] = "";
    // Init reads the ini file again, so the rewritten text takes effect without a new display. The
    // one true among the two final flags is what m_bWeb shows below.
    d.Init(window(), path, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 10000, 0, nullptr,
           0, nullptr, true, false);
    ASSERT_EQ(d.Replacements().size(), 1u);
    EXPECT_EQ(d.Replacements()[0].folder, "c");
    EXPECT_TRUE(d.m_bWeb);

    // A count from the ini sizes nothing unbounded.
    const struct {
        // The count alone makes the records, since these files have no other keys. 100000 is held
        // at 256 and a negative count gives none; the 0 also shows that records of an earlier Init
        // are cleared.
        const char* count;
        size_t records;
    } counts[] = {{"100000", 256}, {"-5", 0}, {"0", 0}};
    for (const auto& c : counts) {
        dir.write("game/client.ini", std::string("[Web]\nRepEntityNum = ") + c.count + "\n");
        d.Init(window(), path, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 10000, 0,
               nullptr, 0, nullptr, false, false);
        EXPECT_EQ(d.Replacements().size(), c.records) << c.count;
    }
}

TEST_F(DisplayFixture, AnUnreadableIniSaysSoAndLeavesTheSettings) {
    // The capture has to exist before Init runs, so that the message is recorded here.
    voktest::MessageBoxCapture boxes;
    CD3DScense d;
    // SetIniFile accepts a path to a file that does not exist; the failure comes to light in Init.
    ASSERT_TRUE(d.SetIniFile(dir.file("nothing/here.ini").c_str()));
    char path[260] = "game";
    d.Init(window(), path, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 10000, 0, nullptr,
           0, nullptr, false, false);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("nothing/here.ini"), std::string::npos);
    // A readable ini without these keys would give counts of 1. The 0 shows that the settings were
    // not read at all, while the fly step still has its default and the game path was taken.
    EXPECT_EQ(d.m_nCutKNum, 0);
    EXPECT_EQ(d.m_nCutDNum, 0);
    EXPECT_FLOAT_EQ(d.m_fPerFlyStep, 0.3f);
    EXPECT_STREQ(d.m_szGamePath, "game");
}

TEST_F(DisplayFixture, MoreThanFourViewsShowTheFirstFour) {
    tables.views.assign(6, GameTables::View(2, 0, 0, 0, 0, 0));
    CD3DScense& d = Configure("[Video]\n");
    EXPECT_EQ(d.m_nViewNum, 4);
}

TEST_F(DisplayFixture, CreateViewOpensTheDeviceAndHandsOnTheCutValues) {
    CD3DScense& d = Viewed("[CutK]\nCutKNum = 2\nK1 = 40\n[Audio]\nAmbientVolume = 33\nEffectsVolume = 44\n");
    ASSERT_NE(scene(), nullptr);
    ASSERT_NE(driver(), nullptr);
    // [CutK] with a count and no K0: K0 = 0.
    EXPECT_EQ(scene()->GetCutK(0), 0);
    EXPECT_EQ(scene()->GetCutK(1), 40);
    EXPECT_EQ(scene()->GetCutD(0), 0);
    const auto names = driver()->OpNames();
    // Gives the position of the first call of op. An op that was not called gives the length of
    // the list, which is larger than any real position.
    const auto at = [&](const char* op) { return std::find(names.begin(), names.end(), op) - names.begin(); };
    EXPECT_LT(at("Initialize"), at("SetDisplayMode"));
    EXPECT_EQ(driver()->Last("SetDisplayMode")->args, (std::vector<double>{800, 600, 0, 32, 1}));
    EXPECT_EQ(driver()->Last("SetAudioAmbient")->args, (std::vector<double>{33}));
    EXPECT_EQ(driver()->Last("SetEffeVolume")->args, (std::vector<double>{44}));
    EXPECT_TRUE(d.m_bReady);
    EXPECT_FALSE(scene()->IsWebMode());
}

TEST_F(DisplayFixture, CreateViewRefusals) {
    // No window.
    CD3DScense& d = Configure("[Video]\n");
    // The window is taken away after configuring, so it is the only thing that is missing when the
    // view is created.
    d.m_hWnd = nullptr;
    EXPECT_FALSE(d.CreateView());
    // A display mode the driver refuses.
    d.m_hWnd = window();
    VokD3D::CEngine::ResetFirstDisplayFlag();
    voktest::MessageBoxCapture boxes;
    d.SetMultiMediaDriverCreator([](int w, int h) -> IMultiMediaDriver* {
        auto* r = new voktest::SteeredDriver(w, h);
        // The driver is made in the ordinary way and then told to refuse the mode; this has to
        // happen inside the creator, before the display uses it.
        r->displayModeResult = false;
        return r;
    });
    EXPECT_FALSE(d.CreateView());
}

TEST_F(DisplayFixture, ServerModeViewsWithoutADevice) {
    CD3DScense& d = Viewed("[Video]\n", 2);
    // In this mode a scene exists but no driver does. Render treats that as nothing to do and
    // answers 0, while CheckD3D answers -1, so callers must not read the two results alike.
    EXPECT_EQ(d.GetMultiMediaDriver(), nullptr);
    ASSERT_NE(scene(), nullptr);
    EXPECT_FALSE(scene()->IsClient());
    EXPECT_EQ(d.Render(), 0) << "nothing to draw with";
    EXPECT_EQ(d.CheckD3D(), -1);
}

TEST_F(DisplayFixture, ViewRecordsResolveAgainstTheWindowAndSortByOrder) {
    // The arguments are kind, order and the two corners. In an 800 x 600 window a far corner of 0,
    // 0 becomes 800, 600; 9999 becomes the middle, 400 or 300; other numbers stay as given.
    tables.views = {GameTables::View(2, 1, 0, 0, 0, 0), GameTables::View(2, 5, 9999, 9999, 9999, 9999),
                    GameTables::View(1, 3, 10, 20, 300, 200)};
    CD3DScense& d = Viewed();
    ASSERT_NE(d.m_psViewRect, nullptr);
    const struct {
        uint16_t x1, y1, x2, y2;
        int kind;
    } want[] = {{0, 0, 800, 600, 2}, {400, 300, 400, 300, 2}, {10, 20, 300, 200, 1}};
    for (int j = 0; j < 3; ++j) {
        const SViewRect& r = d.m_psViewRect[j];
        // m_psViewRect keeps the order of the table. The sorting is done in a separate list.
        EXPECT_EQ(r.index, j);
        EXPECT_EQ(r.x1, want[j].x1) << j;
        EXPECT_EQ(r.y1, want[j].y1) << j;
        EXPECT_EQ(r.x2, want[j].x2) << j;
        EXPECT_EQ(r.y2, want[j].y2) << j;
        EXPECT_EQ(r.kind, want[j].kind) << j;
        EXPECT_EQ(r.camera, -1);
    }
    const SViewRect* sorted = d.SortedViewRects();
    ASSERT_NE(sorted, nullptr);
    // The highest order comes first: orders 1, 5 and 3 of records 0, 1 and 2 give the sequence 1,
    // 2, 0.
    EXPECT_EQ(sorted[0].index, 1);
    EXPECT_EQ(sorted[1].index, 2);
    EXPECT_EQ(sorted[2].index, 0);
    EXPECT_EQ(scene()->GetRenderObjectFlagStrings(4), (std::vector<std::string>{"roof"}));
}

TEST_F(DisplayFixture, SceneTextsTakeTheFolderThePackagesAreOpenedFrom) {
    // The client starts a game from its folder written relatively ("./")
    // while the ini is named absolutely: the texts' texture must be named
    // under the packages' folder, or no package entry matches it.
    struct Case {
        const char* gamePath;
        bool fromIni;  // no game path: the ini's folder stays
    };
    for (const Case& c : {Case{"./", false}, Case{"", true}}) {
        SCOPED_TRACE(c.gamePath);
        CD3DScense& d = Configure("[Video]\n");
        // The path is written between Configure and CreateView because the scene gets its project
        // path while the view is created; a later change would not be seen by this test.
        std::snprintf(d.m_szGamePath, sizeof d.m_szGamePath, "%s", c.gamePath);
        ASSERT_TRUE(d.CreateView());
        ASSERT_NE(scene(), nullptr);
        EXPECT_EQ(scene()->GetProjectPath(), c.fromIni ? std::string(d.m_szPrjPath) : std::string(c.gamePath));
        EXPECT_NE(scene()->GetProjectPath(), "");
        // The display is dropped so that the second case starts from a new one and not from the
        // first one's scene.
        Drop();
    }
}
