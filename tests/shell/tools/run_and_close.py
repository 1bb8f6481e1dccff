#!/usr/bin/env python3
"""Starts the program on the X display of DISPLAY, waits until it has written its frame
capture, then asks its window to close as a window manager does (WM_DELETE_WINDOW),
answers the program's exit question with Enter (through xdotool) and returns the
program's exit code. Exit 124 when the capture or the end does not come in time.

Usage: run_and_close.py CAPTURE_FILE TIMEOUT_SECONDS PROGRAM [ARGS...]
"""
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import time


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def close_windows(title, report=False):
    """Sends WM_DELETE_WINDOW to every top-level window named title; the number sent."""
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        print("run_and_close: cannot open the display %s" % os.environ.get("DISPLAY"), file=sys.stderr)
        return 0
    protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children = ctypes.POINTER(ctypes.c_ulong)()
    count = ctypes.c_uint()
    sent = 0
    seen = []
    if x.XQueryTree(display, x.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(parent),
                    ctypes.byref(children), ctypes.byref(count)):
        for i in range(count.value):
            name = ctypes.c_char_p()
            if x.XFetchName(display, children[i], ctypes.byref(name)):
                seen.append(name.value)
            if name.value == title:
                event = XEvent()
                event.xclient.type = 33  # ClientMessage
                event.xclient.window = children[i]
                event.xclient.message_type = protocols
                event.xclient.format = 32
                event.xclient.data[0] = delete
                event.xclient.data[1] = 0  # CurrentTime
                x.XSendEvent(display, children[i], 0, 0, ctypes.byref(event))
                sent += 1
    x.XFlush(display)
    x.XCloseDisplay(display)
    if not sent and report:
        print("run_and_close: no window named %r among %d: %r" % (title, count.value, seen), file=sys.stderr)
    return sent


def confirm_exit():
    """Enter on the program's window: OK of the exit question the close request opened."""
    found = subprocess.run(["xdotool", "search", "--name", "^Ombrivaster$"], capture_output=True, text=True)
    for window in found.stdout.split():
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True, timeout=10)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], capture_output=True, timeout=10)


def main():
    capture, timeout, command = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
    program = subprocess.Popen(command)
    deadline = time.monotonic() + timeout
    while not os.path.exists(capture):
        if program.poll() is not None:
            print("run_and_close: the program ended before its frame capture", file=sys.stderr)
            return program.returncode if program.returncode != 0 else 125
        if time.monotonic() > deadline:
            program.kill()
            print("run_and_close: no frame capture in time", file=sys.stderr)
            return 124
        time.sleep(0.1)
    # The request is repeated each second until the program ends, as a user
    # clicks again: a first one sent while the window is still being shown
    # may never reach it.
    closes = 0
    while time.monotonic() < deadline:
        closes += close_windows(b"Ombrivaster", report=time.monotonic() > deadline - 2)
        try:
            return program.wait(1.0 if closes else 0.1)
        except subprocess.TimeoutExpired:
            pass
        if closes:
            confirm_exit()
            try:
                return program.wait(1.0)
            except subprocess.TimeoutExpired:
                pass
    print("run_and_close: the program did not end after %d close requests" % closes, file=sys.stderr)
    if shutil.which("gdb"):
        subprocess.run(["gdb", "-p", str(program.pid), "-batch", "-ex", "thread apply all bt 12"],
                       stdout=sys.stderr, stderr=subprocess.DEVNULL)
    program.kill()
    return 124


if __name__ == "__main__":
    sys.exit(main())
