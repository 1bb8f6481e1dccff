#!/usr/bin/env python3
"""Works the palette, system information and MIDI pages of the program on the X display of
DISPLAY with real key events (xdotool), keeping a picture of each step:

  1 start        the program as it starts
  2 palette      Ctrl+F12: the palette page in the start palette
  3 volcanic     Shift+Tab from the first slider wraps to the last preset button,
                 "Volcanic"; Enter picks it
  4 sysinfo      Ctrl+F11: the system report
  5 midi-screen  Shift+F1: the MIDI screen
  6 midi-config  Tab to its button, Enter: the MIDI output configuration page
  then Ctrl+Q and Enter end the program, which writes the palette to config.ini.

Pictures go to STEPS_DIR (see session.py). Returns the program's exit code; 124 when
something does not come in time.

Usage: drive_system_pages.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS PROGRAM [ARGS...]
"""
import sys
import time

from session import Session


def steps(s):
    s.keep("start")
    s.key("ctrl+F12")
    time.sleep(0.5)
    s.shoot("palette")
    s.key("shift+Tab", "Return")
    time.sleep(0.5)
    s.shoot("volcanic")
    s.key("ctrl+F11")
    time.sleep(0.5)
    s.shoot("sysinfo")
    s.key("shift+F1")
    time.sleep(0.5)
    s.shoot("midi-screen")
    s.key("Tab", "Return")
    time.sleep(0.5)
    s.shoot("midi-config")
    return s.quit()


if __name__ == "__main__":
    sys.exit(Session(sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4:]).run("drive_system_pages", steps))
