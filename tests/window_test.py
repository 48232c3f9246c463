"""The stereogram on a real display: an X server of our own (Xvfb), read back
with ImageMagick's import and driven with xdotool; and runs where no picture
can be shown."""

import fcntl
import os
import pty
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

from PIL import Image, ImageChops

from testkit import (HEIGHT, RAISED_ROWS, TIMEOUT, WIDTH, XServer, child_env, close_window, make_scene, read_bytes,
                     x_client)

TAVELIN = os.environ["TAVELIN"]
# A cross-built program starts through the emulator the build names.
EMULATOR = os.environ.get("TAVELIN_EMULATOR", "").split()
# Built without its window module, the program runs as if there were no display.
HAS_WINDOW = os.environ.get("TAVELIN_WINDOW", "1") == "1"
GUIDE_SQUARES = [(270, 456), (360, 456)]  # top left corners, 10 x 10
NO_DISPLAY = "tavelin: the picture could not be shown: "


def centred(screen_size, picture_size, scale):
    """Where a picture centred on the screen has its top-left corner, halved
    towards zero: on a display one pixel too narrow, that pixel goes from the
    right edge."""
    return tuple(int((screen - side * scale) / 2) for screen, side in zip(screen_size, picture_size))


def on_screen(picture, screen_size, scale, place=None):
    """The screen as it must look: the picture enlarged by a whole scale,
    nearest neighbour, on black, its top-left corner at place (centred
    unless given)."""
    screen = Image.new("RGB", screen_size, (0, 0, 0))
    enlarged = picture.convert("RGB").resize((picture.width * scale, picture.height * scale), Image.NEAREST)
    screen.paste(enlarged, place or centred(screen_size, picture.size, scale))
    return screen


def saved_picture(folder, size=(WIDTH, HEIGHT)):
    """The .srd file of a picture of this size, rows of whole bytes, decoded
    by Pillow, when it was written."""
    path = os.path.join(folder, "scene.srd")
    if not os.path.exists(path):
        return None
    data = read_bytes(path)
    return Image.frombytes("1", size, data) if len(data) == (size[0] + 7) // 8 * size[1] else None


class PictureChecks:
    def assert_guide_squares(self, picture, squares=GUIDE_SQUARES, side=10):
        for left, top in squares:
            for y in range(top, top + side):
                for x in range(left, left + side):
                    self.assertTrue(picture.getpixel((x, y)), f"guide square pixel ({x}, {y})")

    def assert_background_repeats(self, picture):
        marks = range(GUIDE_SQUARES[0][1], GUIDE_SQUARES[0][1] + 10)
        rows = [[bool(v) for v in picture.crop((0, y, WIDTH, y + 1)).getdata()] for y in range(HEIGHT)]
        for y, row in enumerate(rows):
            if y not in RAISED_ROWS and y not in marks:
                self.assertEqual(row[:-90], row[90:], f"row {y} does not repeat every 90 pixels")
        lit = sum(1 for v in picture.getdata() if v)
        self.assertTrue(0.3 < lit / (WIDTH * HEIGHT) < 0.7, f"{lit} lit pixels: not a random-dot picture")


