#!/usr/bin/env python3
"""Start-up: what a run costs before it does any work, and whether a batch run waits for the
terminal it was started from.

    bench/start_up.py [--statcalc build-release/statcalc] [--rounds 9] [--calculations 10000]

First the instructions (counted by callgrind) of an empty batch run, both standard streams
redirected and the input empty, once without a controlling terminal and once started from a
pseudo-terminal. Then the wall time of a batch run of CALCULATIONS calculations, its input from
a file and its output to /dev/null, started from a pseudo-terminal that answers the device
attributes query as a terminal without the kitty protocol does and from one that never
answers, in interleaved rounds, medians; and the wall time of the empty batch run beside a
static C program that does nothing (bench/do_nothing.py), both from a terminal, in
interleaved rounds (five times ROUNDS), medians. Progress goes to standard error; the figures
and the targets (an empty run under 0.3 M instructions; the run from the silent terminal as
fast as the other, within the 5 % the machine's noise allows; the empty run within 1.25 x the
program that does nothing) to standard output. The targets are
reported, not enforced: the exit status is 1 only when a run fails.
"""

import argparse
import os
import pty
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_throughput import Progress, generate  # noqa: E402
from do_nothing import build_do_nothing  # noqa: E402

DEVICE_ATTRIBUTES_QUERY = b"\x1b[c"
DEVICE_ATTRIBUTES_ANSWER = b"\x1b[?62;22c"
TARGET_EMPTY_INSTRUCTIONS = 300_000
TARGET_SILENT = 1.05
TARGET_BESIDE_NOTHING = 1.25


def from_terminal(argv, input_path, answers):
    """Runs argv with its input from `input_path` and its output to /dev/null, in a session of
    its own whose controlling terminal is a new pseudo-terminal; the terminal answers the
    attributes query when `answers`. Returns (wall time in s, exit status, bytes it got)."""
    master, slave = pty.openpty()
    name = os.ttyname(slave)
    # The session's leader opens the terminal first, which makes it its controlling terminal.
    actions = [(os.POSIX_SPAWN_OPEN, 2, name, os.O_RDWR, 0),
               (os.POSIX_SPAWN_OPEN, 0, input_path, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
    start = time.monotonic()
    pid = os.posix_spawn(argv[0], argv, env, setsid=True, file_actions=actions)
    os.close(slave)
    received = bytearray()
    answered = 0
    status = None
    while status is None:
        if select.select([master], [], [], 0.001)[0]:
            try:
                received += os.read(master, 65536)
            except OSError:
                pass
            if answers and received.find(DEVICE_ATTRIBUTES_QUERY, answered) >= 0:
                answered = len(received)
                os.write(master, DEVICE_ATTRIBUTES_ANSWER)
        done, code = os.waitpid(pid, os.WNOHANG)
        if done:
            status = code
    elapsed = time.monotonic() - start
    os.close(master)
    return elapsed, os.waitstatus_to_exitcode(status), bytes(received)


def empty_run_instructions(valgrind, statcalc, work, on_terminal):
    out_file = os.path.join(work, "callgrind.empty")
    log_file = os.path.join(work, "valgrind.empty")
    argv = [valgrind, "--tool=callgrind", "--callgrind-out-file=" + out_file,
            "--log-file=" + log_file, statcalc]
    if on_terminal:
        _, status, _ = from_terminal(argv, os.devnull, True)
    else:
        status = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                start_new_session=True).returncode
    with open(log_file) as f:
        match = re.search(r"Collected : (\d+)", f.read())
    if status != 0 or not match:
        raise RuntimeError("the empty run under callgrind failed (status %d)" % status)
    return int(match.group(1))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--statcalc", default=os.path.join(root, "build-release", "statcalc"))
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--calculations", type=int, default=10000)
    args = parser.parse_args()
    valgrind = shutil.which("valgrind")
    progress = Progress()

    with tempfile.TemporaryDirectory(prefix="statcalc-start-") as work:
        counts = {}
        if valgrind:
            for label, on_terminal in (("no terminal", False), ("from a terminal", True)):
                progress.show("callgrind: the empty run, %s" % label)
                counts[label] = empty_run_instructions(valgrind, args.statcalc, work,
                                                       on_terminal)
            progress.show("callgrind: done", final=True)

        input_path = os.path.join(work, "input.txt")
        generate(input_path, args.calculations, 7)
        terminals = [("answering", True), ("silent", False)]
        times = {label: [] for label, _ in terminals}
        for round_number in range(args.rounds):
            order = terminals if round_number % 2 == 0 else terminals[::-1]
            for label, answers in order:
                elapsed, status, _ = from_terminal([args.statcalc], input_path, answers)
                if status != 0:
                    raise RuntimeError("the batch run from the %s terminal ended with %d"
                                       % (label, status))
                times[label].append(elapsed)
            progress.show("wall time: round %d of %d" % (round_number + 1, args.rounds))
        progress.show("wall time: %d rounds" % args.rounds, final=True)
        _, _, sent = from_terminal([args.statcalc], input_path, True)

        # The empty run beside a program that does nothing, from a terminal each.
        nothing = build_do_nothing(work)
        empty = {}
        if nothing:
            programs = [("statcalc", [args.statcalc]), ("nothing", [nothing])]
            empty = {label: [] for label, _ in programs}
            for round_number in range(args.rounds * 5):
                order = programs if round_number % 2 == 0 else programs[::-1]
                for label, argv in order:
                    elapsed, status, _ = from_terminal(argv, os.devnull, True)
                    if status != 0:
                        raise RuntimeError("the empty run of %s ended with %d" % (label, status))
                    empty[label].append(elapsed)
                if round_number % 5 == 4:
                    progress.show("the empty run beside a program that does nothing: round %d "
                                  "of %d" % (round_number + 1, args.rounds * 5))
            progress.show("the empty run beside a program that does nothing: done", final=True)

    print("start-up:")
    if counts:
        for label, count in counts.items():
            print("  the empty batch run, %-16s %s instructions (target under %s: %s)"
                  % (label + ":", format(count, ","), format(TARGET_EMPTY_INSTRUCTIONS, ","),
                     "met" if count < TARGET_EMPTY_INSTRUCTIONS else "NOT met"))
    else:
        print("  instructions not counted: valgrind is not installed (tools/install-deps bench)")
    wall = {label: statistics.median(values) for label, values in times.items()}
    ratio = wall["silent"] / wall["answering"]
    print("  a batch run of %d calculations from a terminal, median of %d interleaved rounds:"
          % (args.calculations, args.rounds))
    print("    answering %.1f ms, silent %.1f ms: %.2f x (target %.2f x: %s); %d bytes sent "
          "to the terminal" % (wall["answering"] * 1e3, wall["silent"] * 1e3, ratio,
                               TARGET_SILENT, "met" if ratio <= TARGET_SILENT else "NOT met",
                               len(sent)))
    if empty:
        statcalc_ms = statistics.median(empty["statcalc"]) * 1e3
        nothing_ms = statistics.median(empty["nothing"]) * 1e3
        ratio = statcalc_ms / nothing_ms
        print("  the empty batch run beside a static C program that does nothing, median of %d "
              "interleaved rounds:" % (args.rounds * 5))
        print("    statcalc %.3f ms, nothing %.3f ms: %.2f x (target %.2f x: %s)"
              % (statcalc_ms, nothing_ms, ratio, TARGET_BESIDE_NOTHING,
                 "met" if ratio <= TARGET_BESIDE_NOTHING else "NOT met"))
    else:
        print("  no program that does nothing to compare with: no C compiler links one")
    return 0


if __name__ == "__main__":
    sys.exit(main())
