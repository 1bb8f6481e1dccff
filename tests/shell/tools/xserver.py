#!/usr/bin/env python3
"""A virtual X server (Xvfb) of its own for a command, or for a tool that imports it.

    xserver.py [--screen WIDTHxHEIGHTxDEPTH] COMMAND [ARGUMENT ...]

starts Xvfb, which picks a free display itself and reports it (-displayfd: the server
takes the display's lock, so no other server starting at the same moment can take the
same one), waits until the server answers an X connection set-up, runs COMMAND with
DISPLAY naming it, stops the server and exits with COMMAND's exit code. The screen is
1280x1024x24 unless --screen says otherwise. Exit code 97 when no server could be had.
"""

import ctypes
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

DEFAULT_SCREEN = "1280x1024x24"
NO_SERVER = 97

_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    """In the server before exec: SIGTERM when whoever started it ends, even when it is
    killed, so that no X server outlives its tests."""
    _libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Failure(Exception):
    pass


def _answers(number):
    """True when the server of display NUMBER accepts a connection and answers its set-up
    (the first byte of the reply: 0 failed, 1 success, 2 authenticate)."""
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(5)
            s.connect("/tmp/.X11-unix/X%d" % number)
            # Little-endian, protocol 11.0, no authorisation.
            s.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
            reply = s.recv(8)
            return len(reply) >= 1 and reply[0] in (1, 2)
    except OSError:
        return False


class XServer:
    """A running Xvfb; .display is ":N", .pid its process; stop() ends it."""

    def __init__(self, screen=DEFAULT_SCREEN, timeout=60):
        read, write = os.pipe()
        self.log = tempfile.TemporaryFile()  # what the server says, for a failure's message
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
                pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=self.log, preexec_fn=_die_with_parent)
        except OSError as error:
            os.close(read)
            os.close(write)
            raise Failure("Xvfb could not be started: %s" % error)
        os.close(write)
        self.pid = self.process.pid
        deadline = time.monotonic() + timeout
        number = b""
        try:
            # The display number, written once the server holds the display.
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read], [], [], left)[0]:
                    raise Failure("Xvfb reported no display within %d s" % timeout)
                chunk = os.read(read, 16)
                if not chunk:
                    raise Failure("Xvfb ended before it reported a display: %s" % self._errors())
                number += chunk
            if not number.strip().isdigit():
                raise Failure("Xvfb reported %r for its display" % number)
            self.number = int(number)
            self.display = ":%d" % self.number
            # Then until it answers a client.
            while not _answers(self.number):
                if self.process.poll() is not None:
                    raise Failure("Xvfb on %s ended: %s" % (self.display, self._errors()))
                if time.monotonic() > deadline:
                    raise Failure("Xvfb on %s did not answer within %d s" % (self.display, timeout))
                time.sleep(0.05)
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read)

    def _errors(self):
        self.stop()
        self.log.seek(0)
        return self.log.read().decode(errors="replace").strip()[:2000]

    def stop(self):
        """Asks the server to end, and makes it after ten seconds."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def main(argv):
    screen = DEFAULT_SCREEN
    if len(argv) >= 2 and argv[0] == "--screen":
        screen, argv = argv[1], argv[2:]
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    # A termination of this wrapper still stops the server.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda number, frame: sys.exit(128 + number))
    try:
        server = XServer(screen)
    except Failure as failure:
        print("xserver: %s" % failure, file=sys.stderr, flush=True)
        return NO_SERVER
    try:
        return subprocess.call(argv, env=dict(os.environ, DISPLAY=server.display))
    finally:
        server.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
