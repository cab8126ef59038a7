// The sensing layer against the recording display and shell hooks: view
// changes, the picked and watched instances across deletion, scene
// placement, texts, overlay requests and the work thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "game/display/EntityInstance.h"
#include "game/runtime/base/KeyStr.h"
#include "tests/game/runtime/instances/InstanceFixture.h"
#include "platform/GameWindow.h"
#include "tests/support/FakeDisplay.h"
// The package writer; its log capture would clash with the instance one.
#define LogCapture ResourceLogCapture
#include "tests/support/ResourceFixtures.h"
#undef LogCapture
#include "tests/support/TestPaths.h"

namespace {

using namespace VokD3D;

// A display whose pick, scene and terrain answers the test sets.
class SensingDisplay : public voktest::FakeDisplay {
public:
    float sceneY = 3.0f, terrainY = 1.0f;
    bool haveTerrain = true;
    std::vector<std::string> texts;
    // The position is ignored, so the whole scene has one height that a test can change between
    // calls.
    bool GetSceneY(float, float, float& y, Entity*&, float) override {
        y = sceneY;
        return true;
    }
    bool GetTerrainY(float, float, float& y) override {
        y = terrainY;
        return haveTerrain;
    }
    void RenderText(STextInfo* info) override {
        // Keeps its own copy of the text, so a test can still compare it after the draw call has
        // returned.
        texts.emplace_back(info->text);
        lastFont = info->fontId;
        lastVisible = info->wrap;
        lastRect = info->rect;
    }
    uint16_t lastFont = 0;
    uint8_t lastVisible = 0;
    RECT lastRect;
};

// The test game with the position, action-code and target-height slots
// (7-10 and 13) in both classes; class 0 is the actor class.
class Sensing : public voktest::InstanceTest {
protected:
    // Rewrites the game's description with the extra slots, writes the game data from it and
    // starts a client on it in place of rt. It returns false if the data can't be written or the
    // runtime does not come up with both classes.
    bool LoadPlaced() {
        std::string desc = voktest::InstGame().Description();
        const std::string base = "{\"index\": 0}, {\"index\": 1}, {\"index\": 3}";
        // The new slots go in behind the match, so the match itself stays in the text. Searching
        // on from at + 1 is what moves to the next class instead of finding the same one forever.
        for (size_t at = desc.find(base); at != std::string::npos; at = desc.find(base, at + 1))
            desc.insert(at + base.size(),
                        ", {\"index\": 7}, {\"index\": 8}, {\"index\": 9}, {\"index\": 10}, {\"index\": 13}");
        if (!voktest::MakeGameData(dir.path(), desc)) return false;
        rt = Start(NET_CLIENT);
        return rt->Substances().size() == 2;
    }
};

TEST_F(Sensing, ViewChangesFollowTheRendererRecord) {
    ASSERT_TRUE(Load(voktest::InstGame()));
    voktest::FakeDisplay display;
    rt->SetDisplay(&display);
    SRenderer& r = rt->MutableResData().m_renderer;
    r.fullScreen = 0;
    r.width = 800;
    r.height = 600;
    r.value5 = 32;
    r.value10 = 0;
    // Each case is compared with the record set above: 800 by 600, mode 32, not full screen. The
    // last three differ from it in one value each, which must be enough for a resize.
    struct Case {
        const char* what;
        bool full;
        unsigned width, height, mode;
        bool resizes;
    } cases[] = {
        {"same mode and size", false, 800, 600, 32, false},
        {"another mode byte", false, 800, 600, 16, true},
        {"another height", false, 800, 700, 32, true},
        {"full screen", true, 800, 600, 32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both marks are cleared for each case, since a resize sets them and a later case could
        // pass on an earlier one's result.
        r.value10 = 0;
        rt->ClearViewResized();
        const int before = display.CountOf("ResizeView");
        rt->ResizeView(c.full, true, c.width, c.height, c.mode);
        EXPECT_EQ(display.CountOf("ResizeView") - before, c.resizes ? 1 : 0);
        EXPECT_EQ(r.value10, c.resizes ? 1 : 0);
        EXPECT_EQ(rt->ViewResized(), c.resizes);
    }
    // Two requests before the shell applies them: only the second applies.
    rt->ResizeInfo(false, true, 1024, 768, 32);
    rt->ResizeInfo(false, true, 640, 480, 32);
    const int before = display.CountOf("ResizeView");
    rt->ScreenResize();
    // The second call finds nothing waiting, so the count below stays at one.
    rt->ScreenResize();
    ASSERT_EQ(display.CountOf("ResizeView") - before, 1);
    EXPECT_EQ(display.Last("ResizeView")->args, (std::vector<double>{0, 1, 640, 480, 32}));
    EXPECT_FALSE(rt->ResizePending());
    // The display is a local of the test while rt belongs to the fixture and lives longer, so it
    // has to be detached before the test returns.
    rt->SetDisplay(nullptr);
}

TEST_F(Sensing, PickedAndWatchedInstancesNeverOutliveTheirInstance) {
    ASSERT_TRUE(Load(voktest::InstGame()));
    voktest::FakeDisplay display;
    rt->SetDisplay(&display);
    SInstance* a = Make(*rt, 0);
    SInstance* b = Make(*rt, 0);
    ASSERT_TRUE(a && b);
    SEntityInstance shown;
    // The display's pick points at the same display object throughout; the cases only change which
    // instance that object belongs to.
    display.m_sPick.psEntityIns = &shown;
    struct Case {
        const char* what;
        SInstance* instance;
        uint8_t state;
        bool picked;
    } cases[] = {
        {"an active instance", a, 2, true},
        {"an inactive instance", a, 0, false},
        {"a display object of the display's own", nullptr, 2, false},
        {"a rule space's variable instance", rt->RuleSpace(0).m_variableInstance, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shown.psInstance = c.instance;
        // The variable instance is given state 2 as well, so an active state alone is not enough
        // to be picked.
        if (c.instance) c.instance->ucActState = c.state;
        rt->UpdateFuncInfo();
        EXPECT_EQ(rt->PickedInstance(), c.picked ? c.instance : nullptr);
    }
    a->ucActState = 2;
    shown.psInstance = a;
    rt->UpdateFuncInfo();
    ASSERT_EQ(rt->PickedInstance(), a);
    // Every frame asks the display in this order.
    const std::vector<std::string> ops = display.OpNames();
    // The last four recorded calls are those of the latest UpdateFuncInfo.
    const std::vector<std::string> frame(ops.end() - 4, ops.end());
    EXPECT_EQ(frame, (std::vector<std::string>{"ProcessPick", "MouseSceneXYZ", "MouseView", "GetRenderInfo"}));
    rt->SetWatchInstance(b);
    // The display drops its pick, so the only pointers to the instance left to check are the
    // runtime's own.
    display.m_sPick.psEntityIns = nullptr;
    // Deleted through the instance layer: neither pointer stays.
    EXPECT_TRUE(rt->DelInstance(a));
    // The pointers are checked once the pending deletions are finished, not straight after the
    // request.
    rt->FinishDelInstances();
    EXPECT_EQ(rt->PickedInstance(), nullptr);
    // Deleting the picked instance must leave the watch on the other one alone.
    EXPECT_EQ(rt->WatchInstance(), b);
    EXPECT_TRUE(rt->DelInstance(b));
    rt->FinishDelInstances();
    EXPECT_EQ(rt->WatchInstance(), nullptr);
    rt->SetDisplay(nullptr);
}

TEST_F(Sensing, ScenePlacementDropsOnlyInstancesAtZero) {
    ASSERT_TRUE(LoadPlaced());
    SensingDisplay display;
    rt->SetDisplay(&display);
    // Class 1 (not the actor class) has all position slots; class 0 is the
    // actor class.
    ASSERT_EQ(rt->ActorClass(), 0);
    SInstance* at0 = Make(*rt, 1);
    SInstance* at05 = Make(*rt, 1);
    SInstance* actorLow = Make(*rt, 0);
    SInstance* actorHigh = Make(*rt, 0);
    ASSERT_TRUE(at0 && at05 && actorLow && actorHigh);
    // Slot 8 is the height. The value 0.5 is close to the ground but not zero, so that instance
    // must keep it.
    at0->uData[8].fData = 0.0f;
    at05->uData[8].fData = 0.5f;
    actorLow->uData[8].fData = 0.0f;
    actorHigh->uData[8].fData = 0.0f;
    display.sceneY = 3.0f;
    display.terrainY = 1.0f;
    rt->AdjustSceneY();
    EXPECT_EQ(at0->uData[8].fData, 3.0f);
    EXPECT_EQ(at0->uData[1].nData, 57);
    EXPECT_EQ(at05->uData[8].fData, 0.5f);
    // An actor takes the higher of scene and terrain, also as its target.
    EXPECT_EQ(actorLow->uData[8].fData, 3.0f);
    EXPECT_EQ(actorLow->uData[13].fData, 3.0f);
    // Now the terrain is the higher of the two, 2.0 against 0.5, so the actor's height and its
    // target slot must both follow the terrain.
    display.sceneY = 0.5f;
    display.terrainY = 2.0f;
    rt->AdjustSceneY();
    EXPECT_EQ(actorHigh->uData[8].fData, 2.0f);
    EXPECT_EQ(actorHigh->uData[13].fData, 2.0f);
    // Servers place nothing.
    std::unique_ptr<CVokEvent> server = Start(NET_ZONE_SERVER);
    ASSERT_EQ(server->Substances().size(), 2u);
    server->SetDisplay(&display);
    SInstance* s = Make(*server, 1);
    ASSERT_NE(s, nullptr);
    // The same starting height made the client move its instance to 3.0; here it has to stay at
    // zero.
    s->uData[8].fData = 0.0f;
    server->AdjustSceneY();
    EXPECT_EQ(s->uData[8].fData, 0.0f);
    server->SetDisplay(nullptr);
    rt->SetDisplay(nullptr);
}

TEST_F(Sensing, TextsAndOverlayRequestsAreBoundedCopies) {
    ASSERT_TRUE(Load(voktest::InstGame()));
    SensingDisplay display;
    rt->SetDisplay(&display);
    // Two fonts make 0 and 1 the valid numbers, and 2 the first one past the table.
    rt->MutableResData().m_fonts.resize(2);
    // A text of 2,100 bytes whose 2,047th byte begins a double-byte
    // character: the copy stops before it; the caller's text is unchanged.
    std::string text(2046, 'a');
    // 27 characters of two bytes add 54 bytes to the 2,046, which gives the 2,100.
    for (int i = 0; i < 27; ++i) text += "\xD6\xD0";
    const std::string original = text;
    rt->ActDrawText(0x1FF, 1, text.c_str(), 1, 2, 300, 40, 5, 6, 7, 0);
    ASSERT_EQ(display.texts.size(), 1u);
    EXPECT_EQ(display.texts[0].size(), 2046u);
    EXPECT_EQ(text, original);
    EXPECT_EQ(display.lastFont, 1);
    EXPECT_EQ(display.lastVisible, 1);
    EXPECT_EQ(display.lastRect.right, 300);
    // A font past the game's table draws nothing.
    rt->ActDrawText(0, 2, "x", 0, 0, 10, 10, 0, 0, 0, 0);
    EXPECT_EQ(display.texts.size(), 1u);

    std::vector<SHtmlRequest> shown;
    int hidden = 0;
    SVokShellHooks hooks;
    hooks.showHtml = [&](HWND, SHtmlRequest r) { shown.push_back(r); };
    hooks.hideHtml = [&](HWND) { ++hidden; };
    rt->SetShellHooks(hooks);
    // Only the address of this variable matters: it stands in for a window handle that is not
    // null.
    int window = 0;
    rt->SetMainWindow(&window);
    struct Case {
        // 259 characters is the longest address accepted. One more is refused as a whole, not cut
        // short, and the hook is not called.
        size_t length;
        bool shown;
    } cases[] = {{259, true}, {260, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // The leading letter counts towards the length, so a length of 1 gives just "h".
        const std::string url = "h" + std::string(c.length - 1, 'u');
        shown.clear();
        EXPECT_EQ(rt->ShowHtml(url.c_str(), 1, 2, 3, 4, nullptr, 77), c.shown);
        ASSERT_EQ(shown.size(), c.shown ? 1u : 0u);
        if (!c.shown) continue;
        EXPECT_EQ(std::string(shown[0].url), url);
        EXPECT_EQ(shown[0].attribute, 77u);
        EXPECT_EQ(shown[0].bottom, 4);
        EXPECT_FALSE(shown[0].systemBrowser);
    }
    rt->HideHtml();
    EXPECT_EQ(hidden, 1);
    shown.clear();
    // This goes through the same hook as ShowHtml, and the systemBrowser flag is what tells the
    // two apart.
    EXPECT_TRUE(rt->ShowInBrowser("http://example.invalid/"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].systemBrowser);
    // The hooks hold references to locals of this test, so they are replaced before those locals
    // go.
    rt->SetShellHooks(SVokShellHooks{});
    rt->SetDisplay(nullptr);
}

TEST_F(Sensing, CameraBindingsAreCheckedAgainstTheGamesTables) {
    ASSERT_TRUE(Load(voktest::InstGame()));
    voktest::FakeDisplay display;
    rt->SetDisplay(&display);
    CResData& res = rt->MutableResData();
    // Two cameras make 0 and 1 the valid camera numbers for BondView.
    res.m_cameras.assign(2, SCamera{});
    res.m_cameras[1].value = 1;
    res.m_spaces.assign(2, SSpace{});
    rt->BondView(3, 1);
    EXPECT_EQ(res.m_spaces[1].value0, 3);
    EXPECT_EQ(res.m_spaces[1].value1, 1);
    EXPECT_EQ(display.Last("ModifyCamera")->args, (std::vector<double>{3, 1}));
    const int before = display.CountOf("ModifyCamera");
    rt->BondView(0, 2);  // past the table
    // As a signed number this would be -1 and pass a plain "less than 2" check, so it covers the
    // other end of the range.
    rt->BondView(0, 0xFFFFFFFF);
    EXPECT_EQ(display.CountOf("ModifyCamera"), before);
    rt->SetDisplay(nullptr);
}

TEST_F(Sensing, TheWorkThreadRendersUntilAskedToStop) {
    ASSERT_TRUE(Load(voktest::InstGame()));
    voktest::FakeDisplay display;
    rt->SetDisplay(&display);
    ASSERT_TRUE(rt->Start(false));
    // The tick's side: it takes the same section between frames, and sees
    // frames go by.
    int frames = 0;
    // Ends after three frames or after 20 seconds, so a thread that never renders fails the check
    // below instead of hanging the test.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         frames < 3 && std::chrono::steady_clock::now() < until;) {
        // The guard lives for one pass of the loop, which frees the section each time and lets the
        // thread render in between. Reading the count inside it keeps the thread from adding to
        // the display's record meanwhile.
        CThread::Guard section(*rt);
        EXPECT_TRUE(section.Locked());
        frames = display.CountOf("Render");
    }
    EXPECT_GE(frames, 3);
    // The thread has to be stopped before the final counts are compared and before the display it
    // draws on goes away.
    rt->Stop();
    EXPECT_FALSE(rt->GetStatus());
    EXPECT_GT(display.CountOf("Render"), 0);
    // Equal counts mean that the stop did not cut a frame off between its two calls.
    EXPECT_EQ(display.CountOf("Render"), display.CountOf("GetRenderInfo"));
    rt->SetDisplay(nullptr);
}

TEST_F(Sensing, CursorsLoadFromTheGamesFolderOnly) {
    VOK_NEED_DISPLAY();
    ASSERT_TRUE(Load(voktest::InstGame()));
    // The window system's cursors need its video system.
    vokplat::GameWindowOptions options;
    options.hidden = true;
    vokplat::GameWindow* window = vokplat::CreateGameWindow("cursors", options);
    ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
    const std::string cmd = "python3 '" + voktest::SourcePath("tools/make_cursor_files.py") + "' '" +
                            dir.file("g") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // A good cursor is placed outside the game's folder, so "../outside.cur" can only fail because
    // of its path, not its contents.
    ASSERT_EQ(std::system(("cp '" + dir.file("g/arrow32.cur") + "' '" + dir.file("outside.cur") + "'").c_str()), 0);
    struct Case {
        const char* name;
        bool loads;
    } cases[] = {
        {"arrow32.cur", true}, {"short.cur", false},      {"../outside.cur", false}, {"missing.cur", false},
        {"BUSY.ANI", true},    {"/etc/passwd", false},     {"", false},
    };
    rt->MutableResData().m_cursors.clear();
    // Names that fail to load still keep their place, so a cursor's number remains its index in
    // this table.
    for (const Case& c : cases) rt->MutableResData().m_cursors.push_back(c.name);
    // The second round shows that loading again replaces the handles instead of adding to them:
    // the count stays the same.
    for (int reload = 0; reload < 2; ++reload) {
        // Moves the current cursor away from 0, so the check after loading shows that
        // LoadAllCursor sets it back.
        rt->SetRHCursor(3);
        rt->LoadAllCursor();
        EXPECT_EQ(rt->CurrentCursor(), 0);
        ASSERT_EQ(rt->CursorCount(), int(std::size(cases)));
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(rt->CursorHandle(int(i)) != nullptr, cases[i].loads) << cases[i].name;
    }
    // The numbers just below and just past the table give null instead of reading outside it.
    EXPECT_EQ(rt->CursorHandle(-1), nullptr);
    EXPECT_EQ(rt->CursorHandle(int(std::size(cases))), nullptr);
    rt.reset();  // frees the cursors while the window system is there
    vokplat::DestroyGameWindow(window);
}

// The game's word list reaches the shell's hook from the game's folder or,
// once the game has one, its package; a game without a list hands over
// none, so the previous game's words go.
TEST_F(Sensing, TheWordListGoesToTheShellFromTheGamesFolderOrPackage) {
    ASSERT_TRUE(Load(voktest::InstGame()));
    rt->PrepareWordFilter();  // no hook: nothing happens
    std::vector<std::string> got;
    SVokShellHooks hooks;
    hooks.prepareWordFilter = [&](const char* words, size_t size) {
        // A call without words is recorded as "(none)", which keeps it apart from no call at all.
        got.push_back(words && size ? std::string(words, size) : "(none)");
    };
    rt->SetShellHooks(hooks);
    const std::string zip = dir.file("game.zip");
    ASSERT_TRUE(voktest::MakeZip(zip, {{"assets\\res\\wordfilter.txt", "packed\n"}}));
    // The cases build on each other and must run in this order. The folder's list is still there
    // in the last two, so "packed" shows that the package wins, and the final "(none)" that a
    // package without a list does not fall back to the folder.
    struct {
        const char* name;
        std::function<void()> arrange;
        std::string handed;
    } cases[] = {
        {"no list", [] {}, "(none)"},
        {"a list in the folder", [&] { dir.write("g/wordfilter.txt", "abc\r\nxyz\r\n"); }, "abc\r\nxyz\r\n"},
        {"the package's list", [&] { rt->FileReader().SetPackageName(zip.c_str()); }, "packed\n"},
        {"a package without one", [&] { rt->FileReader().SetPackageName(dir.file("g/main.ugd").c_str()); },
         "(none)"},
    };
    for (const auto& c : cases) {
        c.arrange();
        // Cleared for each case, so the comparison also demands exactly one call of the hook.
        got.clear();
        rt->PrepareWordFilter();
        EXPECT_EQ(got, std::vector<std::string>{c.handed}) << c.name;
    }
}

TEST_F(Sensing, CursorsLoadFromTheGamesPackage) {
    VOK_NEED_DISPLAY();
    ASSERT_TRUE(Load(voktest::InstGame()));
    vokplat::GameWindowOptions options;
    options.hidden = true;
    vokplat::GameWindow* window = vokplat::CreateGameWindow("packed cursors", options);
    ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
    // The files are made outside the game's folder, so of them only the one copied below can be
    // found there.
    const std::string made = dir.file("made");
    const std::string cmd = "python3 '" + voktest::SourcePath("tools/make_cursor_files.py") + "' '" + made + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The same cursor lies in the folder too: only the package may answer.
    ASSERT_EQ(std::system(("cp '" + made + "/arrow32.cur' '" + dir.file("g/folder.cur") + "'").c_str()), 0);
    const std::string zip = dir.file("game.zip");
    ASSERT_TRUE(voktest::MakeZip(zip, {{"assets\\res\\cursors\\arrow.cur", voktest::ReadWholeFile(made + "/arrow32.cur")},
                                       {"assets\\res\\busy.ani", voktest::ReadWholeFile(made + "/busy.ani")},
                                       {"assets\\res\\short.cur", voktest::ReadWholeFile(made + "/short.cur")}}));
    rt->FileReader().SetPackageName(zip.c_str());
    // Names match whatever their case, as with ARROW.cur. short.cur is in the package yet still
    // gives no cursor, so being found is not enough. folder.cur exists only in the folder and must
    // not load.
    struct Case {
        const char* name;
        bool loads;
    } cases[] = {
        {"cursors\\ARROW.cur", true}, {"busy.ani", true},          {"short.cur", false},
        {"folder.cur", false},          {"..\\cursors\\arrow.cur", false}, {"missing.cur", false},
    };
    rt->MutableResData().m_cursors.clear();
    for (const Case& c : cases) rt->MutableResData().m_cursors.push_back(c.name);
    rt->LoadAllCursor();
    // The failed names are counted too, which lets the loop below compare cursor i with case i.
    ASSERT_EQ(rt->CursorCount(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(rt->CursorHandle(int(i)) != nullptr, cases[i].loads) << cases[i].name;
    rt.reset();  // frees the cursors while the window system is there
    vokplat::DestroyGameWindow(window);
}

}  // namespace
