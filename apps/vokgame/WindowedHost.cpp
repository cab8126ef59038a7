#include "apps/vokgame/WindowedHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apps/vokgame/RoadDriver.h"
#include "game/functions/ex/VokExFunc.h"
#include "platform/AppSession.h"
#include "platform/GameWindow.h"
#include "platform/Platform.h"
#include "shell/VokGameApp.h"

int RunWindowed(int argc, char** argv) {
    std::vector<std::string> args;
    bool drive = false;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--drive-road") == 0) drive = true;
        else args.emplace_back(argv[a]);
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
                app.afterTick = [&driver] { driver->Step(); };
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
