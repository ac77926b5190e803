#!/usr/bin/env python3
"""End-to-end tests: the built statcalc on a real pseudo-terminal, read through real terminal
emulators (tmux, and pyte on a pseudo-terminal of our own).

    terminal_e2e.py BUILD_DIR [unittest arguments]

Every run starts the program inside a small shell script that records `stty -g` before and
after it and its exit status, so that each way out can be checked for a terminal left as it
was found.
"""

import os
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "harness"))
import statcalc_harness as harness  # noqa: E402
from statcalc_harness import (CALCULATION_ROWS as CALCULATION, COUNT_PROMPT,  # noqa: E402
                              CTRL_C, framed, title_rows as title_screen)

CTRL_T = "\x14"  # the key labels on row 25, on or off
CTRL_PRTSC = "\x1b[57361;5u"  # the printer copy on or off: PrintScreen with Ctrl, as CSI u

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
STATCALC = os.path.join(BUILD, "statcalc")
TIMEOUT = 10.0

KEY_NAMES = {"Home", "Left", "Right", "BSpace", "Escape", "IC"}


def wait_for(condition, what, timeout=TIMEOUT):
    return harness.wait_for(condition, what, timeout)


class Run:
    """One run of the program in a scratch directory: the script, its records."""

    def __init__(self, program_args="", stdin=None, stdout_closed_pipe=False, env=None,
                 sigpipe_ignored=False, before_program=""):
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
        exports = "".join("unset %s; " % k if v is None else "export %s=%s; " % (k, shlex.quote(v))
                          for k, v in (env or {}).items())
        self.script = "; ".join([
            "cd " + shlex.quote(self.dir), exports + (before_program or ":"),
            "stty -g > before", "sh -c " + shlex.quote(inner), "echo $? > status.tmp",
            "stty -g > after", "mv status.tmp status", "exec sleep 600"])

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
        harness.remove_tree(self.dir)


class Tmux:
    name = "tmux"
    servers = 0

    def __init__(self, run, rows=25, columns=80, command=None):
        Tmux.servers += 1
        # The server's socket in the run's own folder, which goes with it: tmux leaves its
        # sockets behind when its server is killed.
        self.socket = os.path.join(run.dir, "tmux-%d" % Tmux.servers)
        self.height = rows
        self.log = harness.Log("tmux %d" % Tmux.servers, self.rows)
        # Without scroll-on-clear, only what the program pushes up reaches the history.
        config = os.path.join(run.dir, "tmux.conf")
        with open(config, "w") as f:
            f.write("set -g scroll-on-clear off\n")
        subprocess.run(["tmux", "-S", self.socket, "-f", config, "new-session", "-d",
                        "-x", str(columns), "-y", str(rows), "-s", "e2e", "-c", run.dir,
                        command or "env LANG=C.UTF-8 sh -c " + shlex.quote(run.script)],
                       check=True)

    def history(self):
        return subprocess.run(["tmux", "-S", self.socket, "capture-pane", "-p", "-t", "e2e",
                               "-S", "-", "-E", "-1"], check=True, capture_output=True,
                              text=True).stdout.split("\n")

    def pane_pid(self):
        return int(subprocess.run(["tmux", "-S", self.socket, "display", "-p", "-t", "e2e",
                                   "#{pane_pid}"], check=True, capture_output=True,
                                  text=True).stdout)

    def send(self, text):
        self.log.sent(text.encode())
        subprocess.run(["tmux", "-S", self.socket, "send-keys", "-t", "e2e", "-l", text],
                       check=True)

    def send_bytes(self, data):
        """Bytes as they stand, UTF-8 cut anywhere included."""
        self.log.sent(data)
        subprocess.run(["tmux", "-S", self.socket, "send-keys", "-t", "e2e", "-H"]
                       + ["%02x" % b for b in data], check=True)

    def send_key(self, key):
        self.log.sent(("<%s>" % key).encode())
        subprocess.run(["tmux", "-S", self.socket, "send-keys", "-t", "e2e", key], check=True)

    def rows(self):
        out = subprocess.run(["tmux", "-S", self.socket, "capture-pane", "-p", "-t", "e2e"],
                             check=True, capture_output=True, text=True).stdout
        rows = out.split("\n")[:self.height]
        rows += [""] * (self.height - len(rows))
        return [r.rstrip() for r in rows]

    def cursor(self):
        out = subprocess.run(["tmux", "-S", self.socket, "display", "-p", "-t", "e2e",
                              "#{cursor_y} #{cursor_x}"], check=True, capture_output=True,
                             text=True).stdout.split()
        return int(out[0]) + 1, int(out[1]) + 1

    def resize(self, rows, columns):
        self.height = rows
        subprocess.run(["tmux", "-S", self.socket, "resize-window", "-t", "e2e", "-x",
                        str(columns), "-y", str(rows)], check=True)

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)


class Pyte(harness.PtyTerminal):
    name = "pyte"
    send_bytes = harness.PtyTerminal.send

    def __init__(self, run, rows=25, columns=80, answers=None):
        super().__init__(["sh", "-c", run.script], rows, columns, timeout=TIMEOUT,
                         answers=answers)


