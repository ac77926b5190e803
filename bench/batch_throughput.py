#!/usr/bin/env python3
"""Batch throughput: statcalc beside its floor, mawk and GNU datamash on the same numbers.

Generates 100,000 calculations of ten numbers each as one redirected standard input and runs,
round by round and in a rotating order, statcalc, the batch floor (bench/batch_floor.cpp: the
cheapest program that writes statcalc's exact bytes for such an input), an awk one-liner
(mawk) and GNU datamash, each with its output going to a file. Reports the median wall and
CPU times, checks that the floor wrote statcalc's bytes and that every peer's figures (mean,
population variance, standard deviation) agree with statcalc's, and counts the instructions
of each program under callgrind on a smaller input: the figure that does not move with the
load on the machine. A peer that is not installed is skipped, and said so.

    bench/batch_throughput.py [--statcalc build/statcalc] [--floor build/batch_floor]
                              [--calculations 100000] [--rounds 5]
                              [--callgrind-calculations 10000]

Progress goes to standard error; the figures, one summary line last, to standard output.
The targets are reported, not enforced: the exit status is 1 only when a program fails or
the figures disagree. (Peak memory: peak_memory.py.)
"""

import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The same three figures, printed as the program would print them at most: seven digits.
AWK_PROGRAM = (
    'NR == 1 { sub(/^x/, "") } '
    'n == 0 { n = $1; k = 0; s = 0; next } '
    'k < n { v[++k] = $1; s += $1; '
    'if (k == n) { m = s / n; ss = 0; for (i = 1; i <= n; i++) { d = v[i] - m; ss += d * d } '
    'printf "mean = %.7g\\nvariation = %.7g\\nstandard deviatoin = %.7g\\n", m, ss / n, '
    'sqrt(ss / n) } next } '
    '{ n = 0 }'
)

# One group per calculation in datamash's table: mean, population variance and deviation.
DATAMASH_ARGS = ["-W", "-g", "1", "--format=%.7g", "mean", "2", "pvar", "2", "pstdev", "2"]

FIGURE = re.compile(rb"^(mean|variation|standard deviatoin) = +(\S+)", re.MULTILINE)

TARGETS = {"floor": 1.3, "mawk": 4.0, "datamash": 2.5}


class Progress:
    """One status line, rewritten in place on a terminal; elsewhere only the finished steps."""

    def __init__(self):
        self.tty = sys.stderr.isatty()

    def show(self, text, final=False):
        if self.tty:
            sys.stderr.write("\r\x1b[K" + text + ("\n" if final else ""))
        elif final:
            sys.stderr.write(text + "\n")
        sys.stderr.flush()


def generate(path, calculations, seed, table_path=None):
    """The title key, then per calculation the count 10, ten numbers and the answer y (n last).
    No number is -1, which would end the program. With table_path, the same numbers as a
    table for datamash: the calculation's number and one of its numbers on each line."""
    rng = random.Random(seed)
    lines = []
    table = []
    for c in range(calculations):
        lines.append("10")
        for _ in range(10):
            v = rng.randint(-30000, 30000)
            v = 1 if v == -1 else v
            lines.append(str(v))
            table.append("%d %d" % (c, v))
        lines.append("y" if c + 1 < calculations else "n")
    with open(path, "w", newline="\n") as out:
        out.write("x" + "\n".join(lines) + "\n")
    if table_path:
        with open(table_path, "w", newline="\n") as out:
            out.write("\n".join(table) + "\n")


class Program:
    def __init__(self, label, argv, input_path, figures):
        self.label = label
        self.argv = argv
        self.input_path = input_path
        self.figures = figures  # output bytes -> list of floats
        self.walls = []
        self.cpus = []
        self.output = None
        self.instructions = None


def statcalc_figures(data):
    return [float(m.group(2)) for m in FIGURE.finditer(data)]


def datamash_figures(data):
    values = []
    for line in data.splitlines():
        values.extend(float(field) for field in line.split()[1:4])
    return values


