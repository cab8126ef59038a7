#include "apps/vokgame/WindowedHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <memory>
#include <string>
#include <vector>

#include "apps/vokgame/PlayScript.h"
#include "apps/vokgame/RoadDriver.h"
#include "game/display/D3DScense.h"
#include "game/display/VokUI.h"
#include "game/functions/ex/VokExFunc.h"
#include "game/runtime/sensing/VokGameUI.h"
#include "platform/AppSession.h"
#include "platform/GameWindow.h"
#include "platform/KeyInput.h"
#include "platform/Platform.h"
#include "shell/VokGameApp.h"

namespace {

// Takes the next frame's picture once it is drawn, before it is presented.
void ShootNextFrame(vokshell::CVokGameApp& app, const std::string& file) {
    auto* display = dynamic_cast<VokD3D::CD3DScense*>(app.Browser().GetSenceDisplay());
    if (!display) {
        std::fprintf(stderr, "vokgame: no display to take the screenshot from\n");
        return;
    }
    // Asked inside a frame, the driver writes the image when that frame is
    // complete: the line a script waits for is printed on the next frame,
    // once the file is there, so nobody reads a file not yet written.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    display->drawOverFrame = [over = display->drawOverFrame, file, step = 0](VokD3D::IMultiMediaDriver& d) mutable {
        if (over) over(d);
        if (step == 0) {
            d.ScreenShot(file.c_str());
        } else if (step == 1) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(file, ec)) std::printf("screenshot %s\n", file.c_str());
            else std::fprintf(stderr, "vokgame: the screenshot %s was not written\n", file.c_str());
            std::fflush(stdout);
        }
        if (step < 2) ++step;
    };
}

// A script's hands at the window: what a keyboard would send, as the
// window's messages to the game and its UI.
class WindowHands : public vokgame::IPlayHands {
public:
    WindowHands(vokshell::CVokGameApp& app, std::string shot) : m_app(app), m_shot(std::move(shot)) {}
    bool Press(int32_t vk) override { return Send(vokplat::kMsgKeyDown, uint32_t(vk)); }
    void Release(int32_t vk) override { Send(vokplat::kMsgKeyUp, uint32_t(vk)); }
    bool Type(int control, const std::string& gbk) override {
        if (m_app.Browser().IsExit() || m_app.Browser().GetReadState() != VokD3D::READSTATE_LOCAL_LOADED) return false;
        m_app.Browser().UI().SetFocus(control, 0, 0);
        for (unsigned char c : gbk) Send(vokplat::kMsgChar, c);
        return true;
    }
    void Shot() override {
        if (m_shot.empty()) std::fprintf(stderr, "vokgame: the script asks for a screenshot; --screenshot names none\n");
        else ShootNextFrame(m_app, m_shot);
    }
    void Close() override { m_app.WindowProc(vokplat::kMsgClose, 0, 0); }

private:
    bool Send(uint32_t message, uint32_t w) {
        VokD3D::IVokEngine& engine = m_app.Browser();
        return engine.ProcInputMsg(m_app.Window(), message, w, 0);
    }
    vokshell::CVokGameApp& m_app;
    std::string m_shot;
};

// The shown edit box that takes the keyboard's typing now, -1 for none.
int TypingBox(vokshell::CVokGameApp& app) {
    auto* ui = dynamic_cast<VokD3D::CVokGameUI*>(&app.Browser().UI());
    if (!ui || !ui->Controls().IsInputObjActive() || !vokplat::TextInputActive()) return -1;
    return ui->Controls().Focus();
}

// The window's programs stop on a signal and ask in the system's boxes,
// unless a test wants the boxes on stderr.
void InstallSignalsAndBoxes() {
    vokplat::InstallStopSignals();
    const char* boxes = std::getenv("VOK_BOXES");
    if (!boxes || std::strcmp(boxes, "stderr") != 0) {
        vokplat::SetMessageBoxSink(vokplat::ShowSystemMessageBox);
        vokplat::SetQuestionBoxSink(vokplat::AskSystemMessageBox);
    }
}

}  // namespace

// Web mode in the window: the loading screen until the game's packages are
// in, then the game. With a screenshot file the first loading screen is
// left in it; with a loaded-shot file, the frame kLoadedShotTicks ticks
// after the game's data is in (its level and the files it fetched drawn).
constexpr int kLoadedShotTicks = 60;

