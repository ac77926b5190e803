"""What the end-to-end tests of the built program share: a program on a pseudo-terminal of its
own read through pyte, waiting with a deadline, a timed log of the keys sent and the bytes
received that a failing case prints with the screen, and the screens and transcripts the
program is expected to show.

    sys.path.insert(0, <tests>/harness); import statcalc_harness as harness
    ...
    harness.main(argv)   # unittest.main, with the logs of a failing case's terminals
"""

import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import termios
import time
import unittest

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ESC = "\x1b"
CTRL_C = "\x03"
STATUS_QUERY, STATUS_ANSWER = b"\x1b[5n", b"\x1b[0n"


def wait_for(condition, what, timeout, poll=lambda: time.sleep(0.02), describe=None):
    """Returns condition()'s first true value; fails with `what` (and describe()) once
    `timeout` seconds have passed. `poll` runs between two tries."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what
                                 + (describe() if describe else ""))
        poll()


def remove_tree(path, timeout=5.0):
    """Removes a scratch folder whole, also while a program that is just ending writes into it
    (rmtree alone leaves the folder when a file appears after it looked)."""
    deadline = time.monotonic() + timeout
    while True:
        shutil.rmtree(path, ignore_errors=True)
        if not os.path.lexists(path) or time.monotonic() > deadline:
            return
        time.sleep(0.02)


class Log:
    """What one terminal of a case was sent and what it received, each piece with its time
    since the terminal started: what a failing case needs besides the screen. Every log made
    during a case is printed, with its terminal's screen, when the case fails (main())."""

    started = []  # the logs of the case that runs now

    def __init__(self, name, screen):
        self.name, self.screen = name, screen
        self.start = time.monotonic()
        self.entries = []
        Log.started.append(self)

    def sent(self, data):
        self.entries.append((time.monotonic() - self.start, "sent", bytes(data)))

    def received(self, data):
        self.entries.append((time.monotonic() - self.start, "received", bytes(data)))

    @staticmethod
    def _shown(data, limit=160):
        text = repr(data)[2:-1]
        if len(text) <= limit:
            return text
        return "%s ... %s (%d bytes)" % (text[:limit // 2], text[-limit // 4:], len(data))

    def report(self):
        lines = ["", "-- %s: what it was sent and what it received" % self.name]
        lines += ["%9.3f s  %-8s  %s" % (t, way, self._shown(data))
                  for t, way, data in self.entries]
        try:
            rows = self.screen()
        except Exception as error:  # the terminal may be gone: the log still counts
            rows = ["(no screen: %s)" % error]
        lines += ["-- %s: the screen" % self.name] + ["  |" + row for row in rows]
        return "\n".join(lines) + "\n"


class _LogResult(unittest.TextTestResult):
    """Test results that add to a failure or an error the logs of the case's terminals."""

    def startTest(self, test):
        Log.started.clear()
        super().startTest(test)

    def _with_logs(self, failures):
        if Log.started:
            test, text = failures[-1]
            failures[-1] = (test, text + "".join(log.report() for log in Log.started))

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._with_logs(self.failures)

    def addError(self, test, err):
        super().addError(test, err)
        self._with_logs(self.errors)

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self._with_logs(self.failures if issubclass(err[0], test.failureException)
                            else self.errors)


def main(argv, verbosity=1):
    """unittest.main with the logs of a failing case's terminals in its report."""
    unittest.main(argv=argv, testRunner=unittest.TextTestRunner(resultclass=_LogResult,
                                                                verbosity=verbosity))


def _title_texts():
    """The title screen's texts, read from the C++ tests' tests/title_text.h: written once."""
    with open(os.path.join(TESTS, "title_text.h")) as f:
        source = f.read()

    def strings(name):
        body = re.search(name + r"\b[^=]*=\s*(\{.*?\};|\".*?\";)", source, re.S).group(1)
        return re.findall(r'"((?:[^"\\]|\\.)*)"', body)
    return strings("kHeading")[0], strings("kInstructionLines"), strings("kPressAnyKey")[0]


HEADING, INSTRUCTIONS, PRESS_ANY_KEY = _title_texts()
BAR = "*" * 80
HEADING_ROW = "*" * 29 + HEADING + "*" * 30


def framed(text):
    return ("***" + text).ljust(77) + "***"


def title_rows():
    """The 25 rows of the title screen while it waits for its key, trailing blanks removed."""
    rows = ["", BAR, HEADING_ROW, BAR] + [framed(t) for t in INSTRUCTIONS]
    rows += [framed("")] * 7 + [framed(PRESS_ANY_KEY), BAR, BAR, BAR, "", ""]
    return [r.rstrip() for r in rows]


def crlf(*lines):
    return b"".join(line + b"\r\n" for line in lines)


def _title_transcript():
    """The title screen as a redirected output receives it: positioning writes nothing there."""
    bar = BAR.encode()
    return (crlf(b"", b"", bar, HEADING_ROW.encode(), bar, b"", b"") + crlf(b"***", b"***") * 18
            + crlf(bar, bar, bar) + crlf(*(t.encode() for t in INSTRUCTIONS))
            + crlf(PRESS_ANY_KEY.encode()))


TITLE_TRANSCRIPT = _title_transcript()

COUNT_PROMPT = "how many numbers?"
# The screen after the count 4 and the numbers 1, 2, 3, 4, waiting at the run-again prompt.
CALCULATION_ROWS = [
    COUNT_PROMPT + " 4", "number: 1", "number: 2", "number: 3", "number: 4", "",
    "mean =  2.5", "variation =  1.25", "standard deviatoin =  1.118034", "run again(y/n)?",
]


def _screen_class():
    """pyte's history screen with DECSTBM as terminals have it: a missing or zero margin is
    its default, row 1 for the top and the last row for the bottom. pyte 0.8 reads a bare
    `CSI r` as a top of 1 and keeps the bottom margin it had, so every scroll of the whole
    screen after a scroll of a region would stop at the old bottom."""
    import pyte

    class Screen(pyte.HistoryScreen):
        def set_margins(self, top=None, bottom=None, *args, **kwargs):
            if kwargs.get("private"):
                return
            super().set_margins(top or 1, bottom or self.lines)

    return Screen


# The system calls a process that waits to write sits in, by machine: write, ppoll, poll.
_WAITS_TO_WRITE = {"x86_64": (1, 271, 7), "aarch64": (64, 73, None)}
POLLOUT = 4


def can_tell_a_wait_to_write():
    """None, or why waits_to_write() cannot work here."""
    machine = os.uname().machine
    if machine not in _WAITS_TO_WRITE:
        return "no system call numbers known for " + machine
    if not os.path.exists("/proc/self/syscall"):
        return "no /proc/PID/syscall on this kernel"
    return None


def waits_to_write(pid):
    """Whether process `pid` is blocked in write(), or in a poll whose descriptors include one
    it waits to write to (read from /proc: its system call, and the poll's descriptors)."""
    write, ppoll, poll = _WAITS_TO_WRITE[os.uname().machine]
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
        number = int(fields[0]) if fields[0].lstrip("-").isdigit() else None
        if number == write:
            return True
        if number is None or number not in (ppoll, poll):
            return False
        address, count = int(fields[1], 16), int(fields[2], 16)
        with open("/proc/%d/mem" % pid, "rb") as memory:
            memory.seek(address)
            descriptors = memory.read(8 * count)
    except (OSError, ValueError, IndexError):
        return False  # it ended, or moved on meanwhile
    # struct pollfd: int fd; short events; short revents.
    return any(struct.unpack_from("ihh", descriptors, 8 * i)[1] & POLLOUT
               for i in range(len(descriptors) // 8))


class PtyTerminal:
    """A command on a pseudo-terminal of its own, its controlling terminal, in a session of its
    own; what it writes is read through pyte. Every wait has a deadline of `timeout` s.
    `answers`: what the terminal sends back once the command has asked what it can do (its
    attributes query, which comes last, has arrived), as a terminal answers; None for a
    terminal that never answers. One that answers also answers each status query (ESC [ 5 n)
    that it reads. `child_setup` runs in the child just before the command, on its terminal.
    With `reading` false the terminal stops reading (as one whose reader is stuck): what the
    command writes stays in the pseudo-terminal until it is full, and no wait reads it."""

    KEYS = {"Home": ESC + "[H", "Left": ESC + "[D", "Right": ESC + "[C", "BSpace": "\x7f",
            "Escape": ESC, "IC": ESC + "[2~", "Enter": "\r", "C-c": CTRL_C}

    def __init__(self, argv, rows=25, columns=80, env=None, timeout=10.0, answers=None,
                 child_setup=None):
        import pyte
        self.screen = _screen_class()(columns, rows, history=200)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()
        self.timeout = timeout
        self.answers = answers
        self.answers_status = answers is not None
        self.reading = True
        self.log = Log(" ".join(argv)[:60], lambda: [r.rstrip() for r in self.screen.display])
        self.master, self.slave = pty.openpty()
        self._set_size(rows, columns)
        self.before = termios.tcgetattr(self.slave)
        environment = dict(os.environ, LANG="C.UTF-8", TERM="xterm")
        environment.update(env or {})
        for name in [k for k, v in environment.items() if v is None]:
            del environment[name]
        pid = os.fork()
        if pid == 0:
            try:
                os.close(self.master)
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                if child_setup is not None:
                    child_setup()
                os.execvpe(argv[0], argv, environment)
            finally:
                os._exit(127)
        self.pid, self.status = pid, None

    def _set_size(self, rows, columns):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def pump(self, seconds=0.0):
        """Feeds pyte what the command wrote, waiting up to `seconds` for the first of it."""
        end = time.monotonic() + seconds
        if not self.reading:
            time.sleep(seconds)
            return
        while select.select([self.master], [], [], max(0.0, end - time.monotonic()))[0]:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            asked = self.raw.count(STATUS_QUERY)
            self.log.received(data)
            self.raw += data
            self.stream.feed(data)
            if self.answers_status:
                self.send(STATUS_ANSWER * (self.raw.count(STATUS_QUERY) - asked))
            if self.answers is not None and b"\x1b[c" in self.raw:
                self.send(self.answers)
                self.answers = None

    def rows(self):
        self.pump()
        return [row.rstrip() for row in self.screen.display]

    def history(self):
        self.pump()
        return ["".join(line[x].data for x in sorted(line)).rstrip()
                for line in self.screen.history.top]

    def cursor(self):
        """(row, column), counted from 1."""
        self.pump()
        return self.screen.cursor.y + 1, self.screen.cursor.x + 1

    def wait(self, condition, what):
        return wait_for(condition, what, self.timeout, poll=lambda: self.pump(0.02),
                        describe=lambda: "; the screen:\n" + "\n".join(self.rows()))

    def send(self, data):
        data = data.encode() if isinstance(data, str) else data
        self.log.sent(data)
        os.write(self.master, data)

    def send_key(self, key):
        self.send(self.KEYS[key])

    def resize(self, rows, columns):
        self.pump()
        self.screen.resize(rows, columns)
        self._set_size(rows, columns)

    def exit_status(self):
        """The command's exit status (128 + n after signal n), waiting for its end."""
        def ended():
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                code = os.waitstatus_to_exitcode(status)
                self.status = code if code >= 0 else 128 - code
            return self.status is not None
        if self.status is None:
            wait_for(ended, "the end of the program", self.timeout, poll=lambda: self.pump(0.02))
        return self.status

    def restored(self):
        """Whether the terminal's settings are as they were before the command started."""
        return termios.tcgetattr(self.slave) == self.before

    def close(self):
        if self.master < 0:
            return
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.status = 128 + signal.SIGKILL
        os.close(self.master)
        os.close(self.slave)
        self.master = -1
