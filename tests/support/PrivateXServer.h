// An X server of the test's own (Xvfb), for tests that change what every
// program on a display shares, such as the keyboard layout: DISPLAY names
// it while the object lives, and the shared display comes back afterwards.
#pragma once
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/KeyboardLayout.h"

namespace voktest {

class PrivateXServer {
public:
    PrivateXServer() {
        // The server's pid first, then its display number once it accepts
        // connections.
        FILE* p = popen("Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>&1 >/dev/null 2>&1 & echo $!",
                        "r");
        if (!p) return;
        int display = -1;
        const bool read = std::fscanf(p, "%d %d", &m_pid, &display) == 2;
        pclose(p);
        if (!read || m_pid <= 0 || display < 0) return;
        const char* shared = std::getenv("DISPLAY");
        m_hadShared = shared != nullptr;
        m_shared = shared ? shared : "";
        setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
        vokplat::CloseKeyboardDisplay();
        m_started = true;
    }
    ~PrivateXServer() {
        if (m_pid <= 0) return;
        vokplat::CloseKeyboardDisplay();
        if (m_started) {
            if (m_hadShared)
                setenv("DISPLAY", m_shared.c_str(), 1);
            else
                unsetenv("DISPLAY");
        }
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool Started() const { return m_started; }

    // The display's own layout, read and locked over a connection of the
    // test's, as another program or the player's switch key would; -1 and
    // false without a display.
    static int DisplayGroup();
    static bool LockGroup(int group);

    // The layouts us and ru (groups 0 and 1); false when the keymap does
    // not take them. A fresh Xvfb keeps its first keymap through the first
    // setxkbmap now and then, which still reports success: the count
    // decides.
    bool UseTwoLayouts() {
        for (int attempt = 0; attempt < 3 && vokplat::KeyboardLayoutCount() != 2; ++attempt)
            if (std::system("setxkbmap -layout us,ru") != 0) return false;
        return vokplat::KeyboardLayoutCount() == 2;
    }

private:
    int m_pid = -1;
    bool m_started = false;
    bool m_hadShared = false;
    std::string m_shared;
};

}  // namespace voktest
