#!/usr/bin/env python3
"""The title screen to a pseudo-terminal beside `cat` of the same bytes: instructions (counted
by callgrind) and wall time from the start of the process to the last byte of the title at
the terminal, in interleaved runs, medians; and the same wall time beside the whole life on a
pseudo-terminal of a static C program that does nothing (bench/do_nothing.py).

    bench/title_to_pty.py [--statcalc build-release/statcalc] [--rounds 21]

The bench plays an 80 x 25 terminal that answers the device attributes query as a terminal
without the kitty protocol does. The bytes are what statcalc writes up to its key wait, queries
included; `cat` writes them from a file. statcalc is ended by SIGTERM once the title is in,
which it answers by giving the terminal back, so both counts include an end. Progress goes to
standard error; the figures and the targets (1.5 x cat's instructions, 1.15 x its wall time,
1.25 x the wall time of the program that does nothing) to standard output. The targets are reported, not enforced: the exit status is 1 only when a
run fails.
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import statistics
import struct
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_throughput import Progress  # noqa: E402
from do_nothing import build_do_nothing  # noqa: E402

ROWS, COLUMNS = 25, 80
DEVICE_ATTRIBUTES_QUERY = b"\x1b[c"
DEVICE_ATTRIBUTES_ANSWER = b"\x1b[?62;22c"
TARGET_INSTRUCTIONS = 1.5
TARGET_WALL = 1.15
TARGET_BESIDE_NOTHING = 1.25


class Session:
    """argv on a new pseudo-terminal, its controlling terminal; `read` answers the query."""

    def __init__(self, argv):
        master, slave = pty.openpty()
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
        name = os.ttyname(slave)
        # posix_spawn, not fork: forking this interpreter would cost more than cat itself. The
        # new session's leader opens the terminal, which makes it its controlling terminal.
        actions = [(os.POSIX_SPAWN_OPEN, 0, name, os.O_RDWR, 0), (os.POSIX_SPAWN_DUP2, 0, 1),
                   (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
        self.start = time.monotonic()
        pid = os.posix_spawn(argv[0], argv, env, setsid=True, file_actions=actions)
        os.close(slave)
        self.pid = pid
        self.status = None
        self.master = master
        self.output = bytearray()
        self.answered = 0

    def read(self, enough, quiet):
        """Reads until enough(output) or nothing came for `quiet` s; the time of the last byte."""
        last = None
        while not enough(self.output):
            ready, _, _ = select.select([self.master], [], [], quiet)
            if not ready:
                break
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                break
            if not chunk:
                break
            last = time.monotonic()
            self.output += chunk
            if self.output.find(DEVICE_ATTRIBUTES_QUERY, self.answered) >= 0:
                self.answered = len(self.output)
                os.write(self.master, DEVICE_ATTRIBUTES_ANSWER)
        return last

    def end(self):
        """Ends the program with SIGTERM, if it still runs; its exit status."""
        if self.status is None:
            os.kill(self.pid, signal.SIGTERM)
            deadline = time.monotonic() + 30
            while self.status is None:
                pid, status = os.waitpid(self.pid, os.WNOHANG)
                if pid:
                    self.status = status
                elif time.monotonic() > deadline:
                    os.kill(self.pid, signal.SIGKILL)
                else:
                    # Whatever the end writes is drained, so that the program is not held up.
                    self.read(lambda _: False, 0.01)
        self.read(lambda _: False, 0.02)
        os.close(self.master)
        return self.status


def title_bytes(statcalc):
    session = Session([statcalc])
    session.read(lambda _: False, 0.5)
    title = bytes(session.output)
    session.end()
    return title


def wall_time(argv, size):
    session = Session(argv)
    last = session.read(lambda out: len(out) >= size, 5.0)
    got = len(session.output)
    session.end()
    if got < size or last is None:
        raise RuntimeError("%s wrote %d of the title's %d bytes" % (argv[0], got, size))
    return last - session.start


def life_time(argv):
    """From the start of a program that writes nothing to its end, on a pseudo-terminal."""
    session = Session(argv)
    _, status = os.waitpid(session.pid, 0)
    elapsed = time.monotonic() - session.start
    session.status = status
    session.end()
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("%s ended with status %d" % (argv[0], os.waitstatus_to_exitcode(status)))
    return elapsed


def instructions(valgrind, argv, size, work, label):
    out_file = os.path.join(work, "callgrind." + label)
    log_file = os.path.join(work, "valgrind." + label)
    session = Session([valgrind, "--tool=callgrind", "--callgrind-out-file=" + out_file,
                       "--log-file=" + log_file] + argv)
    session.read(lambda out: len(out) >= size, 60.0)
    got = len(session.output)
    # The program sleeps at its key wait once the title is in.
    time.sleep(0.2)
    session.end()
    with open(log_file) as f:
        match = re.search(r"Collected : (\d+)", f.read())
    if got < size or not match:
        raise RuntimeError("%s under callgrind wrote %d of the title's %d bytes" %
                           (argv[0], got, size))
    return int(match.group(1))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--statcalc", default=os.path.join(root, "build-release", "statcalc"))
    parser.add_argument("--rounds", type=int, default=21)
    args = parser.parse_args()
    cat = shutil.which("cat")
    valgrind = shutil.which("valgrind")
    progress = Progress()

    with tempfile.TemporaryDirectory(prefix="statcalc-title-") as work:
        title = title_bytes(args.statcalc)
        title_path = os.path.join(work, "title.bin")
        with open(title_path, "wb") as f:
            f.write(title)
        progress.show("the title screen: %d bytes to the terminal" % len(title), final=True)
        programs = [("statcalc", [args.statcalc]), ("cat", [cat, title_path])]
        nothing = build_do_nothing(work)
        if nothing:
            programs.append(("nothing", [nothing]))

        times = {label: [] for label, _ in programs}
        for round_number in range(args.rounds):
            order = programs if round_number % 2 == 0 else programs[::-1]
            for label, argv in order:
                times[label].append(life_time(argv) if label == "nothing"
                                    else wall_time(argv, len(title)))
            progress.show("wall time: round %d of %d" % (round_number + 1, args.rounds))
        progress.show("wall time: %d rounds" % args.rounds, final=True)

        counts = {}
        if valgrind:
            for label, argv in programs[:2]:
                progress.show("callgrind: %s" % label)
                counts[label] = instructions(valgrind, argv, len(title), work, label)
            progress.show("callgrind: done", final=True)

    wall = {label: statistics.median(values) for label, values in times.items()}
    wall_ratio = wall["statcalc"] / wall["cat"]
    met = int(wall_ratio <= TARGET_WALL)
    print("title to a pty, %d bytes, median of %d interleaved rounds:" % (len(title), args.rounds))
    print("  wall time     statcalc %.2f ms, cat %.2f ms: %.2f x (target %.2f x: %s)"
          % (wall["statcalc"] * 1e3, wall["cat"] * 1e3, wall_ratio, TARGET_WALL,
             "met" if wall_ratio <= TARGET_WALL else "NOT met"))
    targets = 1
    if "nothing" in wall:
        nothing_ratio = wall["statcalc"] / wall["nothing"]
        print("  beside a static C program that does nothing, on a pty: statcalc %.2f ms, "
              "nothing %.2f ms: %.2f x (target %.2f x: %s)"
              % (wall["statcalc"] * 1e3, wall["nothing"] * 1e3, nothing_ratio,
                 TARGET_BESIDE_NOTHING,
                 "met" if nothing_ratio <= TARGET_BESIDE_NOTHING else "NOT met"))
        met += nothing_ratio <= TARGET_BESIDE_NOTHING
        targets += 1
    if counts:
        ratio = counts["statcalc"] / counts["cat"]
        print("  instructions  statcalc %s, cat %s: %.2f x (target %.2f x: %s)"
              % (format(counts["statcalc"], ","), format(counts["cat"], ","), ratio,
                 TARGET_INSTRUCTIONS, "met" if ratio <= TARGET_INSTRUCTIONS else "NOT met"))
        met += ratio <= TARGET_INSTRUCTIONS
    else:
        print("  instructions  not counted: valgrind is not installed (tools/install-deps bench)")
    print("title to a pty: %d of %d targets met" % (met, targets + (1 if counts else 0)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
