// What the runtime asks of the program that hosts it: crash reporting, the
// game window and the end of the run. The shell sits above the runtime, so it
// installs these hooks; a hook left empty does nothing, which is what a
// server or a test without a window wants. Replaced by the client shell's
// application object, which installs all of them at start-up.
// Message boxes do not come through here: they go to the platform's sink
// (vokplat::ShowMessageBox), which the shell replaces with its own boxes.
#pragma once
#include <functional>
#include <string>

#include "game/display/VokDisplay.h"

namespace VokD3D {

// How the crash reporter is set up: the runtime's log goes with every
// report. Empty mail fields mean no mail is sent.
struct SCrashReportSetup {
    std::string logPath;
    std::string mailServer;
    std::string mailAddress;
    std::string subject;
};

struct SVokShellHooks {
    // Installs the crash reporter; false when it could not be installed.
    std::function<bool(const SCrashReportSetup&)> installCrashReport;
    std::function<void()> removeCrashReport;
    // Shows or hides the game window.
    std::function<void(HWND window, bool show)> showWindow;
    // Makes cursor n of the game's cursor table the window's cursor.
    std::function<void(HWND window, int cursor)> setCursor;
    // Asks the program to end its run, as a posted quit message would.
    std::function<void()> quit;
};

}  // namespace VokD3D
