#!/usr/bin/env python3
"""Moves the cursor of the sample library (Ctrl+F3) and then of the instrument library
(Ctrl+F4) down over the program's folder, which holds large files, on the X display of
DISPLAY with real key events (xdotool). Each page is first given time for its scan to
pass every file. After each Down the program is asked for pictures until one differs
from the picture before the key (the cursor moved) or a second has passed; the pictures
are kept as <n>-<page>-<move>.png. It prints, per move, "move PAGE N MS CHANGED" with
the milliseconds from the key to the changed picture, then "peak KB" with the program's
peak resident memory (VmHWM), and ends the program with Ctrl+Q and Enter.

Usage: drive_library_preview.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS MOVES PROGRAM [ARGS...]
"""
import os
import sys
import time

from session import Session, read

LIMIT = 1.0  # seconds a move may take to show
SCAN_TIME = 3.0  # seconds a page is given to examine its folder


def peak_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def last_picture(s, name):
    return read(os.path.join(s.steps, "%d-%s.png" % (s.shots, name)))


def moves(s, page, key, count):
    s.key(key)
    time.sleep(SCAN_TIME)
    s.shoot(page)
    before = last_picture(s, page)
    for n in range(1, count + 1):
        name = "%s-%d" % (page, n)
        start = time.monotonic()
        s.key("Down")
        while True:
            s.shoot(name)
            changed = last_picture(s, name) != before
            elapsed = time.monotonic() - start
            if changed or elapsed > LIMIT:
                break
        before = last_picture(s, name)
        print("move %s %d %d %s" % (page, n, int(elapsed * 1000), "changed" if changed else "same"), flush=True)


def steps(s):
    s.keep("start")
    count = int(sys.argv[4])
    moves(s, "samples", "ctrl+F3", count)
    moves(s, "instruments", "ctrl+F4", count)
    print("peak %d" % peak_kb(s.program.pid), flush=True)
    return s.quit()


if __name__ == "__main__":
    session = Session(sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[5:])
    sys.exit(session.run("library preview", steps))