@unittest.skipUnless(HAS_WINDOW, "built without the window module")
class WindowTest(unittest.TestCase, PictureChecks):
    # Screen size, its dots per inch, whether SDL is to report them, and the
    # scale the picture must have: the largest whole one that fits, kept so
    # that 90 pixels stay under 6 cm where the dots per inch are known. SDL
    # reads them from Xvfb only through the core protocol, not through RandR.
    # A display smaller than the picture shows it cropped, pixel-exact, the
    # guide squares kept on it, and says so in one line.
    SMALL = b"tavelin: the picture needs a display of at least %d x %d pixels; this one is %d x %d, " \
            b"so the picture's edges are not shown\n"
    CASES = [
        (800, 600, 96, True, 1),
        (640, 480, 96, True, 1),
        (1600, 1200, 96, True, 2),
        (2200, 1700, 96, True, 2),  # 3 would fit, but 270 pixels at 96 dpi are 7.1 cm
        (2200, 1700, 96, False, 3),
        (2000, 1500, 200, True, 3),
        # Centred, rows 40..439 would be shown and the squares on 456..465
        # lost: rows 76..475 are.
        (600, 400, 96, True, 1, (-20, -76)),
        (639, 480, 96, True, 1),
    ]
    # --size 800x600: the PCX scene in its top-left corner, 12 x 12 squares
    # 90 pixels apart about the middle, on rows 570..581.
    OTHER_SIZE = (800, 600)
    OTHER_SQUARES = [(349, 570), (439, 570)]
    OTHER_CASES = [
        (1024, 768, 96, True, 1),
        (1700, 1300, 96, True, 2),
        # Rows 194..593: the squares and 12 rows below them.
        (600, 400, 96, True, 1, (-100, -194)),
    ]

    def test_picture_fills_the_screen_pixel_for_pixel_until_a_key_in_the_window(self):
        for width, height, dpi, dpi_known, scale, *place in self.CASES:
            with self.subTest(screen=f"{width}x{height}", dpi=dpi, dpi_known=dpi_known):
                self.show_and_dismiss(width, height, dpi, dpi_known, scale, *place)

    def test_a_picture_of_another_size_by_the_same_rule(self):
        for width, height, dpi, dpi_known, scale, *place in self.OTHER_CASES:
            with self.subTest(screen=f"{width}x{height}", dpi=dpi, dpi_known=dpi_known):
                self.show_and_dismiss(width, height, dpi, dpi_known, scale, *place, size=self.OTHER_SIZE)

    def test_viewing_ends_by_a_key_in_the_terminal_or_closing_and_ctrl_c_ends_the_program(self):
        server = XServer(800, 600, 96)
        try:
            def key_in_window(key):
                return lambda master: x_client(server.display, ["/usr/bin/xdotool", "key", key])
            in_terminal = lambda master: os.write(master, b"\x03")  # noqa: E731
            # Ctrl-C does the same in the window as in the terminal: it ends
            # the program, or, with the terminal's signal keys off, is a key.
            cases = [
                ("a key typed in the terminal", lambda master: os.write(master, b"x"), True, 0),
                ("the window closed", lambda master: close_window(server.display, "Tavelin"), True, 0),
                ("Ctrl-C in the terminal", in_terminal, True, -signal.SIGINT),
                ("Ctrl-C in the window", key_in_window("ctrl+c"), True, -signal.SIGINT),
                ("Ctrl-C in the terminal, signal keys off", in_terminal, False, 0),
                ("Ctrl-C in the window, signal keys off", key_in_window("ctrl+c"), False, 0),
                # The window takes its events in order: had Shift alone
                # counted as a key, the viewing would have ended before the
                # Ctrl-C came, and the run with status 0.
                ("Shift alone in the window, then Ctrl-C there",
                 lambda master: (key_in_window("Shift_L")(master), key_in_window("ctrl+c")(master)), True,
                 -signal.SIGINT),
            ]
            for name, action, signal_keys, status in cases:
                with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                    make_scene(os.path.join(folder, "scene.pcx"))
                    master, terminal = pty.openpty()
                    if not signal_keys:
                        modes = termios.tcgetattr(terminal)
                        modes[3] &= ~termios.ISIG
                        termios.tcsetattr(terminal, termios.TCSANOW, modes)
                    settings = termios.tcgetattr(terminal)
                    # The terminal becomes the program's controlling one, so
                    # that Ctrl-C typed there is a signal.
                    viewer = subprocess.Popen([*EMULATOR, TAVELIN, "scene.pcx"], cwd=folder, env=child_env(DISPLAY=server.display),
                                              stdin=terminal, stdout=terminal, stderr=terminal, start_new_session=True,
                                              preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
                    os.close(terminal)
                    try:
                        os.write(master, b"\n")
                        self.wait_until_shown(server, viewer, 1, lambda: os.read(master, 65536))
                        self.assertIsNone(viewer.poll(), "the program did not wait for a key")
                        action(master)
                        self.assertEqual(viewer.wait(timeout=TIMEOUT), status)
                        self.assertEqual(termios.tcgetattr(master), settings, "terminal not put back")
                        # The picture was in a window: the terminal keeps its text.
                        written = b""
                        while select.select([master], [], [], 0.2)[0]:
                            try:
                                written += os.read(master, 65536)
                            except OSError:
                                break
                        self.assertNotIn(b"\x1b[2J", written, "the terminal was cleared")
                    finally:
                        if viewer.poll() is None:
                            viewer.kill()
                            viewer.wait()
                        os.close(master)
        finally:
            server.close()

    def wait_until_shown(self, server, viewer, scale, messages, place=None, size=(WIDTH, HEIGHT),
                         square=GUIDE_SQUARES[0]):
        """The screen once the picture is on it: the root window is white,
        the picture's window black around a white guide square. `messages`
        tells what the program said, should it not come."""
        width, height = server.size
        left, top = place or centred(server.size, size, scale)
        mark = (left + (square[0] + 5) * scale, top + (square[1] + 5) * scale)
        mark_visible = 0 <= mark[0] < width and 0 <= mark[1] < height
        border = left > 0 or top > 0

        def shown(shot):
            """The window's black border where there is one, the white guide
            square where it is not cut off, and random dots, about half of
            them lit, where the picture covers the whole screen."""
            if border and shot.getpixel((0, 0)) != (0, 0, 0):
                return False
            if mark_visible and shot.getpixel(mark) != (255, 255, 255):
                return False
            lit = shot.convert("L").point(lambda v: 255 if v > 127 else 0).histogram()[255]
            return border or 0.3 < lit / (width * height) < 0.7
        deadline = time.monotonic() + TIMEOUT
        shot = server.screenshot()
        while not shown(shot):
            self.assertIsNone(viewer.poll(), "the program ended while the picture should be shown")
            if time.monotonic() > deadline:
                self.fail(f"the picture was not shown; the program said: {messages()!r}")
            time.sleep(0.1)
            shot = server.screenshot()
        return shot

    def show_and_dismiss(self, width, height, dpi, dpi_known, scale, place=None, size=None):
        server = XServer(width, height, dpi)
        folder = tempfile.mkdtemp()
        viewer = None
        options = [f"--size={size[0]}x{size[1]}"] if size else []
        size = size or (WIDTH, HEIGHT)
        squares = self.OTHER_SQUARES if size != (WIDTH, HEIGHT) else GUIDE_SQUARES
        try:
            make_scene(os.path.join(folder, "scene.pcx"))
            with open(os.path.join(folder, "out"), "wb") as out, open(os.path.join(folder, "err"), "wb") as err:
                viewer = subprocess.Popen([*EMULATOR, TAVELIN, *options, "scene.pcx"], cwd=folder,
                                          stdin=subprocess.PIPE,
                                          env=child_env(DISPLAY=server.display,
                                                        SDL_VIDEO_X11_XRANDR="0" if dpi_known else "1"),
                                          stdout=out, stderr=err)
            # The first key comes from standard input, which stays open: the
            # second wait must be ended by the window.
            viewer.stdin.write(b"\n")
            viewer.stdin.flush()

            shot = self.wait_until_shown(server, viewer, scale, lambda: read_bytes(os.path.join(folder, "err")),
                                         place, size, squares[0])
            self.assertIsNone(viewer.poll(), "the program did not wait for a key")

            x_client(server.display, ["/usr/bin/xdotool", "key", "space"])
            status = viewer.wait(timeout=TIMEOUT)
            said = self.SMALL % (*size, width, height) if width < size[0] or height < size[1] else b""
            self.assertEqual((status, read_bytes(os.path.join(folder, "err"))), (0, said))
            self.assertIn(b"Saving...\nDone.\n", read_bytes(os.path.join(folder, "out")))

            # The saved .srd file is what must have been on the screen, guide
            # squares and all.
            picture = saved_picture(folder, size)
            self.assertIsNotNone(picture, "no complete .srd file was saved")
            difference = ImageChops.difference(shot, on_screen(picture, (width, height), scale, place)).getbbox()
            self.assertIsNone(difference, f"screen differs from the picture at scale {scale} within {difference}")
            side = 12 if size != (WIDTH, HEIGHT) else 10
            self.assert_guide_squares(picture, squares, side)
            for left, top in squares:
                corner = place or centred((width, height), size, scale)
                self.assertTrue(0 <= corner[0] + left * scale and corner[0] + (left + side) * scale <= width and
                                0 <= corner[1] + top * scale and corner[1] + (top + side) * scale <= height,
                                f"the guide square at {left}, {top} is not on the screen")
            if size == (WIDTH, HEIGHT):
                self.assert_background_repeats(picture)
        finally:
            if viewer is not None:
                if viewer.poll() is None:
                    viewer.kill()
                    viewer.wait()
                viewer.stdin.close()
            server.close()
            shutil.rmtree(folder)


class NoDisplayTest(unittest.TestCase, PictureChecks):
    def run_without_window(self, folder, program=TAVELIN, **env):
        make_scene(os.path.join(folder, "scene.pcx"))
        return subprocess.run([*EMULATOR, program, "scene.pcx"], cwd=folder, env=child_env(**env), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT)

    def test_run_goes_on_with_one_line_on_standard_error(self):
        with tempfile.TemporaryDirectory() as elsewhere:
            # The program without its display module beside it.
            lone = os.path.join(elsewhere, "tavelin")
            shutil.copy(TAVELIN, lone)
            # Missing, the module is named where it belongs, installed and built.
            module = os.path.basename(os.environ.get("TAVELIN_DISPLAY_MODULE", ""))
            belongs = [os.path.join(os.path.dirname(elsewhere), "lib", "tavelin", module),
                       os.path.join(elsewhere, module)]
            cases = [
                ("no display server named", TAVELIN, {}, True, []),
                ("a display server that is not there", TAVELIN, {"DISPLAY": ":65000"}, True, []),
                ("the display module missing", lone, {"DISPLAY": ":65000"}, True, belongs),
                # Asked for by name, SDL's invisible drivers count as a display.
                ("SDL's dummy driver asked for", TAVELIN, {"SDL_VIDEODRIVER": "dummy"}, False, []),
                ("SDL's offscreen driver asked for", TAVELIN, {"SDL_VIDEODRIVER": "offscreen"}, False, []),
            ]
            transcripts = set()
            for name, program, env, says_so, names in cases:
                with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                    result = self.run_without_window(folder, program, **env)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    lines = result.stderr.decode().splitlines()
                    if says_so or not HAS_WINDOW:
                        self.assertEqual(len(lines), 1, lines)
                        self.assertTrue(lines[0].startswith(NO_DISPLAY), lines)
                        if HAS_WINDOW:
                            for place in names:
                                self.assertIn(place, lines[0])
                    else:
                        self.assertEqual(lines, [])
                    transcripts.add(result.stdout)
                    # Status 0 says both files were saved: a missing one is a fault.
                    picture = saved_picture(folder)
                    self.assertIsNotNone(picture, "no complete .srd file was saved")
                    self.assert_guide_squares(picture)
                    self.assert_background_repeats(picture)
            self.assertEqual(len(transcripts), 1, "the transcript depends on the display")

    @unittest.skipIf(EMULATOR, "strace would see the emulator's own threads")
    def test_help_and_runs_without_a_display_start_no_process(self):
        cases = [("the help screen", ["?"]), ("a run without a display", ["scene.pcx"])]
        for name, arguments in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                make_scene(os.path.join(folder, "scene.pcx"))
                trace = os.path.join(folder, "trace")
                subprocess.run(["/usr/bin/strace", "-f", "-qq", "-o", trace, "-e", "trace=fork,vfork,clone,clone3",
                                TAVELIN, *arguments], cwd=folder, env=child_env(), stdin=subprocess.DEVNULL,
                               capture_output=True, check=True, timeout=TIMEOUT)
                self.assertEqual(read_bytes(trace).strip(), b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
