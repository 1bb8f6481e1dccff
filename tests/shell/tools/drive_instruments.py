#!/usr/bin/env python3
"""Works the instrument list of the program on the X display of DISPLAY with real key
events (xdotool), keeping a picture of each step:

  1 start      the program shows the XM module of its command line
  2 general    F4 shows the instrument list with instrument 1 on its General tab
  3 volume     Tab twice reaches the Volume tab button, Enter shows the volume envelope
  4 moved      Tab six times reaches the envelope editor; Right selects point 1, Enter
               edits it, Up three times raises its value by 3 and Right twice moves it
               two ticks on
  5 saved      Ctrl+S saves the song under its file name; a copy of the saved file is
               kept as SAVED_COPY
  then Ctrl+Q and Enter end the program.

Pictures go to STEPS_DIR (see session.py). Returns the program's exit code; 124 when
something does not come in time.

Usage: drive_instruments.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS MODULE SAVED_COPY PROGRAM [ARGS...]
"""
import sys
import time

from session import Session


def steps(s):
    s.keep("start")
    s.key("F4")
    time.sleep(0.5)
    s.shoot("general")
    s.key("Tab", "Tab", "Return")
    time.sleep(0.5)
    s.shoot("volume")
    s.key(*["Tab"] * 6)
    s.key("Right", "Return", "Up", "Up", "Up", "Right", "Right")
    time.sleep(0.5)
    s.shoot("moved")
    s.save(module, saved_copy)
    s.shoot("saved")
    s.key("ctrl+q")
    time.sleep(0.5)
    s.key("Return")
    return s.wait()


if __name__ == "__main__":
    module, saved_copy = sys.argv[4], sys.argv[5]
    sys.exit(Session(sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[6:]).run("drive_instruments", steps))
