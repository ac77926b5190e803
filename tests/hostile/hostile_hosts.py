#!/usr/bin/env python3
"""Hostile hosts: the built statcalc where its streams and its terminal misbehave; and the
program under valgrind's memcheck.

    hostile_hosts.py BUILD_DIR [unittest arguments]
    hostile_hosts.py BUILD_DIR --memcheck VALGRIND [unittest arguments]

ctest runs each class as a test of its own (tests/CMakeLists.txt). Every run has a deadline of
seconds, so a hang fails soon instead of blocking; STATCALC_TEST_SLOWDOWN (set for the sanitizer
build) multiplies it, and so does memcheck. Runs on redirected streams start
in a session of their own, without a controlling terminal: they can never reach the terminal
of whoever runs the tests. Runs on a terminal get a pseudo-terminal made here.
"""

import fcntl
import os
import re
import resource
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "harness"))
import statcalc_harness as harness  # noqa: E402
from statcalc_harness import CALCULATION_ROWS as SCREEN_CALCULATION, crlf  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
STATCALC = os.path.join(BUILD, "statcalc")
# A run of the program's, or a wait for what it draws, fails after this long. Multiplied for a
# slower build (the sanitizers) and under memcheck, in __main__.
TIMEOUT = 10.0
# Memcheck runs the program some twenty times slower.
MEMCHECK_SLOWDOWN = 10.0
FAILURE = 255
MEMCHECK_FAILURE = 99
# The program's command line: the program, or memcheck running it (see MemcheckTest).
COMMAND = [STATCALC]

TITLE = harness.TITLE_TRANSCRIPT
COUNT = b"how many numbers? "
NUMBER = b"number: "
AGAIN = b"run again(y/n)? "
CALCULATION = (COUNT + crlf(b"4") + NUMBER + crlf(b"1") + NUMBER + crlf(b"2") + NUMBER
               + crlf(b"3") + NUMBER + crlf(b"4")
               + crlf(b"", b"mean =  2.5 ", b"variation =  1.25 ", b"standard deviatoin =  1.118034 "))
SCENARIO = b"x4\r1\r2\r3\r4\rn\r"
SCENARIO_OUTPUT = TITLE + crlf(b"x") + CALCULATION + AGAIN + crlf(b"n")
END_OF_INPUT = re.compile(rb"\r\nInput past end of file in module KORV_2   at address "
                          rb"[0-9A-F]{4}:[0-9A-F]{4}\r\n\Z")


