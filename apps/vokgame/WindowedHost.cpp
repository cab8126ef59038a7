#include "apps/vokgame/WindowedHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apps/vokgame/RoadDriver.h"
#include "game/display/D3DScense.h"
#include "game/functions/ex/VokExFunc.h"
#include "platform/AppSession.h"
#include "platform/GameWindow.h"
#include "platform/Platform.h"
#include "shell/VokGameApp.h"

int RunWindowed(int argc, char** argv) {
    std::vector<std::string> args;
    bool drive = false;
    std::string shot;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--drive-road") == 0) drive = true;
        else if (std::strcmp(argv[a], "--screenshot") == 0 && a + 1 < argc) shot = argv[++a];
        else args.emplace_back(argv[a]);
    }
    if (!shot.empty() && !drive) {
        std::fprintf(stderr, "vokgame: --screenshot goes with --drive-road\n");
        return 2;
    }
    vokplat::InstallStopSignals();
    const char* boxes = std::getenv("VOK_BOXES");
    if (!boxes || std::strcmp(boxes, "stderr") != 0) vokplat::SetMessageBoxSink(vokplat::ShowSystemMessageBox);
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
                    if (!shot.empty() && app.Browser().Net().GetNetState() == 8 && ++inGame == 8) {
                        auto* display = dynamic_cast<VokD3D::CD3DScense*>(app.Browser().GetSenceDisplay());
                        if (display) {
                            // Taken inside the next frame, once it is drawn
                            // and before it is presented.
                            display->drawOverFrame = [over = display->drawOverFrame, &shot,
                                                      taken = false](VokD3D::IMultiMediaDriver& d) mutable {
                                if (over) over(d);
                                if (taken) return;
                                taken = true;
                                d.ScreenShot(shot.c_str());
                                std::printf("road: screenshot %s\n", shot.c_str());
                            };
                        } else {
                            std::fprintf(stderr, "vokgame: no display to take the screenshot from\n");
                        }
                    }
                    driver->Step();
                };
            }
            app.Run();
            if (driver && driver->Failed()) result = 1;
            else if (driver) std::printf("road: logged out\n");
        }
    }
    vokplat::ShutdownMedia();
    std::fflush(stdout);
    return result;
}