int RunWebWindowed(const std::string& games, const std::string& core, const std::string& home,
                   const std::string& folderArg, const std::string& shot, const std::string& loadedShot) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(folderArg, ec);
    if (folderArg.empty() || ec || !std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "vokgame: no program folder at %s\n", folderArg.c_str());
        return 1;
    }
    InstallSignalsAndBoxes();
    int result = 0;
    {
        vokshell::CVokGameApp app;
        app.Browser().SetFuncPluginFactory(&VokD3D::ExFuncFactory());
        if (!app.InitWebInstance(games, core, home, folder.string() + "/")) {
            result = 1;
        } else {
            if (!shot.empty()) ShootNextFrame(app, shot);
            app.afterTick = [&app, &loadedShot, loaded = false, ticks = 0]() mutable {
                if (loaded && ++ticks == kLoadedShotTicks && !loadedShot.empty()) ShootNextFrame(app, loadedShot);
                if (loaded || app.Browser().GetReadState() != VokD3D::READSTATE_LOCAL_LOADED) return;
                loaded = true;
                std::printf("web: the game's data is in\n");
                std::fflush(stdout);
            };
            app.Run();
        }
    }
    vokplat::ShutdownMedia();
    std::fflush(stdout);
    return result;
}

int RunWindowed(int argc, char** argv) {
    std::vector<std::string> args;
    bool drive = false;
    std::string shot, loadedShot, playPath;
    std::string webGames, webCore, webHome;
    bool web = false;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--drive-road") == 0) drive = true;
        else if (std::strcmp(argv[a], "--screenshot") == 0 && a + 1 < argc) shot = argv[++a];
        else if (std::strcmp(argv[a], "--loaded-shot") == 0 && a + 1 < argc) loadedShot = argv[++a];
        else if (std::strcmp(argv[a], "--play") == 0 && a + 1 < argc) playPath = argv[++a];
        else if (std::strcmp(argv[a], "--web") == 0 && a + 1 < argc) {
            webGames = argv[++a];
            web = true;
        } else if (std::strcmp(argv[a], "--core") == 0 && a + 1 < argc) webCore = argv[++a];
        else if (std::strcmp(argv[a], "--home") == 0 && a + 1 < argc) webHome = argv[++a];
        else args.emplace_back(argv[a]);
    }
    if (web) {
        if (drive || !playPath.empty() || args.size() != 1) {
            std::fprintf(stderr, "vokgame: --web takes --core, --home, --screenshot, --loaded-shot and the program folder only\n");
            return 2;
        }
        return RunWebWindowed(webGames, webCore, webHome, args[0], shot, loadedShot);
    }
    if (!loadedShot.empty()) {
        std::fprintf(stderr, "vokgame: --loaded-shot goes with --web\n");
        return 2;
    }
    if (!shot.empty() && !drive && playPath.empty()) {
        std::fprintf(stderr, "vokgame: --screenshot goes with --drive-road or --play\n");
        return 2;
    }
    if (drive && !playPath.empty()) {
        std::fprintf(stderr, "vokgame: --drive-road and --play do not go together\n");
        return 2;
    }
    vokgame::CPlayScript script;
    if (!playPath.empty()) {
        std::string why;
        if (!script.Load(playPath.c_str(), why)) {
            std::fprintf(stderr, "vokgame: %s\n", why.c_str());
            return 1;
        }
    }
    InstallSignalsAndBoxes();
    int result = 0;
    {
        vokshell::CVokGameApp app;
        app.Browser().SetFuncPluginFactory(&VokD3D::ExFuncFactory());
        if (!app.InitInstance(args)) {
            result = 1;
        } else {
            std::unique_ptr<CRoadDriver> driver;
            if (drive) {
                driver = std::make_unique<CRoadDriver>(app.Browser(), app.Browser().Net(), "", "", 10);
                app.afterTick = [&driver, &app, &shot, inGame = 0]() mutable {
                    // The frame a few ticks into the game, before the road
                    // leaves it: the level and the actors have been drawn.
                    if (!shot.empty() && app.Browser().Net().GetNetState() == 8 && ++inGame == 8)
                        ShootNextFrame(app, shot);
                    driver->Step();
                };
            }
            std::unique_ptr<WindowHands> hands;
            if (!playPath.empty()) {
                hands = std::make_unique<WindowHands>(app, shot);
                app.afterTick = [&app, &script, &hands, tick = 0L, shown = -1, typing = -2]() mutable {
                    const int32_t state = app.Browser().Net().GetNetState();
                    if (state != shown) {
                        shown = state;
                        std::printf("net state %d\n", state);
                        std::fflush(stdout);
                    }
                    // The edit box the keyboard types into (-1 none), for
                    // whoever types at the window from outside.
                    if (const int box = TypingBox(app); box != typing) {
                        typing = box;
                        std::printf("ui focus %d\n", box);
                        std::fflush(stdout);
                    }
                    script.Step(++tick, state, *hands);
                };
            }
            app.Run();
            if (driver && driver->Failed()) result = 1;
            else if (driver) std::printf("road: logged out\n");
            if (hands) {
                result = app.GameEnded() ? 0 : 1;
                std::printf("play: %s\n", result == 0 ? "the game ended" : "the window closed first");
            }
        }
    }
    vokplat::ShutdownMedia();
    std::fflush(stdout);
    return result;
}