def run(program, output_path, progress, label):
    """Runs the program with standard input and output redirected; returns (seconds, CPU
    seconds, exit status). While it runs, shows how much of its input it has read."""
    size = os.path.getsize(program.input_path)
    with open(program.input_path, "rb") as stdin, open(output_path, "wb") as stdout:
        start = time.perf_counter()
        child = subprocess.Popen(program.argv, stdin=stdin, stdout=stdout)
        fdinfo = "/proc/%d/fdinfo/0" % child.pid
        while True:
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid != 0:
                break
            try:
                with open(fdinfo) as f:
                    position = int(f.readline().split()[1])
                progress.show("%s: %3d%% of the input read" % (label, 100 * position // size))
            except (OSError, IndexError, ValueError):
                pass
            time.sleep(0.005)
        seconds = time.perf_counter() - start
    return seconds, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def instructions(program, input_path, work, valgrind):
    """The instructions the program executes on input_path, counted by callgrind."""
    out_file = os.path.join(work, "callgrind.%s" % program.label)
    with open(input_path, "rb") as stdin:
        done = subprocess.run([valgrind, "--tool=callgrind", "--callgrind-out-file=" + out_file]
                              + program.argv, stdin=stdin, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    match = re.search(rb"Collected : (\d+)", done.stderr)
    return int(match.group(1)) if done.returncode == 0 and match else None


def agree(mine, theirs):
    """How many figures agree within what seven significant digits of single precision allow."""
    return sum(1 for a, b in zip(mine, theirs) if abs(a - b) <= 1e-5 * max(abs(a), abs(b)) + 1e-4)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--statcalc", default=os.path.join(root, "build", "statcalc"))
    parser.add_argument("--floor", help="the batch floor (default: batch_floor beside statcalc)")
    parser.add_argument("--calculations", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--repeat", type=int, help=argparse.SUPPRESS)  # the former name
    parser.add_argument("--callgrind-calculations", type=int, default=10000,
                        help="the smaller input for the instruction counts (0: none)")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    rounds = max(1, args.repeat if args.repeat is not None else args.rounds)
    floor = args.floor or os.path.join(os.path.dirname(os.path.abspath(args.statcalc)),
                                       "batch_floor")

    progress = Progress()
    notes = []
    with tempfile.TemporaryDirectory(prefix="statcalc-batch-") as work:
        input_path = os.path.join(work, "input.txt")
        table_path = os.path.join(work, "table.txt")
        progress.show("generating %d calculations of ten numbers" % args.calculations)
        generate(input_path, args.calculations, args.seed, table_path)
        progress.show("input: %d calculations of ten numbers, %d bytes"
                      % (args.calculations, os.path.getsize(input_path)), final=True)

        programs = [Program("statcalc", [args.statcalc], input_path, statcalc_figures)]
        if os.access(floor, os.X_OK):
            programs.append(Program("floor", [floor], input_path, statcalc_figures))
        else:
            notes.append("floor skipped: no %s (build the batch_floor target)" % floor)
        for label, argv, path, figures in (
                ("mawk", ["mawk", AWK_PROGRAM, "-"], input_path, statcalc_figures),
                ("datamash", ["datamash"] + DATAMASH_ARGS, table_path, datamash_figures)):
            found = shutil.which(argv[0])
            if found:
                programs.append(Program(label, [found] + argv[1:], path, figures))
            else:
                notes.append("%s skipped: not installed (Debian package %s)" % (label, argv[0]))
        for note in notes:
            progress.show(note, final=True)

        for r in range(rounds):
            # Round by round, each round in another order, so that a noisy minute on a shared
            # machine falls on all of them alike.
            order = programs[r % len(programs):] + programs[:r % len(programs)]
            for program in order:
                output_path = os.path.join(work, program.label + ".out")
                label = "round %d of %d, %s" % (r + 1, rounds, program.label)
                seconds, cpu, status = run(program, output_path, progress, label)
                if status != 0:
                    progress.show("%s exited with %d" % (program.label, status), final=True)
                    return 1
                program.walls.append(seconds)
                program.cpus.append(cpu)
                with open(output_path, "rb") as f:
                    program.output = f.read()
            progress.show("round %d of %d: %s" % (r + 1, rounds, ", ".join(
                "%s %.3f s" % (p.label, p.walls[-1]) for p in programs)), final=True)

        valgrind = shutil.which("valgrind")
        if args.callgrind_calculations > 0 and valgrind:
            small_path = os.path.join(work, "small.txt")
            small_table = os.path.join(work, "small_table.txt")
            generate(small_path, args.callgrind_calculations, args.seed, small_table)
            for program in programs:
                progress.show("callgrind: %s on %d calculations"
                              % (program.label, args.callgrind_calculations))
                path = small_table if program.label == "datamash" else small_path
                program.instructions = instructions(program, path, work, valgrind)
        elif args.callgrind_calculations > 0:
            notes.append("instruction counts skipped: valgrind is not installed")
            progress.show(notes[-1], final=True)

    mine = programs[0]
    mine_figures = mine.figures(mine.output)
    expected = 3 * args.calculations
    ok = len(mine_figures) == expected
    counting = ("instructions under callgrind on %d calculations" % args.callgrind_calculations
                if any(p.instructions for p in programs) else "no instruction counts")
    print("batch of %d calculations, %d rounds, medians (wall; CPU); %s:"
          % (args.calculations, rounds, counting))
    for program in programs:
        wall = statistics.median(program.walls)
        cpu = statistics.median(program.cpus)
        counted = ("%.1f M instructions, %d per calculation"
                   % (program.instructions / 1e6,
                      program.instructions // max(args.callgrind_calculations, 1))
                   if program.instructions else "no instruction count")
        if program is mine:
            check = "%d figures" % len(mine_figures)
        elif program.label == "floor":
            same = program.output == mine.output
            ok = ok and same
            check = "output %s statcalc's" % ("identical to" if same else "DIFFERS from")
        else:
            theirs = program.figures(program.output)
            matched = agree(mine_figures, theirs)
            ok = ok and matched == expected and len(theirs) == expected
            check = "%d of %d figures agree" % (matched, expected)
        print("  %-9s %.3f s; %.3f s   %s   %s" % (program.label, wall, cpu, counted, check))

    summary = []
    for program in programs[1:]:
        target = TARGETS[program.label]
        wall = statistics.median(program.walls) / statistics.median(mine.walls)
        if program.label == "floor":
            # statcalc against the floor: how many times the floor's cost.
            wall = 1 / wall
            text = "%.2f x the floor's wall time" % wall
            met = wall <= target
            if program.instructions and mine.instructions:
                ratio = mine.instructions / program.instructions
                text += ", %.2f x its instructions" % ratio
                met = met and ratio <= target
            summary.append("%s (target %.1f x: %s)" % (text, target, "met" if met else "not met"))
        else:
            summary.append("%.2f x as fast as %s (target %.1f x: %s)"
                           % (wall, program.label, target, "met" if wall >= target else "not met"))
    for note in notes:
        print("  " + note)
    print("statcalc: %s; figures %s" % ("; ".join(summary) or "no peer ran",
                                         "agree" if ok else "DISAGREE"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
