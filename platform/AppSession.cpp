/*
 * Gives a windowed program its footing in the system: a flock on a named file marks the running
 * copy, signal handlers set one atomic flag for the main loop to poll, SDL boxes show GBK text
 * converted to UTF-8, and private settings are read through an examined descriptor. The lock's
 * state lives in its object; the stop flag is shared by the whole process. InstallStopSignals
 * belongs before SDL's start, since its hint must be in place when SDL sets up its own signal
 * handling.
 */
#include "platform/AppSession.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"

namespace vokplat {

// A lock already held by this object is dropped first, so a failed call, even one with a bad name,
// leaves it holding nothing.
bool InstanceLock::Acquire(const std::string& name, std::string* error) {
    Release();
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        if (error) *error = "the lock's name is not one path component";
        return false;
    }
    const std::string path = RuntimeFolder() + "/" + name;
    // O_CLOEXEC matters for the lock: a program started from here would otherwise inherit the open
    // file and keep it locked after this process has gone.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    // flock belongs to the open file: a second open in this process is
    // refused as another process's would be.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may overwrite errno, so the reason is saved before it.
        const int why = errno;
        close(fd);
        if (error) *error = why == EWOULDBLOCK ? path + " is held by a running copy" : path + ": " + std::strerror(why);
        return false;
    }
    m_fd = fd;
    m_path = path;
    return true;
}

void InstanceLock::Release() {
    if (m_fd < 0) return;
    // The file stays: removing it would let a copy lock a new file while
    // another still holds the old one.
    close(m_fd);
    m_fd = -1;
    m_path.clear();
}

namespace {
std::atomic<bool> g_stop{false};
// A signal may arrive in the middle of any code, so the handler does nothing but store the flag.
void OnStopSignal(int) { g_stop.store(true); }
}  // namespace

void InstallStopSignals() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // With SA_RESTART, interrupted calls such as read resume instead of failing with EINTR; the
    // stop is noticed when the flag is next polled.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

bool StopSignalled() { return g_stop.load(); }
void SetStopSignalled(bool on) { g_stop.store(on); }

int ShowSystemMessageBox(const std::string& gbkCaption, const std::string& gbkText) {
    const std::string caption = GbkToUtf8(gbkCaption), text = GbkToUtf8(gbkText);
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), nullptr) != 0)
        std::fprintf(stderr, "%s: %s\n", GbkToTerminal(gbkCaption).c_str(), GbkToTerminal(gbkText).c_str());
    return 1;
}

int AskSystemMessageBox(const std::string& gbkCaption, const std::string& gbkText) {
    const std::string caption = GbkToUtf8(gbkCaption), text = GbkToUtf8(gbkText);
    SDL_MessageBoxButtonData buttons[2] = {};
    buttons[0].flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    // SDL reports the pressed button by this id, which lets the result be compared with kBoxOk
    // directly.
    buttons[0].buttonid = kBoxOk;
    buttons[0].text = "OK";
    buttons[1].flags = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons[1].buttonid = kBoxCancel;
    buttons[1].text = "Cancel";
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    box.title = caption.c_str();
    box.message = text.c_str();
    box.numbuttons = 2;
    box.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        // Nobody was asked, so nothing was agreed to.
        std::fprintf(stderr, "%s: %s (no box: %s; answered Cancel)\n", GbkToTerminal(gbkCaption).c_str(),
                     GbkToTerminal(gbkText).c_str(), SDL_GetError());
        return kBoxCancel;
    }
    // Closed by the window manager without a button: nothing was agreed to.
    return pressed == kBoxOk ? kBoxOk : kBoxCancel;
}

// With XDG_CONFIG_HOME set to "conf" and HOME to "/home/u" the answer is "/home/u/.config". The
// folder is not created or checked here.
std::string UserConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, as the base-directory rules ask.
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config";
    return {};
}

bool ReadPrivateFile(const std::string& path, size_t maxBytes, std::string& out, std::string* error) {
    out.clear();
    // The file is opened first and examined through the descriptor, so the checks describe the
    // very file that is read, even if the path is renamed meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (error) *error = errno == ENOENT ? "missing" : std::strerror(errno);
        return false;
    }
    struct stat st;
    // Null means every check passed; otherwise the first failed check gives the reason. Mode 0640,
    // for example, leaves 040 under the mask 077 and is refused.
    const char* refusal = nullptr;
    if (fstat(fd, &st) != 0) refusal = "cannot be examined";
    else if (!S_ISREG(st.st_mode)) refusal = "is not a regular file";
    else if (st.st_uid != geteuid()) refusal = "belongs to another user";
    else if ((st.st_mode & 077) != 0) refusal = "may be read or written by others (mode must be 0600)";
    else if (static_cast<unsigned long long>(st.st_size) > maxBytes) refusal = "is too long";
    if (!refusal) {
        // The size is at most maxBytes here, and the loop stops at it, so a file that grows
        // meanwhile cannot exceed the limit.
        out.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = read(fd, &out[got], out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        out.resize(got);
    }
    close(fd);
    if (refusal) {
        if (error) *error = refusal;
        return false;
    }
    return true;
}

}  // namespace vokplat
