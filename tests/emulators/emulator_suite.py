#!/usr/bin/python3
"""The built statcalc in real terminal emulators under Xvfb, typed at with real key events.

    emulator_suite.py STATCALC KEY_TRACE SHIM EMULATOR [test names]

EMULATOR is one of xterm, urxvt, alacritty, kitty, foot, xfce4-terminal, gnome-terminal. Keys
go through XTEST (`xdotool key` and `xdotool type` into the focused window: events sent to a
window are synthetic, and many emulators ignore those). The screen is read through each
emulator's own means: kitty's remote control, xterm's print-immediate, foot's pipe-visible, and
a mouse selection read back from the X selection elsewhere. What the screen cannot tell, bells
and pause lengths, comes from the program's own writes, recorded by a preloaded shim (SHIM)
that passes every byte on unchanged.

An emulator that is not installed makes the run exit with code 77 (skipped), naming it; with
STATCALC_EMULATORS_REQUIRED=1 (CI) that is a failure instead.
"""

import ast
import fcntl
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "harness"))
import statcalc_harness as harness  # noqa: E402

STATCALC = os.path.abspath(sys.argv[1])
KEY_TRACE = os.path.abspath(sys.argv[2])
SHIM = os.path.abspath(sys.argv[3])
EMULATOR = sys.argv[4]
SESSION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "session.py")
USER_SHAPE = 5  # the cursor's shape session.py gives before the program
PYTHON = "/usr/bin/python3"
TIMEOUT = 10.0
SKIPPED = 77

COUNT_PROMPT = harness.COUNT_PROMPT
CALCULATION = harness.CALCULATION_ROWS
framed = harness.framed
title_screen = harness.title_rows

# One tick is 65536/1193182 s; the one-second pause lasts 17 to 18 of them (0.93 to 0.99 s).
# The bounds are generous: the machine may be loaded, and emulators draw in software here.
PAUSE_SHORTEST = 0.85
PAUSE_LONGEST = 1.5
# A key press ends the pause "at once": well before it would have run out.
KEY_ENDS_PAUSE_WITHIN = 0.5


def wait_for(condition, what, timeout=TIMEOUT):
    return harness.wait_for(condition, what, timeout, poll=lambda: time.sleep(0.05))


def run(argv, **options):
    return subprocess.run(argv, check=True, capture_output=True, text=True, **options).stdout


class Display:
    """An Xvfb server of our own; Xvfb picks a free display number."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1200x24", "-nolisten",
             "tcp", "-noreset"], pass_fds=[write], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name, LANG="C.UTF-8")
        self.env.pop("WAYLAND_DISPLAY", None)

    def xdotool(self, *args):
        return run(["xdotool", *args], env=self.env)

    def close(self):
        self.process.terminate()
        self.process.wait()


class Session:
    """One run of a program inside an emulator, and the records session.py leaves."""

    def __init__(self, program=None, stdout=None):
        self.dir = tempfile.mkdtemp(prefix="statcalc-emulators-")
        os.chmod(self.dir, 0o755)
        options = ["--shim", SHIM]
        if stdout:
            options += ["--stdout", stdout]
        self.argv = [PYTHON, SESSION, self.dir, *options, "--", *(program or [STATCALC])]

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        try:
            with open(self.path(name)) as f:
                return f.read().strip()
        except FileNotFoundError:
            return None

    def wait(self, name, what=None):
        return wait_for(lambda: self.read(name), what or name)

    def status(self):
        return int(self.wait("status", "the program's end"))

    def winsize(self):
        """The terminal's rows, columns, width and height in pixels now."""
        fd = os.open(self.wait("tty"), os.O_RDONLY | os.O_NOCTTY)
        try:
            return struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))
        finally:
            os.close(fd)

    def size(self):
        """The terminal's rows and columns now, as the program would read them."""
        return self.winsize()[:2]

    def writes(self):
        """The program's writes so far: (CLOCK_MONOTONIC seconds, bytes), in order."""
        try:
            with open(self.path("writes"), "rb") as f:
                data = f.read()
        except FileNotFoundError:
            return []
        records, at = [], 0
        while at + 16 <= len(data):
            ns, _, length = struct.unpack_from("<QII", data, at)
            if at + 16 + length > len(data):
                break
            records.append((ns / 1e9, data[at + 16:at + 16 + length]))
            at += 16 + length
        return records

    def cleanup(self):
        harness.remove_tree(self.dir)


def cursor_shape(answer):
    """The shape in a `DCS 1 $ r N SP q ST` answer, or None where the terminal gave none."""
    found = re.search(rb"\x1bP1\$r(\d+) q", ast.literal_eval(answer)) if answer else None
    return int(found.group(1)) if found else None


