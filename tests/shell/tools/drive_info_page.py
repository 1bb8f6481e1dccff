#!/usr/bin/env python3
"""Works the info page of the program on the X display of DISPLAY with real key events
(xdotool), keeping a picture of each step:

  1 start      the program shows the module of its command line
  2 playing    F5 shows the info page and plays the song
  3 later      the same page once 0.3 s more of the song was heard: the levels have
               moved
  4 muted      Down three times highlights channel 3, Space mutes it and highlights
               channel 4
  5 note-dots  PgUp twice turns the first window into the note dots (type 9) while the
               song plays
  then F8 stops, Ctrl+Q and Enter end the program.

Pictures go to STEPS_DIR (see session.py). Returns the program's exit code; 124 when
something does not come in time.

Usage: drive_info_page.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS PROGRAM [ARGS...]
"""
import os
import sys
import time

from session import Session, wait_for

# Bytes of a second of the disk driver's output: 44100 Hz, float stereo.
SECOND = 44100 * 8


def heard():
    """Bytes of audio the program has written so far."""
    try:
        return os.path.getsize(os.environ["SDL_DISKAUDIOFILE"])
    except OSError:
        return 0


def steps(s):
    s.keep("start")
    s.key("F5")
    time.sleep(1.5)
    s.shoot("playing")
    # The song's time, not the clock's: a busy machine may give the program little of it.
    until = heard() + int(0.3 * SECOND)
    wait_for(lambda: s.alive() and heard() >= until, s.deadline, "0.3 s more of the song")
    s.shoot("later")
    s.key("Down", "Down", "Down", "space")
    time.sleep(2.5)
    s.shoot("muted")
    s.key("Prior", "Prior")
    time.sleep(0.5)
    s.shoot("note-dots")
    s.key("F8")
    time.sleep(0.5)
    return s.quit()


if __name__ == "__main__":
    sys.exit(Session(sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4:]).run("drive_info_page", steps))
