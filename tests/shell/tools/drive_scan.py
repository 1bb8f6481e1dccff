#!/usr/bin/env python3
"""Starts the program on the X display of DISPLAY without pressing a key and lets its
browsers' check threads look at their folders; once their CPU time has stopped growing
(for SETTLE seconds), prints what the program used:

  peak_kib=<VmHWM of the program, KiB>
  check_cpu=<user + system seconds of the threads named browser-check>
  check_threads=<how many such threads there are>
  program_cpu=<user + system seconds of the whole program>

keeps a picture of the start page (1-start, 2-settled), then ends the program with
Ctrl+Q and Enter. Returns the program's exit code; 124 when something does not come in
time.

Usage: drive_scan.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS PROGRAM [ARGS...]
"""
import os
import sys
import time

from session import Session

SETTLE = 2.0


def ticks_to_seconds(ticks):
    return ticks / os.sysconf("SC_CLK_TCK")


def cpu_ticks(stat_path):
    """utime + stime of a /proc stat file (fields 14 and 15, after the name in brackets)."""
    with open(stat_path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def check_threads(pid):
    """CPU ticks of the browsers' check threads, and how many there are."""
    total, count = 0, 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                if f.read().strip() != "browser-check":
                    continue
            total += cpu_ticks("/proc/%d/task/%s/stat" % (pid, tid))
            count += 1
        except OSError:
            pass  # a thread that ended meanwhile
    return total, count


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def steps(s):
    s.keep("start")
    pid = s.program.pid
    # Until the check threads' CPU has not moved for SETTLE seconds.
    last, count = check_threads(pid)
    still_since = time.monotonic()
    while time.monotonic() - still_since < SETTLE:
        s.alive()
        if time.monotonic() > s.deadline:
            print("drive_scan: the check threads did not settle", file=sys.stderr)
            s.program.kill()
            return 124
        time.sleep(0.1)
        now, count = check_threads(pid)
        if now != last:
            last, still_since = now, time.monotonic()
    print("peak_kib=%d" % peak_kib(pid))
    print("check_cpu=%.3f" % ticks_to_seconds(last))
    print("check_threads=%d" % count)
    print("program_cpu=%.3f" % ticks_to_seconds(cpu_ticks("/proc/%d/stat" % pid)))
    sys.stdout.flush()
    s.shoot("settled")
    return s.quit()


def main():
    capture, steps_dir, timeout = sys.argv[1], sys.argv[2], float(sys.argv[3])
    s = Session(capture, steps_dir, timeout, sys.argv[4:])
    return s.run("drive_scan", steps)


if __name__ == "__main__":
    sys.exit(main())
