#!/usr/bin/env python3
"""Records what a build of the program writes for many redirected inputs, or compares a build
against such a record: the check that a change to the stream path changed no byte.

Each case is one input generated from its number: calculations with counts in and out of
range, numbers and refused entries (signs, blanks, exponents, prefixes, type suffixes, commas,
arbitrary bytes, lines past the 255-character limit), run-again answers, CR, LF or CR LF line
ends (one kind throughout or mixed), and some inputs cut off anywhere, mid-entry included. A
case's record is its standard output, exit status and standard error.

    tools/stream_outputs.py record DIR --statcalc build-release/statcalc [--cases 600]
    tools/stream_outputs.py compare DIR --statcalc build-release/statcalc

Record with the build before a change and compare with the build after it. The runs go in
parallel: a count out of range pauses the program for a second. Progress goes to standard
error; the summary, and each case that differs, to standard output. The exit status is 1 when
a case differs.
"""

import argparse
import os
import random
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ODD_ENTRIES = [
    "+12", " 7 ", "1e3", "&H7F", "&o17", "3.5", "2.5", "1,2", "abc", "", "  ", "-", "+",
    "99999", "32767", "-32768", "32768", "1d2", "5%", "7&", "1!", "0", "-1", "&HFFFF", "1 2",
    '"x"', "y", "Y", "n", "\t3",
]
ANSWERS = ["y", "Y", "n", "yes", " y", '"y"', "y "]
LINE_ENDS = [b"\n", b"\r", b"\r\n"]


def entry(rng):
    kind = rng.random()
    if kind < 0.4:
        return str(rng.randint(-40000, 40000))
    if kind < 0.5:
        return rng.choice(ODD_ENTRIES)
    if kind < 0.6:
        return "".join(chr(rng.randint(1, 255)) for _ in range(rng.randint(0, 12)))
    if kind < 0.65:  # past the limit of an entry
        return "".join(rng.choice("0123456789 .-+eE") for _ in range(rng.randint(200, 300)))
    if kind < 0.8:
        return str(rng.randint(-3, 13))
    return rng.choice(ANSWERS)


def case_input(number):
    rng = random.Random(number)
    mixed_ends = rng.random() < 0.3
    line_end = rng.choice(LINE_ENDS)
    parts = [rng.choice([b"x", b" ", b"\r", b"\n", b"a"])]  # the title screen's key
    well_formed = rng.random() < 0.7
    for _ in range(rng.randint(1, 30)):
        if well_formed:
            count = rng.choice([1, 2, 3, 5, 10, 10, 10, 0, 11, -3])
            numbers = [entry(rng) if rng.random() < 0.2 else str(rng.randint(-30000, 30000))
                       for _ in range(max(count, 0))]
            items = [str(count)] + numbers + [rng.choice(["y", "y", "Y", "n", "x"])]
        else:
            items = [entry(rng) for _ in range(12)]
        for item in items:
            parts.append(item.encode("latin-1"))
            parts.append(rng.choice(LINE_ENDS) if mixed_ends else line_end)
    data = b"".join(parts)
    if rng.random() < 0.3:
        data = data[:rng.randint(0, len(data))]
    return data


def run_case(statcalc, number):
    result = subprocess.run([statcalc], input=case_input(number), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=60, check=False)
    return result.stdout + b"\0exit %d\0" % result.returncode + result.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mode", choices=["record", "compare"])
    parser.add_argument("dir", type=Path)
    parser.add_argument("--statcalc", default="build-release/statcalc")
    parser.add_argument("--cases", type=int, default=600, help="for record (default 600)")
    args = parser.parse_args()

    statcalc = os.path.abspath(args.statcalc)
    if args.mode == "record":
        args.dir.mkdir(parents=True, exist_ok=True)
        cases = args.cases
    else:
        cases = len(list(args.dir.glob("case-*")))
        if cases == 0:
            sys.exit("no record in %s" % args.dir)
    tty = sys.stderr.isatty()
    differ = []

    def one(number):
        output = run_case(statcalc, number)
        path = args.dir / ("case-%d" % number)
        if args.mode == "record":
            path.write_bytes(output)
            return True
        return path.read_bytes() == output

    with ThreadPoolExecutor(max(2, (os.cpu_count() or 2) - 1)) as pool:
        for done, (number, same) in enumerate(zip(range(cases), pool.map(one, range(cases))), 1):
            if not same:
                differ.append(number)
                print("case %d differs" % number)
            if tty:
                sys.stderr.write("\r%s: %d of %d cases" % (args.mode, done, cases))
                sys.stderr.flush()
    if tty:
        sys.stderr.write("\n")
    if args.mode == "record":
        print("recorded %d cases in %s" % (cases, args.dir))
    else:
        print("compared %d cases: %d differ" % (cases, len(differ)))
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
