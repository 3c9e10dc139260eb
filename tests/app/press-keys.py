#!/usr/bin/python3
"""Presses keys on the X display named by DISPLAY, as a user's keyboard would,
through the XTEST extension: for native menus, which a WebDriver session
cannot reach. Arguments: X keysym names (Down, Right, Return, ...), pressed
and released one after another; "click@X,Y" moves the pointer to X,Y on the
screen and clicks its first button there. With --after-grab it first waits
(up to 30 s) until another client holds the keyboard, as an open menu does;
with --until-free it first waits (as long) until no client holds it, as when
no menu is up, and fails when one still does."""

import ctypes
import sys
import time

GRAB_SUCCESS = 0
GRAB_MODE_ASYNC = 1
CURRENT_TIME = 0
GRAB_WAIT_S = 30

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
x11.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


def keyboard_taken(display):
    """Whether another client holds the keyboard: our own grab is refused."""
    root = x11.XDefaultRootWindow(display)
    status = x11.XGrabKeyboard(display, root, 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC, CURRENT_TIME)
    if status == GRAB_SUCCESS:
        x11.XUngrabKeyboard(display, CURRENT_TIME)
        x11.XSync(display, 0)
        return False
    return True


args = sys.argv[1:]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("press-keys: cannot open the display")
if args and args[0] in ("--after-grab", "--until-free"):
    taken = args[0] == "--after-grab"
    args = args[1:]
    deadline = time.monotonic() + GRAB_WAIT_S
    while keyboard_taken(display) != taken:
        if time.monotonic() > deadline:
            sys.exit("press-keys: nothing took the keyboard" if taken else "press-keys: the keyboard is still held")
        time.sleep(0.02)
for name in args:
    if name.startswith("click@"):
        x, y = (int(v) for v in name[len("click@"):].split(","))
        xtst.XTestFakeMotionEvent(display, -1, x, y, CURRENT_TIME)
        xtst.XTestFakeButtonEvent(display, 1, 1, CURRENT_TIME)
        xtst.XTestFakeButtonEvent(display, 1, 0, CURRENT_TIME)
        continue
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
    if code == 0:
        sys.exit(f"press-keys: no key for {name}")
    xtst.XTestFakeKeyEvent(display, code, 1, CURRENT_TIME)
    xtst.XTestFakeKeyEvent(display, code, 0, CURRENT_TIME)
x11.XFlush(display)
x11.XCloseDisplay(display)
