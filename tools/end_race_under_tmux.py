#!/usr/bin/env python3
"""Ctrl+C racing the end of a batch run, on a real terminal: whether the run's last bytes (the
undoing ones, and the results) ever get thrown away.

    tools/end_race_under_tmux.py [--statcalc build-release/statcalc] [--tries 600]
                                 [--latest-ms 6] [--seed 1]

Each try starts `statcalc < in3.txt` (a whole calculation and "n", from a file) with its output
the terminal, in a tmux pane of 80 x 25 on a tmux server of its own, and types Ctrl+C into the
pane at a random moment 0 to LATEST ms after the program was let go (tmux's own client adds
a few milliseconds to that). A shell in the pane runs the
program and then writes its exit status; tmux reads the pane as a terminal does, so what the
kernel throws away on the interrupt (what tmux had not yet read) never reaches it. A try has
lost its tail when, after the run, the pane's cursor is still hidden or its autowrap still off,
or the shell's status line is drawn with attributes the run left set; its results are lost when
the pane shows no "standard deviatoin" line although the run ended with 0.

Progress goes to standard error; the summary (tries, lost tails, lost results, exit statuses)
to standard output. The exit status is 1 when a try lost its tail, 2 when tmux itself failed.
A pseudo-terminal harness that reads the master side cannot show this loss: Linux keeps what
the master side has not read across the flush of a signal key.
"""

import argparse
import collections
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

INPUT = b"x4\r1\r2\r3\r4\rn\r"
RESULTS = "standard deviatoin"
# The shell in the pane: a trap of its own keeps it alive through the interrupt (the program
# gets the default action back at exec); it starts the program once this tool writes a line to
# the named pipe `go`, then writes the status where this tool can see it.
SHELL = ("trap : INT; read line < go; %s < in3.txt; s=$?; printf 'status=%%d\\n' $s; "
         "echo $s > status.txt; while :; do sleep 60; done")


def tmux(socket, *arguments, check=True):
    return subprocess.run(["tmux", "-S", socket, "-f", os.devnull] + list(arguments),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          check=check, timeout=10)


def one_try(socket, folder, program, delay):
    """(status or None, tail lost, results lost) for one run interrupted `delay` s in."""
    status_file = os.path.join(folder, "status.txt")
    if os.path.exists(status_file):
        os.unlink(status_file)
    command = "cd %s && %s" % (folder, SHELL % program)
    tmux(socket, "new-session", "-d", "-x", "80", "-y", "25", "sh", "-c", command, ";",
         "set-option", "-g", "window-size", "manual")
    # A client in control mode, attached before the run, types the key without the start-up
    # of a tmux command of its own (several milliseconds, as long as the run).
    control = subprocess.Popen(["tmux", "-S", socket, "-f", os.devnull, "-C", "attach"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    try:
        control.stdout.readline()  # attached
        with open(os.path.join(folder, "go"), "w") as go:  # opens once the shell is ready
            go.write("\n")
        time.sleep(delay)
        control.stdin.write(b"send-keys C-c\n")
        control.stdin.flush()
        return observe(socket, status_file)
    finally:
        control.kill()
        control.wait()
        tmux(socket, "kill-server", check=False)


def observe(socket, status_file):
    """What one try left: (status, tail lost, results lost, cursor and autowrap flags)."""
    deadline = time.monotonic() + 5.0
    status = None
    while time.monotonic() < deadline:
        try:
            with open(status_file) as f:
                text = f.read().strip()
            if text:
                status = int(text)
                break
        except OSError:
            pass
        time.sleep(0.01)
    # The status line drawn, so the pane holds everything the run wrote before it.
    while time.monotonic() < deadline:
        if "status=" in tmux(socket, "capture-pane", "-p").stdout:
            break
        time.sleep(0.01)
    flags = tmux(socket, "display-message", "-p", "#{cursor_flag}#{wrap_flag}").stdout.strip()
    screen = tmux(socket, "capture-pane", "-p", "-e").stdout
    status_line = next((line for line in screen.splitlines() if "status=" in line), "")
    # The attributes the status text is drawn with (what follows it on the line may be the
    # run's own cells). tmux writes the default colours too (39, 49): anything else is left.
    before = status_line[:status_line.find("status=")]
    attributes = {p for group in re.findall(r"\x1b\[([0-9;]*)m", before)
                  for p in group.split(";")} - {"", "0", "39", "49"}
    tail_lost = flags != "11" or bool(attributes)
    results_lost = status == 0 and RESULTS not in screen
    return status, tail_lost, results_lost, "%s, status line %r" % (flags, status_line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--statcalc", default="build-release/statcalc")
    parser.add_argument("--tries", type=int, default=600)
    parser.add_argument("--latest-ms", type=float, default=6.0)
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()
    if not shutil.which("tmux"):
        print("tmux is needed (tools/install-deps bench)", file=sys.stderr)
        return 2
    program = os.path.abspath(options.statcalc)
    draw = random.Random(options.seed)
    folder = tempfile.mkdtemp(prefix="statcalc-race-")
    socket = os.path.join(folder, "tmux.socket")
    with open(os.path.join(folder, "in3.txt"), "wb") as f:
        f.write(INPUT)
    os.mkfifo(os.path.join(folder, "go"))
    statuses = collections.Counter()
    lost, results_lost, examples = 0, 0, []
    started = time.monotonic()
    try:
        for n in range(1, options.tries + 1):
            delay = draw.uniform(0, options.latest_ms / 1000)
            # A server of its own for each try, on a socket of its own (the last one may still
            # be going away).
            status, tail, results, flags = one_try(socket + str(n), folder, program, delay)
            statuses["none" if status is None else status] += 1
            lost += tail
            results_lost += results
            if tail and len(examples) < 10:
                examples.append("try %d at %.1f ms: status %s, cursor and autowrap flags %s"
                                % (n, delay * 1000, status, flags))
            if n % 25 == 0 or n == options.tries:
                print("%d/%d tries, %d lost tails, %.0f s" % (n, options.tries, lost,
                                                              time.monotonic() - started),
                      file=sys.stderr, flush=True)
    except subprocess.SubprocessError as error:
        print("tmux failed: %s %s" % (error, getattr(error, "stderr", "")), file=sys.stderr)
        return 2
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("program: %s" % program)
    print("tries: %d, Ctrl+C 0-%.0f ms into the run" % (options.tries, options.latest_ms))
    print("lost tails (cursor hidden, autowrap off or attributes left): %d" % lost)
    print("lost results (status 0 without them): %d" % results_lost)
    print("exit statuses: " + ", ".join("%s: %d" % (k, v) for k, v in
                                        sorted(statuses.items(), key=lambda kv: str(kv[0]))))
    for example in examples:
        print("  " + example)
    return 1 if lost else 0


if __name__ == "__main__":
    sys.exit(main())
