#!/usr/bin/env python3
"""What a page costs while a song plays: the whole program's CPU time, read from /proc, on
each page of interest, under a virtual X server of its own with Mesa's software renderer
(llvmpipe) and SDL's dummy audio driver, with default settings.

For every song, state and round the program starts afresh in a temporary folder of its own
(its config.ini there holds only "configured=1", so the settings page does not open at the
start and every other setting keeps its default), is driven to the state with real keys
(xdotool), left to settle, and measured over a window: utime + stime of the process from
/proc/PID/stat and of each thread from /proc/PID/task/TID/stat, in clock ticks. Each state
thus plays the same stretch of the song. A picture of every state is kept (the program writes
its frame on SIGUSR1; the peer is grabbed from the X server), one before the window and one
after it, so the page and the play position can be checked.

States:
  idle-empty   no song, nothing playing
  idle-song    the song loaded, not playing
  pattern      playing, the pattern editor following the song (F5, F2, Ctrl+Shift+F2)
  info         playing on the info page (F5)
  orders       playing on the order list (F5, F11)
  instruments  playing on the instrument list's volume envelope tab (F5, F4, Tab Tab Enter)
  samples      playing on the sample list, sample 1 selected (F5, F3)
  modular      playing on the modular editor (F5, Ctrl+F9)

Figures are % of one processor, the median over the rounds. With --base the other build is
measured right after ours in every round (ours, base, ours, base ...) and the ratio
ours / base is shown. With --peer-schism the Debian package "schism" is measured on the same
songs (idle-song, pattern and info; it plays with F5 onto its info page and follows the song
with Scroll Lock in its pattern editor).

Examples (from the project folder, after building build/release):
  bench/page_cost.py                                   # everything: ~25 minutes
  bench/page_cost.py --songs "Fight2.it" --states idle-song,info --window 3 --rounds 1
  bench/page_cost.py --base /tmp/old/ombrivaster --json /tmp/cost.json
  bench/page_cost.py --peer-schism --states idle-song,pattern,info

Needs Xvfb, xdotool and python3; figures on a shared machine are noisy (the load average is
printed before and after): compare ratios measured in one run.
"""
import argparse
import ctypes
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "shell", "tools"))
import xgrab  # noqa: E402  (the X grab of the peer's window)
import xserver  # noqa: E402  (the X server of its own)

TICKS = os.sysconf("SC_CLK_TCK")
FIXTURES = os.path.join(os.path.dirname(ROOT), "shared", "fixtures", "modules", "real")
DEFAULT_SONGS = ["space traveller 2.mod", "JUHO - Ihana paiva.xm", "Fight2.it", "another life.it"]

# State: (description, needs a song, keys to reach it). Keys are xdotool names; a list
# entry of None is a pause of half a second.
STATES = {
    "idle-empty": ("idle, no song", False, []),
    "idle-song": ("idle, song loaded", True, []),
    "pattern": ("playing, pattern editor following", True, ["F5", None, "F2", None, "ctrl+shift+F2"]),
    "info": ("playing, info page", True, ["F5"]),
    "orders": ("playing, order list", True, ["F5", None, "F11"]),
    "instruments": ("playing, instrument list volume envelope", True,
                    ["F5", None, "F4", None, "Tab", "Tab", "Return"]),
    "samples": ("playing, sample list, sample 1", True, ["F5", None, "F3"]),
    "modular": ("playing, modular editor", True, ["F5", None, "ctrl+F9"]),
}
# The peer's keys for the states it is measured in.
PEER_STATES = {
    "idle-empty": [],
    "idle-song": [],
    "pattern": ["F5", None, "F2", None, "Scroll_Lock"],
    "info": ["F5"],
}


def has_instruments(song):
    """Whether the song has instruments of its own: an XM always, an IT in instrument mode
    (flag 4 of its header); the other formats play samples only (F4 shows the sample list)."""
    with open(song, "rb") as f:
        head = f.read(0x30)
    if head.startswith(b"Extended Module: "):
        return True
    return head.startswith(b"IMPM") and len(head) >= 0x2E and head[0x2C] & 4 != 0


class Failure(Exception):
    pass


_libc = ctypes.CDLL(None, use_errno=True)


def die_with_us():
    """In a child before exec: SIGTERM when the benchmark ends, even when it is killed, so
    no X server or program outlives it."""
    _libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


def xdotool(display, *args):
    env = dict(os.environ, DISPLAY=display)
    return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, timeout=30, env=env)


