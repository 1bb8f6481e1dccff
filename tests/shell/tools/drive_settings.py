#!/usr/bin/env python3
"""Works the settings page of the program on the X display of DISPLAY with real key
events (xdotool), keeping a picture of each step, then starts the program again:

  1 start           the program with an empty song
  2 sound           Shift+F5; Tab 12 times reaches the resampling list, Down twice picks
                    the entry two below the configured one
  3 screen          Shift+Tab 6 times back to the "Screen" section button, Enter shows
                    the section, Tab reaches the ratio list, Up picks the ratio before
  4 saved           Tab twice reaches "Save settings now", Enter writes config.ini
  5 registered      Tab, Enter on "Reg. file extensions" writes the desktop entry under
                    XDG_DATA_HOME
  then Ctrl+Q and Enter end the program; it is started again:
  1 restart         the program as it starts again
  2 settings-again  Shift+F5: the Sound section
  3 screen-again    Tab 6 times and Enter: the Screen section
  then Ctrl+Q and Enter end it.

Pictures go to STEPS_DIR (see session.py). Returns the first program's exit code when
it failed, else the second's; 124 when something does not come in time.

Usage: drive_settings.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS CONFIG_FILE DATA_HOME PROGRAM [ARGS...]
"""
import os
import sys
import time

from session import Session, wait_for


def text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except OSError:
        return ""


def first_run(s):
    s.keep("start")
    before = text(config)
    s.key("shift+F5")
    time.sleep(0.5)
    s.key(*["Tab"] * 12)
    s.key("Down", "Down")
    time.sleep(0.5)
    s.shoot("sound")
    s.key(*["shift+Tab"] * 6)
    s.key("Return", "Tab", "Up")
    time.sleep(0.5)
    s.shoot("screen")
    s.key("Tab", "Tab", "Return")
    wait_for(lambda: s.alive() and text(config) != before, s.deadline, "config.ini written")
    s.shoot("saved")
    s.key("Tab", "Return")
    entry = os.path.join(data_home, "applications", "ombrivaster.desktop")
    wait_for(lambda: s.alive() and os.path.exists(entry), s.deadline, "the desktop entry")
    time.sleep(0.5)
    s.shoot("registered")
    return s.quit()


def second_run(s):
    s.keep("restart")
    s.key("shift+F5")
    time.sleep(0.5)
    s.shoot("settings-again")
    s.key(*["Tab"] * 6)
    s.key("Return")
    time.sleep(0.5)
    s.shoot("screen-again")
    return s.quit()


if __name__ == "__main__":
    capture, steps_dir, timeout = sys.argv[1], sys.argv[2], float(sys.argv[3])
    config, data_home = sys.argv[4], sys.argv[5]
    command = sys.argv[6:]
    os.environ["XDG_DATA_HOME"] = data_home
    first = Session(capture, steps_dir, timeout, command).run("drive_settings", first_run)
    if first != 0:
        sys.exit(first)
    sys.exit(Session(capture, steps_dir, timeout, command).run("drive_settings again", second_run))
