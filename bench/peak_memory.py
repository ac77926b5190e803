#!/usr/bin/env python3
"""Peak resident memory of statcalc: after a batch of 100,000 calculations through redirected
standard input, and in a session on a pseudo-terminal.

    bench/peak_memory.py [--statcalc build/statcalc] [--calculations 100000] [--sessions 7]

The figure is the kernel's high-water mark of the program's own resident set (VmHWM), read
while the program waits at its last prompt, after all the work: the usual rusage figure of a
child also counts the parent it was forked from. Most of a session's figure is pages of the
shared libraries, which the kernel maps in blocks around each page touched; where those blocks
fall moves with the random addresses the libraries are loaded at, by up to 250 KB from one run to
the next. So the session runs several times and its median is the figure, with the range and
the shared libraries' share beside it. Progress goes to standard error.
"""

import argparse
import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_throughput import Progress, generate  # noqa: E402

# The batch's and the terminal session's targets, in KB of the kernel's count.
BATCH_TARGET_KB = 4096
SESSION_TARGET_KB = 2300


def proc_field(pid, name, field):
    with open("/proc/%d/%s" % (pid, name)) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise LookupError(field)


def shared_objects(pid):
    """The files of shared code mapped into the process, with their resident KB."""
    resident = {}
    name = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            fields = line.split()
            if not fields[0].endswith(":"):
                name = fields[5] if len(fields) > 5 and ".so" in fields[5] else None
            elif fields[0] == "Rss:" and name is not None:
                base = os.path.basename(name)
                resident[base] = resident.get(base, 0) + int(fields[1])
    return resident


def sleeping(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "S"


def wait_until(condition, what, timeout=60.0):
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(0.01)


def batch_peak(statcalc, calculations, work, progress):
    """The batch, all but its last answer; the program then waits for that answer."""
    input_path = os.path.join(work, "input.txt")
    generate(input_path, calculations, seed=7)
    with open(input_path, "rb") as f:
        data = f.read()[:-2]  # without the final "n\n"
    with open(os.path.join(work, "output.txt"), "wb") as out:
        child = subprocess.Popen([statcalc], stdin=subprocess.PIPE, stdout=out)
        writer = threading.Thread(target=child.stdin.write, args=(data,))
        writer.start()
        while writer.is_alive():
            progress.show("batch: %3d%% of the input read"
                          % (100 * proc_field(child.pid, "io", "rchar") // len(data)))
            time.sleep(0.05)
        writer.join()
        wait_until(lambda: proc_field(child.pid, "io", "rchar") >= len(data)
                   and sleeping(child.pid), "the last prompt")
        peak = proc_field(child.pid, "status", "VmHWM")
        child.stdin.close()
        child.wait(timeout=60)
    progress.show("batch of %d calculations: peak RSS %d KB" % (calculations, peak), final=True)
    return peak


def terminal_peak(statcalc):
    """A calculation typed on a 25 x 80 pseudo-terminal, up to the run-again prompt."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    child = subprocess.Popen([statcalc], stdin=slave, stdout=slave, stderr=slave, env=env,
                             start_new_session=True)
    os.close(slave)
    shown = bytearray()

    def drain(seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([master], [], [], 0.02)
            if ready:
                try:
                    shown.extend(os.read(master, 65536))
                except OSError:
                    return

    def until_shown(text):
        end = time.monotonic() + 30
        while text not in shown:
            if time.monotonic() > end:
                raise TimeoutError("timed out waiting for " + text.decode())
            drain(0.05)

    until_shown(b"Press any key")
    os.write(master, b"x")
    for key in (b"4\r", b"1\r", b"2\r", b"3\r", b"4\r"):
        drain(0.1)
        os.write(master, key)
    until_shown(b"run again")
    drain(0.3)
    wait_until(lambda: sleeping(child.pid), "the run-again prompt")
    peak = proc_field(child.pid, "status", "VmHWM")
    libraries = shared_objects(child.pid)
    os.write(master, b"n\r")
    drain(0.3)
    child.wait(timeout=30)
    os.close(master)
    return peak, libraries


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--statcalc", default=os.path.join(root, "build", "statcalc"))
    parser.add_argument("--calculations", type=int, default=100000)
    parser.add_argument("--sessions", type=int, default=7, choices=range(1, 100), metavar="N",
                        help="terminal sessions run, the median reported (default 7)")
    args = parser.parse_args()

    progress = Progress()
    with tempfile.TemporaryDirectory(prefix="statcalc-memory-") as work:
        batch = batch_peak(args.statcalc, args.calculations, work, progress)
    sessions = []
    for run in range(args.sessions):
        progress.show("terminal session %d of %d" % (run + 1, args.sessions))
        sessions.append(terminal_peak(args.statcalc))
    sessions.sort(key=lambda found: found[0])
    session, libraries = sessions[(len(sessions) - 1) // 2]
    progress.show("terminal session: peak RSS %d KB, the median of %d runs from %d to %d KB; "
                  "of it shared libraries %s"
                  % (session, len(sessions), sessions[0][0], sessions[-1][0],
                     ", ".join("%s %d KB" % item for item in sorted(libraries.items()))),
                  final=True)
    print("peak RSS: batch %d KB, target under %d KB: %s; terminal session %d KB (median), "
          "target under %d KB: %s"
          % (batch, BATCH_TARGET_KB, "met" if batch < BATCH_TARGET_KB else "NOT met",
             session, SESSION_TARGET_KB, "met" if session < SESSION_TARGET_KB else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
