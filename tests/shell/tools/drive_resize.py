#!/usr/bin/env python3
"""Changes the size of the program's window on the X display of DISPLAY in every way a
user can, keeping after each change a real X grab of the window (<name>-x.png, what the
X server shows) and the program's own picture of the frame the window showed then
(<n>-<name>.png):

  start            the program with an empty song
  size-WxH         the window system sets the window's size (xdotool windowsize), to
                   smaller and larger sizes than the first
  fullscreen       Alt+Enter
  windowed         Alt+Enter again
  ratio-N          Shift+F5, the Screen section, then each ratio of its list from the
                   first picked and "Apply now" pressed, RATIOS of them (N: the list's row)

then Ctrl+Q and Enter end the program. Pictures go to STEPS_DIR (see session.py); a
picture of the program that a later one of the same step replaced stays there as
<n>-<name>-earlier.png. With ALTERED_ROW at 0 or more, that row of every picture of
the program is inverted as it arrives, as if the window kept that row of an older
frame: a check of the comparison (-1 for none).
Returns the program's exit code; 124 when something does not come in time or the
program ended early.

Usage: drive_resize.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS RATIOS ALTERED_ROW PROGRAM [ARGS...]
"""
import os
import sys
import time

from session import Session, Timeout, xdotool
from xgrab import grab, png, read_png

SIZES = [(800, 500), (480, 320), (1000, 720), (560, 352)]
# Pictures of the program one step may take before it gives up on a frame that stays.
PICTURES_PER_STEP = 12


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


def alter(path, row):
    """Inverts a row of the picture at path."""
    width, height, rgb = read_png(path)
    if 0 <= row < height:
        start = row * width * 3
        rgb = rgb[:start] + bytes(255 - b for b in rgb[start:start + width * 3]) + rgb[start + width * 3:]
        with open(path, "wb") as f:
            f.write(png(width, height, rgb))


def picture(s, name):
    """The program's picture of its next frame, and its bytes."""
    path = s.shoot(name)
    if altered_row >= 0:
        alter(path, altered_row)
    with open(path, "rb") as f:
        return path, f.read()


def both(s, name):
    """The X server's picture of the window while it shows the frame of the program's
    picture: a steady grab taken after two pictures of the program that are alike
    (the first frame is shown by the time of the second: no frame between them
    changed anything) and before a third alike. A frame that changed meanwhile (a
    message that ran out, a size event that came late) starts the step again from
    it; the grab is never compared here, so a row the window keeps from an older
    frame still differs from the picture."""
    path = os.path.join(s.steps, name + "-x.png")
    kept, bytes_kept = picture(s, name + "-next")
    alike = False
    for _ in range(PICTURES_PER_STEP):
        if alike:
            steady(s, path)
        shot, bytes_shot = picture(s, name + "-next")
        if bytes_shot != bytes_kept:
            os.replace(kept, kept.replace("-next.png", "-earlier.png"))
            kept, bytes_kept, alike = shot, bytes_shot, False
            continue
        os.remove(shot)
        if alike:
            os.replace(kept, kept.replace("-next.png", ".png"))
            return
        alike = True
    raise Timeout("a frame of %s that stays for a grab" % name)


def steps(s):
    s.keep("first")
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
    if ratios > 0:
        # The Screen section; its list starts at 16:10: Home picks the first row.
        s.key("shift+F5")
        settle(s, 0.5)
        s.key(*["Tab"] * 6)
        s.key("Return", "Tab", "Home")
    for row in range(ratios):
        if row > 0:
            s.key("Down")
        s.key("Tab", "Return", "shift+Tab")
        # "Size reseted" stays a second on the status line: the pictures after it (or,
        # where the keys came late, once it went).
        settle(s, 1.05)
        both(s, "ratio-%d" % row)
    return s.quit()


if __name__ == "__main__":
    capture, steps_dir, timeout = sys.argv[1], sys.argv[2], float(sys.argv[3])
    ratios, altered_row = int(sys.argv[4]), int(sys.argv[5])
    sys.exit(Session(capture, steps_dir, timeout, sys.argv[6:]).run("drive_resize", steps))
