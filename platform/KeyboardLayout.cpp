#include "platform/KeyboardLayout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <dbus/dbus.h>

#include <cstdlib>
#include <mutex>

namespace vokplat {

namespace {

std::mutex g_lock;
Display* g_display = nullptr;

// Our connection, opened on first use; null without a display (asked again
// once the environment names one).
Display* Connection() {
    if (g_display) return g_display;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    int major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
    g_display = XkbOpenDisplay(nullptr, nullptr, nullptr, &major, &minor, &reason);
    return g_display;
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
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_display) XCloseDisplay(g_display);
    g_display = nullptr;
}

int ActiveKeyboardLayout() {
    std::lock_guard<std::mutex> lock(g_lock);
    Display* d = Connection();
    if (!d) return -1;
    XkbStateRec state;
    if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return -1;
    return state.group;
}

int KeyboardLayoutCount() {
    std::lock_guard<std::mutex> lock(g_lock);
    Display* d = Connection();
    if (!d) return 0;
    XkbDescPtr desc = XkbAllocKeyboard();
    if (!desc) return 0;
    desc->device_spec = XkbUseCoreKbd;
    int count = 0;
    if (XkbGetControls(d, XkbAllControlsMask, desc) == Success && desc->ctrls) count = desc->ctrls->num_groups;
    XkbFreeKeyboard(desc, 0, True);
    return count;
}

bool ActivateKeyboardLayout(int layout) {
    if (layout < 0 || layout > 3 || layout >= KeyboardLayoutCount()) return false;
    std::lock_guard<std::mutex> lock(g_lock);
    Display* d = Connection();
    if (!d || !XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(layout))) return false;
    // The lock is in force once the server has it: a read that follows
    // sees the new group.
    XSync(d, False);
    return true;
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
    std::lock_guard<std::mutex> lock(g_lock);
    Display* d = Connection();
    if (!d) return {};
    const Atom server = XInternAtom(d, ("@server=" + name).c_str(), True);
    if (server == None || XGetSelectionOwner(d, server) == None) return {};
    return name;
}

}  // namespace vokplat
