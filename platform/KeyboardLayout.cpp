#include "platform/KeyboardLayout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <dbus/dbus.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace vokplat {

namespace {

std::mutex g_lock;
Display* g_display = nullptr;
// What a fault handler needs to lock the player's group without Xlib: the
// connection's socket and the keyboard extension's request code. Every call
// on the connection ends with a round trip, so outside one (g_busy) its
// output buffer is empty and a request of our own may go straight in.
std::atomic<int> g_socket{-1};
std::atomic<int> g_xkbOpcode{-1};
std::atomic<bool> g_busy{false};

// Whether the game's window holds the focus, the group the game keeps for
// it and the player's own (-1: none yet).
std::atomic<bool> g_focused{false};
int g_gameGroup = -1;
std::atomic<int> g_playerGroup{-1};
bool g_exitHook = false;

// Marks the connection busy for the lifetime of a locked call.
class Busy {
public:
    Busy() : m_guard(g_lock) { g_busy.store(true); }
    ~Busy() { g_busy.store(false); }

private:
    std::lock_guard<std::mutex> m_guard;
};

// Our connection, opened on first use; null without a display (asked again
// once the environment names one).
Display* Connection() {
    if (g_display) return g_display;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    int major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0, opcode = 0, event = 0, error = 0;
    g_display = XkbOpenDisplay(nullptr, &event, &error, &major, &minor, &reason);
    if (!g_display) return nullptr;
    if (XQueryExtension(g_display, XkbName, &opcode, &event, &error)) g_xkbOpcode.store(opcode);
    g_socket.store(ConnectionNumber(g_display));
    return g_display;
}

int ReadGroup(Display* d) {
    XkbStateRec state;
    if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return -1;
    return state.group;
}

void LockGroup(Display* d, int group) {
    if (group < 0 || !XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(group))) return;
    // The lock is in force once the server has it: a read that follows
    // sees the new group.
    XSync(d, False);
}

// The focus leaves: what the player left in the window is the game's
// layout from now on, and the player's own comes back.
void LeaveLocked() {
    if (!g_focused) return;
    g_focused = false;
    Display* d = Connection();
    if (!d) return;
    const int now = ReadGroup(d);
    if (g_gameGroup >= 0 && now >= 0) g_gameGroup = now;
    const int player = g_playerGroup.load();
    if (player >= 0 && now != player) LockGroup(d, player);
}

int CountGroups(Display* d) {
    XkbDescPtr desc = XkbAllocKeyboard();
    if (!desc) return 0;
    desc->device_spec = XkbUseCoreKbd;
    int count = 0;
    if (XkbGetControls(d, XkbAllControlsMask, desc) == Success && desc->ctrls) count = desc->ctrls->num_groups;
    XkbFreeKeyboard(desc, 0, True);
    return count;
}

// Whether a service of that name is on the session bus. Only a bus the
// environment names is asked: D-Bus would otherwise start one of its own.
bool OnSessionBus(const char* const* names, const char** found) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return false;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address, &error);
    if (!bus) {
        dbus_error_free(&error);
        return false;
    }
    bool any = false;
    if (dbus_bus_register(bus, &error)) {
        for (const char* const* n = names; *n && !any; ++n) {
            if (dbus_bus_name_has_owner(bus, *n, &error)) {
                any = true;
                *found = *n;
            }
            dbus_error_free(&error);
        }
    }
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return any;
}

}  // namespace

void CloseKeyboardDisplay() {
    Busy busy;
    if (g_display) XCloseDisplay(g_display);
    g_display = nullptr;
    g_socket.store(-1);
    g_xkbOpcode.store(-1);
    g_focused.store(false);
    g_gameGroup = -1;
    g_playerGroup.store(-1);
}

int ActiveKeyboardLayout() {
    Busy busy;
    Display* d = Connection();
    if (!d) return -1;
    if (!g_focused && g_gameGroup >= 0) return g_gameGroup;
    return ReadGroup(d);
}

int KeyboardLayoutCount() {
    Busy busy;
    Display* d = Connection();
    return d ? CountGroups(d) : 0;
}

bool ActivateKeyboardLayout(int layout) {
    Busy busy;
    Display* d = Connection();
    if (!d || layout < 0 || layout > 3 || layout >= CountGroups(d)) return false;
    g_gameGroup = layout;
    if (g_focused && ReadGroup(d) != layout) LockGroup(d, layout);
    return true;
}

void SetGameKeyboardFocus(bool focused) {
    Busy busy;
    if (!focused) {
        LeaveLocked();
        return;
    }
    if (g_focused) return;
    Display* d = Connection();
    if (!d) return;
    g_focused = true;
    const int now = ReadGroup(d);
    g_playerGroup.store(now);
    if (g_gameGroup >= 0 && now != g_gameGroup) LockGroup(d, g_gameGroup);
    if (!g_exitHook) {
        g_exitHook = true;
        std::atexit(RestorePlayerKeyboardLayout);
    }
}

void RestorePlayerKeyboardLayout() {
    Busy busy;
    LeaveLocked();
}

void RestorePlayerKeyboardLayoutAfterFault() {
    // The XKB LatchLockState request, locking the core keyboard's group.
    struct Request {
        uint8_t major;
        uint8_t minor;
        uint16_t length;  // in 4-byte units
        uint16_t device;
        uint8_t affectModLocks, modLocks;
        uint8_t lockGroup, groupLock;
        uint8_t affectModLatches, modLatches, pad;
        uint8_t latchGroup;
        int16_t groupLatch;
    };
    static_assert(sizeof(Request) == 16, "the request's wire size");
    const int fd = g_socket.load(), opcode = g_xkbOpcode.load(), player = g_playerGroup.load();
    if (!g_focused.load() || fd < 0 || opcode < 0 || player < 0 || g_busy.load()) return;
    Request r{};
    r.major = static_cast<uint8_t>(opcode);
    r.minor = X_kbLatchLockState;
    r.length = sizeof r / 4;
    r.device = XkbUseCoreKbd;
    r.lockGroup = 1;
    r.groupLock = static_cast<uint8_t>(player);
    const ssize_t written = write(fd, &r, sizeof r);
    (void)written;
}

std::string InputMethodName() {
    static const char* const kFcitx[] = {"org.fcitx.Fcitx5", "org.fcitx.Fcitx", nullptr};
    static const char* const kIbus[] = {"org.freedesktop.IBus", "org.freedesktop.portal.IBus", nullptr};
    const char* found = nullptr;
    if (OnSessionBus(kFcitx, &found)) return std::string(found) == "org.fcitx.Fcitx5" ? "Fcitx5" : "Fcitx";
    if (OnSessionBus(kIbus, &found)) return "IBus";
    // An X input method serves the clients whose XMODIFIERS name it, and
    // holds the selection "@server=NAME" while it runs.
    const char* modifiers = std::getenv("XMODIFIERS");
    if (!modifiers) return {};
    std::string m = modifiers;
    const size_t at = m.find("@im=");
    if (at == std::string::npos) return {};
    std::string name = m.substr(at + 4);
    const size_t end = name.find('@');
    if (end != std::string::npos) name.resize(end);
    if (name.empty() || name == "none") return {};
    Busy busy;
    Display* d = Connection();
    if (!d) return {};
    const Atom server = XInternAtom(d, ("@server=" + name).c_str(), True);
    if (server == None || XGetSelectionOwner(d, server) == None) return {};
    return name;
}

}  // namespace vokplat
