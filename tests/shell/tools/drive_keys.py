#!/usr/bin/env python3
"""Drives the program on the X display of DISPLAY with real key events (xdotool) through
the steps of a session, keeping a picture of each step:

  1 start      the program shows the module of its command line
  2 playing    F5 plays the song
  3 stopped    F8 stops it
  4 saved      Ctrl+S saves it under its file name
  5 handover   a second instance hands SECOND_FILE over and ends; the first loads it
  6 question   Ctrl+Q asks whether to exit
  then Enter answers OK and the program ends.

Pictures go to STEPS_DIR (see session.py). Prints "second instance exit N" and returns the
program's exit code; 124 when something does not come in time.

Usage: drive_keys.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS SECOND_FILE PROGRAM [ARGS...]
"""
import subprocess
import sys
import time

from session import Session


def steps(s):
    s.keep("start")
    s.key("F5")
    time.sleep(2.0)
    s.shoot("playing")
    s.key("F8")
    time.sleep(0.5)
    s.shoot("stopped")
    s.key("ctrl+s")
    time.sleep(1.5)
    s.shoot("saved")
    second = subprocess.run(s.command[:1] + [second_file], timeout=60)
    print("second instance exit %d" % second.returncode, flush=True)
    time.sleep(2.0)
    s.shoot("handover")
    s.key("ctrl+q")
    time.sleep(0.5)
    s.shoot("question")
    s.key("Return")
    return s.wait()


if __name__ == "__main__":
    second_file = sys.argv[4]
    sys.exit(Session(sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[5:]).run("drive_keys", steps))