def kitty_flags(answer):
    """The flags in a `CSI ? flags u` answer, or None where the terminal gave none."""
    found = re.search(rb"\x1b\[\?(\d+)u", ast.literal_eval(answer)) if answer else None
    return int(found.group(1)) if found else None


# ---------------------------------------------------------------------------------------------
# The emulators. Each driver starts its emulator on a display with a session in it, reads the
# screen as rows of text, resizes it, and says what it can send.


class Emulator:
    name = ""
    executables = ()
    # Speaks the kitty keyboard protocol: Shift, Ctrl and Alt alone are reported.
    kitty_protocol = False
    # Ctrl+Pause arrives as Ctrl+Break; Ctrl+PrintScreen arrives.
    sends_ctrl_break = False
    sends_ctrl_print = False
    # Keys the emulator keeps for itself with its default settings: they never reach the
    # program. Named as xdotool names them.
    takes = ()
    # Keys the emulator sends as something else, as key_trace shows them.
    sends_instead = {}
    # Rows of the editor's key table that come out otherwise here: keys -> (entry, bells).
    edits_instead = {}
    # The window class to find the window by, and whether it uses XResizeWindow size hints.
    window_class = None

    def __init__(self, display, workdir):
        self.display = display
        self.workdir = workdir
        self.process = None
        self.window = None

    @classmethod
    def missing(cls):
        # The X server and the tools that type and read are needed by every driver.
        return [e for e in ("Xvfb", "xdotool", "xclip") + cls.executables if not shutil.which(e)]

    def env(self):
        return dict(self.display.env)

    def command(self, session, rows, columns):
        raise NotImplementedError

    def start(self, session, rows=25, columns=80):
        self.session = session
        self.log = open(os.path.join(self.workdir, self.name + ".log"), "ab")
        self.process = subprocess.Popen(self.command(session, rows, columns), env=self.env(),
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=self.log, start_new_session=True)
        session.wait("before", "the emulator to start its session")
        self.window = self.find_window()
        self.display.xdotool("windowfocus", "--sync", self.window)

    def find_window(self):
        def visible():
            try:
                out = self.display.xdotool("search", "--onlyvisible", "--class",
                                           self.window_class)
            except subprocess.CalledProcessError:
                return None
            return out.split()[-1] if out.split() else None
        return wait_for(visible, "the %s window" % self.name)

    def keys(self, *names, delay=0.06):
        """Presses the keys one after another, each its own XTEST press and release."""
        for name in names:
            self.display.xdotool("key", name)
            time.sleep(delay)

    def type(self, text):
        """Types the text; a line end is the Enter key."""
        for n, line in enumerate(text.split("\n")):
            if n:
                self.display.xdotool("key", "Return")
            if line:
                self.display.xdotool("type", "--delay", "20", line)

    def screen(self):
        raise NotImplementedError

    def rows(self, count=25):
        rows = [r.rstrip() for r in self.screen()]
        return (rows + [""] * count)[:count]

    # resize() gives exactly the rows and columns asked for.
    exact_resize = True

    def resize(self, rows, columns):
        try:
            self.display.xdotool("windowsize", "--usehints", self.window, str(columns),
                                 str(rows))
        except subprocess.CalledProcessError:
            # No size increments in the window's hints: the cells' size in pixels, from the
            # terminal's own report, gives the window's size.
            now_rows, now_columns, pixels_x, pixels_y = self.session.winsize()
            geometry = self.geometry()
            width = geometry["WIDTH"] + (columns - now_columns) * pixels_x // now_columns
            height = geometry["HEIGHT"] + (rows - now_rows) * pixels_y // now_rows
            self.display.xdotool("windowsize", self.window, str(width), str(height))

    def geometry(self):
        return {k: int(v) for k, v in (line.split("=") for line in self.display.xdotool(
            "getwindowgeometry", "--shell", self.window).split())}

    def close(self):
        if self.process is None:
            return
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        self.process = None
        self.log.close()


