#!/usr/bin/env python3
"""Starts the program again and again on the X display of DISPLAY and sends it SIGTERM
after each of the given delays (seconds, from the start: the signal lands at a different
point of the start-up each time); each start must end within TIMEOUT_SECONDS. Prints one
line per start and exits 1 when any start outlived its time (it is then killed).

Usage: term_during_start.py TIMEOUT_SECONDS DELAYS PROGRAM [ARGS...]
       (DELAYS comma-separated, for example 0,0.05,0.3)
"""
import signal
import subprocess
import sys
import time


def main():
    timeout = float(sys.argv[1])
    delays = [float(d) for d in sys.argv[2].split(",")]
    program = sys.argv[3:]
    failed = False
    for delay in delays:
        process = subprocess.Popen(program, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(delay)
        process.send_signal(signal.SIGTERM)
        try:
            code = process.wait(timeout=timeout)
            print(f"SIGTERM after {delay} s: ended with {code}")
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            print(f"SIGTERM after {delay} s: still running after {timeout} s")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
