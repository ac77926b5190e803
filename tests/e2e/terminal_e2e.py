#!/usr/bin/env python3
"""End-to-end tests: the built statcalc on a real pseudo-terminal, read through real terminal
emulators (tmux, and pyte on a pseudo-terminal of our own).

    terminal_e2e.py BUILD_DIR [unittest arguments]

Every run starts the program inside a small shell script that records `stty -g` before and
after it and its exit status, so that each way out can be checked for a terminal left as it
was found.
"""

import os
import pty
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
STATCALC = os.path.join(BUILD, "statcalc")
TIMEOUT = 10.0

ESC = "\x1b"
CTRL_C = "\x03"


def wait_for(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


class Run:
    """One run of the program in a scratch directory: the script, its records."""

    def __init__(self, program_args="", stdin=None, stdout_closed_pipe=False, env=None,
                 sigpipe_ignored=False):
        self.dir = tempfile.mkdtemp(prefix="statcalc-e2e-")
        inner = "echo $$ > pid; exec " + shlex.quote(STATCALC) + " " + program_args
        if stdin is not None:
            with open(os.path.join(self.dir, "input"), "wb") as f:
                f.write(stdin)
            inner += " < input"
        if stdout_closed_pipe:
            # Standard output is a pipe whose reader is gone before the program starts.
            with open(os.path.join(self.dir, "closed_pipe.py"), "w") as f:
                f.write("import os, signal, sys\nr, w = os.pipe()\nos.close(r)\n"
                        "os.dup2(w, 1)\nsignal.signal(signal.SIGPIPE, signal.%s)\n"
                        "os.execvp('sh', ['sh', '-c', sys.argv[1]])\n"
                        % ("SIG_IGN" if sigpipe_ignored else "SIG_DFL"))
            inner = "exec %s closed_pipe.py %s" % (shlex.quote(sys.executable),
                                                   shlex.quote(inner))
        exports = "".join("export %s=%s; " % (k, shlex.quote(v)) for k, v in (env or {}).items())
        self.script = (
            "cd %s; %sstty -g > before; sh -c %s; echo $? > status.tmp; stty -g > after; "
            "mv status.tmp status; exec sleep 600" % (shlex.quote(self.dir), exports,
                                                     shlex.quote(inner)))

    def read(self, name):
        try:
            with open(os.path.join(self.dir, name)) as f:
                return f.read().strip()
        except FileNotFoundError:
            return None

    def pid(self):
        return int(wait_for(lambda: self.read("pid"), "the program's pid"))

    def status(self):
        return int(wait_for(lambda: self.read("status"), "the program's end"))

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Tmux:
    name = "tmux"
    servers = 0

    def __init__(self, run, rows=25, columns=80):
        Tmux.servers += 1
        self.socket = "statcalc-e2e-%d-%d" % (os.getpid(), Tmux.servers)
        self.rows = rows
        subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "new-session", "-d",
                        "-x", str(columns), "-y", str(rows), "-s", "e2e",
                        "env LANG=C.UTF-8 sh -c " + shlex.quote(run.script)], check=True)

    def send(self, text):
        subprocess.run(["tmux", "-L", self.socket, "send-keys", "-t", "e2e", "-l", text],
                       check=True)

    def send_key(self, key):
        subprocess.run(["tmux", "-L", self.socket, "send-keys", "-t", "e2e", key], check=True)

    def rows_text(self):
        out = subprocess.run(["tmux", "-L", self.socket, "capture-pane", "-p", "-t", "e2e"],
                             check=True, capture_output=True, text=True).stdout
        rows = out.split("\n")[:self.rows]
        rows += [""] * (self.rows - len(rows))
        return [r.rstrip() for r in rows]

    def cursor(self):
        out = subprocess.run(["tmux", "-L", self.socket, "display", "-p", "-t", "e2e",
                              "#{cursor_y} #{cursor_x}"], check=True, capture_output=True,
                             text=True).stdout.split()
        return int(out[0]) + 1, int(out[1]) + 1

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