def run(stdin=b"", stdout=subprocess.PIPE, shell=None, env=None, file_size_limit=None):
    """Runs the program without a controlling terminal; returns (exit status, output).
    `stdin` is bytes, None for a closed standard input, or an open file; `shell` wraps the
    program in sh -c, with the program as $0; `file_size_limit` is its `ulimit -f`, in bytes."""
    argv = COMMAND if shell is None else ["sh", "-c", shell] + COMMAND
    if stdin is None:
        argv = ["sh", "-c", 'exec "$@" <&-', "sh"] + argv
    data = stdin if isinstance(stdin, bytes) else None
    child = subprocess.Popen(argv, stdin=subprocess.PIPE if data is not None else
                             (subprocess.DEVNULL if stdin is None else stdin),
                             stdout=stdout, stderr=subprocess.PIPE, start_new_session=True,
                             env=env, preexec_fn=None if file_size_limit is None else
                             lambda: resource.setrlimit(resource.RLIMIT_FSIZE,
                                                        (file_size_limit, file_size_limit)))
    try:
        output, errors = child.communicate(data, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        raise AssertionError("the program did not end within %d s" % TIMEOUT)
    return child.returncode, output, errors


class StandardOutputTest(unittest.TestCase):
    """Writes that fail: the rest is lost, the program ends at its next wait for input,
    through its end sequence, with the failure code, never hanging."""

    def test_a_full_disk(self):
        with open("/dev/full", "wb") as full:
            status, _, _ = run(SCENARIO, stdout=full)
        self.assertEqual(status, FAILURE)

    def test_a_file_at_its_size_limit(self):
        # `ulimit -f`: the write that would pass the limit fails, as on a full disk, instead of
        # ending the program by SIGXFSZ.
        with tempfile.TemporaryFile() as output:
            status, _, _ = run(SCENARIO, stdout=output, file_size_limit=1024)
            self.assertEqual(status, FAILURE)
            output.seek(0)
            self.assertEqual(output.read(), SCENARIO_OUTPUT[:1024])

    def test_a_closed_descriptor(self):
        status, _, _ = run(SCENARIO, stdout=None, shell='exec "$0" >&-')
        self.assertEqual(status, FAILURE)

    def test_a_pipe_closed_early_with_an_endless_input(self):
        # Endless refused entries: only the lost output can end this run.
        source = subprocess.Popen(["yes", "abc"], stdout=subprocess.PIPE,
                                  start_new_session=True)
        self.addCleanup(source.wait)
        self.addCleanup(source.kill)
        child = subprocess.Popen([STATCALC], stdin=source.stdout, stdout=subprocess.PIPE,
                                 start_new_session=True)
        source.stdout.close()
        first = child.stdout.read(100)
        child.stdout.close()
        try:
            status = child.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            child.kill()
            raise AssertionError("the program went on writing into a closed pipe")
        self.assertEqual(first, TITLE[:100])
        self.assertEqual(status, FAILURE)

    def test_a_non_blocking_pipe_with_a_slow_reader(self):
        # Made non-blocking by someone else: the program waits for room, losing nothing.
        read_end, write_end = os.pipe()
        flags = fcntl.fcntl(write_end, fcntl.F_GETFL)
        fcntl.fcntl(write_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        scenario = b"x" + b"1\r7\ry\r" * 3000 + b"0\r"
        child = subprocess.Popen([STATCALC], stdin=subprocess.PIPE, stdout=write_end,
                                 start_new_session=True)
        os.close(write_end)
        threading.Thread(target=lambda: (child.stdin.write(scenario), child.stdin.close()),
                         daemon=True).start()
        output = bytearray()
        while True:
            time.sleep(0.001)
            chunk = os.read(read_end, 4096)
            if not chunk:
                break
            output += chunk
        os.close(read_end)
        self.assertEqual(child.wait(timeout=TIMEOUT), 0)
        one = (COUNT + crlf(b"1") + NUMBER + crlf(b"7")
               + crlf(b"", b"mean =  7 ", b"variation =  0 ", b"standard deviatoin =  0 ")
               + AGAIN + crlf(b"y"))
        self.assertEqual(bytes(output), TITLE + crlf(b"x") + one * 3000 + COUNT + crlf(b"0"))


class StandardInputTest(unittest.TestCase):

    def test_closed_and_empty(self):
        # Both end at the title screen's key wait, as end_program does: nothing more is written.
        for name, stdin in (("closed", None), ("empty", b"")):
            with self.subTest(stdin=name):
                status, output, _ = run(stdin)
                self.assertEqual(status, 0)
                self.assertEqual(output, TITLE)

    def test_a_single_byte(self):
        status, output, _ = run(b"x")
        self.assertEqual(status, 0)
        self.assertTrue(output.startswith(TITLE + crlf(b"x") + COUNT), output[-80:])
        self.assertRegex(output[len(TITLE) + 3 + len(COUNT):], END_OF_INPUT)

    def test_end_in_the_middle_of_every_prompt(self):
        # (input, what the output holds before the report); a half-typed entry never reaches
        # the output, which gets only entries ended with Enter.
        start = TITLE + crlf(b"x")
        cases = [
            (b"x", start + COUNT),
            (b"x4", start + COUNT),
            (b"x4\r", start + COUNT + crlf(b"4") + NUMBER),
            (b"x4\r1\r2", start + COUNT + crlf(b"4") + NUMBER + crlf(b"1") + NUMBER),
            (b"x4\r1\r2\r3\r4\r", start + CALCULATION + AGAIN),
            (b"x4\r1\r2\r3\r4\ry", start + CALCULATION + AGAIN),
            (b"x4\r1\r2\r3\r4\ry\r", start + CALCULATION + AGAIN + crlf(b"y") + COUNT),
            (b"xabc\r", start + COUNT + crlf(b"abc", b"", b"Redo from start") + COUNT),
            (b"x99999\r", start + COUNT + crlf(b"99999", b"", b"Overflow", b"Redo from start")
             + COUNT),
            (b"x12\r", start + COUNT + crlf(b"12", b"Number out of range", b"Redo from start")
             + COUNT),
        ]
        for stdin, before in cases:
            with self.subTest(stdin=stdin):
                status, output, _ = run(stdin)
                self.assertEqual(status, 0)
                self.assertEqual(output[:len(before)], before, output[-120:])
                self.assertRegex(output[len(before):], END_OF_INPUT)

    def test_a_hundred_megabytes_of_digits_without_a_line_end(self):
        # The entry keeps its first 255 characters and refuses the rest; the input's end is
        # the end of an unfinished entry. Nothing grows with the line.
        # A sanitizer build keeps freed memory in quarantine, up to 256 MB: kept small here, so
        # that the figure below means the same in every build.
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "")
                   + ":quarantine_size_mb=8")
        child = subprocess.Popen(COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 start_new_session=True, env=env)
        self.addCleanup(child.stdout.close)
        chunk = b"1" * (1 << 20)
        written = []

        def feed():
            try:
                child.stdin.write(b"x")
                for _ in range(100):
                    child.stdin.write(chunk)
                child.stdin.close()
                written.append(True)
            except BrokenPipeError:
                written.append(False)
        writer = threading.Thread(target=feed, daemon=True)
        writer.start()
        # The one run that reads 100 MB: the debug build takes some 13 s over it.
        timer = threading.Timer(6 * TIMEOUT, child.kill)
        timer.start()
        output = child.stdout.read()
        timer.cancel()
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        writer.join()
        self.assertEqual(child.returncode, 0)
        self.assertEqual(written, [True], "the program stopped reading before the end")
        # The figure also counts the pages of this test it was forked from, well below this.
        self.assertLess(usage.ru_maxrss, 80 * 1024, "the resident set grew with the line")
        before = TITLE + crlf(b"x") + COUNT
        self.assertEqual(output[:len(before)], before)
        self.assertRegex(output[len(before):], END_OF_INPUT)

    def test_every_byte_value(self):
        # In order, from 0: 0 is the title screen's key (dropped by the stream), 1 and 2 go
        # into the entry, 3 is Ctrl+C, the break.
        status, output, _ = run(bytes(range(256)))
        self.assertEqual(status, 0)
        self.assertEqual(output, TITLE + crlf(b"") + COUNT + b"*Break*")
        # All but the break and the line ends in one entry, which is refused, then 0.
        entry = bytes(b for b in range(256) if b not in (3, 10, 13))
        status, output, _ = run(b"x" + entry + b"\r0\r")
        self.assertEqual(status, 0)
        self.assertTrue(output.startswith(TITLE + crlf(b"x") + COUNT), output[:80])
        self.assertTrue(output.endswith(crlf(b"", b"Redo from start") + COUNT + crlf(b"0")),
                        output[-80:])


class NoTerminalTest(unittest.TestCase):

    def test_the_pause_runs_out_on_the_clock(self):
        # No controlling terminal, no keyboard: the one-second pause after a count out of range
        # ends by itself.
        status, output, _ = run(b"x12\r0\r")
        self.assertEqual(status, 0)
        self.assertEqual(output, TITLE + crlf(b"x") + COUNT
                         + crlf(b"12", b"Number out of range", b"Redo from start")
                         + COUNT + crlf(b"0"))


def terminal(rows, columns, env):
    """The program (or memcheck running it) on a pseudo-terminal of its own."""
    return harness.PtyTerminal(COMMAND, rows, columns, env, timeout=TIMEOUT)


def pending_input(slave):
    """What waits on the terminal to be read, complete lines or not; the settings stay."""
    settings = termios.tcgetattr(slave)
    raw = list(settings)
    raw[3] &= ~termios.ICANON
    raw[6] = list(raw[6])
    raw[6][termios.VMIN], raw[6][termios.VTIME] = 0, 0
    termios.tcsetattr(slave, termios.TCSANOW, raw)
    try:
        data = b""
        while select.select([slave], [], [], 0)[0]:
            chunk = os.read(slave, 4096)
            if not chunk:
                break
            data += chunk
        return data
    finally:
        termios.tcsetattr(slave, termios.TCSANOW, settings)


