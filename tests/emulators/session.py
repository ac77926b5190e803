#!/usr/bin/python3
"""The emulator's command in the emulator suite: runs one program on the emulator's terminal
and records what the suite checks afterwards, as files in DIR.

    session.py DIR [--shim SHIM] [--stdout FILE] -- PROGRAM [ARGS...]

Before the program: `tty` (the terminal's device), `size` (rows, columns, pixel width and
height) and `before` (`stty -g`). The cursor is given a shape of the user's own (USER_SHAPE),
which the program is to put back; nothing else is sent to the terminal before the program, and
nothing that it answers, so that the program's own query is the first the emulator answers, as
when a user starts the program as the emulator's command (kitty answers that one late). After
the program: `status`, `after` and `flags_after` (the terminal's answer to the kitty flags
query, the cursor's shape and the attributes query). Then it sleeps, so that the program's
screen stays up to be read.

With --shim, the program runs with the write log preloaded, recording into DIR/writes.
"""

import fcntl
import os
import select
import struct
import subprocess
import sys
import termios
import time
import tty

# The kitty flags, the cursor's shape (DECRQSS for DECSCUSR), then primary device attributes.
QUERY = b"\x1b[?u\x1bP$q q\x1b\\\x1b[c"
USER_SHAPE = 5  # a blinking bar


def put(directory, name, text):
    # Written whole, then renamed: the suite polls for these files.
    path = os.path.join(directory, name)
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.rename(path + ".tmp", path)


def ask_terminal(timeout=10.0):
    """Sends QUERY in raw mode and returns the answer up to the end of the attributes reply."""
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    answer = b""
    try:
        os.write(1, QUERY)
        deadline = time.monotonic() + timeout
        while not (b"\x1b[?" in answer and answer.rstrip().endswith(b"c")):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([0], [], [], left)[0]:
                break
            answer += os.read(0, 256)
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)
    return answer


def stty():
    return subprocess.run(["stty", "-g"], capture_output=True, text=True).stdout.strip()


def main():
    args = sys.argv[1:]
    directory = args.pop(0)
    shim = stdout = None
    while args[0] != "--":
        option = args.pop(0)
        if option == "--shim":
            shim = args.pop(0)
        elif option == "--stdout":
            stdout = args.pop(0)
    command = args[1:]

    put(directory, "tty", os.ttyname(0))
    size = struct.unpack("HHHH", fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8))
    put(directory, "size", " ".join(map(str, size)))
    put(directory, "before", stty())
    os.write(1, b"\x1b[%d q" % USER_SHAPE)

    env = dict(os.environ, LANG="C.UTF-8")
    env.pop("LC_ALL", None)
    if shim:
        env["LD_PRELOAD"] = shim
        env["STATCALC_WRITE_LOG"] = os.path.join(directory, "writes")
    out = open(os.path.join(directory, stdout), "wb") if stdout else None
    status = subprocess.run(command, env=env, stdout=out).returncode
    put(directory, "after", stty())
    put(directory, "flags_after", repr(ask_terminal()))
    put(directory, "status", str(status))
    while True:
        time.sleep(600)


if __name__ == "__main__":
    main()