class Pyte:
    name = "pyte"
    KEYS = {"Home": ESC + "[H", "Left": ESC + "[D", "Right": ESC + "[C", "BSpace": "\x7f",
            "Escape": ESC, "IC": ESC + "[2~", "Enter": "\r", "C-c": CTRL_C}

    def __init__(self, run, rows=25, columns=80):
        import pyte
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.rows = rows
        pid, fd = pty.fork()
        if pid == 0:
            os.environ["TERM"] = "xterm"
            os.environ["LANG"] = "C.UTF-8"
            os.execvp("sh", ["sh", "-c", "stty cols %d rows %d; %s" % (columns, rows,
                                                                      run.script)])
        self.child, self.fd = pid, fd

    def pump(self):
        while select.select([self.fd], [], [], 0)[0]:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            self.stream.feed(data)

    def send(self, text):
        os.write(self.fd, text.encode())

    def send_key(self, key):
        self.send(self.KEYS[key])

    def rows_text(self):
        self.pump()
        return [r.rstrip() for r in self.screen.display]

    def cursor(self):
        self.pump()
        return self.screen.cursor.y + 1, self.screen.cursor.x + 1

    def close(self):
        if self.fd < 0:
            return
        try:
            os.kill(self.child, signal.SIGKILL)
            os.waitpid(self.child, 0)
        except OSError:
            pass
        os.close(self.fd)
        self.fd = -1


class EmulatorTest:
    """The cases, run on each emulator (the subclasses below)."""

    emulator = None

    def start(self, rows=25, **run_options):
        self.run = Run(**run_options)
        self.term = self.emulator(self.run, rows=rows)
        self.addCleanup(self.run.cleanup)
        self.addCleanup(self.term.close)

    def screen_shows(self, row, text):
        return lambda: self.term.rows_text()[row - 1] == text

    def expect_terminal_restored(self, way):
        self.run.status()
        before, after = self.run.read("before"), self.run.read("after")
        self.assertTrue(before)
        self.assertEqual(before, after, way + ": stty -g differs after the program")

    def test_draws_the_screen_and_ends_on_a_key(self):
        self.start()
        wait_for(self.screen_shows(1, "statcalc"), "the greeting")
        rows = self.term.rows_text()
        self.assertEqual(rows[1:], [""] * 24, "the user's lines went to the scrollback")
        self.term.send("x")
        self.assertEqual(self.run.status(), 0)
        self.expect_terminal_restored("normal end")
        # The program's screen stays, with the shell going on where the program left it.
        rows = self.term.rows_text()
        self.assertEqual(rows[0], "statcalc")

    def test_80_by_24(self):
        self.start(rows=24)
        wait_for(self.screen_shows(1, "statcalc"), "the greeting")
        self.term.send("x")
        self.assertEqual(self.run.status(), 0)
        self.expect_terminal_restored("normal end at 80 x 24")

    def test_signals_from_outside_restore_the_terminal(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT,
                    signal.SIGSEGV):
            with self.subTest(signal=sig.name):
                self.start()
                wait_for(self.screen_shows(1, "statcalc"), "the greeting")
                os.kill(self.run.pid(), sig)
                status = self.run.status()
                if sig == signal.SIGSEGV and status != 128 + sig:
                    # A sanitizer's handler takes the fault after ours and exits instead.
                    self.assertNotEqual(status, 0)
                else:
                    self.assertEqual(status, 128 + sig)
                self.expect_terminal_restored(sig.name)
                self.term.close()

    def test_closed_output_pipe_restores_the_terminal(self):
        self.start(stdout_closed_pipe=True)
        self.term.send("x")
        self.assertEqual(self.run.status(), 128 + signal.SIGPIPE)
        self.expect_terminal_restored("SIGPIPE")

    def test_closed_output_pipe_with_sigpipe_ignored_ends_normally(self):
        self.start(stdout_closed_pipe=True, sigpipe_ignored=True)
        self.term.send("x")
        self.assertEqual(self.run.status(), 0)
        self.expect_terminal_restored("EPIPE")

    def test_redirected_output_gets_no_escape_sequence(self):
        self.start(program_args="> output")
        self.term.send("x")
        self.assertEqual(self.run.status(), 0)
        with open(os.path.join(self.run.dir, "output"), "rb") as f:
            self.assertEqual(f.read(), b"statcalc\r\n")
        self.expect_terminal_restored("redirected output")

    def test_dumb_terminal_is_a_byte_stream(self):
        self.start(env={"TERM": "dumb"}, program_args="")
        wait_for(self.screen_shows(1, "statcalc"), "the greeting as plain text")
        self.term.send("x\r")
        self.assertEqual(self.run.status(), 0)
        self.expect_terminal_restored("TERM=dumb")


class TmuxTest(EmulatorTest, unittest.TestCase):
    emulator = Tmux


class PyteTest(EmulatorTest, unittest.TestCase):
    emulator = Pyte


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
