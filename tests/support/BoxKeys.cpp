#include "tests/support/BoxKeys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace voktest {

namespace {

// The window's title: the UTF-8 one of newer clients, else the plain one.
std::string TitleOf(Display* display, Window w) {
    std::string name;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    if (XGetWindowProperty(display, w, netName, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (format == 8) name.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    if (name.empty()) {
        char* plain = nullptr;
        if (XFetchName(display, w, &plain) && plain) {
            name = plain;
            XFree(plain);
        }
    }
    return name;
}

void Press(Display* display, Window w, bool escape) {
    const KeyCode code = XKeysymToKeycode(display, escape ? XK_Escape : XK_Return);
    for (int type : {KeyPress, KeyRelease}) {
        XEvent e;
        std::memset(&e, 0, sizeof e);
        e.xkey.type = type;
        e.xkey.display = display;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(display);
        e.xkey.time = CurrentTime;
        e.xkey.same_screen = True;
        e.xkey.keycode = code;
        XSendEvent(display, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    XFlush(display);
}

void Report(int fd, char what) {
    while (write(fd, &what, 1) < 0 && errno == EINTR) {
    }
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Presses the key in the box until the box goes: a box may drop a key that
// reaches it before it reads its keys (SDL's box under a loaded machine
// does now and then), and a person would press again. The answer does not
// depend on how soon: the first key that reaches the box decides it, and a
// box that is gone takes no more.
void PressUntilGone(Display* display, Window box, bool escape, int stop) {
    const int fd = ConnectionNumber(display);
    Press(display, box, escape);
    while (true) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if ((e.type == UnmapNotify && e.xunmap.window == box) ||
                (e.type == DestroyNotify && e.xdestroywindow.window == box))
                return;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        const int n = poll(fds, 2, 250);
        if (n < 0 && errno != EINTR) return;
        if (n > 0 && fds[1].revents) return;
        if (n == 0) Press(display, box, escape);
    }
}

// The watcher process: 'r' once the watch is in place, then 'p' once the
// key was pressed or 'n' when told to stop first; 'e' without a display.
[[noreturn]] void Watch(const std::string& title, bool escape, int stop, int result) {
    errno = 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const int e = errno;
        // Xlib says nothing of a connection it could not make.
        const char* name = std::getenv("DISPLAY");
        dprintf(2, "box key watcher: display \"%s\" not opened: %s\n", name ? name : "", e ? std::strerror(e) : "no reason given");
        Report(result, 'e');
        _exit(1);
    }
    // A box that goes while we look at it must not end the watcher.
    XSetErrorHandler(IgnoreXError);
    // Top-level windows are the root's children: their mapping and their
    // end reach us from here on.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    Report(result, 'r');
    const int fd = ConnectionNumber(display);
    while (true) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            // A box is mapped once its title and its buttons are set.
            if (e.type != MapNotify || TitleOf(display, e.xmap.window) != title) continue;
            Report(result, 'p');
            PressUntilGone(display, e.xmap.window, escape, stop);
            _exit(0);
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
    }
    Report(result, 'n');
    _exit(0);
}

char ReadReport(int fd) {
    char c = 0;
    ssize_t n;
    while ((n = read(fd, &c, 1)) < 0 && errno == EINTR) {
    }
    return n == 1 ? c : 0;
}

}  // namespace

BoxKeyPresser::~BoxKeyPresser() { Finish(); }

bool BoxKeyPresser::Start(const std::string& utf8Title, bool escape, std::string* error) {
    Finish();
    int stop[2], result[2];
    if (pipe(stop) != 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    if (pipe(result) != 0) {
        if (error) *error = std::strerror(errno);
        close(stop[0]);
        close(stop[1]);
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(stop[1]);
        close(result[0]);
        Watch(utf8Title, escape, stop[0], result[1]);
    }
    close(stop[0]);
    close(result[1]);
    if (pid < 0) {
        if (error) *error = std::strerror(errno);
        close(stop[1]);
        close(result[0]);
        return false;
    }
    m_pid = pid;
    m_stop = stop[1];
    m_result = result[0];
    const char report = ReadReport(m_result);
    if (report != 'r') {
        if (error)
            *error = report == 'e' ? "the watcher opens no X display (its reason is on standard error)"
                                   : "the watcher ended before it watched";
        Finish();
        return false;
    }
    return true;
}

bool BoxKeyPresser::Finish() {
    if (m_pid < 0) return false;
    // Closing our end tells the watcher to stop (a write would raise
    // SIGPIPE once it has ended by itself).
    close(m_stop);
    // The watcher reports the key before it could read the stop: a key that
    // answered the box is never reported as missing.
    const bool pressed = ReadReport(m_result) == 'p';
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(m_result);
    m_pid = m_stop = m_result = -1;
    return pressed;
}

}  // namespace voktest
