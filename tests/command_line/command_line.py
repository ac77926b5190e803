#!/usr/bin/env python3
"""The built statcalc's command line: status, which stream, and nothing on the terminal.

    command_line.py BUILD_DIR [unittest arguments]

Each run gets a pseudo-terminal made here as its controlling terminal, so that anything the
program sent to its terminal (or any mode it changed there) would show on the master side.
Python's standard library only; every run has a deadline.
"""

import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import termios
import unittest

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-test")
STATCALC = os.path.join(BUILD, "statcalc")
TIMEOUT = 60.0
USAGE_STATUS = 2


class Terminal:
    """A pseudo-terminal of 25 x 80; the slave end is the controlling terminal of the runs."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.settings = termios.tcgetattr(self.slave)

    def close(self):
        os.close(self.master)
        os.close(self.slave)

    def take_control(self):
        # Runs in the child after setsid(): the slave becomes its controlling terminal.
        fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)

    def received(self):
        """Every byte that has reached the terminal so far."""
        data = b""
        while select.select([self.master], [], [], 0.2)[0]:
            chunk = os.read(self.master, 4096)
            if not chunk:
                break
            data += chunk
        return data


def run(arguments, terminal, on_terminal=False, stdin=None, stdout=subprocess.PIPE):
    """The program with `arguments`, the terminal as its controlling terminal; its standard
    streams on pipes (or `stdout` where given), or with `on_terminal` all three on the
    terminal."""
    streams = ({"stdin": terminal.slave, "stdout": terminal.slave, "stderr": terminal.slave}
               if on_terminal else
               {"stdin": stdin if stdin is not None else subprocess.DEVNULL,
                "stdout": stdout, "stderr": subprocess.PIPE})
    env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")
    process = subprocess.Popen([STATCALC] + arguments, start_new_session=True,
                               preexec_fn=terminal.take_control, env=env, **streams)
    try:
        out, err = process.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise
    return process.returncode, out, err


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.terminal = Terminal()
        self.addCleanup(self.terminal.close)

    def assertTerminalUntouched(self):
        self.assertEqual(self.terminal.received(), b"", "bytes reached the terminal")
        self.assertEqual(termios.tcgetattr(self.terminal.slave), self.terminal.settings,
                         "the terminal's settings changed")

    def test_help_is_the_usage_on_standard_output(self):
        status, out, err = run(["--help"], self.terminal)
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith(b"usage: statcalc [--printer FILE]\n"), out)
        self.assertIn(b"--version", out)
        self.assertEqual(err, b"")
        self.assertTerminalUntouched()

    def test_version_is_the_name_and_version(self):
        status, out, err = run(["--version"], self.terminal)
        self.assertEqual(status, 0)
        self.assertRegex(out, rb"^statcalc [0-9]+(\.[0-9]+)+\n$")
        self.assertEqual(err, b"")
        self.assertTerminalUntouched()

    def test_other_arguments_are_refused_in_one_line_on_standard_error(self):
        cases = [
            (["--frobnicate"], "--frobnicate"),
            (["data.txt"], "data.txt"),
            (["-"], "-"),
            (["--"], "--"),
            (["--help", "extra"], "extra"),
            (["\x1b[2J"], "\\x1B[2J"),
        ]
        for arguments, named in cases:
            with self.subTest(arguments=arguments):
                status, out, err = run(arguments, self.terminal)
                self.assertEqual(status, USAGE_STATUS)
                self.assertEqual(out, b"")
                self.assertEqual(
                    err, f"statcalc: unexpected argument '{named}'; see 'statcalc --help'\n"
                    .encode())
                self.assertTerminalUntouched()

    def test_a_refusal_reads_no_input(self):
        read, write = os.pipe()
        os.write(write, b"\n4\n1\n2\n3\n4\nn\n")
        os.close(write)
        status, out, _ = run(["data.txt"], self.terminal, stdin=read)
        self.assertEqual(status, USAGE_STATUS)
        self.assertEqual(os.read(read, 100), b"\n4\n1\n2\n3\n4\nn\n")
        os.close(read)
        self.assertEqual(out, b"")

    def test_on_the_terminal_only_the_text_itself_is_written(self):
        # All three streams on the terminal: the usage text and the refusal appear there as
        # plain lines (the terminal's own output processing turns LF into CR LF), and nothing
        # else: no escape sequence, no mode changed.
        for arguments, expected in [(["--help"], None), (["--frobnicate"],
                b"statcalc: unexpected argument '--frobnicate'; see 'statcalc --help'\r\n")]:
            with self.subTest(arguments=arguments):
                status, _, _ = run(arguments, self.terminal, on_terminal=True)
                received = self.terminal.received()
                self.assertEqual(status, 0 if expected is None else USAGE_STATUS)
                if expected is None:
                    self.assertTrue(received.startswith(b"usage: statcalc [--printer FILE]\r\n"), received)
                    self.assertNotIn(b"\x1b", received)
                else:
                    self.assertEqual(received, expected)
                self.assertEqual(termios.tcgetattr(self.terminal.slave), self.terminal.settings)

    def test_without_arguments_the_same_check_sees_the_terminal_used(self):
        # The control: with no argument, and its output on the terminal, the program draws
        # there (and gives the terminal back when it ends at the key wait on its empty standard
        # input), and the check sees that.
        status, _, _ = run([], self.terminal, stdout=self.terminal.slave)
        self.assertEqual(status, 0)
        self.assertIn(b"\x1b[", self.terminal.received())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
