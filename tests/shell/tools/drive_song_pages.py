#!/usr/bin/env python3
"""Works the song pages of the program on the X display of DISPLAY with real key events
(xdotool), keeping a picture of each step:

  1 start      the program shows the IT module of its command line
  2 orders     F11; order 1 gets an inserted entry (Insert) typed as pattern 00
  3 variables  F12; Tab from the song name to the initial tempo, Right three times
               raises it by 3
  4 saved      Ctrl+S saves the song under its file name; a copy of the saved file is
               kept as SAVED_COPY
  5 converted  Tab 24 times from the tempo reaches the XM type button; Enter presses it
               and Enter answers "Yes" to the conversion and to the data-loss question
  6 save-page  Ctrl+S opens the save page (the converted song has no file of its own yet)
  7 new-song   F12, Ctrl+N opens the new-song dialog
  8 question   Enter presses OK: the song is not saved, so the program asks
  9 cleared    Enter answers OK: the song is cleared
  then Ctrl+Q and Enter end the program.

Pictures go to STEPS_DIR (see session.py). Returns the program's exit code; 124 when
something does not come in time.

Usage: drive_song_pages.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS MODULE SAVED_COPY PROGRAM [ARGS...]
"""
import sys
import time

from session import Session


def steps(s):
    s.keep("start")
    s.key("F11")
    time.sleep(0.5)
    s.key("Down", "Insert", "0", "0")
    time.sleep(0.5)
    s.shoot("orders")
    s.key("F12")
    time.sleep(0.5)
    s.key("Tab", "Right", "Right", "Right")
    time.sleep(0.5)
    s.shoot("variables")
    s.save(module, saved_copy)
    s.shoot("saved")
    s.key(*["Tab"] * 24)
    s.key("Return")
    time.sleep(0.5)
    s.key("Return")
    time.sleep(0.5)
    s.key("Return")
    time.sleep(0.5)
    s.shoot("converted")
    s.key("ctrl+s")
    time.sleep(1.0)
    s.shoot("save-page")
    s.key("F12")
    time.sleep(0.5)
    s.key("ctrl+n")
    time.sleep(0.5)
    s.shoot("new-song")
    s.key("Return")
    time.sleep(0.5)
    s.shoot("question")
    s.key("Return")
    time.sleep(1.0)
    s.shoot("cleared")
    return s.quit()


if __name__ == "__main__":
    module, saved_copy = sys.argv[4], sys.argv[5]
    sys.exit(Session(sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[6:]).run("drive_song_pages", steps))
