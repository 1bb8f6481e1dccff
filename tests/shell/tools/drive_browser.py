#!/usr/bin/env python3
"""Works the module browser of the program on the X display of DISPLAY with real key
events (xdotool), keeping a picture of each step:

  1 start    the program without a module
  2 browser  F9; Tab to the directory list, Down to the modules folder, Enter lists
             it; Shift+Tab back to the file list, where "ke" selects the module whose
             name begins so
  3 loaded   Enter loads it: the header shows its title
  4 sample-library  Ctrl+F3; Down to the samples folder, Enter lists it; End selects
             its one WAV file, whose values show
  5 sample-list     Enter loads it into the sample list's selected slot: page 6
  6 instrument-library  Ctrl+F4
  7 save     F10; the name field loses the module's name (BackSpace) and takes
             NEW_NAME; Enter saves the song under it
  then Ctrl+Q and Enter end the program.

Pictures go to STEPS_DIR (see session.py). Returns the program's exit code; 124 when
something does not come in time.

Usage: drive_browser.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS MODULES_DIR NEW_NAME SAMPLES_DIR PROGRAM [ARGS...]
"""
import os
import sys
import time

from session import Session, wait_for


def folder_index(folder):
    """A folder's row in the directory list (and the libraries' file lists) of the
    program's folder: behind "\\" and "..", the visible subfolders sorted by their
    upper-cased names."""
    parent = os.path.dirname(os.path.abspath(folder))
    names = sorted((n for n in os.listdir(parent) if not n.startswith(".") and os.path.isdir(os.path.join(parent, n))),
                   key=lambda n: n.upper().encode())
    return 2 + names.index(os.path.basename(os.path.abspath(folder)))


def load_sample(s):
    s.key("ctrl+F3")
    time.sleep(0.5)
    s.key(*["Down"] * folder_index(samples_dir))
    s.key("Return")
    time.sleep(0.5)
    s.key("End")
    time.sleep(1.0)
    s.shoot("sample-library")
    s.key("Return")
    time.sleep(1.0)
    s.shoot("sample-list")
    s.key("ctrl+F4")
    time.sleep(1.0)
    s.shoot("instrument-library")


def steps(s):
    s.keep("start")
    s.key("F9")
    time.sleep(0.5)
    s.key("Tab")
    s.key(*["Down"] * folder_index(modules_dir))
    s.key("Return")
    time.sleep(0.5)
    s.key("shift+Tab")
    s.key("k", "e")
    # The check thread recognises the few modules in a fraction of a second.
    time.sleep(1.0)
    s.shoot("browser")
    s.key("Return")
    time.sleep(1.0)
    s.shoot("loaded")
    load_sample(s)
    s.key("F10")
    time.sleep(0.5)
    s.key(*["BackSpace"] * 30)
    s.key(*["period" if c == "." else c for c in new_name])
    time.sleep(0.3)
    s.shoot("save")
    s.key("Return")
    target = os.path.join(modules_dir, new_name)
    wait_for(lambda: s.alive() and os.path.exists(target), s.deadline, "the saved module")
    time.sleep(0.5)
    return s.quit()


if __name__ == "__main__":
    modules_dir, new_name, samples_dir = sys.argv[4], sys.argv[5], sys.argv[6]
    sys.exit(Session(sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[7:]).run("drive_browser", steps))
