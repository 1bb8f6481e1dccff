#!/usr/bin/env python3
"""Changes the size of the program's window on the X display of DISPLAY in every way a
user can, keeping after each change a real X grab of the window (<name>-x.png, what the
X server shows) and the program's own picture of its next frame (<n>-<name>.png):

  start            the program with an empty song
  size-WxH         the window system sets the window's size (xdotool windowsize), to
                   smaller and larger sizes than the first
  fullscreen       Alt+Enter
  windowed         Alt+Enter again
  ratio-N          Shift+F5, the Screen section, then each ratio of its list from the
                   first to the last picked and "Apply now" pressed (N: the list's row)

then Ctrl+Q and Enter end the program. Pictures go to STEPS_DIR (see session.py).
Returns the program's exit code; 124 when something does not come in time or the
program ended early.

Usage: drive_resize.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS RATIOS PROGRAM [ARGS...]
"""
import os
import sys
import time

from session import Session, Timeout, xdotool
from xgrab import grab

SIZES = [(800, 500), (480, 320), (1000, 720), (560, 352)]


def settle(s, seconds):
    """Lets the program draw what the change brought; it must still run."""
    time.sleep(seconds)
    s.alive()


def steady(s, path):
    """Grabs the window to path until two grabs a moment apart are the same picture
    (the program rests once it drew what changed: a part left stale stays so)."""
    last = None
    while True:
        size = grab(int(s.window), path)
        with open(path, "rb") as f:
            now = (size, f.read()) if size is not None else None
        if now is not None and now == last:
            return
        s.alive()
        if time.monotonic() > s.deadline:
            raise Timeout("a steady picture of " + path)
        last = now
        time.sleep(0.2)


def both(s, name):
    """The program's own picture of its next frame, then the X server's picture of the
    window once it is steady."""
    path = os.path.join(s.steps, name + "-x.png")
    steady(s, path)
    s.shoot(name)
    steady(s, path)


def steps(s):
    s.keep("start")
    s.key("F2")  # finds the window, shows the pattern editor
    settle(s, 0.5)
    both(s, "start")
    for width, height in SIZES:
        xdotool("windowsize", s.window, str(width), str(height))
        settle(s, 0.3)
        both(s, "size-%dx%d" % (width, height))
    s.key("alt+Return")
    settle(s, 0.3)
    both(s, "fullscreen")
    s.key("alt+Return")
    settle(s, 0.3)
    both(s, "windowed")
    # The Screen section; its list starts at 16:10: Home picks the first row.
    s.key("shift+F5")
    settle(s, 0.5)
    s.key(*["Tab"] * 6)
    s.key("Return", "Tab", "Home")
    for row in range(ratios):
        if row > 0:
            s.key("Down")
        s.key("Tab", "Return", "shift+Tab")
        # "Size reseted" stays a second on the status line: the picture after it.
        settle(s, 1.05)
        both(s, "ratio-%d" % row)
    return s.quit()


if __name__ == "__main__":
    capture, steps_dir, timeout, ratios = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
    sys.exit(Session(capture, steps_dir, timeout, sys.argv[5:]).run("drive_resize", steps))
