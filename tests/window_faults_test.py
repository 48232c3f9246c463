"""Faults of the display stack while a run shows its picture in a window: the
X server killed or stopped, a display module cut short or crashing, and a
driver name with an escape sequence and a line break in it. Each costs the
picture only. The run keeps waiting for its keys on the terminal (a pty
here), saves both files equal to a clean run at the same test clock, leaves
the terminal's modes and its text as they were, and says what happened in
one printable line on standard error."""

import fcntl
import os
import pty
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import unittest

from testkit import TIMEOUT, XServer, child_env, make_scene, read_bytes, wait_for

SEAMED = os.environ["TAVELIN_SEAMED"]
# A module that crashes as it opens, or opens slowly (see crashing_display.cpp).
CRASHING_MODULE = os.environ["TAVELIN_CRASHING_DISPLAY"]
NO_SHARED_MEMORY = os.environ["TAVELIN_NO_SHARED_MEMORY"]
SANITIZED = os.environ.get("TAVELIN_SANITIZED", "0") == "1"
DISPLAY_MODULE = os.environ.get("TAVELIN_DISPLAY_MODULE", "")
TEST_TIME = "1234567890"
COULD_NOT_SHOW = "tavelin: the picture could not be shown: "
STOPPED_SHOWING = "tavelin: the picture stopped being shown: "
CLEARS = (b"\x1b[2J", b"\x1b[H", b"\x1bc")