def wait_until(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > deadline:
            raise Failure("no " + what + " after %.0f s" % seconds)
        time.sleep(0.05)


# --- /proc


def parse_stat(text):
    """(comm, utime + stime in ticks) of a /proc stat line; the name may hold blanks and
    parentheses, so the fields are counted from the last ')'."""
    open_, close = text.index("("), text.rindex(")")
    fields = text[close + 2:].split()
    return text[open_ + 1:close], int(fields[11]) + int(fields[12])


def read_stat(path):
    try:
        with open(path) as f:
            return parse_stat(f.read())
    except (OSError, ValueError, IndexError):
        return None


def sample(pid):
    """The process's ticks and {tid: (comm, ticks)} of its threads now."""
    whole = read_stat("/proc/%d/stat" % pid)
    if whole is None:
        raise Failure("the process %d has gone" % pid)
    threads = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        tids = []
    for tid in tids:
        got = read_stat("/proc/%d/task/%s/stat" % (pid, tid))
        if got is not None:
            threads[int(tid)] = got
    return time.monotonic(), whole[1], threads


def measure(pid, window, xvfb_pid):
    """% of one processor over the window: the whole process, its threads by label (see
    thread_labels) and the X server."""
    t0, p0, th0 = sample(pid)
    x0 = read_stat("/proc/%d/stat" % xvfb_pid)
    time.sleep(window)
    t1, p1, th1 = sample(pid)
    x1 = read_stat("/proc/%d/stat" % xvfb_pid)
    seconds = t1 - t0
    pct = lambda ticks: 100.0 * ticks / TICKS / seconds
    deltas = []
    for tid in sorted(th1):
        comm, ticks = th1[tid]
        before = th0.get(tid, (comm, 0))[1]  # a thread born in the window counts from 0
        deltas.append((tid, comm, ticks - before))
    threads = {label: pct(d) for label, d in thread_labels(pid, deltas).items()}
    return {
        "total": pct(p1 - p0),
        "threads": threads,
        "xvfb": pct(x1[1] - x0[1]) if x0 and x1 else None,
        "seconds": seconds,
    }


def thread_labels(pid, deltas):
    """{label: ticks}: the main thread as "main", the others by name; names shared by
    several threads get #1, #2 ... in the order the threads were made."""
    counts = {}
    for tid, comm, _ in deltas:
        if tid != pid:
            counts[comm] = counts.get(comm, 0) + 1
    seen, out = {}, {}
    for tid, comm, d in deltas:
        if tid == pid:
            out["main (%s)" % comm] = d
            continue
        if counts[comm] > 1:
            seen[comm] = seen.get(comm, 0) + 1
            out["%s #%d" % (comm, seen[comm])] = d
        else:
            out[comm] = d
    return out


def group_of(label):
    """The group a thread label belongs to: llvmpipe-3 to llvmpipe-*, name #2 to name."""
    if label.startswith("main ("):
        return "main thread"
    label = re.sub(r" #\d+$", "", label)
    return re.sub(r"\d+$", "*", label)


# --- the X server


class Xvfb(xserver.XServer):
    """The X server of the runs: one of its own on a display it picks itself, answering
    before the first program starts (the tests' xserver.py)."""

    def __init__(self, size):
        try:
            super().__init__(size, timeout=20)
        except xserver.Failure as failure:
            raise Failure(str(failure))


def end(process):
    """Asks a child to end, and makes it after ten seconds."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# --- the programs


class Run:
    """One start of a program in a fresh folder, driven to a state."""

    def __init__(self, xvfb, shots, tag):
        self.xvfb, self.shots, self.tag = xvfb, shots, tag
        self.dir = tempfile.mkdtemp(prefix="ombri-page-cost-")
        self.window = None
        self.process = None

    def environment(self):
        env = dict(os.environ)
        env.update(DISPLAY=self.xvfb.display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy",
                   LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe",
                   XDG_RUNTIME_DIR=os.path.join(self.dir, "run"), XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                   XDG_DATA_HOME=os.path.join(self.dir, "data"), XDG_CACHE_HOME=os.path.join(self.dir, "cache"),
                   HOME=self.dir)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        return env

    def find_window(self):
        def found():
            out = xdotool(self.xvfb.display, "search", "--onlyvisible", "--pid", str(self.process.pid)).stdout.split()
            if self.process.poll() is not None:
                raise Failure("%s ended early with %d" % (self.tag, self.process.returncode))
            if out:
                self.window = out[-1]
            return bool(out)
        wait_until(found, 30, "window of " + self.tag)

    def keys(self, keys):
        for k in keys:
            if k is None:
                time.sleep(0.5)
                continue
            xdotool(self.xvfb.display, "windowfocus", "--sync", self.window)
            xdotool(self.xvfb.display, "key", "--clearmodifiers", k)
            time.sleep(0.1)

    def stop(self):
        if self.process is not None:
            end(self.process)
        shutil.rmtree(self.dir, ignore_errors=True)


class OurRun(Run):
    def start(self, program, song):
        shutil.copy2(program, os.path.join(self.dir, "ombrivaster"))
        with open(os.path.join(self.dir, "config.ini"), "w") as f:
            f.write("[global]\nconfigured=1\n")
        env = self.environment()
        self.capture = os.path.join(self.dir, "capture.png")
        env["OMBRIVASTER_CAPTURE_FRAME"] = self.capture
        command = [os.path.join(self.dir, "ombrivaster")] + ([song] if song else [])
        self.process = subprocess.Popen(command, cwd=self.dir, env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, preexec_fn=die_with_us)
        # The first picture comes once the song is loaded and a few frames are drawn.
        self.wait_capture()
        os.remove(self.capture)
        self.find_window()

    def wait_capture(self):
        def written():
            if self.process.poll() is not None:
                raise Failure("the program ended early with %d" % self.process.returncode)
            return os.path.exists(self.capture)
        wait_until(written, 60, "picture from the program")

    def shoot(self, name):
        self.process.send_signal(signal.SIGUSR1)
        self.wait_capture()
        os.replace(self.capture, os.path.join(self.shots, name + ".png"))


class SchismRun(Run):
    def start(self, program, song):
        env = self.environment()
        command = [program, "--no-hooks", "--no-network", "--no-fullscreen", "--video-size=640x400"]
        self.process = subprocess.Popen(command + ([song] if song else []), cwd=self.dir, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=die_with_us)
        self.find_window()
        time.sleep(1.5)  # the song loads after the window opens

    def shoot(self, name):
        if xgrab.grab(int(self.window), os.path.join(self.shots, name + ".png")) is None:
            log("  (no picture of %s)" % name)


# --- the benchmark


def measure_state(kind, program, song, state, keys, args, xvfb, shots_dir, label):
    run = kind(xvfb, shots_dir, label)
    try:
        run.start(program, song)
        run.keys(keys)
        time.sleep(0.5)
        run.shoot(label + "-at")
        time.sleep(args.settle)
        result = measure(run.process.pid, args.window, xvfb.pid)
        run.shoot(label + "-end")
        return result
    finally:
        run.stop()


def short(name):
    return os.path.splitext(os.path.basename(name))[0][:24]


def pct(v):
    return "%6.1f" % v if v is not None else "     -"


def median_of(rounds, pick):
    values = [pick(r) for r in rounds if pick(r) is not None]
    return statistics.median(values) if values else None


def summarise(rounds):
    labels = sorted({label for r in rounds for label in r["threads"]})
    groups = sorted({group_of(label) for label in labels})
    return {
        "total": median_of(rounds, lambda r: r["total"]),
        "xvfb": median_of(rounds, lambda r: r["xvfb"]),
        "threads": {l: median_of(rounds, lambda r: r["threads"].get(l, 0.0)) for l in labels},
        "groups": {g: median_of(rounds, lambda r: sum(v for l, v in r["threads"].items() if group_of(l) == g))
                   for g in groups},
        "rounds": rounds,
    }


def print_tables(results, builds, states, songs, args):
    print()
    print("Whole-process CPU, %% of one processor: median of %d round(s) of %.0f s windows after %.1f s settle"
          % (args.rounds, args.window, args.settle))
    print("(main = the main thread, llvmp = Mesa's llvmpipe threads summed, audio = SDL's audio threads,"
          " other = the remaining threads; Xvfb = the X server, not in the total)")
    for state in states:
        print()
        print("== %s: %s" % (state, STATES[state][0]))
        head = "  %-24s" % "song"
        for b in builds:
            head += " | %-6s %6s %6s %6s %6s %6s %6s" % (b, "total", "main", "llvmp", "audio", "other", "Xvfb")
        if len(builds) > 1:
            head += " | %s/%s" % (builds[0], builds[1])
        print(head)
        totals = {b: [] for b in builds}
        for song in (songs if STATES[state][1] else [None]):
            key = short(song) if song else "(no song)"
            line = "  %-24s" % key
            got = {}
            for b in builds:
                s = results.get(b, {}).get(state, {}).get(key)
                if s is None:
                    line += " | %-6s" % "" + " %6s" % "-" * 6
                    if state == "instruments" and song and not has_instruments(song):
                        line = "  %-24s | (no instruments: F4 shows the sample list)" % key
                        break
                    continue
                g = s["groups"]
                main = g.get("main thread", 0.0)
                llvm = g.get("llvmpipe-*", 0.0)
                audio = sum(v for n, v in g.items() if n.startswith("SDLAudio"))
                other = sum(v for n, v in g.items() if n not in ("main thread", "llvmpipe-*")
                            and not n.startswith("SDLAudio"))
                line += " | %-6s %s %s %s %s %s %s" % ("", pct(s["total"]), pct(main), pct(llvm), pct(audio),
                                                        pct(other), pct(s["xvfb"]))
                got[b] = s["total"]
                totals[b].append(s["total"])
            if len(builds) > 1 and all(b in got for b in builds[:2]) and got[builds[1]]:
                line += " | %.2f" % (got[builds[0]] / got[builds[1]])
            print(line)
        if STATES[state][1] and len(songs) > 1:
            line = "  %-24s" % "range over songs"
            for b in builds:
                line += " | %-6s %-41s" % ("", "%.1f–%.1f" % (min(totals[b]), max(totals[b])) if totals[b] else "     -")
            print(line)
    print()
    print("Per thread (median %, one column per song; a name shared by several threads is numbered):")
    for b in builds:
        for state in states:
            per_song = results.get(b, {}).get(state, {})
            if not per_song:
                continue
            keys = list(per_song)
            print()
            print("-- %s, %s" % (b, state))
            print("  %-28s" % "thread" + "".join(" %14s" % k[:14] for k in keys))
            groups = sorted({g for k in keys for g in per_song[k]["groups"]})
            for g in groups:
                print("  %-28s" % ("[" + g + "]") + "".join(" %14s" % pct(per_song[k]["groups"].get(g)) for k in keys))
                labels = sorted({l for k in keys for l in per_song[k]["threads"] if group_of(l) == g},
                                key=lambda l: [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", l)])
                if len(labels) > 1:
                    # Threads that never reached 0.05 % are only counted.
                    quiet = [l for l in labels if all((per_song[k]["threads"].get(l) or 0.0) < 0.05 for k in keys)]
                    for l in labels:
                        if l not in quiet:
                            print("    %-26s" % l[:26] +
                                  "".join(" %14s" % pct(per_song[k]["threads"].get(l)) for k in keys))
                    if quiet:
                        print("    (%d more at 0.0)" % len(quiet))


def write_json(args, builds, peer, songs, results):
    """Every round's figures and the medians so far (rewritten after each measurement, so
    an interrupted run keeps what it measured)."""
    summary = {b: {s: {k: summarise(v) for k, v in per_state.items()} for s, per_state in per_build.items()}
               for b, per_build in results.items()}
    with open(args.json + ".part", "w") as f:
        json.dump({"window": args.window, "rounds": args.rounds, "settle": args.settle,
                   "programs": dict(builds, **({"schism": peer} if peer else {})),
                   "songs": songs, "results": summary}, f, indent=1)
    os.replace(args.json + ".part", args.json)


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="States: " + ", ".join(STATES))
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "release", "ombrivaster"),
                        help="the program to measure (default build/release/ombrivaster)")
    parser.add_argument("--base", help="another build of the program, measured alternately with ours")
    parser.add_argument("--songs", help="comma-separated songs: paths, or names in %s (default: %s)"
                        % (FIXTURES, ", ".join(DEFAULT_SONGS)))
    parser.add_argument("--states", help="comma-separated states (default: all)")
    parser.add_argument("--window", type=float, default=10.0, help="seconds measured per round (default 10)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds per state (default 3)")
    parser.add_argument("--settle", type=float, default=2.0, help="seconds between reaching a state and measuring")
    parser.add_argument("--shots", help="folder for the pictures of each state (default: a new folder in /tmp)")
    parser.add_argument("--json", help="also write every round's figures to this JSON file")
    parser.add_argument("--peer-schism", action="store_true",
                        help="also measure schismtracker (Debian package schism) on the same songs")
    parser.add_argument("--screen", default="1024x768x24", help="the X server's screen (default 1024x768x24)")
    args = parser.parse_args()

    if args.window <= 0 or args.rounds < 1 or args.settle < 0:
        parser.error("--window must be positive, --rounds at least 1, --settle not negative")
    states = args.states.split(",") if args.states else list(STATES)
    for s in states:
        if s not in STATES:
            parser.error("unknown state %r (known: %s)" % (s, ", ".join(STATES)))
    songs = []
    for name in (args.songs.split(",") if args.songs else DEFAULT_SONGS):
        path = name if os.path.exists(name) else os.path.join(FIXTURES, name)
        if not os.path.isfile(path):
            parser.error("no song %r" % name)
        songs.append(os.path.abspath(path))
    if any(STATES[s][1] for s in states) and not songs:
        parser.error("no songs")
    builds = {"ours": os.path.abspath(args.program)}
    if args.base:
        builds["base"] = os.path.abspath(args.base)
    for name, path in builds.items():
        if not os.access(path, os.X_OK):
            parser.error("%s: no program at %s" % (name, path))
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            parser.error("%s is not installed" % tool)

    peer = None
    peer_states = []
    if args.peer_schism:
        peer = shutil.which("schismtracker")
        if peer is None:
            print("PEER SKIPPED: schismtracker is not installed (Debian package schism)", flush=True)
        else:
            peer_states = [s for s in states if s in PEER_STATES]
            if not peer_states:
                print("PEER SKIPPED: none of the chosen states is measured on schismtracker", flush=True)
                peer = None

    shots = args.shots or tempfile.mkdtemp(prefix="ombri-page-cost-shots-")
    os.makedirs(shots, exist_ok=True)
    print("processors: %d, clock ticks: %d/s, load average at start: %s" % (os.cpu_count(), TICKS, load_average()))
    print("pictures: %s" % shots, flush=True)

    def terminated(number, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, terminated)
    xvfb = Xvfb(args.screen)
    os.environ["DISPLAY"] = xvfb.display  # for the X grab of the peer's window
    results = {}  # build -> state -> song -> rounds
    start = time.monotonic()
    try:
        for rnd in range(1, args.rounds + 1):
            for state in states:
                for song in (songs if STATES[state][1] else [None]):
                    key = short(song) if song else "(no song)"
                    if state == "instruments" and not has_instruments(song):
                        if rnd == 1:
                            log("%s has no instruments: no instrument list to measure" % key)
                        continue
                    jobs = [(b, OurRun, path, STATES[state][2]) for b, path in builds.items()]
                    if peer and state in peer_states:
                        jobs.append(("schism", SchismRun, peer, PEER_STATES[state]))
                    for build, kind, program, keys in jobs:
                        label = "%s-%s-%s-r%d" % (build, state, re.sub(r"[^A-Za-z0-9]+", "_", key).strip("_"), rnd)
                        try:
                            r = measure_state(kind, program, song, state, keys, args, xvfb, shots, label)
                        except (Failure, subprocess.TimeoutExpired) as problem:
                            log("%s: %s" % (label, problem))
                            continue
                        results.setdefault(build, {}).setdefault(state, {}).setdefault(key, []).append(r)
                        if args.json:
                            write_json(args, builds, peer, songs, results)
                        log("round %d %-6s %-12s %-24s %6.1f %%  (Xvfb %s, %.0f s elapsed)"
                            % (rnd, build, state, key, r["total"], pct(r["xvfb"]).strip(), time.monotonic() - start))
    except KeyboardInterrupt:
        log("interrupted: the figures so far")
    finally:
        xvfb.stop()

    summary = {b: {s: {k: summarise(v) for k, v in per_state.items()} for s, per_state in per_build.items()}
               for b, per_build in results.items()}
    shown = list(builds) + (["schism"] if "schism" in summary else [])
    if not any("llvmpipe" in l for b in summary.values() for st in b.values() for k in st.values()
               for l in k["threads"]):
        print("NOTE: no llvmpipe threads seen: the program may not have drawn with Mesa's software renderer")
    print_tables(summary, shown, states, songs, args)
    print()
    print("load average at the end: %s; %.0f s in all" % (load_average(), time.monotonic() - start))
    if args.json:
        write_json(args, builds, peer, songs, results)
        print("figures written to %s" % args.json)
    return 0 if results else 1


if __name__ == "__main__":
    sys.exit(main())