class EmulatorTest:
    """The cases, run on each emulator (the subclasses below)."""

    emulator = None

    def start(self, rows=25, columns=80, **run_options):
        self.run = Run(**run_options)
        self.term = self.emulator(self.run, rows=rows, columns=columns)
        self.addCleanup(self.run.cleanup)
        self.addCleanup(self.term.close)

    def screen_shows(self, row, text):
        return lambda: self.term.rows()[row - 1] == text

    def bells(self):
        """The bells the program has written, where the terminal keeps its bytes."""
        if not hasattr(self.term, "raw"):
            return None
        self.term.pump()
        return self.term.raw.count(b"\a")

    def expect_terminal_restored(self, way):
        self.run.status()
        before, after = self.run.read("before"), self.run.read("after")
        self.assertTrue(before)
        self.assertEqual(before, after, way + ": stty -g differs after the program")

    def wait_rows(self, expected, what):
        """Waits until the screen's first rows are `expected` (trailing blanks ignored)."""
        expected = [r.rstrip() for r in expected]
        try:
            wait_for(lambda: self.term.rows()[:len(expected)] == expected, what)
        except AssertionError:
            got = self.term.rows()
            for row, (want, have) in enumerate(zip(expected, got), 1):
                self.assertEqual(have, want, "%s: row %d" % (what, row))
            raise

    def wait_row(self, row, text, what):
        try:
            wait_for(self.screen_shows(row, text.rstrip()), what)
        except AssertionError:
            self.assertEqual(self.term.rows()[row - 1], text.rstrip(), what)
            raise

    def expect_cursor(self, row, column, what):
        wait_for(lambda: self.term.cursor() == (row, column),
                 "%s: the cursor at row %d, column %d" % (what, row, column))

    def leave_title_screen(self):
        wait_for(self.screen_shows(20, framed(harness.PRESS_ANY_KEY)), "the title screen")
        self.term.send("x")
        wait_for(self.screen_shows(1, COUNT_PROMPT), "the count prompt")

    def test_title_screen(self):
        self.start()
        self.wait_rows(title_screen(), "the title screen")
        self.term.send("x")
        self.wait_row(1, COUNT_PROMPT, "the count prompt after the title screen")
        self.assertEqual(self.term.rows()[1:], [""] * 24)
        self.expect_cursor(1, len(COUNT_PROMPT) + 2, "at the count prompt")

    def test_earlier_lines_go_to_the_scrollback(self):
        self.start(before_program="printf 'earlier line %s\\n' 1 2 3")
        self.wait_rows(title_screen(), "the title screen")
        history = self.term.history()
        for n in (1, 2, 3):
            self.assertIn("earlier line %d" % n, history)

    def test_title_screen_at_80_by_24(self):
        self.start(rows=24)
        self.wait_rows(title_screen()[:24], "the title screen at 80 x 24")

    def test_key_labels_at_80_by_24(self):
        """Row 25 holds the key labels: at 80 x 24 the view shows it on the last row while the
        cursor's row can be shown with it, and the rows around the cursor when not."""
        labels = "".join(str(n).ljust(8) for n in range(1, 11)).rstrip()
        self.start(rows=24)
        self.leave_title_screen()
        # At the count prompt, on row 1, the labels and the cursor's row cannot both be shown.
        self.term.send(CTRL_T + "3")
        self.wait_row(1, COUNT_PROMPT + " 3", "the count typed with the labels on")
        self.assertEqual(self.term.rows()[23], "", "row 24 at the count prompt")
        self.term.send("\r")
        self.wait_row(24, labels, "the labels at the first number prompt")
        self.assertEqual(self.term.rows()[:2], ["number:", ""], "the view from row 2")
        self.expect_cursor(1, len("number: ") + 1, "at the first number prompt")
        self.term.send(CTRL_T)
        self.wait_rows([COUNT_PROMPT + " 3", "number:"], "the labels off again")
        self.assertEqual(self.term.rows()[23], "", "row 24 with the labels off")
        self.expect_cursor(2, len("number: ") + 1, "with the labels off")
        self.term.send("1\r2\r3\rn\r")
        self.assertEqual(self.run.status(), 0)
        self.expect_terminal_restored("run again: n")

    def test_key_labels_after_the_window_scrolled(self):
        """The labels drawn on row 25 after the window has scrolled: the scroll of rows 1 to
        24 resets the margins to the whole screen, so moving down from row 24 scrolls
        nothing."""
        labels = "".join(str(n).ljust(8) for n in range(1, 11)).rstrip()
        self.start()
        self.leave_title_screen()
        for n in range(9):
            self.term.send("a%d\r" % n)
            self.wait_row(min(3 * n + 4, 24), COUNT_PROMPT, "refused entry %d" % n)
        self.term.send(CTRL_T + "5\r")
        self.wait_row(25, labels, "the labels")
        self.wait_rows(["Redo from start", COUNT_PROMPT + " a2", "", "Redo from start"],
                       "the window scrolled by one row")
        self.assertEqual(self.term.rows()[21:24],
                         ["Redo from start", COUNT_PROMPT + " 5", "number:"])
        self.expect_cursor(24, len("number: ") + 1, "at the first number prompt")

    def test_calculation(self):
        for rows in (25, 24):
            with self.subTest(rows=rows):
                self.start(rows=rows)
                self.leave_title_screen()
                self.term.send("4\r1\r2\r3\r4\r")
                self.wait_rows(CALCULATION, "the results of 1, 2, 3, 4")
                self.expect_cursor(10, len("run again(y/n)? ") + 1, "at the run-again prompt")
                self.term.send("n\r")
                self.assertEqual(self.run.status(), 0)
                self.expect_terminal_restored("run again: n")
                # The program's screen stays for the shell, which goes on below it.
                self.wait_rows(CALCULATION[:9] + ["run again(y/n)? n"], "the screen left behind")
                self.term.close()

    def test_line_editor(self):
        self.start()
        self.leave_title_screen()
        steps = [
            (["abc"], "abc", 4),
            (["Home", "IC", "x"], "xabc", 2),         # insert mode
            (["Left", "y"], "yabc", 2),               # Left ends insert mode: y replaces x
            (["BSpace"], "abc", 1),
            (["Right", "Right", "BSpace"], "ac", 2),
            (["Escape"], "", 1),
            (["7"], "7", 2),
        ]
        field = len(COUNT_PROMPT) + 1
        for keys, entry, index in steps:
            for key in keys:
                if key in KEY_NAMES:
                    self.term.send_key(key)
                else:
                    self.term.send(key)
            what = "after %s" % " ".join(keys)
            self.wait_row(1, COUNT_PROMPT + " " + entry, what)
            self.expect_cursor(1, field + index, what)
        # A lone Esc is the Escape key only when nothing follows it at once.
        self.term.send_key("Escape")
        self.wait_row(1, COUNT_PROMPT, "after the last Escape")
        self.term.send("0\r")
        self.assertEqual(self.run.status(), 0)
        self.expect_terminal_restored("count 0")

    def test_typed_text_is_characters_whatever_their_code(self):
        # Text typed as UTF-8 is entered as its code page 437 character even where that code is
        # a key's: a heart (3, Ctrl+C's) at the title is any key; in an entry a section sign
        # (Ctrl+U's), a heart, a note (Enter's), a left arrow (Esc's) and a pilcrow (Ctrl+T's)
        # are characters, shown as their glyphs; the keys themselves keep their meaning.
        self.start()
        wait_for(self.screen_shows(20, framed(harness.PRESS_ANY_KEY)), "the title screen")
        self.term.send("\u2665")
        self.wait_row(1, COUNT_PROMPT, "the count prompt after a heart at the title")
        typed = "1\u00a7\u2665\u266a\u2190\u00b6"
        self.term.send(typed)
        self.wait_row(1, COUNT_PROMPT + " " + typed, "the typed glyphs")
        self.expect_cursor(1, len(COUNT_PROMPT) + 2 + len(typed), "after the typed glyphs")
        self.assertEqual(self.term.rows()[24], "", "no key labels")
        self.assertIsNone(self.run.read("status"), "ended by a typed character")
        self.term.send("\x15")  # Ctrl+U, the key, erases
        self.wait_row(1, COUNT_PROMPT, "after Ctrl+U")
        self.term.send("0\r")
        self.assertEqual(self.run.status(), 0)
        self.expect_terminal_restored("count 0 after typed glyphs")

    def test_text_whose_bytes_arrive_apart(self):
        """A character's UTF-8 bytes sent apart, as a slow link delivers them, are entered
        whole when each comes within half a second of the one before; a lead byte left alone
        longer is dropped, and what is typed after it is entered."""
        heart = "\u2665".encode()
        self.start()
        self.leave_title_screen()
        entry = ""
        for gap in (0.05, 0.3):
            for i, byte in enumerate(heart):
                if i:
                    time.sleep(gap)
                self.term.send_bytes(bytes([byte]))
            entry += "\u2665"
            self.wait_row(1, COUNT_PROMPT + " " + entry, "a heart sent %d ms a byte" % (gap * 1000))
        bells = self.bells()
        self.term.send_bytes(heart[:1])
        time.sleep(0.8)
        self.term.send("7")
        self.wait_row(1, COUNT_PROMPT + " " + entry + "7", "a lone lead byte, then 7")
        if bells is not None:
            self.assertEqual(self.bells(), bells + 1, "one beep for the lone lead byte")
        self.term.send("\x15" "0\r")  # Ctrl+U, then a count of 0
        self.assertEqual(self.run.status(), 0)

    def test_break_shows_the_closing_key_prompt(self):
        self.start()
        self.leave_title_screen()
        self.term.send("12")
        self.term.send_key("Left")
        self.term.send(CTRL_C)
        self.wait_rows([COUNT_PROMPT + " 12*Break*", "Hit any key to return to system"],
                       "the break report")
        self.assertIsNone(self.run.read("status"), "ended before the closing key")
        self.term.send("q")
        self.assertEqual(self.run.status(), 0)
        self.expect_terminal_restored("break")
        self.expect_cursor(3, 1, "after the closing key")

    def test_input_past_end_of_file(self):
        # The first byte is the title screen's key.
        self.start(stdin=b"x4\r1\r")
        self.assertEqual(self.run.status(), 0)
        self.expect_terminal_restored("error 62")
        rows = self.term.rows()
        self.assertTrue(rows[3].startswith("Input past end of file in module KORV_2   at address "),
                        rows)

    def test_signals_from_outside_restore_the_terminal(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT,
                    signal.SIGSEGV):
            with self.subTest(signal=sig.name):
                self.start()
                self.leave_title_screen()
                os.kill(self.run.pid(), sig)
                status = self.run.status()
                if sig == signal.SIGSEGV and status != 128 + sig:
                    # A sanitizer's handler takes the fault after ours and exits instead.
                    self.assertNotEqual(status, 0)
                else:
                    self.assertEqual(status, 128 + sig)
                self.expect_terminal_restored(sig.name)
                self.term.close()

    def test_resize_repaints(self):
        self.start()
        self.leave_title_screen()
        self.term.send("4\r1\r2\r3\r4\r")
        self.wait_rows(CALCULATION, "the results")
        if not hasattr(self.term, "resize"):
            return
        self.term.resize(24, 80)
        self.wait_rows(CALCULATION, "the results at 80 x 24")
        self.term.resize(30, 100)
        self.wait_rows(CALCULATION + [""] * 20, "the results at 100 x 30")

    def test_narrow_terminals_follow_the_cursors_column(self):
        """Fewer than 80 columns: the view moves by half its width to keep the cursor's column
        shown, rows and columns at once, and starts at column 1 again once the cursor's column
        fits there; the title's frame shows as far as it fits, and the results whole."""
        cases = [  # rows, columns, refused entries first, count entry's length, view's left
            (25, 40, 0, 49, 41), (25, 60, 0, 49, 21), (25, 79, 0, 61, 2), (20, 60, 7, 45, 21)]
        for rows, columns, refused, length, left in cases:
            with self.subTest(size="%dx%d" % (columns, rows)):
                self.start(rows=rows, columns=columns)
                # The title waits with the cursor on row 21, in column 1.
                top = max(1, 21 - rows + 1)
                self.wait_rows([r[:columns] for r in title_screen()[top - 1:top - 1 + rows]],
                               "the title screen, cut at column %d" % columns)
                self.term.send("x")
                self.wait_row(1, COUNT_PROMPT, "the count prompt")
                for n in range(refused):
                    self.term.send("a\r")
                    self.wait_row(min(3 * n + 4, rows), COUNT_PROMPT, "refused entry %d" % n)
                row = 3 * refused + 1  # the prompt's row on the screen
                top = max(1, row - rows + 1)
                entry = COUNT_PROMPT + " " + "1" * length
                self.term.send("1" * length)
                self.wait_row(row - top + 1, entry[left - 1:left - 1 + columns],
                              "the entry from column %d" % left)
                self.expect_cursor(row - top + 1, len(entry) + 1 - left + 1, "after the entry")
                self.term.send_key("Escape")
                self.wait_row(row - top + 1, COUNT_PROMPT, "the entry erased, from column 1")
                self.expect_cursor(row - top + 1, len(COUNT_PROMPT) + 2, "the entry erased")
                if refused == 0:
                    self.term.send("4\r1\r2\r3\r4\r")
                    self.wait_rows(CALCULATION, "the results")
                self.term.send("0\r" if refused else "n\r")
                self.assertEqual(self.run.status(), 0)
                self.term.close()

    def test_narrow_terminal_widened_and_narrowed_again(self):
        self.start(columns=60)
        self.wait_row(20, framed(harness.PRESS_ANY_KEY)[:60], "the title screen at 60 columns")
        self.term.send("x")
        self.wait_row(1, COUNT_PROMPT, "the count prompt")
        entry = COUNT_PROMPT + " " + "1" * 49
        self.term.send("1" * 49)
        self.wait_row(1, entry[20:], "the entry at 60 columns, from column 21")
        self.expect_cursor(1, len(entry) + 1 - 20, "at 60 columns")
        for columns, shown, cursor in ((100, entry, len(entry) + 1),
                                       (60, entry[20:], len(entry) + 1 - 20)):
            self.term.resize(25, columns)
            self.wait_row(1, shown, "the entry at %d columns" % columns)
            self.expect_cursor(1, cursor, "at %d columns" % columns)
        self.term.send_key("Escape")
        self.wait_row(1, COUNT_PROMPT, "the entry erased")
        self.term.send("0\r")
        self.assertEqual(self.run.status(), 0)

    def test_closed_output_pipe_ends_with_the_failure_code(self):
        # SIGPIPE is ignored for the run, so a reader that is gone is a failed write like any
        # other: nothing more can be shown, and the program ends at its first wait for a key,
        # through the end sequence, with the failure code.
        for ignored in (False, True):
            with self.subTest(sigpipe_ignored=ignored):
                self.start(stdout_closed_pipe=True, sigpipe_ignored=ignored)
                self.assertEqual(self.run.status(), 255)
                self.expect_terminal_restored("EPIPE")
                self.term.close()

    def wait_raw_mode(self):
        """Waits until the program has the terminal in raw mode: keys sent before would be
        taken in the terminal's line mode."""
        pid = self.run.pid()
        before = self.run.read("before")

        def raw():
            try:
                tty = os.readlink("/proc/%d/fd/0" % pid)
            except OSError:
                return False
            now = subprocess.run(["stty", "-g", "-F", tty], capture_output=True, text=True)
            return now.returncode == 0 and now.stdout.strip() != before
        wait_for(raw, "raw mode")

    def test_redirected_output_gets_no_escape_sequence(self):
        self.start(program_args="> output")
        self.wait_raw_mode()
        # The screen still shows the echo of the entry on the terminal.
        self.term.send("x")
        self.term.send("0")
        wait_for(self.screen_shows(1, "0"), "the echo of the entry")
        self.term.send("\r")
        self.assertEqual(self.run.status(), 0)
        with open(os.path.join(self.run.dir, "output"), "rb") as f:
            output = f.read()
        self.assertNotIn(b"\x1b", output)
        self.assertIn(b"\r\n" + harness.HEADING_ROW.encode(), output)
        self.assertTrue(output.endswith(b"x\r\nhow many numbers? 0\r\n"), output[-60:])
        self.expect_terminal_restored("redirected output")

    def test_typed_glyphs_of_blank_codes_are_characters(self):
        """A typed note, white circle or inverse circle (codes 13, 9 and 10) is a character
        of the entry, not a blank: a lone note is no count of 0 and the run goes on."""
        self.start()
        self.leave_title_screen()
        for n, entry in enumerate(["\u266a", "\u25cb", "1\u25d92"]):
            self.term.send(entry + "\r")
            self.wait_row(3 * n + 3, "Redo from start", "the count %r refused" % entry)
            self.wait_row(3 * n + 4, COUNT_PROMPT, "the count asked again after %r" % entry)
        self.assertIsNone(self.run.read("status"), "ended by a typed glyph")
        self.term.send("0\r")
        self.assertEqual(self.run.status(), 0)

    def test_typed_entry_reaches_a_redirected_output_by_the_streams_rules(self):
        """The final entry goes to a redirected output as any text does: a typed note (13) and
        inverse circle (10) each as CR LF."""
        self.start(program_args="> output")
        self.wait_raw_mode()
        self.term.send("x")
        output = lambda: self.run.read("output") or ""  # noqa: E731
        self.term.send("1\r")
        wait_for(lambda: output().endswith("number:"), "the number prompt")
        self.term.send("1\u266a2\u25d93\r")
        wait_for(lambda: output().endswith("Redo from start\nnumber:"), "the entry refused")
        self.term.send("4\rn\r")
        self.assertEqual(self.run.status(), 0)
        with open(os.path.join(self.run.dir, "output"), "rb") as f:
            output = f.read()
        self.assertIn(b"x\r\nhow many numbers? 1\r\nnumber: 1\r\n2\r\n3\r\n\r\nRedo from start\r\n"
                      b"number: 4\r\n", output)

    def test_printer_copy_appended_to_the_named_file(self):
        """--printer FILE and STATCALC_PRINTER: the copy is appended to the file, opened when
        the copy is first switched on, each line written at its end."""
        for how in ("--printer", "STATCALC_PRINTER"):
            with self.subTest(how=how):
                if how == "--printer":
                    self.start(program_args="--printer 'the copy.txt'")
                else:
                    self.start(env={"STATCALC_PRINTER": "the copy.txt"})
                copy = os.path.join(self.run.dir, "the copy.txt")
                self.leave_title_screen()
                self.assertFalse(os.path.exists(copy), "opened before the copy was on")
                with open(copy, "wb") as f:
                    f.write(b"earlier\r\n")
                self.term.send_bytes(CTRL_PRTSC.encode())
                self.term.send("2\r")
                self.wait_row(2, "number:", "the first number prompt")
                wait_for(lambda: self.read(copy) == b"earlier\r\n2\r\n", "the count's line")
                self.term.send("1\r2\r")
                self.wait_row(8, "run again(y/n)?", "the results")
                self.term.send_bytes(CTRL_PRTSC.encode())
                self.term.send("n\r")
                self.assertEqual(self.run.status(), 0)
                self.assertEqual(self.read(copy), b"earlier\r\n2\r\nnumber: 1\r\nnumber: 2\r\n"
                                 b"\r\nmean =  1.5 \r\nvariation =  .25 \r\n"
                                 b"standard deviatoin =  .5 \r\nrun again(y/n)? ")
                self.term.close()

    def test_a_printer_that_fails_leaves_the_copy_off_and_the_run_goes_on(self):
        """A copy that cannot be opened (a folder) or written (a full disk) beeps, with
        Ctrl+PrtSc's own beep in the same frame, and leaves the copy off; the run goes on."""
        for printer in (".", "/dev/full"):
            with self.subTest(printer=printer):
                self.start(program_args="--printer " + printer)
                self.leave_title_screen()
                bells = self.bells()
                self.term.send_bytes(CTRL_PRTSC.encode())
                self.term.send("1\r")
                self.wait_row(2, "number:", "the number prompt after Ctrl+PrtSc")
                if bells is not None:
                    self.assertGreater(self.bells(), bells, "a beep")
                self.term.send("5\r")
                self.wait_rows(["how many numbers? 1", "number: 5", "", "mean =  5 "],
                               "the results")
                self.term.send("n\r")
                self.assertEqual(self.run.status(), 0)
                self.expect_terminal_restored("a printer that fails")
                self.term.close()

    @staticmethod
    def read(path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def test_dumb_terminal_is_a_byte_stream(self):
        for term in ("dumb", None):
            with self.subTest(TERM=term):
                self.dumb_terminal(term)
                self.term.close()

    def dumb_terminal(self, term):
        self.start(env={"TERM": term})
        wait_for(lambda: any(r == harness.PRESS_ANY_KEY for r in self.term.rows()),
                 "the title screen as plain text")
        # The terminal stays in its line mode: the key arrives with its line.
        self.term.send("x\r")
        wait_for(lambda: any(r.startswith(COUNT_PROMPT) for r in self.term.rows()),
                 "the count prompt")
        self.term.send("0\r")
        self.assertEqual(self.run.status(), 0)
        self.expect_terminal_restored("TERM=dumb")


    def test_glyphs_follow_the_locale(self):
        for lang, shown in (("C.UTF-8", "\u00e9\u2591"), ("C", "??")):
            with self.subTest(LANG=lang):
                self.start(env={"LANG": lang, "LC_ALL": lang})
                self.leave_title_screen()
                # Typed in UTF-8 whatever the locale; shown as the locale allows.
                self.term.send("\u00e9\u2591")
                self.wait_row(1, COUNT_PROMPT + " " + shown, "the echo under LANG=" + lang)
                self.term.close()


class NoTerminalTest(unittest.TestCase):
    """No controlling terminal at all: the program runs on its redirected streams."""

    def run_program(self, stdin):
        return subprocess.run([STATCALC], input=stdin, capture_output=True, timeout=TIMEOUT,
                              start_new_session=True)

    def test_calculation_on_redirected_streams(self):
        done = self.run_program(b"x4\r1\r2\r3\r4\rn\r")
        self.assertEqual(done.returncode, 0)
        self.assertNotIn(b"\x1b", done.stdout)
        self.assertIn(b"mean =  2.5 \r\nvariation =  1.25 \r\n", done.stdout)
        self.assertTrue(done.stdout.endswith(b"run again(y/n)? n\r\n"), done.stdout[-40:])

    def test_input_ending_at_the_title_screen(self):
        done = self.run_program(b"")
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stdout.endswith(b"Press any key to continue\r\n"), done.stdout[-40:])


