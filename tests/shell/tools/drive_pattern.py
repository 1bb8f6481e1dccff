#!/usr/bin/env python3
"""Works the pattern editor of the program on the X display of DISPLAY with real key
events (xdotool), keeping a picture of each step:

  1 start    the program shows the module of its command line
  2 edited   F2; in channel 0 the notes Z C B Q (C-4 E-4 G-4 C-5 with the current
             instrument) in rows 0 to 3; the effect C30 in row 0; the block of rows
             0 to 3 marked with Alt-B / Alt-E; Alt-Q twice; Alt-Backspace undoes one
  3 saved    Ctrl+S saves the song under its file name
  4 playing  F5 plays the song
  then F8 stops, Ctrl+Q and Enter end the program.

Pictures go to STEPS_DIR (see session.py). Before F5 it prints "audio offset N", the bytes
the disk audio driver had written to AUDIO_FILE by then. Returns the program's exit code;
124 when something does not come in time.

Usage: drive_pattern.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS AUDIO_FILE PROGRAM [ARGS...]
"""
import os
import sys
import time

from session import Session


def steps(s):
    s.keep("start")
    s.key("F2")
    time.sleep(0.5)
    # The phrase, one note a row (the cursor steps down after each).
    s.key("z", "c", "b", "q")
    # Row 0's effect: seven column steps reach the effect letter (C), then the
    # parameter's two digits (the letter stepped a row down).
    s.key("Up", "Up", "Up", "Up")
    s.key(*["Right"] * 7)
    s.key("c", "Up", "Right", "3", "0")
    # The block: rows 0 to 3 of channel 0, raised twice, one raise undone.
    s.key("Up", "Home", "alt+b", "Down", "Down", "Down", "alt+e")
    s.key("alt+q", "alt+q", "alt+BackSpace")
    time.sleep(0.5)
    s.shoot("edited")
    s.key("ctrl+s")
    time.sleep(1.5)
    s.shoot("saved")
    # The notes heard while typing have long ended.
    offset = os.path.getsize(audio) if os.path.exists(audio) else 0
    print("audio offset %d" % offset, flush=True)
    s.key("F5")
    time.sleep(2.5)
    s.shoot("playing")
    s.key("F8")
    time.sleep(0.3)
    return s.quit()


if __name__ == "__main__":
    audio = sys.argv[4]
    sys.exit(Session(sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[5:]).run("drive_pattern", steps))
