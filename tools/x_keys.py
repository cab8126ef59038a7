#!/usr/bin/env python3
"""Types at the X display as a person would, through the X test extension.

Runs its steps in order against $DISPLAY:
  wait TITLE   waits until the window holding the keyboard focus has the
               title TITLE (its _NET_WM_NAME, else WM_NAME);
  type TEXT    presses and releases the keys of TEXT (characters of the
               keyboard map, shifted where the map needs it);
  key COMBO    presses a key with modifiers, "alt+s", "Return", "ctrl+a"
               (X key names joined by "+");
  down KEY     presses the key KEY (an X key name) and holds it down, also
               past this run, as a person walking holds an arrow key;
  up KEY       lets the key KEY go.
Exits 0 when every step ran, 1 with a message on the first that did not
(a wait that ran out after --timeout seconds, 120 by default, or a key that
is not on the keyboard).

usage: x_keys.py [--timeout S] STEP ARG [STEP ARG ...]
"""
import ctypes
import ctypes.util
import sys
import time

import toolhelp

toolhelp.answer_help(__doc__, __name__)

x11 = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
xtst = ctypes.CDLL(ctypes.util.find_library('Xtst') or 'libXtst.so.6')

Window = ctypes.c_ulong
Atom = ctypes.c_ulong
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = Atom
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(Window), ctypes.POINTER(ctypes.c_int)]
x11.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
    ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XkbKeycodeToKeysym.restype = ctypes.c_ulong
x11.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

# A window may go between finding it and reading its title: such errors are
# not ours to stop on.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x11.XSetErrorHandler(ERROR_HANDLER)


class Fail(Exception):
    pass


class Keyboard:
    def __init__(self):
        self.dpy = x11.XOpenDisplay(None)
        if not self.dpy:
            raise Fail('no X display opens')
        self.net_wm_name = x11.XInternAtom(self.dpy, b'_NET_WM_NAME', 0)
        self.wm_name = 39  # XA_WM_NAME

    def _property(self, window, atom):
        kind, fmt = Atom(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if x11.XGetWindowProperty(self.dpy, window, atom, 0, 1024, 0, 0, ctypes.byref(kind),
                                  ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                  ctypes.byref(data)) != 0 or not data.value:
            return None
        try:
            if fmt.value != 8:
                return None
            return ctypes.string_at(data.value, count.value).decode('utf-8', 'replace')
        finally:
            x11.XFree(data)

    def focused_title(self):
        window, revert = Window(), ctypes.c_int()
        x11.XGetInputFocus(self.dpy, ctypes.byref(window), ctypes.byref(revert))
        if window.value <= 1:  # None or PointerRoot
            return None
        title = self._property(window, self.net_wm_name)
        return title if title is not None else self._property(window, self.wm_name)

    def wait(self, title, timeout):
        end = time.monotonic() + timeout
        seen = None
        while True:
            seen = self.focused_title()
            if seen == title:
                return
            if time.monotonic() > end:
                raise Fail('no window titled %r took the focus in %gs (focus: %r)' % (title, timeout, seen))
            time.sleep(0.02)

    def _code(self, sym, name):
        code = x11.XKeysymToKeycode(self.dpy, sym)
        if not code:
            raise Fail('the key %r is not on the keyboard' % name)
        return code

    def _press(self, codes):
        for c in codes:
            xtst.XTestFakeKeyEvent(self.dpy, c, 1, 0)
        for c in reversed(codes):
            xtst.XTestFakeKeyEvent(self.dpy, c, 0, 0)
        x11.XSync(self.dpy, 0)

    def hold(self, name, down):
        sym = x11.XStringToKeysym(name.encode())
        if not sym:
            raise Fail('no key is named %r' % name)
        xtst.XTestFakeKeyEvent(self.dpy, self._code(sym, name), 1 if down else 0, 0)
        x11.XSync(self.dpy, 0)

    def key(self, combo):
        codes = []
        for name in combo.split('+'):
            name = {'alt': 'Alt_L', 'ctrl': 'Control_L', 'shift': 'Shift_L'}.get(name.lower(), name)
            sym = x11.XStringToKeysym(name.encode())
            if not sym:
                raise Fail('no key is named %r' % name)
            codes.append(self._code(sym, name))
        self._press(codes)

    def type(self, text):
        shift = self._code(x11.XStringToKeysym(b'Shift_L'), 'Shift_L')
        for ch in text:
            # Keysyms of Latin-1 characters are their code points.
            sym = ord(ch)
            if sym > 0xFF:
                raise Fail('only Latin-1 characters can be typed: %r' % ch)
            code = self._code(sym, ch)
            self._press([code] if x11.XkbKeycodeToKeysym(self.dpy, code, 0, 0) == sym else [shift, code])


def main(argv):
    timeout = 120.0
    if len(argv) >= 2 and argv[0] == '--timeout':
        timeout = float(argv[1])
        argv = argv[2:]
    if not argv or len(argv) % 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        keyboard = Keyboard()
        for step, arg in zip(argv[0::2], argv[1::2]):
            if step == 'wait':
                keyboard.wait(arg, timeout)
            elif step == 'type':
                keyboard.type(arg)
            elif step == 'key':
                keyboard.key(arg)
            elif step in ('down', 'up'):
                keyboard.hold(arg, step == 'down')
            else:
                raise Fail('unknown step %r' % step)
    except Fail as e:
        print('x_keys: %s' % e, file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
