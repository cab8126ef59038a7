// What the runtime asks of the program that hosts it: crash reporting, the
// game window, a file chosen by the player, what a launcher left for the
// game, and the end of the run. The shell sits above the runtime, so it
// installs these hooks; a hook left empty does nothing, which is what a
// server or a test without a window wants. Replaced by the client shell's
// application object, which installs all of them at start-up.
// Message boxes do not come through here: they go to the platform's sink
// (vokplat::ShowMessageBox), which the shell replaces with its own boxes.
#pragma once
#include <cstddef>
#include <cstdint>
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

struct SInstance;

// An overlay request as the shell's window receives it: a copy, so nothing
// the runtime changes later reaches a request being shown. An empty URL
// means none.
struct SHtmlRequest {
    static constexpr size_t kUrlBytes = 260;
    char url[kUrlBytes] = {};
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // client coordinates
    SInstance* anchor = nullptr;  // instance whose display object marks the overlay
    uint32_t attribute = 0;       // its display attribute; 0 no marker
    // Shown in the system's browser rather than over the game.
    bool systemBrowser = false;
};

// A file or folder the player is asked to choose. The answer is a name
// relative to `root`, which the asker checks again before it uses it.
struct SFileChoice {
    // 0 a folder; 1 any file, 2 a JPG picture, 4 a file to save (it may
    // not exist yet), any other an SH file.
    int32_t kind = 3;
    std::string root;   // the game's data folder: nothing outside is offered
    std::string start;  // relative to root: the folder shown first and a file name proposed
};

// What a launcher hands the game: the gate address (0 none) and the login
// id and one-time ticket (empty none).
struct SLauncherHandOver {
    uint32_t gateIp = 0;  // first part highest
    uint32_t gatePort = 0;
    std::string loginId;
    std::string ticket;
};

struct SVokShellHooks {
    // Installs the crash reporter; false when it could not be installed.
    std::function<bool(const SCrashReportSetup&)> installCrashReport;
    std::function<void()> removeCrashReport;
    // Shows or hides the game window.
    std::function<void(HWND window, bool show)> showWindow;
    // Makes cursor n of the game's cursor table the window's cursor.
    std::function<void(HWND window, int cursor)> setCursor;
    // Shows the overlay (or opens the system's browser) with the request,
    // and hides it.
    std::function<void(HWND window, SHtmlRequest request)> showHtml;
    std::function<void(HWND window)> hideHtml;
    // Asks the program to end its run, as a posted quit message would.
    std::function<void()> quit;
    // Prepares the chat word filter with the game's word list: its bytes,
    // one word a line (none when the game has no list).
    std::function<void(const char* words, size_t size)> prepareWordFilter;
    // Asks the player to choose a file or folder, drawn over the game; true
    // with `chosen` set when one was chosen, false when the player cancelled
    // (none installed: nothing is ever chosen).
    std::function<bool(HWND window, const SFileChoice& choice, std::string& chosen)> chooseFile;
    // Reads what a launcher left for the game whose settings are named
    // `application`: the gate address of `gateText` (an "a.b.c.d:port" text
    // the host was given; empty none), then the launcher's blocks and the
    // game's settings for what is still missing. A one-time value is
    // cleared where it was read. None installed: nothing is handed over.
    std::function<SLauncherHandOver(const std::string& application, const std::string& gateText)> readHandOver;
};

}  // namespace VokD3D