class TerminalTest(unittest.TestCase):

    def start(self, rows=25, columns=80, **env):
        self.term = terminal(rows, columns, dict({"TERM": "xterm"}, **env))
        self.addCleanup(self.term.close)
        return self.term

    def finish(self, keys):
        self.term.send(keys)
        self.assertEqual(self.term.exit_status(), 0)
        self.assertTrue(self.term.restored(), "the terminal's settings were not given back")

    # Both standard streams redirected, run from a terminal that shows the user's lines: the
    # program draws nothing there, and the terminal's screen and settings stay as they were.
    # The keyboard is still the terminal's.
    EARLIER = ["earlier line 1", "earlier line 2"]

    def start_batch(self, stdin):
        """The program after two lines of the user's, its input from `stdin` in a scratch folder
        (written there, or a named pipe when it is None) and its output to a file there."""
        self.dir = tempfile.mkdtemp(prefix="statcalc-batch-")
        self.addCleanup(harness.remove_tree, self.dir)
        if stdin is None:
            os.mkfifo(self.path("input"))
        else:
            with open(self.path("input"), "wb") as f:
                f.write(stdin)
        script = 'cd "$1"; shift; printf "earlier line %s\\n" 1 2; exec "$@" > output < input'
        self.term = harness.PtyTerminal(["sh", "-c", script, "sh", self.dir] + COMMAND,
                                        env={"TERM": "xterm"}, timeout=TIMEOUT)
        self.addCleanup(self.term.close)
        return self.term

    def path(self, name):
        return os.path.join(self.dir, name)

    def output(self):
        with open(self.path("output"), "rb") as f:
            return f.read()

    def expect_terminal_as_found(self):
        self.assertEqual(self.term.rows(), self.EARLIER + [""] * 23)
        # Not a byte of the program's: no query, no setting made and undone.
        self.assertEqual(bytes(self.term.raw), crlf(*(e.encode() for e in self.EARLIER)))
        self.assertEqual(self.term.cursor(), (3, 1))
        self.assertEqual(self.term.history(), [], "lines went into the scrollback")
        self.assertTrue(self.term.restored(), "the terminal's settings were not given back")

    def test_a_batch_run_leaves_the_screen_as_it_was(self):
        self.start_batch(SCENARIO)
        self.assertEqual(self.term.exit_status(), 0)
        self.expect_terminal_as_found()
        self.assertEqual(self.output(), SCENARIO_OUTPUT)

    def test_a_key_typed_during_a_batch_pause(self):
        # The input is a pipe fed from here, so that the program is still running, and reading
        # the terminal in its own mode, when the key is typed.
        term = self.start_batch(None)

        def writer():
            try:
                return os.open(self.path("input"), os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                return None  # the program has not opened it yet
        pipe = harness.wait_for(writer, "the program's input opened", TIMEOUT)
        again = crlf(b"11", b"Number out of range", b"Redo from start") + COUNT
        try:
            os.write(pipe, b"x11\r")
            term.wait(lambda: b"Number out of range" in self.output(), "the pause")
            term.send(b"z")
            term.wait(lambda: self.output().endswith(again), "the count asked again")
            os.write(pipe, b"0\r")
        finally:
            os.close(pipe)
        self.assertEqual(term.exit_status(), 0)
        # Typed while the terminal was in the program's mode: not echoed, and nothing drawn.
        self.expect_terminal_as_found()
        self.assertEqual(self.output(), TITLE + crlf(b"x") + COUNT + again + crlf(b"0"))

    def test_answers_that_come_late_are_taken_before_the_end(self):
        # The terminal answers the start-up query late, as over a slow link: only once it shows
        # the title screen. The program, its input from a file, ends at once after that; its
        # answer must not be left on the terminal for the shell to read as typed text.
        self.dir = tempfile.mkdtemp(prefix="statcalc-late-")
        self.addCleanup(harness.remove_tree, self.dir)
        with open(self.path("input"), "wb") as f:
            f.write(b"x0\r")
        script = 'cd "$1"; shift; exec "$@" < input'
        term = harness.PtyTerminal(["sh", "-c", script, "sh", self.dir] + COMMAND,
                                   env={"TERM": "xterm"}, timeout=TIMEOUT)
        self.term = term
        self.addCleanup(term.close)
        term.wait(lambda: harness.HEADING.encode() in term.raw, "the title screen")
        term.send(b"\x1b[?62;22c")
        self.assertEqual(term.exit_status(), 0)
        self.assertTrue(term.restored(), "the terminal's settings were not given back")
        self.assertEqual(pending_input(term.slave), b"", "left for the shell")
        self.assertNotIn(b"^[[", bytes(term.raw), "echoed by the terminal")

    def test_the_end_undoes_what_the_run_did(self):
        # Latest first: the cursor's shape as the terminal had it at start (its default where
        # it did not say), the cursor shown, the attributes, autowrap. The keyboard's flags,
        # where they were pushed, are popped once, as the keyboard is detached before that.
        shape = b"\x1bP1$r5 q\x1b\\"
        attributes = b"\x1b[?62;22c"
        undo = b"\x1b[?25h\x1b[0m\x1b[?7h"
        cases = [(shape + attributes, b"\x1b[5 q" + undo),
                 (b"\x1b[?0u" + shape + attributes, b"\x1b[5 q" + undo),
                 (b"\x1bP0$r\x1b\\" + attributes, b"\x1b[0 q" + undo),
                 (None, b"\x1b[0 q" + undo)]
        # Last, a terminal that answers only once the line editor has shown the cursor in the
        # program's own shape.
        cases.append(("late", b"\x1b[5 q" + undo))
        for answers, end in cases:
            with self.subTest(answers=answers):
                self.term = harness.PtyTerminal(COMMAND, env={"TERM": "xterm"},
                                                timeout=TIMEOUT,
                                                answers=None if answers == "late" else answers)
                term = self.term
                term.wait(lambda: term.rows() == harness.title_rows()[:25], "the title screen")
                term.send(b"x")
                term.wait(lambda: term.rows()[0] == "how many numbers?", "the count prompt")
                if answers == "late":
                    term.wait(lambda: b"\x1b[4 q" in term.raw, "the cursor shown")
                    term.send(shape + attributes)
                self.finish(b"0\r")
                term.pump()
                # Behind it, where the terminal answered, the question whether it has read
                # everything: only then are its keys signals again.
                if answers is not None:
                    end += harness.STATUS_QUERY
                self.assertEqual(bytes(term.raw)[-len(end):], end)
                pushed = answers not in (None, "late") and answers.startswith(b"\x1b[?0u")
                self.assertEqual(term.raw.count(b"\x1b[<u"), 1 if pushed else 0)
                term.close()

    def test_an_ending_signal_puts_the_cursor_shape_back_too(self):
        # Ended from outside at the count prompt, with the cursor shown in the program's shape.
        term = self.term = harness.PtyTerminal(COMMAND, env={"TERM": "xterm"}, timeout=TIMEOUT,
                                               answers=b"\x1bP1$r5 q\x1b\\\x1b[?62;22c")
        self.addCleanup(term.close)
        term.wait(lambda: term.rows() == harness.title_rows()[:25], "the title screen")
        term.send(b"x")
        term.wait(lambda: b"\x1b[4 q" in term.raw, "the cursor shown at the count prompt")
        os.kill(term.pid, signal.SIGTERM)
        self.assertEqual(term.exit_status(), 128 + signal.SIGTERM)
        self.assertTrue(term.restored(), "the terminal's settings were not given back")
        term.pump()
        self.assertIn(b"\x1b[5 q\x1b[?25h\x1b[0m\x1b[?7h", bytes(term.raw))

    def test_ending_signals_on_a_terminal_that_does_not_read(self):
        # Output held (tcflow, as a console's Hold key holds it) while the program draws the
        # count prompt: each ending signal still ends it, soon, with the settings given back.
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=number.name):
                term = self.start()
                term.wait(lambda: term.rows() == harness.title_rows()[:25], "the title screen")
                termios.tcflow(term.slave, termios.TCOOFF)
                try:
                    term.send(b"x")
                    time.sleep(0.2)  # into the frame that cannot be written
                    os.kill(term.pid, number)
                    term.timeout = 30.0  # a program the signal cannot end fails in this time
                    self.assertEqual(term.exit_status(), 128 + number)
                finally:
                    termios.tcflow(term.slave, termios.TCOON)
                self.assertTrue(term.restored(), "the terminal's settings were not given back")
                term.close()

    def test_orderly_end_on_a_terminal_that_does_not_read(self):
        # Output held at the count prompt, then a count of 0 typed: the program ends on its
        # own, with its status, soon, the undoing bytes given up and the settings given back.
        term = self.start()
        term.wait(lambda: term.rows() == harness.title_rows()[:25], "the title screen")
        term.send(b"x")
        term.wait(lambda: b"\x1b[4 q" in term.raw, "the cursor shown at the count prompt")
        termios.tcflow(term.slave, termios.TCOOFF)
        try:
            term.send(b"0\r")
            term.timeout = 10.0  # an end that waits for the terminal fails in this time
            self.assertEqual(term.exit_status(), 0)
        finally:
            termios.tcflow(term.slave, termios.TCOON)
        self.assertTrue(term.restored(), "the terminal's settings were not given back")
        term.close()

    def test_the_terminal_s_interrupt_and_quit_keys_stop_a_batch_run(self):
        # Its input from elsewhere, the run is a filter at its terminal: Ctrl+C ends it at
        # once, in a pause or while it waits for input, its output flushed, with the status of
        # an interrupt; Ctrl+\ quits it. The terminal is left as it was found.
        in_pause = TITLE + crlf(b"x") + COUNT + crlf(b"12", b"Number out of range",
                                                    b"Redo from start")
        in_read = in_pause + COUNT
        for key, status, wait_for in ((b"\x03", 130, in_pause), (b"\x03", 130, in_read),
                                      (b"\x1c", 131, in_read)):
            with self.subTest(key=key, waiting=len(wait_for)):
                term = self.start_batch(None)
                term.timeout = 30.0  # a run the key does not stop fails in this time

                def writer():
                    try:
                        return os.open(self.path("input"), os.O_WRONLY | os.O_NONBLOCK)
                    except OSError:
                        return None  # the program has not opened it yet
                pipe = harness.wait_for(writer, "the program's input opened", TIMEOUT)
                try:
                    os.write(pipe, b"x12\r")
                    term.wait(lambda: self.output() == wait_for, "the output so far")
                    term.send(key)
                    self.assertEqual(term.exit_status(), status)
                finally:
                    os.close(pipe)
                self.expect_terminal_as_found()
                self.assertEqual(self.output(), wait_for)

    def test_a_dumb_terminal_gets_plain_bytes(self):
        term = self.start(TERM="dumb")
        term.wait(lambda: harness.PRESS_ANY_KEY.encode() in term.raw, "the title screen")
        # A terminal that cannot place the cursor is a byte stream in its line mode.
        term.send(b"x4\r1\r2\r3\r4\r")
        term.wait(lambda: b"standard deviatoin =  1.118034" in term.raw, "the results")
        self.finish(b"n\r")
        self.assertNotIn(b"\x1b", term.raw)

    def test_a_terminal_of_40_by_10_shows_the_rows_around_the_cursor(self):
        term = self.start(rows=10, columns=40)
        # The title screen waits with the cursor on row 21: rows 12 to 21, cut at column 40.
        title = [row[:40].rstrip() for row in harness.title_rows()[11:21]]
        term.wait(lambda: term.rows() == title, "rows 12 to 21 of the title screen")
        term.send(b"x")
        term.wait(lambda: term.rows()[0] == "how many numbers?", "the count prompt")
        term.send(b"4\r1\r2\r3\r4\r")
        term.wait(lambda: term.rows() == SCREEN_CALCULATION, "the calculation")
        self.finish(b"n\r")

    def test_a_burst_of_resizes(self):
        term = self.start()
        term.wait(lambda: term.rows() == harness.title_rows()[:25], "the title screen")
        sizes = [(10, 40), (24, 80), (50, 132), (1, 1), (25, 80), (40, 20), (25, 81)]
        for i in range(200):
            rows, columns = sizes[i % len(sizes)]
            term.resize(rows, columns)
        term.resize(25, 80)
        # The last size wins: the whole screen is painted again at 25 x 80.
        term.wait(lambda: term.rows() == harness.title_rows()[:25],
                  "the title screen after the burst")
        term.send(b"x4\r1\r2\r3\r4\r")
        term.wait(lambda: term.rows()[:10] == SCREEN_CALCULATION, "the calculation")
        self.finish(b"n\r")


