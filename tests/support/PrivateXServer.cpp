/*
 * Reads and locks the keyboard group of the display that DISPLAY names, opening and closing a
 * connection within each call.
 */
#include "tests/support/PrivateXServer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace voktest {

int PrivateXServer::DisplayGroup() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return -1;
    XkbStateRec state;
    const int group = XkbGetState(d, XkbUseCoreKbd, &state) == Success ? state.group : -1;
    XCloseDisplay(d);
    return group;
}

bool PrivateXServer::LockGroup(int group) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const bool locked = XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(group));
    // Xlib buffers requests; this waits until the server has processed the lock.
    XSync(d, False);
    XCloseDisplay(d);
    return locked;
}

}  // namespace voktest