class SelectionScreen:
    """Reads the screen by selecting the whole window with the mouse, as a person would, and
    reading the PRIMARY selection back."""

    def screen(self):
        geometry = self.geometry()
        x, y, width, height = (geometry[k] for k in ("X", "Y", "WIDTH", "HEIGHT"))
        # A drag, in steps a person's hand would take: rxvt-unicode ignores one made at once.
        for step in (("mousemove", str(x + 2), str(y + 2)), ("mousedown", "1"),
                     ("mousemove", str(x + width // 2), str(y + height // 2)),
                     ("mousemove", str(x + width - 3), str(y + height - 3)), ("mouseup", "1")):
            self.display.xdotool(*step)
            time.sleep(0.03)
        try:
            text = run(["xclip", "-o", "-selection", "primary", "-t", "UTF8_STRING"],
                       env=self.display.env, timeout=5)
        except subprocess.CalledProcessError:
            text = ""
        return text.split("\n")


class Xterm(Emulator):
    name = "xterm"
    executables = ("xterm",)
    window_class = "xterm"
    # Alt sends ESC and the key; by default xterm sets the eighth bit instead (see
    # XtermTest.test_default_alt_sets_the_eighth_bit).
    meta_sends_escape = True

    def command(self, session, rows, columns):
        resources = [
            "XTerm*printFileImmediate: " + self.print_prefix(),
            "XTerm*printOptsImmediate: 1",
            "XTerm*printModeImmediate: 0",
            # Scroll Lock means nothing to the program; here it prints the screen to a file.
            "XTerm.vt100.translations: #override <Key>Scroll_Lock: print-immediate()",
            "XTerm*metaSendsEscape: %s" % ("true" if self.meta_sends_escape else "false"),
        ]
        argv = ["xterm", "-geometry", "%dx%d+0+0" % (columns, rows)]
        for resource in resources:
            argv += ["-xrm", resource]
        return argv + ["-e", *session.argv]

    def print_prefix(self):
        return os.path.join(self.workdir, "xterm-screen")

    def screen(self):
        folder, prefix = os.path.split(self.print_prefix())
        for name in os.listdir(folder):
            if name.startswith(prefix):
                os.unlink(os.path.join(folder, name))
        self.display.xdotool("key", "Scroll_Lock")

        def printed():
            names = [n for n in os.listdir(folder) if n.startswith(prefix)]
            if not names:
                return None
            with open(os.path.join(folder, names[0]), encoding="utf-8", errors="replace") as f:
                text = f.read()
            return text if text.endswith("\n") else None
        return wait_for(printed, "xterm's print-immediate").split("\n")


class Urxvt(SelectionScreen, Emulator):
    name = "urxvt"
    executables = ("urxvt",)
    window_class = "urxvt"
    # Ctrl+Shift starts its ISO 14755 hex entry: Ctrl+Shift+6 types the character 6.
    sends_instead = {"ctrl+asciicircum": ["char 6"]}
    # Its Shift+F1 and Shift+F2 are what F11 and F12 send (Shift+F3 is ESC [ 25 ~, and so on).
    edits_instead = {("shift+F1",): ("ab, cd#", 0)}

    def command(self, session, rows, columns):
        return ["urxvt", "-geometry", "%dx%d+0+0" % (columns, rows), "+sb", "-e", *session.argv]


class Alacritty(SelectionScreen, Emulator):
    name = "alacritty"
    executables = ("alacritty",)
    window_class = "Alacritty"

    def env(self):
        # Its control socket goes into XDG_RUNTIME_DIR, else into /tmp, where nobody removes it.
        return dict(super().env(), LIBGL_ALWAYS_SOFTWARE="1", XDG_RUNTIME_DIR=self.workdir)

    def command(self, session, rows, columns):
        config = os.path.join(self.workdir, "alacritty.yml")
        open(config, "w").close()
        return ["alacritty", "--config-file", config, "-o",
                "window.dimensions.columns=%d" % columns, "-o",
                "window.dimensions.lines=%d" % rows, "-e", *session.argv]


class Kitty(Emulator):
    name = "kitty"
    executables = ("kitty",)
    window_class = "kitty"
    kitty_protocol = True
    sends_ctrl_break = True
    sends_ctrl_print = True
    # Its default shortcuts: Ctrl+Shift+6 (Ctrl+^) and Ctrl+Shift+minus (Ctrl+_, smaller font).
    takes = ("ctrl+asciicircum", "ctrl+underscore")
    version = None

    def env(self):
        return dict(super().env(), LIBGL_ALWAYS_SOFTWARE="1")

    def command(self, session, rows, columns):
        self.socket = os.path.join(self.workdir, "kitty.sock")
        if os.path.exists(self.socket):
            os.unlink(self.socket)
        options = ["allow_remote_control=yes", "remember_window_size=no",
                   "initial_window_width=%dc" % columns, "initial_window_height=%dc" % rows,
                   "enable_audio_bell=no", "linux_display_server=x11"]
        argv = ["kitty", "--config", "NONE", "--listen-on", "unix:" + self.socket]
        for option in options:
            argv += ["-o", option]
        return argv + [*session.argv]

    def remote(self, command, **payload):
        # The remote control protocol itself: far quicker than starting `kitty @` each time.
        if Kitty.version is None:
            found = re.search(r"(\d+)\.(\d+)\.(\d+)", run(["kitty", "--version"]))
            Kitty.version = [int(n) for n in found.groups()]
        request = {"cmd": command, "version": Kitty.version, "payload": payload}
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(5)
            s.connect(self.socket)
            s.sendall(b"\x1bP@kitty-cmd" + json.dumps(request).encode() + b"\x1b\\")
            answer = b""
            while not answer.endswith(b"\x1b\\"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
        reply = json.loads(answer[len(b"\x1bP@kitty-cmd"):-2])
        if not reply.get("ok"):
            raise RuntimeError("kitty %s: %s" % (command, reply))
        return reply.get("data")

    def screen(self):
        return self.remote("get-text", extent="screen").split("\n")

    def resize(self, rows, columns):
        self.remote("resize-os-window", width=columns, height=rows, unit="cells",
                    action="resize")


class Foot(Emulator):
    """foot on Wayland, in weston's kiosk shell running as a window of the X display. The
    output is sized to the grid wanted, from the cell size a first run measures."""

    name = "foot"
    executables = ("foot", "weston")
    kitty_protocol = True
    sends_ctrl_print = True
    cell = None

    def __init__(self, display, workdir):
        super().__init__(display, workdir)
        self.runtime = os.path.join(workdir, "xdg")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        self.weston = None
        self.config = os.path.join(workdir, "foot.ini")
        screen = os.path.join(workdir, "foot-screen")
        with open(self.config, "w") as f:
            f.write("[main]\nfont=monospace:pixelsize=16\npad=0x0\nworkers=2\n"
                    "[key-bindings]\n"
                    # Scroll Lock means nothing to the program; here it saves the screen.
                    "pipe-visible=[sh -c \"cat > %s.tmp && mv %s.tmp %s\"] Scroll_Lock\n"
                    % (screen, screen, screen))
        self.screen_file = screen

    def env(self):
        return dict(super().env(), XDG_RUNTIME_DIR=self.runtime)

    def start_weston(self, width, height):
        self.socket_name = "statcalc-%d" % os.getpid()
        lock = os.path.join(self.runtime, self.socket_name + ".lock")
        wait_for(lambda: not os.path.exists(lock), "weston's earlier socket to go")
        self.weston = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", "--shell=kiosk-shell.so", "--no-config",
             "--idle-time=0", "--socket=" + self.socket_name, "--width=%d" % width,
             "--height=%d" % height], env=self.env(), stdin=subprocess.DEVNULL,
            stdout=self.log, stderr=self.log, start_new_session=True)
        socket_path = os.path.join(self.runtime, self.socket_name)
        wait_for(lambda: os.path.exists(socket_path), "weston's socket")

    def start(self, session, rows=25, columns=80):
        self.log = open(os.path.join(self.workdir, "weston.log"), "ab")
        # foot reports its grid in pixels too, which gives the cell size. On a loaded machine
        # its first report can come before the window has its pixels (0 x 0): that run is
        # measured again.
        for attempt in range(3):
            if Foot.cell is not None:
                break
            probe = Session(program=["true"])
            self.start_weston(800, 600)
            self.launch_foot(probe)
            size = [int(n) for n in probe.wait("size").split()]
            if all(size):
                Foot.cell = (size[3] // size[0], size[2] // size[1])
            probe.wait("status")
            self.close()
            probe.cleanup()
            self.log = open(os.path.join(self.workdir, "weston.log"), "ab")
        if not (Foot.cell and all(Foot.cell)):
            raise AssertionError("foot never reported its cell size in pixels")
        height, width = Foot.cell
        self.start_weston(columns * width, rows * height)
        self.launch_foot(session)
        self.window = self.find_window()
        self.display.xdotool("windowfocus", "--sync", self.window)

    def launch_foot(self, session):
        self.session = session
        self.process = subprocess.Popen(
            ["foot", "--config=" + self.config, *session.argv],
            env=dict(self.env(), WAYLAND_DISPLAY=self.socket_name), stdin=subprocess.DEVNULL,
            stdout=self.log, stderr=self.log, start_new_session=True)
        session.wait("before", "foot to start its session")

    def find_window(self):
        def weston_window():
            try:
                out = self.display.xdotool("search", "--onlyvisible", "--classname",
                                           "^weston")
            except subprocess.CalledProcessError:
                return None
            return out.split()[-1] if out.split() else None
        return wait_for(weston_window, "weston's window")

    def screen(self):
        if os.path.exists(self.screen_file):
            os.unlink(self.screen_file)
        self.display.xdotool("key", "Scroll_Lock")
        wait_for(lambda: os.path.exists(self.screen_file), "foot's pipe-visible")
        with open(self.screen_file, encoding="utf-8", errors="replace") as f:
            return f.read().split("\n")

    # weston's output keeps its size; a smaller or larger font changes foot's grid instead.
    exact_resize = False

    def resize(self, rows, columns):
        now = self.session.size()
        if (rows, columns) == (25, 80):
            self.keys("ctrl+0")
            return
        # One step of the font size may leave the grid as it was.
        for _ in range(4):
            self.keys("ctrl+minus" if rows * columns > now[0] * now[1] else "ctrl+equal")
            try:
                wait_for(lambda: self.session.size() != now, "a new size", timeout=1)
                return
            except AssertionError:
                pass

    def close(self):
        super().close()
        if self.weston is not None:
            try:
                os.killpg(self.weston.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.weston.wait()
            self.weston = None
            for name in os.listdir(self.runtime):
                if name.startswith(self.socket_name):
                    os.unlink(os.path.join(self.runtime, name))


class Xfce4Terminal(SelectionScreen, Emulator):
    name = "xfce4-terminal"
    executables = ("xfce4-terminal", "dbus-run-session")
    window_class = "Xfce4-terminal"
    # Full screen and help; help then keeps the keys that follow. (F10 opens the menu only
    # while the menu bar is shown.)
    takes = ("F11", "F1")

    def env(self):
        return dict(super().env(), NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory")

    def command(self, session, rows, columns):
        return ["dbus-run-session", "--", "xfce4-terminal", "--disable-server",
                "--hide-menubar", "--hide-toolbar", "--hide-scrollbar",
                "--geometry=%dx%d+0+0" % (columns, rows), "-x", *session.argv]


class GnomeTerminal(SelectionScreen, Emulator):
    name = "gnome-terminal"
    executables = ("gnome-terminal", "dbus-run-session")
    window_class = "Gnome-terminal"
    # Full screen.
    takes = ("F11",)

    def env(self):
        return dict(super().env(), NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory")

    def command(self, session, rows, columns):
        # The terminal server is started over the D-Bus session bus, so it needs one.
        return ["dbus-run-session", "--", "gnome-terminal", "--wait", "--hide-menubar",
                "--geometry=%dx%d+0+0" % (columns, rows), "--", *session.argv]


EMULATORS = {e.name: e for e in (Xterm, Urxvt, Alacritty, Kitty, Foot, Xfce4Terminal,
                                 GnomeTerminal)}

# ---------------------------------------------------------------------------------------------
# The editor's keys. Each row starts from the entry "ab, cd" with the cursor at its end, presses
# the keys, types the marker "#" (which shows where the cursor went), and expects the entry and
# the number of bells. Keys as xdotool names them.

EDITOR_KEYS = [
    (("Home",), "#b, cd", 0),
    (("Home", "End"), "ab, cd#", 0),
    (("Left",), "ab, c#", 0),
    (("Right",), "ab, cd #", 0),
    (("ctrl+Left",), "ab, #d", 0),
    (("ctrl+Left", "ctrl+Left"), "#b, cd", 0),
    (("Home", "ctrl+Right"), "ab, #d", 0),
    (("Left", "Left", "ctrl+End"), "ab, #", 0),
    (("BackSpace",), "ab, c#", 0),
    (("Home", "Delete"), "#, cd", 0),
    (("Escape",), "#", 0),
    (("Home", "Insert"), "#ab, cd", 0),
    (("Tab",), "ab, cd  #", 0),
    (("F1",), "ab, cd#", 0),
    (("F12",), "ab, cd#", 0),
    (("Up",), "ab, cd#", 1),
    (("Down",), "ab, cd#", 1),
    (("Prior",), "ab, cd#", 1),
    (("Next",), "ab, cd#", 1),
    (("ctrl+Home",), "ab, cd#", 1),
    (("ctrl+Prior",), "ab, cd#", 1),
    (("ctrl+Next",), "ab, cd#", 1),
    (("shift+Tab",), "ab, cd#", 1),
    (("shift+F1",), "ab, cd#", 1),
    (("shift+F3",), "ab, cd#", 1),
    (("shift+F12",), "ab, cd#", 1),
    (("ctrl+F1",), "ab, cd#", 1),
    (("ctrl+Up",), "ab, cd#", 0),
    (("ctrl+Down",), "ab, cd#", 0),
    (("ctrl+g",), "ab, cd#", 1),
    (("ctrl+2",), "ab, cd#", 1),
    (("ctrl+asciicircum",), "ab, cd#", 1),
    (("ctrl+underscore",), "ab, cd#", 1),
    (("ctrl+a",), "ab, cd\u263a#", 0),
    (("ctrl+j",), "ab, cd#", 0),
    (("Left", "Left", "ctrl+e"), "ab, #", 0),
]

ALT_KEYS = [
    (("alt+a",), "ab, cd#", 1),
    (("alt+1",), "ab, cd#", 1),
    (("alt+minus",), "ab, cd#", 1),
    (("alt+equal",), "ab, cd#", 1),
    (("alt+comma",), "ab, cd#", 0),
    (("alt+Left",), "ab, cd#", 0),
    (("alt+F4",), "ab, cd#", 1),
    (("alt+Escape",), "ab, cd#", 0),
]

# What each emulator sends for the keys the README's table lists, as key_trace decodes them.
SENT_KEYS = ["shift", "ctrl", "alt", "ctrl+Pause", "ctrl+Print", "alt+a", "F1", "F10", "F11",
             "ctrl+asciicircum", "ctrl+underscore", "alt+Left", "alt+F4"]


class EmulatorCases:
    """The cases, run on each emulator (one subclass each, made below)."""

    emulator = None

    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="statcalc-emulators-%s-" % cls.emulator.name)
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()
        harness.remove_tree(cls.workdir)

    def start(self, rows=25, columns=80, **session_options):
        self.session = Session(**session_options)
        self.addCleanup(self.session.cleanup)
        self.term = self.make_emulator()
        self.addCleanup(self.term.close)
        self.term.start(self.session, rows, columns)
        self.assertEqual(self.session.size(), (rows, columns), "the emulator's first size")
        # Bells and pauses are read from the write log: a program the shim cannot see into
        # (linked statically, say) must fail here, not pass with no bells.
        wait_for(self.session.writes, "the program's first writes in the write log")

    def make_emulator(self):
        return self.emulator(self.display, self.workdir)

    def wait_rows(self, expected, what, first=1):
        expected = [r.rstrip() for r in expected]
        span = slice(first - 1, first - 1 + len(expected))
        seen = []

        def shown():
            seen[:] = [self.term.rows()[span]]
            return seen[0] == expected
        try:
            wait_for(shown, what)
        except AssertionError:
            self.assertEqual(seen[0] if seen else None, expected, what)
            raise

    def leave_title_screen(self):
        self.wait_rows([framed("Press any key to continue")], "the title screen", first=20)
        self.term.type("x")
        self.wait_rows([COUNT_PROMPT], "the count prompt")

    def expect_terminal_given_back(self, way):
        self.assertEqual(self.session.status(), 0, way)
        self.assertEqual(self.session.read("after"), self.session.read("before"),
                         way + ": stty -g after the program")
        # The window is new, so the flags the program found were none; it pushed its own once,
        # however late the emulator answered its query, and popped them again.
        answer = self.session.wait("flags_after")
        # The cursor's shape is the user's again, where the terminal tells it (session.py gave
        # it before the program).
        shape = cursor_shape(answer)
        if shape is not None:
            self.assertEqual(shape, USER_SHAPE, way + ": the cursor's shape after the program")
        after = kitty_flags(answer)
        self.assertEqual(after is not None, self.term.kitty_protocol,
                         "the kitty flags answer after the program")
        if after is not None:
            self.assertEqual(after, 0, way + ": the kitty flags after the program")
        writes = b"".join(data for _, data in self.session.writes())
        pushes = 1 if self.term.kitty_protocol else 0
        self.assertEqual((writes.count(b"\x1b[>29u"), writes.count(b"\x1b[<u")),
                         (pushes, pushes), way + ": the program's pushes and pops of the flags")

    def bells_since(self, mark):
        return sum(data.count(b"\x07") for _, data in self.session.writes()[mark:])

    # --- the cases --------------------------------------------------------------------------

    def test_title_screen_and_a_calculation(self):
        for rows in (25, 24):
            with self.subTest(rows=rows):
                self.start(rows=rows)
                self.wait_rows(title_screen()[:rows], "the title screen at 80 x %d" % rows)
                self.term.type("x")
                self.wait_rows([COUNT_PROMPT] + [""] * (rows - 1), "the count prompt")
                self.term.type("4\n1\n2\n3\n4\n")
                self.wait_rows(CALCULATION, "the results of 1, 2, 3, 4")
                self.term.type("n\n")
                self.expect_terminal_given_back("run again: n")
                # The program's screen stays, with the answer.
                self.wait_rows(CALCULATION[:9] + ["run again(y/n)? n"], "the screen left")
                self.term.close()

    def pause_after_refused_count(self, press=None):
        """Types a count out of range; returns the pause's length and, if `press` is given,
        the time from that key press to the pause's end."""
        mark = len(self.session.writes())
        self.term.type("12\n")
        redo = wait_for(lambda: [t for t, d in self.session.writes()[mark:]
                                 if b"Redo from start" in d], "Redo from start")[-1]
        pressed = None
        if press:
            time.sleep(max(0.0, redo + 0.3 - time.monotonic()))
            pressed = time.monotonic()
            self.term.keys(press, delay=0)
        end = wait_for(lambda: [t for t, _ in self.session.writes() if t > redo],
                       "the end of the pause", timeout=5)[0]
        return end - redo, (end - pressed if press else None)

    def test_the_pause(self):
        self.start()
        self.leave_title_screen()
        length, _ = self.pause_after_refused_count()
        self.assertTrue(PAUSE_SHORTEST <= length <= PAUSE_LONGEST, "pause of %.3f s" % length)
        self.wait_rows([COUNT_PROMPT, "", ""], "the count prompt after the pause")

        # A key ends it at once, and stays for the entry.
        length, after_key = self.pause_after_refused_count(press="7")
        self.assertLess(after_key, KEY_ENDS_PAUSE_WITHIN, "pause of %.3f s" % length)
        self.wait_rows([COUNT_PROMPT + " 7"], "the key that ended the pause, in the entry")
        self.term.keys("BackSpace")

        # Shift alone: only a terminal that reports it can end the pause with it.
        length, after_key = self.pause_after_refused_count(press="shift")
        if self.term.kitty_protocol:
            self.assertLess(after_key, KEY_ENDS_PAUSE_WITHIN, "pause of %.3f s" % length)
        else:
            self.assertTrue(PAUSE_SHORTEST <= length <= PAUSE_LONGEST,
                            "pause of %.3f s with Shift pressed" % length)
        self.wait_rows([COUNT_PROMPT], "an empty entry after Shift alone")
        self.term.type("0\n")
        self.expect_terminal_given_back("count 0")

    def key_table(self, table):
        self.start()
        self.leave_title_screen()
        for keys, entry, bells in table:
            if any(k in self.term.takes or k in self.term.sends_instead for k in keys):
                continue
            entry, bells = self.term.edits_instead.get(keys, (entry, bells))
            with self.subTest(keys=" ".join(keys)):
                self.term.keys("ctrl+u")
                self.wait_rows([COUNT_PROMPT], "an empty entry")
                mark = len(self.session.writes())
                self.term.type("ab, cd")
                self.term.keys(*keys, delay=0.1)
                self.term.type("#")
                self.wait_rows([COUNT_PROMPT + " " + entry], "the entry after " + " ".join(keys))
                self.assertEqual(self.bells_since(mark), bells, "bells")
        self.term.keys("ctrl+u")
        self.term.type("0\n")
        self.expect_terminal_given_back("count 0")

    def test_editor_keys(self):
        self.key_table(EDITOR_KEYS)

    def test_alt_keys(self):
        self.key_table(ALT_KEYS)

    def test_break_and_the_closing_prompt(self):
        for key in ("ctrl+c", "ctrl+Pause"):
            with self.subTest(key=key):
                self.start()
                self.leave_title_screen()
                self.term.type("12")
                self.term.keys("Left")
                entry = "12"
                if key == "ctrl+Pause" and not self.term.sends_ctrl_break:
                    # Nothing arrives: the entry goes on, and Ctrl+C breaks it.
                    self.term.keys(key)
                    self.term.type("3")
                    entry = "13"
                    self.wait_rows([COUNT_PROMPT + " " + entry], "the entry after " + key)
                    key = "ctrl+c"
                self.term.keys(key)
                self.wait_rows([COUNT_PROMPT + " " + entry + "*Break*",
                                "Hit any key to return to system"], "the break report")
                self.assertIsNone(self.session.read("status"), "ended before the closing key")
                self.term.type("q")
                self.expect_terminal_given_back("break")
                self.term.close()

    def test_ctrl_print_screen_beeps_where_it_arrives(self):
        self.start()
        self.leave_title_screen()
        self.term.type("ab")
        mark = len(self.session.writes())
        self.term.keys("ctrl+Print")
        self.term.type("c")
        self.wait_rows([COUNT_PROMPT + " abc"], "the entry after Ctrl+PrtSc")
        self.assertEqual(self.bells_since(mark), 1 if self.term.sends_ctrl_print else 0)
        # Switched off again; then the entry ends.
        self.term.keys("ctrl+Print", "ctrl+u")
        self.term.type("0\n")
        self.expect_terminal_given_back("count 0")

    def test_resize(self):
        self.start()
        self.leave_title_screen()
        self.term.type("4\n1\n2\n3\n4\n")
        self.wait_rows(CALCULATION, "the results")
        for rows, columns in ((24, 80), (30, 100), (25, 80)):
            if not self.term.exact_resize and (rows, columns) == (24, 80):
                continue
            before = self.session.size()
            self.term.resize(rows, columns)
            if self.term.exact_resize:
                wait_for(lambda: self.session.size() == (rows, columns),
                         "the terminal at %d x %d" % (columns, rows))
            else:
                wait_for(lambda: self.session.size() != before, "a new size")
                time.sleep(0.3)
                rows, columns = self.session.size()
            self.wait_rows(CALCULATION + [""] * (min(rows, 25) - len(CALCULATION)),
                           "the results at %d x %d" % (columns, rows))
        self.term.type("n\n")
        self.expect_terminal_given_back("run again: n")

    def test_what_the_keys_send(self):
        """key_trace shows what arrives for each key of the README's table."""
        self.start(program=[KEY_TRACE], stdout="trace")
        wait_for(lambda: "press q" in (self.session.read("trace") or ""), "key_trace")
        sent = {}
        # The keys the emulator takes come last: what it does with one (a help window, a menu)
        # may keep the keys that follow from the terminal.
        keys = [k for k in SENT_KEYS if k not in self.term.takes] + list(self.term.takes)
        for key in keys:
            lines = len(self.session.read("trace").split("\n"))
            self.term.keys(key, delay=0.1)
            self.term.type("-")
            try:
                trace, = wait_for(lambda: self.trace_after(lines), "the trace of " + key,
                                  timeout=2 if key in self.term.takes else TIMEOUT)
            except AssertionError:
                if key not in self.term.takes:
                    raise
                self.assertEqual(self.session.read("trace").split("\n")[lines:], [],
                                 "the trace of " + key)
                sent[key] = []
                break
            sent[key] = [line for line in trace if not line.endswith(" alone")]
            if key in ("shift", "ctrl", "alt"):
                sent[key] = [line for line in trace if line.endswith(" alone")]
        print("\n%s sends: %s" % (self.term.name, sent), file=sys.stderr)
        for key, decoded in sent.items():
            with self.subTest(key=key):
                alone = key in ("shift", "ctrl", "alt")
                if key in self.term.takes:
                    self.assertEqual(decoded, [], "taken by the emulator")
                elif key in self.term.sends_instead:
                    self.assertEqual(decoded, self.term.sends_instead[key])
                elif alone:
                    self.assertEqual(bool(decoded), self.term.kitty_protocol, decoded)
                elif key == "ctrl+Pause":
                    self.assertEqual(decoded == ["Ctrl+Break"], self.term.sends_ctrl_break,
                                     decoded)
                elif key == "ctrl+Print":
                    self.assertEqual(bool(decoded), self.term.sends_ctrl_print, decoded)
                else:
                    self.assertEqual(len(decoded), 1, decoded)

    def trace_after(self, lines):
        trace = self.session.read("trace").split("\n")[lines:]
        if "'-'" not in trace:
            return None
        return (trace[:trace.index("'-'")],)


class XtermCases(EmulatorCases):

    def test_default_alt_sets_the_eighth_bit(self):
        class DefaultXterm(Xterm):
            meta_sends_escape = False
        self.make_emulator = lambda: DefaultXterm(self.display, self.workdir)
        self.start()
        self.leave_title_screen()
        mark = len(self.session.writes())
        self.term.keys("alt+a")
        self.term.type("#")
        # Alt+a is 0xE1, sent in UTF-8: the character a with an acute accent.
        self.wait_rows([COUNT_PROMPT + " \u00e1#"], "the entry after Alt+a")
        self.assertEqual(self.bells_since(mark), 0)
        self.term.keys("ctrl+u")
        self.term.type("0\n")
        self.expect_terminal_given_back("count 0")


def main():
    emulator = EMULATORS[EMULATOR]
    missing = emulator.missing()
    if missing:
        print("emulators: %s skipped: %s not installed (tools/install-deps emulators)"
              % (emulator.name, ", ".join(missing)))
        sys.exit(1 if os.environ.get("STATCALC_EMULATORS_REQUIRED") == "1" else SKIPPED)
    base = XtermCases if emulator is Xterm else EmulatorCases
    case = type(emulator.__name__ + "Test", (base, unittest.TestCase), {"emulator": emulator})
    globals()[case.__name__] = case
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(case)
    if len(sys.argv) > 5:
        suite = unittest.defaultTestLoader.loadTestsFromNames(
            [case.__name__ + "." + name for name in sys.argv[5:]],
            sys.modules[__name__])
    started = time.monotonic()
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    # A case with failing subtests counts once.
    failed = len({getattr(test, "test_case", test).id()
                  for test, _ in result.failures + result.errors})
    print("emulators: %s: %d passed, %d failed in %.0f s"
          % (emulator.name, result.testsRun - failed, failed, time.monotonic() - started))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
