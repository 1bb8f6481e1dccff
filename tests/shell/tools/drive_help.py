#!/usr/bin/env python3
"""Works the help, about and message pages of the program on the X display of DISPLAY
with real key events (xdotool), keeping a picture of each step:

  1 start    the program shows the IT module of its command line
  2 help     F2, then F1: the help of the pattern editor
  3 back     Enter (Done): the pattern editor again
  4 about    Ctrl+F1: the about page
  5 message  Shift+F9; Enter focuses the editor, then the line "help page" and Enter
  6 saved    Ctrl+S saves the song under its file name; a copy of the saved file is
             kept as SAVED_COPY
  then Ctrl+Q and Enter end the program.

Pictures go to STEPS_DIR (see session.py). Returns the program's exit code; 124 when
something does not come in time.

Usage: drive_help.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS MODULE SAVED_COPY PROGRAM [ARGS...]
"""
import sys
import time

from session import Session


def steps(s):
    s.keep("start")
    s.key("F2")
    time.sleep(0.5)
    s.key("F1")
    time.sleep(0.5)
    s.shoot("help")
    s.key("Return")
    time.sleep(0.5)
    s.shoot("back")
    s.key("ctrl+F1")
    time.sleep(0.5)
    s.shoot("about")
    s.key("shift+F9")
    time.sleep(0.5)
    s.key("Return", "h", "e", "l", "p", "space", "p", "a", "g", "e", "Return")
    time.sleep(0.5)
    s.shoot("message")
    s.save(module, saved_copy)
    s.shoot("saved")
    return s.quit()


if __name__ == "__main__":
    module, saved_copy = sys.argv[4], sys.argv[5]
    sys.exit(Session(sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[6:]).run("drive_help", steps))
