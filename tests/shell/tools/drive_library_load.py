#!/usr/bin/env python3
"""Loads the last file of the sample library (Ctrl+F3, End, Enter) with the program's
address space limited as "ulimit -v 4000000" limits it, on the X display of DISPLAY with
real key events (xdotool). After Enter the program is asked for pictures until one
differs from the picture before the key or LIMIT seconds have passed; they are kept as
<n>-enter.png. It prints "enter MS CHANGED" with the milliseconds from the key to the
changed picture, then "peak KB" with the program's peak resident memory (VmHWM), closes
the message with Enter and ends the program with Ctrl+Q and Enter.

Usage: drive_library_load.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS PROGRAM [ARGS...]
"""
import resource
import sys
import time

from drive_library_preview import last_picture, peak_kb
from session import Session

LIMIT = 10.0  # seconds the answer to Enter is waited for
SCAN_TIME = 3.0  # seconds the page is given to examine its folder
ADDRESS_SPACE = 4000000 * 1024  # ulimit -v 4000000


def steps(s):
    s.keep("start")
    s.key("ctrl+F3")
    time.sleep(SCAN_TIME)
    s.key("End")
    time.sleep(0.5)
    s.shoot("selected")
    before = last_picture(s, "selected")
    start = time.monotonic()
    s.key("Return")
    while True:
        s.shoot("enter")
        changed = last_picture(s, "enter") != before
        elapsed = time.monotonic() - start
        if changed or elapsed > LIMIT:
            break
    print("enter %d %s" % (int(elapsed * 1000), "changed" if changed else "same"), flush=True)
    print("peak %d" % peak_kb(s.program.pid), flush=True)
    s.key("Return")
    return s.quit()


if __name__ == "__main__":
    # Set before the program starts, which inherits it.
    hard = resource.getrlimit(resource.RLIMIT_AS)[1]
    soft = ADDRESS_SPACE if hard == resource.RLIM_INFINITY else min(ADDRESS_SPACE, hard)
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    session = Session(sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4:])
    sys.exit(session.run("library load", steps))
