#!/usr/bin/env python3
"""Works the save page of the program on the X display of DISPLAY with real key events
(xdotool), keeping a picture of each step; the program starts with a module loaded:

  1 start     the module loaded from the command line
  2 name      F10; the name field loses the module's name (BackSpace) and takes NAME,
              typed without an extension
  3 question  Enter: the program asks before it replaces NAME with the song's extension
  4 answered  Escape answers no: the question goes, nothing is written
  then Ctrl+Q and Enter end the program.

Pictures go to STEPS_DIR (see session.py). Returns the program's exit code; 124 when
something does not come in time.

Usage: drive_overwrite.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS NAME PROGRAM [ARGS...]
"""
import sys
import time

from session import Session


def steps(s):
    s.keep("start")
    s.key("F10")
    time.sleep(0.5)
    s.key(*["BackSpace"] * 30)
    s.key(*name)
    time.sleep(0.3)
    s.shoot("name")
    s.key("Return")
    time.sleep(0.5)
    s.shoot("question")
    s.key("Escape")
    # A save, had one begun, would be done well within this time.
    time.sleep(1.0)
    s.shoot("answered")
    return s.quit()


if __name__ == "__main__":
    name = sys.argv[4]
    sys.exit(Session(sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[5:]).run("drive_overwrite", steps))