class EndRaceTest(unittest.TestCase):
    """A race at the end, run 200 times: under a label of its own, which the test preset leaves
    out and CI runs."""

    def test_ctrl_c_typed_while_the_program_ends(self):
        # A terminal that speaks the kitty protocol and is busy for a moment as the program
        # ends: Ctrl+C typed then, at a random moment, must neither end the program by SIGINT
        # nor make the kernel throw away the bytes that pop the flags and turn autowrap on.
        random = __import__("random").Random(18)
        failed = []
        for run in range(200):
            term = harness.PtyTerminal(COMMAND, env={"TERM": "xterm"}, timeout=TIMEOUT,
                                       answers=b"\x1b[?0u\x1b[?62;22c")
            try:
                term.wait(lambda: b"\x1b[>29u" in term.raw and harness.PRESS_ANY_KEY in
                          "\n".join(term.rows()), "the title screen and the push")
                term.send(b"x")
                term.wait(lambda: term.rows()[0] == "how many numbers?", "the count prompt")
                term.send(b"0\r")
                time.sleep(random.uniform(0, 0.005))  # not reading meanwhile
                term.send(harness.CTRL_C)
                status = term.exit_status()
                term.pump()
                raw = bytes(term.raw)
                whole = (status == 0 and term.restored() and raw.count(b"\x1b[<u") == 1
                         and raw.rfind(b"\x1b[?7h") > raw.rfind(b"\x1b[?7l"))
                if not whole:
                    failed.append((run, status, raw[-40:]))
            finally:
                term.close()
        self.assertEqual(failed, [], "%d of 200 lost" % len(failed))


