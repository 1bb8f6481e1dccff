#!/usr/bin/env python3
"""Works the program's window size on the X display of DISPLAY and prints what it
measured, one "measure NAME=VALUE" line each:

  window_ms     from the start to the program's window on the display
  frame_ms      from the start to the program's first frame (its first picture)
  f2_ms         (mode "double") from F2 (before xdotool sends it) to the picture of
                the next frame after it, which must come within F2_LIMIT seconds
  width/height  the window's client size at the end (as the X server has it)
  rss_kb        the program's resident memory at the end, and hwm_kb its peak

Modes:
  start         the program starts, shows its first frame and ends (Ctrl+Q, Enter)
  double        the program starts; F5 plays the song; Ctrl+Shift+D is pressed ten
                times, then F2 (the picture "after-f2"); then it ends

Pictures go to STEPS_DIR (see session.py). Returns the program's exit code; 124 when
something does not come in time or the program ended early.

Usage: drive_window_size.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS MODE PROGRAM [ARGS...]
"""
import os
import sys
import time

from session import Session, wait_for, xdotool

F2_LIMIT = 60


def memory(pid):
    """Resident memory now and at its peak, in kB, from /proc."""
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                values[name] = int(rest.split()[0])
    return values.get("VmRSS", 0), values.get("VmHWM", 0)


def measure(name, value):
    print("measure %s=%s" % (name, value), flush=True)


def find_window(s, started):
    """The program's window once it is on the display."""
    def found():
        s.alive()
        ids = xdotool("search", "--onlyvisible", "--name", "^Ombrivaster$").stdout.split()
        if ids:
            s.window = ids[0]
        return bool(ids)
    wait_for(found, s.deadline, "the window")
    measure("window_ms", int((time.monotonic() - started) * 1000))


def steps(s, mode, started):
    find_window(s, started)
    s.keep("start")
    measure("frame_ms", int((time.monotonic() - started) * 1000))
    if mode == "double":
        s.key("F5")
        for _ in range(10):
            s.key("ctrl+shift+d")
        time.sleep(0.5)
        s.alive()
        pressed = time.monotonic()
        s.key("F2")
        whole_run = s.deadline
        s.deadline = min(whole_run, pressed + F2_LIMIT)
        s.shoot("after-f2")
        s.deadline = whole_run
        measure("f2_ms", int((time.monotonic() - pressed) * 1000))
    time.sleep(0.3)
    geometry = dict(line.split("=", 1) for line in
                    xdotool("getwindowgeometry", "--shell", s.window).stdout.split() if "=" in line)
    measure("width", geometry.get("WIDTH", "0"))
    measure("height", geometry.get("HEIGHT", "0"))
    rss, peak = memory(s.program.pid)
    measure("rss_kb", rss)
    measure("hwm_kb", peak)
    return s.quit()


if __name__ == "__main__":
    capture, steps_dir, timeout, mode = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
    if mode not in ("start", "double"):
        sys.exit("unknown mode " + mode)
    started = time.monotonic()
    session = Session(capture, steps_dir, timeout, sys.argv[5:])
    sys.exit(session.run("drive_window_size", lambda s: steps(s, mode, started)))