def cut_short(module, copy):
    """A copy of the module that ends halfway into the last segment the
    loader maps, as a download or a full disk would leave it."""
    data = read_bytes(module)
    header_offset, = struct.unpack_from("<Q", data, 0x20)
    entry_size, count = struct.unpack_from("<HH", data, 0x36)
    ends = []
    for i in range(count):
        kind, _, offset, _, _, size = struct.unpack_from("<IIQQQQ", data, header_offset + i * entry_size)
        if kind == 1:  # PT_LOAD
            ends.append((offset, size))
    offset, size = max(ends)
    with open(copy, "wb") as out:
        out.write(data[:offset + size // 2])


class Terminal:
    """A pty with the program on its far side; everything the program writes
    there is kept."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        self.output = bytearray()
        self.reader = threading.Thread(target=self.read_all, daemon=True)
        self.reader.start()

    def read_all(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.output += chunk

    def stty(self):
        return subprocess.run(["stty", "-g"], stdin=self.slave, capture_output=True, check=True).stdout

    def close(self):
        os.close(self.slave)
        os.close(self.master)


@unittest.skipUnless(os.environ.get("TAVELIN_WINDOW", "1") == "1", "built without the window module")
class WindowFaultTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.clean = {}
        with tempfile.TemporaryDirectory() as folder:
            make_scene(os.path.join(folder, "scene.pcx"))
            subprocess.run([SEAMED, "scene.pcx"], cwd=folder, env=child_env(TAVELIN_TEST_TIME=TEST_TIME),
                           stdin=subprocess.DEVNULL, capture_output=True, check=True, timeout=TIMEOUT)
            for name in ("scene.srd", "scene.pc$"):
                cls.clean[name] = read_bytes(os.path.join(folder, name))

    def setUp(self):
        self.start_server()

    def start_server(self):
        self.server = XServer(800, 600, 96)
        self.addCleanup(self.server.close)
        self.addCleanup(self.resume_server, self.server)

    @staticmethod
    def resume_server(server):
        if server.process.poll() is None:
            os.kill(server.process.pid, signal.SIGCONT)

    def shown(self, folder):
        """True once the window covers the white root window."""
        del folder
        return self.server.screenshot().getpixel((0, 0)) == (0, 0, 0)

    # What to do once the picture is up (or should be), before the second key.
    def kill_server(self, folder):
        wait_for(lambda: self.shown(folder), "the picture")
        self.server.process.kill()

    def stop_server_while_shown(self, folder):
        wait_for(lambda: self.shown(folder), "the picture")
        os.kill(self.server.process.pid, signal.SIGSTOP)

    def kill_window_process(self, folder):
        wait_for(lambda: self.shown(folder), "the picture")
        with open(f"/proc/{self.viewer.pid}/task/{self.viewer.pid}/children") as children:
            os.kill(int(children.read().split()[0]), signal.SIGKILL)

    def nothing(self, folder):
        pass

    def no_window(self, folder):
        """The line comes before the second key wait; by then no window may
        stand on the screen, black or otherwise."""
        wait_for(lambda: read_bytes(os.path.join(folder, "errors")).endswith(b"\n") or self.shown(folder),
                 "the line on standard error or a window")
        self.assertEqual(self.server.screenshot().getextrema(), ((255, 255),) * 3, "a window was opened")

    def stop_server_first(self):
        os.kill(self.server.process.pid, signal.SIGSTOP)
        return {}

    def headless_weston(self):
        """A Wayland session alone, no X: SDL 2.26 crashes as it starts on
        Weston's headless back end."""
        runtime = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, runtime, True)
        os.chmod(runtime, 0o700)
        env = child_env(XDG_RUNTIME_DIR=runtime)
        weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=tavelin-test", "--idle-time=0"],
                                  env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(weston.wait)
        self.addCleanup(weston.terminate)
        wait_for(lambda: os.path.exists(os.path.join(runtime, "tavelin-test")), "Weston")
        return {"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": "tavelin-test", "DISPLAY": None}

    def program_beside(self, folder, make_module):
        """A copy of the program with its own display module beside it."""
        place = os.path.join(folder, "bin")
        os.mkdir(place)
        shutil.copy(SEAMED, place)
        make_module(os.path.join(place, os.path.basename(DISPLAY_MODULE)))
        return os.path.join(place, os.path.basename(SEAMED))

    def test_a_failing_display_costs_the_picture_only(self):
        escape_driver = "x11\x1b[2J\x1b]0;owned\x07\nsecond line"
        ended = "the window's process "
        crashing = lambda path: shutil.copy(CRASHING_MODULE, path)  # noqa: E731
        def quick_close(**limits):
            return dict(limits, TAVELIN_TEST_WINDOW_CLOSE_MS="300")
        # Slower to open than a quick desktop, well within the 5 s it is given.
        slow = {"TAVELIN_TEST_DISPLAY_OPENS_AFTER_MS": "1500"}
        cases = [
            # name, program's module, extra environment, before the run,
            # while shown, the line's beginning (None: no line at all),
            # something it must say, and something it must not
            # Xlib says one of two things, the second over two lines.
            ("X server killed while shown", None, {}, None, self.kill_server, STOPPED_SHOWING + ended,
             ("X connection to :", "fatal IO error"), None),
            ("window's process killed while shown", None, {}, None, self.kill_window_process,
             STOPPED_SHOWING + ended + "was ended by signal 9", "", None),
            ("window's process killed while shown, SIGCHLD ignored by the shell", None, {"SIGCHLD": "ignored"},
             None, self.kill_window_process, STOPPED_SHOWING + ended + "was ended by signal 9", "", None),
            # Shortened limits: the real ones would only take longer to say
            # the same.
            ("X server stopped before the run", None, quick_close(TAVELIN_TEST_WINDOW_OPEN_MS="1000"),
             self.stop_server_first, self.nothing, COULD_NOT_SHOW, "did not answer within 1 second", None),
            # The window cannot close on a server that does not answer; it
            # showed its picture, so ending it at the limit is no failure.
            ("X server stopped while shown", None, quick_close(), None, self.stop_server_while_shown, None, "",
             None),
            ("display module cut short", lambda path: cut_short(DISPLAY_MODULE, path), {}, None, self.nothing,
             COULD_NOT_SHOW, "", None),
            # What it printed reaches the line through its pipe (which of its
            # lines, and how escaped, is ViewerRules' table).
            # A sanitized build's runtime would catch the crash and end the
            # process itself; the crash is what is being tested.
            ("display module crashing as it opens", crashing, {"ASAN_OPTIONS": "detect_leaks=0:handle_segv=0"},
             None, self.nothing,
             COULD_NOT_SHOW + ended + "was ended by signal 11", "; its last words: ", None),
            ("display module slow to open", crashing, slow, None, self.nothing, None, "", None),
            # Loading and opening each have the whole limit.
            ("display module slow to load, then slow to open", crashing,
             dict(slow, TAVELIN_TEST_DISPLAY_LOADS_AFTER_MS="1000", TAVELIN_TEST_DISPLAY_OPENS_AFTER_MS="1000",
                  TAVELIN_TEST_WINDOW_OPEN_MS="1800"), None, self.nothing, None, "", None),
            # Ended at a shortened limit, as a busy machine makes a real one
            # slow: the picture was shown, and nothing went wrong to report.
            ("display module slow to close", crashing,
             dict(slow, TAVELIN_TEST_DISPLAY_OPENS_AFTER_MS="0", TAVELIN_TEST_DISPLAY_CLOSES_AFTER_MS="5000",
                  TAVELIN_TEST_WINDOW_CLOSE_MS="300"), None, self.nothing, None, "", None),
            # Shown, then gone badly: said once the window is asked to close.
            ("display module crashing as it closes", crashing,
             {"TAVELIN_TEST_DISPLAY_OPENS_AFTER_MS": "0", "TAVELIN_TEST_DISPLAY_CRASHES_AT_CLOSE": "1",
              "ASAN_OPTIONS": "detect_leaks=0:handle_segv=0"}, None, self.nothing,
             STOPPED_SHOWING + ended + "was ended by signal 11", "", None),
            ("display module slower than a shortened limit", crashing,
             dict(slow, TAVELIN_TEST_WINDOW_OPEN_MS="300"), None, self.nothing, COULD_NOT_SHOW,
             "did not answer within 0.3 seconds", None),
            # SDL's words carry the name into the line, which stays one
            # printable line.
            ("escape and line break in SDL_VIDEODRIVER", None, {"SDL_VIDEODRIVER": escape_driver}, None,
             self.nothing, COULD_NOT_SHOW, "second line", None),
        ]
        cases += [
            ("no shared memory for the window", None, {"LD_PRELOAD": NO_SHARED_MEMORY}, None, self.no_window,
             COULD_NOT_SHOW + "no memory to share with the window's process", "", None),
            ("SDL crashing on a headless Weston", None, {}, self.headless_weston, self.nothing,
             COULD_NOT_SHOW + ended, "", None),
        ]
        cannot_run = {
            "no shared memory for the window":
                "the sanitizer's runtime must be the first library loaded" if SANITIZED else None,
            "SDL crashing on a headless Weston": None if shutil.which("weston") else "weston is not installed",
        }
        for name, module, env, before, while_shown, start, says, not_said in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                if cannot_run.get(name):
                    self.skipTest(cannot_run[name])
                if before is not None:
                    env = dict(env, **before())
                program = self.program_beside(folder, module) if module else SEAMED
                try:
                    self.run_through_fault(folder, program, env, while_shown, start, says, not_said)
                finally:
                    self.resume_server(self.server)
            if self.server.process.poll() is not None:
                self.start_server()

    def test_the_window_has_its_own_process_that_goes_with_the_program_even_a_killed_one(self):
        with tempfile.TemporaryDirectory() as folder:
            make_scene(os.path.join(folder, "scene.pcx"))
            viewer = subprocess.Popen([SEAMED, "scene.pcx"], cwd=folder, stdin=subprocess.PIPE,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      env=child_env(DISPLAY=self.server.display))
            try:
                viewer.stdin.write(b"\n")
                viewer.stdin.flush()
                wait_for(lambda: self.shown(folder), "the picture")
                with open(f"/proc/{viewer.pid}/task/{viewer.pid}/children") as children:
                    window = int(children.read().split()[0])
                # The window's standard error is a pipe whose write end the
                # program gave away: holding it would leak one descriptor a
                # window, and hide the window's end from the reader.
                errors_pipe = os.readlink(f"/proc/{window}/fd/2")
                self.assertTrue(errors_pipe.startswith("pipe:"), errors_pipe)
                held = [fd for fd in os.listdir(f"/proc/{viewer.pid}/fd")
                        if os.readlink(f"/proc/{viewer.pid}/fd/{fd}") == errors_pipe]
                self.assertEqual(len(held), 1, "the program holds both ends of the window's error pipe")
                with open(f"/proc/{viewer.pid}/fdinfo/{held[0]}") as info:
                    flags = int(info.read().split("flags:")[1].split()[0], 8)
                self.assertEqual(flags & os.O_ACCMODE, os.O_RDONLY, "the program holds the write end")
                self.assertTrue(flags & os.O_CLOEXEC, "what the program starts would inherit its end")
                # Only the window's process loads the display libraries.
                for library in (b"libSDL2", b"libX11", b"tavelin_sdl_display"):
                    self.assertNotIn(library, read_bytes(f"/proc/{viewer.pid}/maps"))
                    self.assertIn(library, read_bytes(f"/proc/{window}/maps"))
                # A window stuck on a server that no longer answers would
                # not notice the program go.
                os.kill(self.server.process.pid, signal.SIGSTOP)
            finally:
                viewer.kill()
                viewer.wait()
                viewer.stdin.close()

            def gone():
                try:
                    with open(f"/proc/{window}/stat") as stat:
                        return stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
                except FileNotFoundError:
                    return True
            wait_for(gone, "the window's process to end", 10)
            self.resume_server(self.server)
            wait_for(lambda: self.server.screenshot().getpixel((0, 0)) == (255, 255, 255), "the window to go", 10)

    def test_the_window_is_looked_at_every_few_milliseconds(self):
        """A key or an uncovered window is answered at once: the window's
        process looks at its window every few milliseconds while nothing
        comes from the program, not once a second."""
        with tempfile.TemporaryDirectory() as folder:
            make_scene(os.path.join(folder, "scene.pcx"))
            program = self.program_beside(folder, lambda path: shutil.copy(CRASHING_MODULE, path))
            looks = os.path.join(folder, "looks")
            viewer = subprocess.Popen([program, "scene.pcx"], cwd=folder, stdin=subprocess.PIPE,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      env=child_env(DISPLAY=self.server.display,
                                                    TAVELIN_TEST_DISPLAY_OPENS_AFTER_MS="0",
                                                    TAVELIN_TEST_DISPLAY_LOOKS_LOG=looks))
            try:
                viewer.stdin.write(b"\n")
                viewer.stdin.flush()

                def times():
                    return [int(line) for line in read_bytes(looks).split()] if os.path.exists(looks) else []
                wait_for(lambda: len(times()) > 20, "twenty looks at the window")
                viewer.stdin.write(b"x")
                viewer.stdin.close()
                self.assertEqual(viewer.wait(timeout=TIMEOUT), 0)
            finally:
                if viewer.poll() is None:
                    viewer.kill()
                    viewer.wait()
            seen = times()
            gaps = sorted(later - earlier for earlier, later in zip(seen, seen[1:]))
            # The middle gap: a busy machine may hold back some looks, not most.
            self.assertLess(gaps[len(gaps) // 2], 100, f"looks {gaps[len(gaps) // 2]} ms apart")

    def run_through_fault(self, folder, program, env, while_shown, start, says, not_said):
        make_scene(os.path.join(folder, "scene.pcx"))
        terminal = Terminal()
        try:
            modes = terminal.stty()
            errors_path = os.path.join(folder, "errors")
            environment = child_env(DISPLAY=self.server.display, TAVELIN_TEST_TIME=TEST_TIME)
            environment.update(env)
            # Not a variable: the run starts with SIGCHLD ignored, as some shells leave it.
            sigchld_ignored = environment.pop("SIGCHLD", None) == "ignored"
            environment = {name: value for name, value in environment.items() if value is not None}

            def become_the_terminals():
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
                if sigchld_ignored:
                    signal.signal(signal.SIGCHLD, signal.SIG_IGN)
            with open(errors_path, "wb") as errors:
                slave = terminal.slave
                self.viewer = viewer = subprocess.Popen(
                    [program, "scene.pcx"], cwd=folder, stdin=slave, stdout=slave, stderr=errors,
                    env=environment, start_new_session=True, preexec_fn=become_the_terminals)
            try:
                wait_for(lambda: b"Hit any key to continue" in terminal.output or viewer.poll() is not None,
                         "the prompts")
                self.assertIsNone(viewer.poll(), f"the run ended before its prompts: {bytes(terminal.output)!r}, "
                                                 f"{read_bytes(errors_path)!r}")
                os.write(terminal.master, b"\n")
                while_shown(folder)
                # A window that hangs or crashes as it closes is found out
                # only when it is asked to; the end of the run shows it.
                said_at_close = "TAVELIN_TEST_DISPLAY_CRASHES_AT_CLOSE" in env
                if while_shown != self.stop_server_while_shown and start is not None and not said_at_close:
                    wait_for(lambda: read_bytes(errors_path).endswith(b"\n"), "the line on standard error")
                self.assertIsNone(viewer.poll(), "the run did not wait for the second key")
                os.write(terminal.master, b"x")
                self.assertEqual(viewer.wait(timeout=TIMEOUT), 0)
            finally:
                if viewer.poll() is None:
                    viewer.kill()
                    viewer.wait()
            wait_for(lambda: b"Done." in terminal.output, "the end of the transcript", 5)

            for name, content in self.clean.items():
                self.assertEqual(read_bytes(os.path.join(folder, name)), content, f"{name} differs from a clean run")
            self.assertEqual(terminal.stty(), modes, "terminal modes not put back")
            for clear in CLEARS:
                self.assertNotIn(clear, bytes(terminal.output), "the terminal's text was cleared")
            said = read_bytes(errors_path)
            if start is None:
                self.assertEqual(said, b"")
                return
            self.assertEqual(said.count(b"\n"), 1, said)
            self.assertTrue(all(0x20 <= c < 0x7F for c in said[:-1]), f"unprintable text on stderr: {said!r}")
            line = said.decode()
            self.assertTrue(line.startswith(start), line)
            says = (says,) if isinstance(says, str) else says
            self.assertTrue(any(words in line for words in says), f"none of {says} in {line!r}")
            if not_said is not None:
                self.assertNotIn(not_said, line[:-1])
            self.assertNotIn("). (", line, "a remark in brackets after a sentence in brackets")
        finally:
            terminal.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
