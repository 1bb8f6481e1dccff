#!/usr/bin/env python3
"""Works the sample and instrument pages of the program on the X display of DISPLAY with
real key events (xdotool), keeping a picture of each step:

  1 start       the program shows the XM module of its command line
  2 sample-list F3; Tab to Default Volume, Right four times raises it by 4; Tab on to
                LoopBeg and LoopEnd, each emptied, typed and entered
  3 preview     Tab back to the list, Right to its note column; before the note key it
                prints "audio offset N", the bytes the disk audio driver had written to
                AUDIO_FILE by then; "q" plays C-5 of sample 1 while the song is stopped
  4 instrument-list
                F4 shows the instrument list with instrument 1 on its General tab
  5 volume      Tab twice reaches the Volume tab button, Enter shows the volume envelope
  6 moved       Tab six times reaches the envelope editor; Right selects point 1, Enter
                edits it, Up three times raises its value by 3 and Right twice moves it
                two ticks on
  7 saved       Ctrl+S saves the song under its file name; a copy of the saved file is
                kept as SAVED_COPY
  then Ctrl+Q and Enter end the program.

Each page's work is one function of STEPS below, so that a page's step can be added
between the others. Pictures go to STEPS_DIR (see session.py). Returns the program's exit
code; 124 when something does not come in time.

Usage: drive_sample_pages.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS MODULE SAVED_COPY AUDIO_FILE PROGRAM [ARGS...]
"""
import os
import sys
import time

from session import Session

# The sample's new values (the test reads them back from the saved file).
VOLUME_STEPS = 4
LOOP_START = "200"
LOOP_END = "1500"
# How far envelope point 1 moves: up in value, then on in ticks.
ENVELOPE_VALUE_STEPS = 3
ENVELOPE_TICK_STEPS = 2


def retype(s, text):
    """Empties the focused edit and types text, then Enter."""
    s.key("End", *["BackSpace"] * 10)
    s.key(*list(text))
    s.key("Return")


def sample_list(s):
    s.key("F3")
    time.sleep(0.5)
    # From the list: Default Volume; then Default Pan, Vibrato Speed and Depth, Speed
    # and Loop lie between it and LoopBeg.
    s.key("Tab", *["Right"] * VOLUME_STEPS)
    s.key(*["Tab"] * 6)
    retype(s, LOOP_START)
    s.key("Tab")
    retype(s, LOOP_END)
    time.sleep(0.5)
    s.shoot("sample-list")


def preview(s):
    # The five waveform buttons and the vibrato rate, then the list; its note column
    # lies past the name.
    s.key(*["Tab"] * 7)
    s.key(*["Right"] * 30)
    time.sleep(0.5)
    offset = os.path.getsize(audio) if os.path.exists(audio) else 0
    print("audio offset %d" % offset, flush=True)
    s.key("q")
    time.sleep(1.0)
    s.shoot("preview")


def instrument_list(s):
    s.key("F4")
    time.sleep(0.5)
    s.shoot("instrument-list")
    s.key("Tab", "Tab", "Return")
    time.sleep(0.5)
    s.shoot("volume")
    s.key(*["Tab"] * 6)
    s.key("Right", "Return", *["Up"] * ENVELOPE_VALUE_STEPS, *["Right"] * ENVELOPE_TICK_STEPS)
    time.sleep(0.5)
    s.shoot("moved")


def save(s):
    s.save(module, saved_copy)
    s.shoot("saved")


STEPS = [sample_list, preview, instrument_list, save]


def steps(s):
    s.keep("start")
    # DRIVE_STEPS names the steps to take, by their functions' names (all when unset).
    wanted = os.environ.get("DRIVE_STEPS")
    for step in STEPS:
        if wanted is None or step.__name__ in wanted.split(","):
            step(s)
    return s.quit()


if __name__ == "__main__":
    module, saved_copy, audio = sys.argv[4], sys.argv[5], sys.argv[6]
    sys.exit(Session(sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[7:]).run("drive_sample_pages", steps))
