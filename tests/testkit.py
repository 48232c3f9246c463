"""What the Python tests share: the test scene, the environment of a run of
the program, the README's commands, and an X server of our own."""

import ctypes
import ctypes.util
import os
import re
import select
import subprocess
import time
from pathlib import Path

from PIL import Image

WIDTH, HEIGHT = 640, 480
# Rows with a raised rectangle in the test scene; the others are background,
# where every dot repeats 90 pixels to its right.
RAISED_ROWS = range(100, 300)
# How long a test waits for a state: generous, and longer where the machine
# is slow (TAVELIN_TEST_WAIT_SECONDS).
TIMEOUT = float(os.environ.get("TAVELIN_TEST_WAIT_SECONDS") or 60)


def grey_picture():
    """A blank 640 x 480 depth picture whose palette index is its grey level."""
    picture = Image.new("P", (WIDTH, HEIGHT), 0)
    picture.putpalette([v for i in range(256) for v in (i, i, i)])
    return picture


def wait_for(condition, what, seconds=TIMEOUT):
    """Polls condition until it holds; fails the test after seconds."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def make_scene(path):
    """The test scene: a rectangle at depth 128 over a flat background."""
    scene = grey_picture()
    scene.paste(128, (200, RAISED_ROWS.start, 440, RAISED_ROWS.stop))
    scene.save(path)


def readme_blocks(heading):
    """The indented blocks of the README's section under heading (a whole
    heading line, "## ..." or "### ..."), up to the next heading of any level:
    each block's lines with their four-space indent taken off. A heading that
    is gone, or a section without a block, fails the test: it must not check
    nothing."""
    readme = (Path(os.environ["TAVELIN_SOURCE_DIR"]) / "README.md").read_text()
    start = re.search("^" + re.escape(heading) + "$", readme, re.MULTILINE)
    if not start:
        raise AssertionError(f"no section {heading!r} in the README")
    section = re.split("^#", readme[start.end():], maxsplit=1, flags=re.MULTILINE)[0]
    blocks = [re.sub("^    ", "", block, flags=re.MULTILINE)
              for block in re.findall(r"(?:^    .*\n)+", section, re.MULTILINE)]
    if not blocks:
        raise AssertionError(f"no indented block under {heading!r} in the README")
    return blocks


def child_env(**changes):
    """The test's environment with changes. The display variables of the
    session are already out of it: CTest takes them out for every test."""
    env = dict(os.environ)
    # The system's graphics libraries leak; that is not ours to report.
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    env.update(changes)
    return env


def leak_checked_env(**changes):
    """child_env for a run that loads no graphics library: the sanitizer's
    options stay the caller's, so that a leak of the program's own still
    fails the run."""
    return child_env(**{"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", ""), **changes})


# How X clients say that they could not connect. Xvfb now and then refuses a
# connection while other clients come and go (a few in a hundred with two
# clients connecting in a loop beside); that is the server's, not ours.
CANNOT_CONNECT = (b"unable to open X server", b"Can't open display")


def x_client(display, command, attempts=10):
    """Runs an X client (ImageMagick's import, xdotool) on the display,
    again when it could not connect; fails the test on any other failure."""
    for attempt in range(attempts):
        result = subprocess.run(command, env=child_env(DISPLAY=display), capture_output=True, timeout=TIMEOUT)
        if result.returncode == 0:
            return result
        if attempt + 1 == attempts or not any(words in result.stderr for words in CANNOT_CONNECT):
            raise subprocess.CalledProcessError(result.returncode, command, result.stdout, result.stderr)


class XServer:
    """An Xvfb on a display number it picks itself, by default with a white
    root window so that any part of the screen a window misses shows."""

    def __init__(self, width, height, dpi=None, white_root=True):
        self.size = (width, height)
        read_end, write_end = os.pipe()
        options = (["-dpi", str(dpi)] if dpi else []) + (["-wr"] if white_root else [])
        self.process = subprocess.Popen(
            ["/usr/bin/Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             *options, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + TIMEOUT
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                self.close()
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def screenshot(self):
        shot = x_client(self.display, ["/usr/bin/import", "-window", "root", "-depth", "8", "rgb:-"])
        return Image.frombytes("RGB", self.size, shot.stdout)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=TIMEOUT)




class Tmux:
    """A tmux server of its own running command in a 120 x 40 pane in folder,
    outside any tmux the tests were started from; closed by close()."""

    def __init__(self, name, folder, command, leave_out=(), **changes):
        self.command = ["tmux", "-L", "%s-%d" % (name, os.getpid()), "-f", "/dev/null"]
        env = {k: v for k, v in os.environ.items() if k != "TMUX" and k not in leave_out}
        env.update(changes)
        subprocess.run(self.command + ["new-session", "-d", "-x", "120", "-y", "40", "-c", folder, command],
                       env=env, check=True)

    def screen(self):
        return subprocess.run(self.command + ["capture-pane", "-p"], capture_output=True, text=True).stdout

    def keys(self, *keys):
        subprocess.run(self.command + ["send-keys", *keys], check=True)

    def title(self):
        return subprocess.run(self.command + ["display", "-p", "#{pane_title}"], capture_output=True,
                              text=True).stdout.strip()

    def close(self):
        subprocess.run(self.command + ["kill-server"], stderr=subprocess.DEVNULL)


def close_window(display, name):
    """Asks the window to close, as a window manager's close button does: a
    WM_DELETE_WINDOW message (Xvfb runs no window manager, and xdotool has
    no command that sends one)."""
    found = x_client(display, ["/usr/bin/xdotool", "search", "--name", f"^{name}$"])
    window = int(found.stdout.split()[0])
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):  # XClientMessageEvent, padded to the size of an XEvent
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]

    connection = None
    for _ in range(10):  # see testkit.CANNOT_CONNECT
        connection = connection or x11.XOpenDisplay(display.encode())
    if not connection:
        raise AssertionError(f"cannot connect to {display}")
    message = ClientMessage(type=33, window=window, format=32)  # 33: ClientMessage
    message.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    message.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(connection, window, 0, 0, ctypes.byref(message))
    x11.XCloseDisplay(connection)
