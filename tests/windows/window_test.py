"""The Windows build's window under Wine and Xvfb: the picture covers the
monitor pixel-exact at the largest whole scale that keeps the dot period
under 6 cm, centred on black; a key in the window (sent by xdotool), Alt+F4,
and closing the window as a window manager's close button does all end the
viewing, Ctrl-C in it ends the run, and a key typed ahead in the console is
taken while it is up. A monitor smaller than the picture is named in one
line."""


import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from testkit import XServer, close_window, make_scene, wait_for  # noqa: E402

TAVELIN = os.environ["TAVELIN_SEAMED"]
EMULATOR = os.environ.get("TAVELIN_EMULATOR", "").split()
SCREEN = (1280, 1024)
# STATUS_CONTROL_C_EXIT, of which a Linux parent sees the low byte.
CONTROL_C_EXIT = 0xC000013A & 0xFF
# Wine tells 96 dots per inch: 6 cm is 226 pixels, so the scale stops at 2.
SCALE = 2


def expected_screen(srd, size=(640, 480), scale=SCALE):
    """The .srd picture of this size (rows of whole bytes) at the scale,
    centred on black."""
    picture = Image.frombytes("1", size, srd).convert("RGB")
    picture = picture.resize((size[0] * scale, size[1] * scale), Image.NEAREST)
    screen = Image.new("RGB", SCREEN, (0, 0, 0))
    screen.paste(picture, ((SCREEN[0] - size[0] * scale) // 2, (SCREEN[1] - size[1] * scale) // 2))
    return screen


def restart_wine_server(lasting=False):
    """The Wine server keeps the desktop of the first program that started
    under it; this test wants one on its own X server, and leaves none. The
    tests after it find a server that lasts, as the suite started one: else
    each of their programs may start a server while the last one ends."""
    subprocess.run([*EMULATOR[:-1], "wineserver", "-k"], stderr=subprocess.DEVNULL, timeout=60)
    subprocess.run([*EMULATOR[:-1], "wineserver", "-w"], stderr=subprocess.DEVNULL, timeout=60)
    if lasting:
        subprocess.run([*EMULATOR[:-1], "wineserver", "-p30"], stderr=subprocess.DEVNULL, timeout=60)


class WineWindow(unittest.TestCase):
    def setUp(self):
        restart_wine_server()
        self.addCleanup(restart_wine_server, lasting=True)

    def test_the_picture_fills_the_monitor_and_each_way_of_ending_the_viewing_ends_it(self):
        server = XServer(*SCREEN)
        self.addCleanup(server.close)
        env = dict(os.environ, DISPLAY=server.display, TAVELIN_TEST_TIME="4242")

        def key(name):
            return lambda: subprocess.run(["xdotool", "key", name], env=env, check=True, timeout=30)

        # name: (the keys on standard input, what ends the viewing once the
        # picture is seen, or None for nothing at all, and the exit status)
        cases = {
            "a key in the window": (b"x", key("space"), 0),
            "Alt+F4": (b"x", key("alt+F4"), 0),
            "the close button": (b"x", lambda: close_window(server.display, "Tavelin"), 0),
            "a key typed ahead in the console": (b"xy", None, 0),
            # As typed in the console: the run ends there, nothing saved.
            "Ctrl-C in the window": (b"x", key("ctrl+c"), CONTROL_C_EXIT),
        }
        for name, (keys, ending, status) in cases.items():
            with self.subTest(name):
                self.view(server, env, name, keys, ending, status=status)

    def test_a_picture_of_another_size_whose_rows_are_no_whole_words(self):
        # 650 pixels are rows of 82 bytes, where GDI reads rows of whole
        # 32-bit words; 650 x 500 fits the monitor once.
        server = XServer(*SCREEN)
        self.addCleanup(server.close)
        env = dict(os.environ, DISPLAY=server.display, TAVELIN_TEST_TIME="4242")
        self.view(server, env, "a key in the window", b"x",
                  lambda: subprocess.run(["xdotool", "key", "space"], env=env, check=True, timeout=30),
                  (650, 500), 1)

    def view(self, server, env, name, keys, ending, size=None, scale=SCALE, status=0):
        """One run on the example scene (at --size, if given), its viewing
        ended by `ending`, with exit status `status` (nothing saved unless 0);
        a key in the window is checked against the screen."""
        def picture_shown():
            shot = server.screenshot()
            middle = [shot.getpixel((x, SCREEN[1] // 2)) for x in range(SCREEN[0])]
            return shot.getpixel((0, 0)) == (0, 0, 0) and shot.getpixel((SCREEN[0] - 1, SCREEN[1] - 1)) == (0, 0, 0) \
                and (255, 255, 255) in middle

        folder = tempfile.mkdtemp(prefix="tavelin-wine-window-")
        self.addCleanup(shutil.rmtree, folder, True)
        make_scene(os.path.join(folder, "pic.pcx"))
        options = [f"--size={size[0]}x{size[1]}"] if size else []
        run = subprocess.Popen([*EMULATOR, TAVELIN, *options, "pic"], cwd=folder, env=env,
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: run.poll() is not None or run.kill())
        run.stdin.write(keys)
        run.stdin.flush()
        if ending is not None:
            wait_for(picture_shown, "the window", 60)
            shot = server.screenshot()
            ending()
        try:
            run.wait(timeout=60)
        finally:
            stderr = run.stderr.read() if run.poll() is not None else b"still viewing"
            run.stdin.close()
            run.stderr.close()
        self.assertEqual(run.returncode, status, stderr)
        self.assertEqual(stderr, b"")
        self.assertEqual((Path(folder) / "pic.srd").exists(), status == 0)
        if name == "a key in the window":
            srd = (Path(folder) / "pic.srd").read_bytes()
            expected = expected_screen(srd, size or (640, 480), scale)
            differing = sum(1 for a, b in zip(shot.getdata(), expected.getdata()) if a != b)
            self.assertEqual(differing, 0, "pixels unlike the picture at scale %d, centred on black" % scale)
        wait_for(lambda: not picture_shown(), "the window to go", 60)

    def test_a_monitor_smaller_than_the_picture_is_named_width_by_height(self):
        server = XServer(600, 400)
        self.addCleanup(server.close)
        folder = tempfile.mkdtemp(prefix="tavelin-wine-window-")
        self.addCleanup(shutil.rmtree, folder, True)
        make_scene(os.path.join(folder, "pic.pcx"))
        run = subprocess.run([*EMULATOR, TAVELIN, "pic"], cwd=folder, input=b"xy", stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, timeout=120,
                             env=dict(os.environ, DISPLAY=server.display, TAVELIN_TEST_TIME="4242"))
        self.assertEqual(run.returncode, 0, run.stderr)
        # Standard error is a text stream on Windows.
        self.assertEqual(run.stderr, b"tavelin: the picture needs a display of at least 640 x 480 pixels; "
                                     b"this one is 600 x 400, so the picture's edges are not shown\r\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