def stopped(pid):
    """Whether the process `pid` is stopped (by job control or a signal)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "T"
    except FileNotFoundError:
        return False


class TmuxTest(EmulatorTest, unittest.TestCase):
    emulator = Tmux

    def start_under_a_shell(self):
        """The program started by an interactive shell with job control, at its title screen;
        returns its pid."""
        self.run = Run()
        self.addCleanup(self.run.cleanup)
        self.term = Tmux(self.run, command="env LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile -i")
        self.addCleanup(self.term.close)
        wait_for(lambda: self.term.rows()[0].startswith("$"), "the shell's prompt")
        self.term.send("stty -g > before\r")
        wait_for(lambda: self.run.read("before"), "stty before")
        self.term.send(shlex.quote(STATCALC) + "\r")
        self.wait_rows(title_screen(), "the title screen")
        shell = self.term.pane_pid()
        with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
            return int(f.read().split()[0])

    def test_continued_in_the_background_then_brought_back(self):
        """Stopped, continued in the background with bg, then brought back with fg: what the
        shell is typed meanwhile wakes the program's wait, and the bytes are gone (or it
        stops for them) by the time it reads. It is repainted at once after fg, no key
        pressed."""
        program = self.start_under_a_shell()
        os.kill(program, signal.SIGTSTP)
        wait_for(lambda: any("Stopped" in r for r in self.term.rows()), "the job stopped")
        self.term.send("bg\r")
        wait_for(lambda: any(r.endswith("&") for r in self.term.rows()), "the job in the background")
        self.term.send("fg\r")
        self.wait_rows(title_screen(), "the title screen repainted after fg")
        self.term.send("x")
        self.wait_row(1, COUNT_PROMPT, "the count prompt")
        self.term.send("0\r")
        wait_for(lambda: self.term.rows()[1].startswith("$"), "the shell's prompt again")
        self.term.send("stty -g > after\r")
        wait_for(lambda: self.run.read("after"), "stty after")
        self.assertEqual(self.run.read("after"), self.run.read("before"))

    def test_started_in_the_background(self):
        """Started with `&`, the run stops for the terminal before it changes anything, with
        its ending signals free: `kill %1` ends it there, and `fg` brings it to its title."""
        for then in ("kill", "fg"):
            with self.subTest(then=then):
                self.run = Run()
                self.addCleanup(self.run.cleanup)
                self.term = Tmux(self.run, command="env LANG=C.UTF-8 PS1='$ ' bash --norc"
                                 " --noprofile -i")
                wait_for(lambda: self.term.rows()[0].startswith("$"), "the shell's prompt")
                self.term.send("stty -g > before\r")
                wait_for(lambda: self.run.read("before"), "stty before")
                self.term.send(shlex.quote(STATCALC) + " &\r")
                job = wait_for(lambda: [r for r in self.term.rows() if r.startswith("[1] ")],
                               "the job started")
                program = int(job[0].split()[1])
                wait_for(lambda: stopped(program), "the job stopped")
                if then == "kill":
                    # bash sends SIGCONT with the SIGTERM of `kill %1` only to a job it has seen
                    # stop, which it may not have yet: `jobs` takes the news first.
                    self.term.send("jobs\r")
                    wait_for(lambda: any("Stopped" in r for r in self.term.rows()),
                             "the shell knows the job stopped")
                    self.term.send("kill %1\r")
                    wait_for(lambda: not os.path.exists("/proc/%d" % program),
                             "the job ended by kill %1")
                else:
                    self.term.send("fg\r")
                    self.wait_rows(title_screen(), "the title screen after fg")
                    self.term.send("x")
                    self.wait_row(1, COUNT_PROMPT, "the count prompt")
                    self.term.send("0\r")
                    wait_for(lambda: [r for r in self.term.rows() if r][-1] == "$",
                             "the shell's prompt again")
                self.term.send("stty -g > after\r")
                wait_for(lambda: self.run.read("after"), "stty after")
                self.assertEqual(self.run.read("after"), self.run.read("before"))
                self.term.close()

    def test_a_batch_run_in_the_background(self):
        """Both standard streams redirected and started with `&`: the run is no foreground
        job's, so it leaves the terminal to the shell and runs to its end, as a filter does."""
        self.run = Run()
        self.addCleanup(self.run.cleanup)
        with open(os.path.join(self.run.dir, "input"), "wb") as f:
            f.write(b"\n2\n1\n2\nn\n")
        self.term = Tmux(self.run, command="env LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile -i")
        self.addCleanup(self.term.close)
        wait_for(lambda: self.term.rows()[0].startswith("$"), "the shell's prompt")
        self.term.send("stty -g > before\r")
        wait_for(lambda: self.run.read("before"), "stty before")
        self.term.send("%s < input > out & wait $!; echo $? > status\r" % shlex.quote(STATCALC))
        self.assertEqual(wait_for(lambda: self.run.read("status"), "the run's end"), "0")
        self.assertIn("standard deviatoin =  .5", self.run.read("out"))
        self.term.send("stty -g > after\r")
        wait_for(lambda: self.run.read("after"), "stty after")
        self.assertEqual(self.run.read("after"), self.run.read("before"))

    def test_stop_and_continue_under_a_shell(self):
        """Stopped from outside (SIGTSTP, SIGTTIN or SIGTTOU) and continued with fg by an
        interactive shell with job control: the terminal is given back at the stop, raw again
        after fg, and the screen repainted over what the shell wrote meanwhile."""
        for stop in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
            with self.subTest(signal=stop.name):
                program = self.start_under_a_shell()
                os.kill(program, stop)
                wait_for(lambda: any("Stopped" in r for r in self.term.rows()), "the job stopped")
                self.term.send("stty -g > stopped\r")
                wait_for(lambda: self.run.read("stopped"), "stty while stopped")
                self.assertEqual(self.run.read("stopped"), self.run.read("before"))
                # The shell puts back the settings of a stopped job itself; the drawing
                # settings only the program can: a line longer than the screen wraps again.
                self.term.send("printf '%085d\\n' 0\r")
                wait_for(lambda: "0" * 80 in self.term.rows()
                         and self.term.rows()[self.term.rows().index("0" * 80) + 1] == "0" * 5,
                         "a long line wrapped while stopped")

                self.term.send("fg\r")
                self.wait_rows(title_screen(), "the title screen repainted after fg")
                self.term.send("x")
                self.wait_row(1, COUNT_PROMPT, "the count prompt")
                self.term.send("0\r")
                wait_for(lambda: self.term.rows()[1].startswith("$"), "the shell's prompt again")
                self.term.send("stty -g > after\r")
                wait_for(lambda: self.run.read("after"), "stty after")
                self.assertEqual(self.run.read("after"), self.run.read("before"))
                self.term.close()

    def test_a_batch_run_suspended_and_interrupted_at_its_terminal(self):
        """Its input from elsewhere, under an interactive shell: Ctrl+Z suspends it as any
        filter, the terminal given back; fg continues it; Ctrl+C then ends it at once, with
        the status of an interrupt."""
        self.run = Run()
        self.addCleanup(self.run.cleanup)
        self.term = Tmux(self.run, command="env LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile -i")
        self.addCleanup(self.term.close)
        wait_for(lambda: self.term.rows()[0].startswith("$"), "the shell's prompt")
        self.term.send("stty -g > before\r")
        wait_for(lambda: self.run.read("before"), "stty before")
        self.term.send("clear; (printf x; yes 12 | tr '\\n' '\\r') | %s > out\r"
                       % shlex.quote(STATCALC))
        wait_for(lambda: "Number out of range" in (self.run.read("out") or ""), "the batch run")
        self.term.send_key("C-z")
        wait_for(lambda: any("Stopped" in r for r in self.term.rows()), "the job stopped")
        self.term.send("stty -g > stopped\r")
        wait_for(lambda: self.run.read("stopped"), "stty while stopped")
        self.assertEqual(self.run.read("stopped"), self.run.read("before"))
        self.term.send("fg\r")
        time.sleep(0.2)  # the run goes on meanwhile
        self.term.send_key("C-c")
        # fg's status is the job's; ended by SIGINT, it also ends the line that ran fg.
        wait_for(lambda: [r for r in self.term.rows() if r][-1] == "$", "the shell's prompt again")
        self.term.send("echo $? > status\r")
        self.assertEqual(wait_for(lambda: self.run.read("status"), "the run's end"), "130")
        self.term.send("stty -g > after\r")
        wait_for(lambda: self.run.read("after"), "stty after")
        self.assertEqual(self.run.read("after"), self.run.read("before"))
        # What the run wrote reached its output, up to the wait it was interrupted in.
        self.assertTrue(self.run.read("out").endswith(("Redo from start", COUNT_PROMPT)),
                        self.run.read("out")[-80:])

    def test_a_stop_nobody_can_continue_keeps_the_terminal(self):
        """As tmux's own command (a shell without job control runs it), the program is in a
        process group that no shell can continue, and the system drops a stop sent to it:
        the program goes on, with the terminal still its own, keys and all."""
        for stop in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
            with self.subTest(signal=stop.name):
                self.start()
                wait_for(self.screen_shows(20, framed(harness.PRESS_ANY_KEY)), "the title screen")
                os.kill(self.run.pid(), stop)
                self.wait_rows(title_screen(), "the title screen repainted")
                self.term.send("x")
                self.wait_row(1, COUNT_PROMPT, "the count prompt, with the terminal raw")
                self.term.send("0\r")
                self.expect_terminal_restored(stop.name)
                self.term.close()


