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

The program writes its frame to CAPTURE_FILE once started and again after each SIGUSR1;
each picture is moved to STEPS_DIR/<n>-<step>.png. Before F5 it prints "audio offset N",
the bytes the disk audio driver had written to AUDIO_FILE by then. Returns the program's
exit code; 124 when something does not come in time.

Usage: drive_pattern.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS AUDIO_FILE PROGRAM [ARGS...]
"""
import os
import signal
import subprocess
import sys
import time


class Timeout(Exception):
    pass


def wait_for(predicate, deadline, what):
    while not predicate():
        if time.monotonic() > deadline:
            raise Timeout(what)
        time.sleep(0.1)


def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, timeout=30)


def main():
    capture, steps, timeout, audio = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
    command = sys.argv[5:]
    os.makedirs(steps, exist_ok=True)
    deadline = time.monotonic() + timeout
    program = subprocess.Popen(command)
    shots = [0]

    def alive():
        if program.poll() is not None:
            raise Timeout("the program ended early with %d" % program.returncode)
        return True

    def keep(name):
        """Moves the written capture to the steps folder."""
        wait_for(lambda: alive() and os.path.exists(capture), deadline, "the picture of " + name)
        shots[0] += 1
        os.replace(capture, os.path.join(steps, "%d-%s.png" % (shots[0], name)))

    def shoot(name):
        program.send_signal(signal.SIGUSR1)
        keep(name)

    def key(*keys):
        """One key after another, each given a few frames."""
        for k in keys:
            xdotool("windowfocus", "--sync", window)
            xdotool("key", "--clearmodifiers", k)
            time.sleep(0.08)

    try:
        keep("start")
        found = xdotool("search", "--sync", "--name", "^Ombrivaster$")
        window = found.stdout.split()[0]
        key("F2")
        time.sleep(0.5)
        # The phrase, one note a row (the cursor steps down after each).
        key("z", "c", "b", "q")
        # Row 0's effect: seven column steps reach the effect letter (C), then the
        # parameter's two digits (the letter stepped a row down).
        key("Up", "Up", "Up", "Up")
        key(*["Right"] * 7)
        key("c", "Up", "Right", "3", "0")
        # The block: rows 0 to 3 of channel 0, raised twice, one raise undone.
        key("Up", "Home", "alt+b", "Down", "Down", "Down", "alt+e")
        key("alt+q", "alt+q", "alt+BackSpace")
        time.sleep(0.5)
        shoot("edited")
        key("ctrl+s")
        time.sleep(1.5)
        shoot("saved")
        # The notes heard while typing have long ended.
        offset = os.path.getsize(audio) if os.path.exists(audio) else 0
        print("audio offset %d" % offset, flush=True)
        key("F5")
        time.sleep(2.5)
        shoot("playing")
        key("F8")
        time.sleep(0.3)
        key("ctrl+q")
        time.sleep(0.5)
        key("Return")
        return program.wait(max(1.0, deadline - time.monotonic()))
    except (Timeout, subprocess.TimeoutExpired, IndexError) as problem:
        print("drive_pattern: %s" % (problem or "no window"), file=sys.stderr)
        program.kill()
        return 124


if __name__ == "__main__":
    sys.exit(main())