NOBODY = 65534
# A run the signal cannot end, or a batch run an interrupt does not stop, fails in this time; one
# that is held at the terminal must end in much less.
HELD_BOUND = 5.0
ENDING_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT)
# The two ways a terminal holds what the program writes: its output stopped (tcflow, as a
# console's Hold key stops it), or a reader that stops reading until the program's write blocks.
HOLDS = ("tcflow", "stopped reader")


def as_another_user():
    """In the child, just before the program: it runs as nobody, who cannot open the terminal
    again by its name (its node is 620, root's), as under `runuser` on the caller's terminal."""
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def another_user_can_run_the_program():
    """None, or why the program cannot run as another user here."""
    if os.geteuid() != 0:
        return "not root: no other user to run the program as"
    try:
        probe = subprocess.run([STATCALC, "--version"], preexec_fn=as_another_user,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        refused = probe.returncode != 0
    except PermissionError:
        # The program's folder (a private temporary one, say) is closed to others: exec fails.
        refused = True
    if refused:
        return "nobody cannot run %s (a folder on its path is closed to others)" % STATCALC
    return None


def without_the_terminal_s_node():
    """In the child, just before the program: a mount namespace of its own whose /dev/pts is an
    empty folder, as in a sandbox without the terminal's node: the terminal cannot be opened
    again by its name (ttyname finds nothing there), though the descriptors still work."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newns, ms_rec, ms_private = 0x20000, 0x4000, 1 << 18
    if (libc.unshare(clone_newns) != 0
            or libc.mount(b"none", b"/", None, ms_rec | ms_private, None) != 0
            or libc.mount(b"none", b"/dev/pts", b"tmpfs", 0, None) != 0):
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error))


def a_namespace_without_the_node_can_be_made():
    """None, or why the program cannot run where the terminal's node is missing."""
    try:
        probe = subprocess.run(["sh", "-c", "ls /dev/pts"], preexec_fn=without_the_terminal_s_node,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    except (OSError, subprocess.SubprocessError) as error:
        return "no mount namespace of its own here (%s)" % error
    if probe.returncode != 0 or probe.stdout.strip():
        return "/dev/pts could not be emptied in a mount namespace"
    return None


def in_a_job(then=None):
    """A child set-up: the child becomes a shell that runs the program in a job of its own, in
    the terminal's foreground, and waits for it, so that a stop does stop the program; `then`
    runs in the program's process just before it."""
    def setup():
        job = os.fork()
        if job == 0:
            os.setpgid(0, 0)
            while os.tcgetpgrp(1) != os.getpgrp():
                time.sleep(0.01)
            if then:
                then()
            return
        os.setpgid(job, job)
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        os.tcsetpgrp(1, job)
        while not os.WIFEXITED(os.waitpid(job, os.WUNTRACED)[1]):
            pass
        os._exit(0)
    return setup


def stopped(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(") ", 1)[1].startswith("T")


class HeldTerminalTest(unittest.TestCase):
    """A terminal that holds the program's output while the program writes (its output stopped,
    or its reader stuck): every ending signal still ends the run, and a stop stops it, soon, with
    the terminal's settings given back, whether or not the program can open the terminal again
    by its name; an interrupt stops a batch run at once."""

    def start(self, batch, env=None, child_setup=None):
        """The program on a terminal that answers; in a batch run, its input from a pipe that
        this test writes to."""
        self.input = None
        setups = [child_setup] if child_setup else []
        if batch:
            read_end, self.input = os.pipe()
            self.addCleanup(os.close, self.input)

            def redirect(read_end=read_end, write_end=self.input):
                os.dup2(read_end, 0)
                os.close(read_end)
                os.close(write_end)
            setups.insert(0, redirect)
        term = harness.PtyTerminal(COMMAND, env=dict({"TERM": "xterm"}, **(env or {})),
                                   timeout=TIMEOUT, answers=b"\x1b[?62;22c",
                                   child_setup=lambda: [setup() for setup in setups])
        if batch:
            os.close(read_end)
        self.addCleanup(term.close)
        self.term = term
        return term

    def wait_for_start(self, batch, dumb=False, hold="tcflow", program=None):
        """Waits for the title screen, then holds the terminal (`hold`) while the program
        (`program`: its pid where the terminal's child is a wrapper) writes."""
        term = self.term
        if dumb:
            term.wait(lambda: harness.PRESS_ANY_KEY.encode() in term.raw, "the title screen")
        else:
            term.wait(lambda: term.rows() == harness.title_rows()[:25], "the title screen")
        if hold == "tcflow":
            # Held, then something to write: a batch run reads a count out of range, an
            # interactive one the key that leaves the title screen.
            termios.tcflow(term.slave, termios.TCOOFF)
            if batch:
                os.write(self.input, b"x12\r")
            else:
                term.send(b"x")
            time.sleep(0.3)  # into the write that cannot go
            return
        # The reader stops; each change of the terminal's size makes the program draw the
        # screen again, until the pseudo-terminal is full and the program waits to write.
        term.reading = False
        pid = program or term.pid

        def resized_until_blocked(size=[25]):
            if harness.waits_to_write(pid):
                return True
            size[0] = 51 - size[0]
            fcntl.ioctl(term.master, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], 80, 0, 0))
            return harness.waits_to_write(pid)
        harness.wait_for(resized_until_blocked, "the program blocked in a write", TIMEOUT,
                         poll=lambda: time.sleep(0.005))

    def release(self, hold):
        if hold == "tcflow":
            termios.tcflow(self.term.slave, termios.TCOON)
        self.term.reading = True

    def ended_by(self, cause, hold="tcflow"):
        """Sends `cause` (a signal, or the bytes of a key) and waits for the end; its status."""
        if isinstance(cause, bytes):
            self.term.send(cause)
        else:
            os.kill(self.term.pid, cause)
        self.term.timeout = HELD_BOUND
        try:
            return self.term.exit_status()
        finally:
            self.release(hold)
            self.term.timeout = TIMEOUT

    def stopped_by(self, job, hold):
        os.kill(job, signal.SIGTSTP)
        try:
            harness.wait_for(lambda: stopped(job), "the stop", HELD_BOUND)
        finally:
            self.release(hold)

    def check_every_ending_signal(self, reopening, setup=None):
        """Each ending signal ends the run, and a stop stops it, on a terminal held either way,
        interactive and batch; `reopening` prepares the terminal, `setup` runs in the program's
        process."""
        reason = harness.can_tell_a_wait_to_write()
        for hold in HOLDS:
            for batch in (False, True):
                for number in ENDING_SIGNALS + (signal.SIGTSTP,):
                    with self.subTest(hold=hold, batch=batch, signal=number.name):
                        if hold == "stopped reader" and reason:
                            self.skipTest(reason)
                        stop = number == signal.SIGTSTP
                        term = self.start(batch, child_setup=in_a_job(setup) if stop else setup)
                        reopening(term)
                        job = program_under(term.pid) if stop else None
                        self.wait_for_start(batch, hold=hold, program=job)
                        if stop:
                            self.stopped_by(job, hold)
                            os.kill(job, signal.SIGKILL)
                        else:
                            self.assertEqual(self.ended_by(number, hold), 128 + number)
                        self.assertTrue(term.restored(),
                                        "the terminal's settings were not given back")
                        term.close()

    def test_every_ending_signal_where_the_terminal_can_be_opened_again(self):
        self.check_every_ending_signal(lambda term: None)

    def test_every_ending_signal_where_the_terminal_cannot_be_opened_again(self):
        # Run as another user, the program has no descriptor of its own on the terminal: every
        # write goes to the one it shares with the shell, which blocks.
        reason = another_user_can_run_the_program()
        if reason:
            self.skipTest(reason)
        self.check_every_ending_signal(lambda term: os.chmod(os.ttyname(term.slave), 0o620),
                                       as_another_user)

    def test_every_ending_signal_where_the_terminal_s_node_is_missing(self):
        # The same in a mount namespace whose /dev/pts is empty: the name is gone, not refused.
        reason = a_namespace_without_the_node_can_be_made()
        if reason:
            self.skipTest(reason)
        self.check_every_ending_signal(lambda term: None, without_the_terminal_s_node)

    def test_an_interrupt_stops_a_batch_run_at_once(self):
        # Sent from outside or typed (the terminal's signal keys keep their meaning in a batch
        # run), on a terminal that draws and on one that does not (a plain stream, held by its
        # output stopped only: it draws nothing again on a change of size).
        for cause in (signal.SIGINT, harness.CTRL_C.encode()):
            for dumb, hold in ((False, "tcflow"), (False, "stopped reader"), (True, "tcflow")):
                with self.subTest(cause=cause, dumb=dumb, hold=hold):
                    if hold == "stopped reader" and harness.can_tell_a_wait_to_write():
                        self.skipTest(harness.can_tell_a_wait_to_write())
                    term = self.start(True, env={"TERM": "dumb"} if dumb else None)
                    self.wait_for_start(True, dumb, hold)
                    self.assertEqual(self.ended_by(cause, hold), 128 + signal.SIGINT)
                    self.assertTrue(term.restored(), "the terminal's settings were not given back")
                    term.close()


def program_under(pid):
    """The pid of the program that `pid` (a wrapper such as setsid -w) runs, once it runs."""
    def child():
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                children = f.read().split()
        except OSError:
            return None
        return int(children[0]) if children else None
    return harness.wait_for(child, "the program under its wrapper", 10.0)


def canonical(fd):
    return bool(termios.tcgetattr(fd)[3] & termios.ICANON)


class TerminalLifeTest(unittest.TestCase):
    """What happens to a run, and to its terminal, around it: a stop the kernel drops, a
    terminal that goes away."""

    def test_a_stop_from_outside_without_a_controlling_terminal(self):
        # Under setsid on its caller's terminal the run has no controlling terminal, so no
        # shell can continue it: the kernel drops the stop. The run goes on, and the terminal
        # stays in its mode (keys not echoed, Enter as Enter).
        for number in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
            with self.subTest(signal=number.name):
                term = harness.PtyTerminal(["setsid", "-w"] + COMMAND, env={"TERM": "xterm"},
                                           timeout=TIMEOUT, answers=b"\x1b[?62;22c")
                self.addCleanup(term.close)
                program = program_under(term.pid)
                term.wait(lambda: term.rows() == harness.title_rows()[:25], "the title screen")
                self.assertFalse(canonical(term.slave))
                os.kill(program, number)
                time.sleep(0.3)  # the stop given back and dropped
                term.timeout = HELD_BOUND
                term.wait(lambda: not canonical(term.slave), "the terminal taken back")
                term.timeout = TIMEOUT
                term.send(b"x")
                term.wait(lambda: term.rows()[0] == "how many numbers?", "the count prompt")
                term.send(b"0\r")
                self.assertEqual(term.exit_status(), 0)
                self.assertTrue(term.restored(), "the terminal's settings were not given back")
                term.close()

    def test_enter_typed_before_the_run_set_its_mode(self):
        # The keys are in the terminal's queue before the program starts, through its line
        # settings (Enter made a line feed there): a key for the title screen, a count of 0 and
        # Enter end the run.
        term = harness.PtyTerminal(COMMAND, env={"TERM": "xterm"}, timeout=TIMEOUT,
                                   answers=b"\x1b[?62;22c",
                                   child_setup=lambda: select.select([0], [], [], 10))
        self.addCleanup(term.close)
        term.send(b" 0\r")
        term.timeout = HELD_BOUND
        self.assertEqual(term.exit_status(), 0)
        self.assertTrue(term.restored(), "the terminal's settings were not given back")

    def test_a_redirected_run_sent_to_the_background(self):
        # A filter in a shell with job control: Ctrl+Z, then `bg`, and the run goes on to its
        # end (three one-second pauses) without the terminal; or `fg` after `bg`, and it takes
        # the terminal back (its keys end the pauses again).
        pause = b"x12\r" + (b"12\r" * 2)
        expected = (TITLE + crlf(b"x") + (COUNT + crlf(b"12", b"Number out of range",
                                                       b"Redo from start")) * 3
                    + COUNT + crlf(b"0"))
        for then in ("bg", "fg"):
            with self.subTest(then=then):
                folder = tempfile.mkdtemp(prefix="statcalc-jobs-")
                self.addCleanup(harness.remove_tree, folder)
                with open(os.path.join(folder, "input"), "wb") as f:
                    f.write(pause + b"0\r")
                term = harness.PtyTerminal(["bash", "--norc", "--noprofile", "-i"],
                                           env={"TERM": "xterm", "PS1": "$ ", "HISTFILE": None},
                                           timeout=TIMEOUT)
                self.addCleanup(term.close)
                term.wait(lambda: "$" in "".join(term.rows()), "the prompt")
                output = os.path.join(folder, "output")
                term.send('cd "%s" && %s < input > output\r' % (folder, " ".join(COMMAND)))

                def written():
                    try:
                        with open(output, "rb") as f:
                            return f.read()
                    except OSError:
                        return b""
                term.wait(lambda: b"Number out of range" in written(), "the first pause")
                term.send(b"\x1a")
                term.wait(lambda: "Stopped" in "\n".join(term.rows()), "the job stopped")
                term.send(b"bg\r")
                if then == "fg":
                    term.send(b"fg\r")
                    term.timeout = HELD_BOUND
                    # bash's line editor keeps the terminal out of canonical mode too: the run
                    # has it back once its job is the terminal's foreground (the master side
                    # tells, to a process outside the session) and the settings are raw.
                    term.wait(lambda: os.tcgetpgrp(term.master) != term.pid
                              and not canonical(term.slave), "the terminal taken back")
                    term.send(b"k")  # ends the pause it is in
                else:
                    term.send(b"wait; echo ended-$?\r")
                    term.timeout = HELD_BOUND
                term.wait(lambda: written() == expected, "the run's end")
                term.timeout = TIMEOUT
                term.wait(lambda: [r for r in term.rows() if r][-1] == "$", "the prompt again")
                term.send(b"exit\r")
                self.assertEqual(term.exit_status(), 0)
                self.assertNotIn("Stopped (tty", "\n".join(term.rows()))
                term.close()

    def test_the_screen_is_drawn_where_standard_output_is(self):
        # Standard input the controlling terminal and standard output another terminal: the
        # screen goes to the output's terminal, the keys come from the input's. Both streams
        # on the other terminal, opened apart (read-only and write-only): screen and keys there.
        # Neither terminal keeps a setting of the run's.
        import pty
        import pyte
        for both in (False, True):
            with self.subTest(both_streams_there=both):
                other_master, other = pty.openpty()
                self.addCleanup(os.close, other_master)
                self.addCleanup(os.close, other)
                fcntl.ioctl(other_master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                other_settings = termios.tcgetattr(other)
                screen = pyte.Screen(80, 25)
                stream = pyte.ByteStream(screen)
                shown = bytearray()

                def other_rows():
                    while select.select([other_master], [], [], 0.02)[0]:
                        data = os.read(other_master, 65536)
                        shown.extend(data)
                        stream.feed(data)
                    return [row.rstrip() for row in screen.display]

                def redirect(name=os.ttyname(other)):
                    if both:
                        os.dup2(os.open(name, os.O_RDONLY), 0)
                        os.dup2(os.open(name, os.O_WRONLY), 1)
                    else:
                        os.dup2(other, 1)
                term = harness.PtyTerminal(COMMAND, env={"TERM": "xterm"}, timeout=TIMEOUT,
                                           child_setup=redirect)
                self.addCleanup(term.close)

                def type_keys(keys):
                    os.write(other_master, keys) if both else term.send(keys)
                harness.wait_for(lambda: other_rows() == harness.title_rows()[:25],
                                 "the title screen on the output's terminal", HELD_BOUND)
                type_keys(b"x")
                harness.wait_for(lambda: other_rows()[0] == "how many numbers?",
                                 "the count prompt", HELD_BOUND)
                type_keys(b"0\r")
                self.assertEqual(term.exit_status(), 0)
                other_rows()
                self.assertTrue(term.restored(), "the controlling terminal's settings changed")
                self.assertEqual(termios.tcgetattr(other), other_settings)
                self.assertGreater(shown.rfind(b"\x1b[?7h"), shown.rfind(b"\x1b[?7l"),
                                   "autowrap left off")
                self.assertNotIn(harness.HEADING.encode(), bytes(term.raw),
                                 "drawn on the controlling terminal")
                term.close()

    def test_a_terminal_that_goes_away_ends_the_run_with_the_failure_code(self):
        # SIGHUP ignored (nohup), the terminal closed: nothing the run shows arrives any more.
        term = harness.PtyTerminal(COMMAND, env={"TERM": "xterm"}, timeout=TIMEOUT,
                                   child_setup=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        self.addCleanup(term.close)
        term.wait(lambda: term.rows() == harness.title_rows()[:25], "the title screen")
        os.close(term.master)
        term.master = os.open("/dev/null", os.O_RDONLY)  # for close(); nothing is read there

        def ended():
            pid, status = os.waitpid(term.pid, os.WNOHANG)
            if pid:
                term.status = os.waitstatus_to_exitcode(status)
            return term.status is not None
        harness.wait_for(ended, "the end of the program", HELD_BOUND)
        self.assertEqual(term.status, FAILURE)


class AnswersTest(unittest.TestCase):
    """The terminal's answers to what a run asks never reach the shell, however late they come,
    whatever ends the run; a run asks only what it needs."""

    ATTRIBUTES = b"\x1b[?62;22c"

    def start(self, script=None, stdin=None):
        """The program on a terminal that answers only when told to here; its input from a
        pipe (`stdin` None) or a file of `stdin`."""
        self.dir = tempfile.mkdtemp(prefix="statcalc-answers-")
        self.addCleanup(harness.remove_tree, self.dir)
        self.input = None
        if stdin is None:
            os.mkfifo(os.path.join(self.dir, "input"))
        else:
            with open(os.path.join(self.dir, "input"), "wb") as f:
                f.write(stdin)
        term = harness.PtyTerminal(["sh", "-c", 'cd "$1"; shift; exec "$@" < input', "sh",
                                    self.dir] + COMMAND, env={"TERM": "xterm"}, timeout=TIMEOUT)
        term.answers_status = False
        self.addCleanup(term.close)
        if stdin is None:
            def writer():
                try:
                    return os.open(os.path.join(self.dir, "input"), os.O_WRONLY | os.O_NONBLOCK)
                except OSError:
                    return None  # the program has not opened it yet
            self.input = harness.wait_for(writer, "the program's input opened", TIMEOUT)
            self.addCleanup(os.close, self.input)
        self.term = term
        return term

    def expect_nothing_left(self):
        self.assertTrue(self.term.restored(), "the terminal's settings were not given back")
        self.assertEqual(pending_input(self.term.slave), b"", "left for the shell")

    def test_a_batch_run_asks_no_keyboard_flags(self):
        # Its keys come from elsewhere: no keyboard flags to push, so none to ask about.
        term = self.start(stdin=b"x0\r")
        term.wait(lambda: b"\x1b[c" in term.raw, "the question")
        term.send(self.ATTRIBUTES)
        self.assertEqual(term.exit_status(), 0)
        term.pump()
        self.assertNotIn(b"\x1b[?u", bytes(term.raw))
        self.expect_nothing_left()

    def test_answers_half_a_second_late(self):
        # A quick run from a file ends before the answer comes, as over a slow link: the end
        # waits for it.
        term = self.start(stdin=b"x0\r")
        term.wait(lambda: b"\x1b[c" in term.raw, "the question")
        time.sleep(0.5)
        term.send(self.ATTRIBUTES)
        self.assertEqual(term.exit_status(), 0)
        self.expect_nothing_left()

    def test_a_status_answer_that_comes_late_or_twice(self):
        # The orderly end of a run that reads its keys asks whether the terminal has read
        # everything; the answer comes late, or twice from a terminal behind another, as the
        # attributes' answer did.
        for late, twice in ((0.5, False), (0.0, True)):
            with self.subTest(late=late, twice=twice):
                times = 2 if twice else 1
                term = harness.PtyTerminal(COMMAND, env={"TERM": "xterm"}, timeout=TIMEOUT,
                                           answers=self.ATTRIBUTES * times)
                term.answers_status = False
                self.term = term
                self.addCleanup(term.close)
                term.wait(lambda: term.rows() == harness.title_rows()[:25], "the title screen")
                term.send(b"x")
                term.wait(lambda: term.rows()[0] == "how many numbers?", "the count prompt")
                term.send(b"0\r")
                term.wait(lambda: harness.STATUS_QUERY in term.raw, "the status query")
                time.sleep(late)
                term.send(harness.STATUS_ANSWER * times)
                self.assertEqual(term.exit_status(), 0)
                self.expect_nothing_left()
                term.close()

    def test_a_batch_run_ended_by_a_signal_before_the_answers(self):
        # Killed from outside while the answer is on its way (200 ms late): the way out takes
        # it, so the shell does not read it as typed text.
        for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGINT):
            with self.subTest(signal=number.name):
                term = self.start()
                term.wait(lambda: b"\x1b[c" in term.raw, "the question")
                os.kill(term.pid, number)
                time.sleep(0.2)
                term.send(self.ATTRIBUTES)
                self.assertEqual(term.exit_status(), 128 + number)
                self.expect_nothing_left()
                term.close()

    def test_a_batch_run_s_end_waits_for_the_terminal_to_read(self):
        # The terminal's signal keys keep their meaning in a batch run, and a signal key makes
        # the kernel throw away what the terminal has not read yet, where the terminal's own
        # settings say so. So the run's mode throws nothing away, and the end gives the
        # settings back only once the terminal has read its last bytes: it answers the status
        # query written behind them.
        term = self.start()
        term.wait(lambda: b"\x1b[c" in term.raw, "the question")
        term.send(self.ATTRIBUTES)
        term.wait(lambda: harness.PRESS_ANY_KEY.encode() in term.raw, "the title screen")
        self.assertTrue(termios.tcgetattr(term.slave)[3] & termios.NOFLSH, "the keys flush")
        os.write(self.input, b"x0\r")
        term.timeout = HELD_BOUND
        term.wait(lambda: harness.STATUS_QUERY in term.raw, "the status query")
        term.timeout = TIMEOUT
        self.assertFalse(term.restored(), "the settings went back before the terminal had read")
        term.send(harness.STATUS_ANSWER)
        self.assertEqual(term.exit_status(), 0)
        raw = bytes(term.raw)
        self.assertTrue(raw.endswith(b"\x1b[?7h" + harness.STATUS_QUERY), raw[-40:])
        self.expect_nothing_left()

class MemcheckTest(unittest.TestCase):
    """Every way through the program and out of it, with no memory error and no leak of any
    kind; memcheck's report goes to a file, which stays empty."""

    def setUp(self):
        global COMMAND
        log = os.path.join(BUILD, "memcheck-%s.log" % self._testMethodName)
        if os.path.exists(log):
            os.remove(log)
        self.log = log
        COMMAND = [VALGRIND, "-q", "--error-exitcode=%d" % MEMCHECK_FAILURE, "--leak-check=full",
                   "--show-leak-kinds=all", "--errors-for-leak-kinds=all", "--log-file=" + log,
                   STATCALC]

    def tearDown(self):
        global COMMAND
        COMMAND = [STATCALC]

    def report(self):
        with open(self.log) as f:
            return f.read()

    def test_calculations_refused_entries_and_the_pause(self):
        status, output, _ = run(b"xabc\r99999\r12\r4\r1\r2\r3\r4\ry\r-3\ry\r2\r5\r-1\r")
        self.assertEqual(status, 0, self.report())
        self.assertIn(b"standard deviatoin =  1.118034 ", output)
        self.assertEqual(self.report(), "")

    def test_the_other_ends(self):
        for name, stdin, expected in (("input past its end", b"x4\r1\r", 0),
                                      ("break", b"x12\x03", 0),
                                      ("output lost", SCENARIO, FAILURE)):
            with self.subTest(name):
                if name == "output lost":
                    with open("/dev/full", "wb") as full:
                        status, _, _ = run(stdin, stdout=full)
                else:
                    status, _, _ = run(stdin)
                self.assertEqual(status, expected, self.report())
                self.assertEqual(self.report(), "")

    def test_a_session_on_a_terminal(self):
        term = terminal(25, 80, {"TERM": "xterm"})
        self.addCleanup(term.close)
        term.wait(lambda: term.rows() == harness.title_rows()[:25], "the title screen")
        term.send(b"x4\r1\r2\r3\r4\r")
        term.wait(lambda: term.rows()[:10] == SCREEN_CALCULATION, "the calculation")
        term.send(b"n\r")
        self.assertEqual(term.exit_status(), 0, self.report())
        self.assertEqual(self.report(), "")


if __name__ == "__main__":
    arguments = sys.argv[2:]
    tests = ["StandardOutputTest", "StandardInputTest", "NoTerminalTest", "TerminalTest",
             "HeldTerminalTest", "TerminalLifeTest", "AnswersTest", "EndRaceTest"]
    TIMEOUT *= float(os.environ.get("STATCALC_TEST_SLOWDOWN", "1"))
    HELD_BOUND *= float(os.environ.get("STATCALC_TEST_SLOWDOWN", "1"))
    if arguments[:1] == ["--memcheck"]:
        VALGRIND = arguments[1]
        arguments = arguments[2:]
        tests = ["MemcheckTest"]
        TIMEOUT *= MEMCHECK_SLOWDOWN
    if not any(not a.startswith("-") for a in arguments):
        arguments += tests
    harness.main([sys.argv[0]] + arguments)
