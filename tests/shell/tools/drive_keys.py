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

The program writes its frame to CAPTURE_FILE once started and again after each SIGUSR1;
each picture is moved to STEPS_DIR/<n>-<step>.png. Prints "second instance exit N" and
returns the program's exit code; 124 when something does not come in time.

Usage: drive_keys.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS SECOND_FILE PROGRAM [ARGS...]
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
    capture, steps, timeout, second_file = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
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
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--clearmodifiers", *keys)

    try:
        keep("start")
        found = xdotool("search", "--sync", "--name", "^Ombrivaster$")
        window = found.stdout.split()[0]
        key("F5")
        time.sleep(2.0)
        shoot("playing")
        key("F8")
        time.sleep(0.5)
        shoot("stopped")
        key("ctrl+s")
        time.sleep(1.5)
        shoot("saved")
        second = subprocess.run(command[:1] + [second_file], timeout=60)
        print("second instance exit %d" % second.returncode, flush=True)
        time.sleep(2.0)
        shoot("handover")
        key("ctrl+q")
        time.sleep(0.5)
        shoot("question")
        key("Return")
        return program.wait(max(1.0, deadline - time.monotonic()))
    except (Timeout, subprocess.TimeoutExpired, IndexError) as problem:
        print("drive_keys: %s" % (problem or "no window"), file=sys.stderr)
        program.kill()
        return 124


if __name__ == "__main__":
    sys.exit(main())
