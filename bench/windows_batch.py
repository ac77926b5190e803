#!/usr/bin/env python3
"""statcalc.exe under wine beside the POSIX build, on the batch benchmark's input.

Generates the input of batch_throughput.py (100,000 calculations of ten numbers each) and runs,
round by round and in turn, the POSIX build and statcalc.exe under wine (tools/wine-run), each
with its output going to a file; checks that both wrote the same bytes. wine's own start-up is
measured apart, as the median of runs of statcalc.exe on an empty input, and taken off the
.exe's time before the two are compared. Also reports the size of statcalc.exe, and its start
on an empty input beside that of an empty mingw-w64 program (main returning 0, built here with
the same compiler, linked statically and stripped), started the same way in turn.

    bench/windows_batch.py [--exe build-windows/statcalc.exe] [--statcalc build-release/statcalc]
                           [--calculations 100000] [--rounds 5]

Progress goes to standard error; the figures, one summary line last, to standard output. The
targets (the .exe under 1.5 MB; its batch, without wine's start-up, within 2 times the POSIX
build's wall time; its start within 1.2 times the empty program's) are reported, not enforced: the exit status is 1 only when a program fails
or the bytes differ.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_throughput import generate  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE_RUN = os.path.join(ROOT, "tools", "wine-run")
SIZE_TARGET = 1.5 * 1024 * 1024
TIME_TARGET = 2.0
START_TARGET = 1.2
MINGW_CC = "x86_64-w64-mingw32-gcc-posix"


def timed(argv, input_path, output_path):
    with open(input_path, "rb") as stdin, open(output_path, "wb") as stdout:
        start = time.perf_counter()
        status = subprocess.run(argv, stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL).returncode
        wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"{' '.join(argv)} ended with status {status}")
    return wall


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", default=os.path.join(ROOT, "build-windows", "statcalc.exe"))
    parser.add_argument("--statcalc", default=os.path.join(ROOT, "build-release", "statcalc"))
    parser.add_argument("--calculations", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="windows_batch.") as scratch:
        input_path = os.path.join(scratch, "input")
        empty_path = os.path.join(scratch, "empty")
        generate(input_path, args.calculations, args.seed)
        open(empty_path, "wb").close()
        wine = [WINE_RUN, args.exe]
        # The empty program, to set statcalc.exe's start beside; none without the compiler.
        empty_exe = os.path.join(scratch, "empty.exe")
        empty_source = os.path.join(scratch, "empty.c")
        with open(empty_source, "w") as source:
            source.write("int main(void) { return 0; }\n")
        try:
            built = subprocess.run([MINGW_CC, "-O2", "-static", "-s", empty_source, "-o", empty_exe],
                                   stderr=subprocess.DEVNULL).returncode == 0
        except FileNotFoundError:
            built = False
        # The prefix made, and wine's server started, before anything is timed.
        timed(wine, empty_path, os.path.join(scratch, "warm"))

        startups, empty_starts, exe_walls, posix_walls = [], [], [], []
        for r in range(args.rounds):
            sys.stderr.write(f"round {r + 1} of {args.rounds}\n")
            if built:
                empty_starts.append(timed([WINE_RUN, empty_exe], empty_path,
                                          os.path.join(scratch, "empty.out")))
            startups.append(timed(wine, empty_path, os.path.join(scratch, "startup.out")))
            exe_walls.append(timed(wine, input_path, os.path.join(scratch, "exe.out")))
            posix_walls.append(timed([args.statcalc], input_path, os.path.join(scratch, "posix.out")))
        with open(os.path.join(scratch, "exe.out"), "rb") as a, \
                open(os.path.join(scratch, "posix.out"), "rb") as b:
            same = a.read() == b.read()

    size = os.path.getsize(args.exe)
    startup = statistics.median(startups)
    exe = statistics.median(exe_walls)
    posix = statistics.median(posix_walls)
    ratio = (exe - startup) / posix
    print(f"statcalc.exe: {size} bytes ({size / 1024 / 1024:.2f} MB; target under 1.5 MB: "
          f"{'met' if size < SIZE_TARGET else 'missed'})")
    print(f"wine's start-up (an empty input): {startup * 1000:.0f} ms")
    start_note = ""
    if empty_starts:
        empty_start = statistics.median(empty_starts)
        start_ratio = startup / empty_start
        print(f"start under wine: statcalc.exe {startup * 1000:.1f} ms, an empty mingw-w64 program "
              f"{empty_start * 1000:.1f} ms: {start_ratio:.2f} x (target {START_TARGET} x: "
              f"{'met' if start_ratio <= START_TARGET else 'missed'})")
        start_note = f", start {start_ratio:.2f} x an empty program's"
    else:
        print(f"start beside an empty program: not measured ({MINGW_CC} not found)")
    print(f"{args.calculations} calculations: statcalc.exe under wine {exe:.3f} s "
          f"({exe - startup:.3f} s without the start-up), the POSIX build {posix:.3f} s")
    print(f"output: {'the same bytes' if same else 'DIFFERENT bytes'}")
    print(f"summary: statcalc.exe {ratio:.2f} x the POSIX build's wall time without wine's "
          f"start-up (target {TIME_TARGET:.0f} x: {'met' if ratio <= TIME_TARGET else 'missed'}), "
          f"{size} bytes{start_note}")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