class PyteTest(EmulatorTest, unittest.TestCase):
    emulator = Pyte

    def test_typed_text_under_the_kitty_protocol(self):
        # A terminal that answers the kitty query: the program pushes its flags, and keys come
        # as CSI u. A key with its text is that text whatever its code: the heart of a layout's
        # Shift+3 at the title is any key, a section sign and a heart in the entry are
        # characters; Ctrl+U, reported as the key u with Ctrl, erases.
        self.run = Run()
        self.addCleanup(self.run.cleanup)
        self.term = Pyte(self.run, answers=b"\x1b[?0u\x1b[?62;22c")
        self.addCleanup(self.term.close)
        wait_for(self.screen_shows(20, framed(harness.PRESS_ANY_KEY)), "the title screen")
        self.term.wait(lambda: b"\x1b[>29u" in self.term.raw, "the kitty flags pushed")
        self.term.send("\x1b[51;2;9829u")
        self.wait_row(1, COUNT_PROMPT, "the count prompt after a heart at the title")
        self.term.send("\x1b[49;;49u\x1b[167;;167u\x1b[51;2;9829u")
        self.wait_row(1, COUNT_PROMPT + " 1\u00a7\u2665", "the typed glyphs")
        self.assertIsNone(self.run.read("status"), "ended by a typed character")
        self.term.send("\x1b[117;5u")
        self.wait_row(1, COUNT_PROMPT, "after Ctrl+U")
        self.term.send("\x1b[48;;48u\x1b[13u")
        self.assertEqual(self.run.status(), 0)

    def test_reports_nobody_asked_for_are_never_typed(self):
        # A terminal's unasked reports arrive on the keyboard's pty like typed bytes: a colour
        # (OSC 11), the clipboard (OSC 52), a DCS and an APC string, an X10 mouse report and a
        # CSI longer than any key, sent in pieces. None of their bytes reaches the entry.
        self.start()
        self.leave_title_screen()
        self.term.send("1")
        reports = [b"\x1b]11;rgb:0000/0000/0000\x07", b"\x1b]52;c;aGVsbG8=\x1b\\",
                   b"\x1bP>|term 1.0\x1b\\", b"\x1b_Gi=1;OK\x1b\\", b"\x1b[M !!"]
        for report in reports:
            self.term.send(report)
        long_csi = b"\x1b[" + b"1" * 300 + b"~"
        self.term.send(long_csi[:150])
        self.term.pump(0.05)
        self.term.send(long_csi[150:])
        self.term.send("2")
        self.wait_row(1, COUNT_PROMPT + " 12", "the entry after the reports")
        self.expect_cursor(1, len(COUNT_PROMPT) + 4, "after the reports")
        self.term.send("\x15" + "0\r")
        self.assertEqual(self.run.status(), 0)


if __name__ == "__main__":
    harness.main([sys.argv[0]] + sys.argv[2:], verbosity=2)
