"""A session of the real program on the X display of DISPLAY, worked by real key events
(xdotool). The program writes its frame to the capture file once started and again after
each SIGUSR1; each picture is moved to the steps folder as <n>-<step>.png.

A driver script makes a Session, works it inside run(), and returns run()'s result as
its exit code: the program's exit code, or 124 when something does not come in time.
"""
import os
import shutil
import signal
import subprocess
import sys
import time


class Timeout(Exception):
    pass


def wait_for(predicate, deadline, what, interval=0.1):
    while not predicate():
        if time.monotonic() > deadline:
            raise Timeout(what)
        time.sleep(interval)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, timeout=30)


class Session:
    def __init__(self, capture, steps, timeout, command):
        os.makedirs(steps, exist_ok=True)
        self.capture, self.steps, self.command = capture, steps, command
        self.deadline = time.monotonic() + timeout
        self.program = subprocess.Popen(command)
        self.shots = 0
        self.window = None

    def alive(self):
        if self.program.poll() is not None:
            raise Timeout("the program ended early with %d" % self.program.returncode)
        return True

    def keep(self, name):
        """Moves the written capture to the steps folder; returns its path there."""
        wait_for(lambda: self.alive() and os.path.exists(self.capture), self.deadline, "the picture of " + name, 0.02)
        self.shots += 1
        path = os.path.join(self.steps, "%d-%s.png" % (self.shots, name))
        os.replace(self.capture, path)
        return path

    def shoot(self, name):
        self.program.send_signal(signal.SIGUSR1)
        return self.keep(name)

    def key(self, *keys):
        """One key after another, each given a few frames."""
        if self.window is None:
            self.window = xdotool("search", "--sync", "--name", "^Ombrivaster$").stdout.split()[0]
        for k in keys:
            xdotool("windowfocus", "--sync", self.window)
            xdotool("key", "--clearmodifiers", k)
            time.sleep(0.08)

    def quit(self):
        """Ctrl+Q, Enter on the question, and the program's exit code."""
        self.key("ctrl+q")
        time.sleep(0.5)
        self.key("Return")
        return self.wait()

    def save(self, module, copy):
        """Ctrl+S, then a copy of the saved module once its bytes changed (the program
        writes a temporary file and renames it: new bytes are the whole song)."""
        original = read(module)
        self.key("ctrl+s")
        wait_for(lambda: self.alive() and read(module) != original, self.deadline, "the saved module")
        shutil.copyfile(module, copy)

    def wait(self):
        return self.program.wait(max(1.0, self.deadline - time.monotonic()))

    def run(self, name, steps):
        """Runs steps(self); on a missing picture, window or exit, kills the program."""
        try:
            return steps(self)
        except (Timeout, subprocess.TimeoutExpired, IndexError) as problem:
            print("%s: %s" % (name, problem or "no window"), file=sys.stderr)
            self.program.kill()
            return 124
