#!/usr/bin/env python3
"""Batch throughput: statcalc beside an awk one-liner on the same numbers.

Generates 100,000 calculations of ten numbers each as one redirected standard input, runs the
program on it with its output going to a file, and computes the same three figures (mean,
population variance, standard deviation) for the same numbers with awk. Prints both times,
their ratio, and whether the figures agree. (Peak memory: peak_memory.py.)

    bench/batch_throughput.py [--statcalc build/statcalc] [--calculations 100000] [--repeat 3]

Each program runs --repeat times; the best time counts. Progress goes to standard error.
"""

import argparse
import os
import random
import re
import shutil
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

FIGURE = re.compile(rb"^(mean|variation|standard deviatoin) = +(\S+)", re.MULTILINE)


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


def generate(path, calculations, seed):
    """The title key, then per calculation the count 10, ten numbers and the answer y (n last).
    No number is -1, which would end the program."""
    rng = random.Random(seed)
    with open(path, "w", newline="\n") as out:
        out.write("x")
        lines = []
        for c in range(calculations):
            lines.append("10")
            for _ in range(10):
                v = rng.randint(-30000, 30000)
                lines.append(str(1 if v == -1 else v))
            lines.append("y" if c + 1 < calculations else "n")
        out.write("\n".join(lines) + "\n")


def run(label, argv, input_path, output_path, progress):
    """Runs argv with standard input and output redirected; returns (seconds, CPU seconds, exit
    status). While it runs, shows how much of its input it has read."""
    size = os.path.getsize(input_path)
    with open(input_path, "rb") as stdin, open(output_path, "wb") as stdout:
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdin=stdin, stdout=stdout)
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
            time.sleep(0.02)
        seconds = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
    return seconds, usage.ru_utime + usage.ru_stime, child.returncode


def figures(path):
    with open(path, "rb") as f:
        return [float(m.group(2)) for m in FIGURE.finditer(f.read())]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--statcalc", default=os.path.join(root, "build", "statcalc"))
    parser.add_argument("--awk", default=shutil.which("mawk") or shutil.which("gawk") or "awk")
    parser.add_argument("--calculations", type=int, default=100000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()

    progress = Progress()
    with tempfile.TemporaryDirectory(prefix="statcalc-batch-") as work:
        input_path = os.path.join(work, "input.txt")
        progress.show("generating %d calculations of ten numbers" % args.calculations)
        generate(input_path, args.calculations, args.seed)
        progress.show("input: %d calculations of ten numbers, %d bytes"
                      % (args.calculations, os.path.getsize(input_path)), final=True)

        results = {}
        for label, argv in (("statcalc", [args.statcalc]),
                            (os.path.basename(args.awk), [args.awk, AWK_PROGRAM, "-"])):
            best = None
            for attempt in range(args.repeat):
                output_path = os.path.join(work, label + ".out")
                seconds, cpu, status = run("%s, run %d of %d" % (label, attempt + 1, args.repeat),
                                           argv, input_path, output_path, progress)
                if status != 0:
                    progress.show("%s exited with %d" % (label, status), final=True)
                    return 1
                if best is None or seconds < best[0]:
                    best = (seconds, cpu)
                progress.show("%s, run %d of %d: %.3f s (CPU %.3f s)"
                              % (label, attempt + 1, args.repeat, seconds, cpu), final=True)
            results[label] = best + (figures(output_path),)

        (mine, mine_cpu, mine_figures), (theirs, their_cpu, their_figures) = results.values()
        agree = sum(1 for a, b in zip(mine_figures, their_figures)
                    if abs(a - b) <= 1e-5 * max(abs(a), abs(b)) + 1e-4)
        expected = 3 * args.calculations
        print("statcalc %.3f s, %s %.3f s: statcalc is %.2f times as fast (CPU %.3f s and %.3f s, "
              "%.2f times); %d of %d figures agree"
              % (mine, os.path.basename(args.awk), theirs, theirs / mine, mine_cpu, their_cpu,
                 their_cpu / max(mine_cpu, 1e-9), agree, expected))
        return 0 if agree == expected and len(mine_figures) == expected else 1


if __name__ == "__main__":
    sys.exit(main())
