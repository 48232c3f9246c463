"""The Windows build's window under Wine and Xvfb: the picture covers the
monitor pixel-exact at the largest whole scale that keeps the dot period
under 6 cm, centred on black, and a key in the window (sent by xdotool) ends
the viewing."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from testkit import XServer, make_scene, wait_for  # noqa: E402

TAVELIN = os.environ["TAVELIN_SEAMED"]
EMULATOR = os.environ.get("TAVELIN_EMULATOR", "").split()
SCREEN = (1280, 1024)
# Wine tells 96 dots per inch: 6 cm is 226 pixels, so the scale stops at 2.
SCALE = 2


def expected_screen(srd):
    picture = Image.frombytes("1", (640, 480), srd).convert("RGB")
    picture = picture.resize((640 * SCALE, 480 * SCALE), Image.NEAREST)
    screen = Image.new("RGB", SCREEN, (0, 0, 0))
    screen.paste(picture, ((SCREEN[0] - 640 * SCALE) // 2, (SCREEN[1] - 480 * SCALE) // 2))
    return screen


def restart_wine_server():
    """The Wine server keeps the desktop of the first program that started
    under it; this test wants one on its own X server, and leaves none."""
    subprocess.run([*EMULATOR[:-1], "wineserver", "-k"], stderr=subprocess.DEVNULL, timeout=60)
    subprocess.run([*EMULATOR[:-1], "wineserver", "-w"], stderr=subprocess.DEVNULL, timeout=60)


class WineWindow(unittest.TestCase):
    def setUp(self):
        restart_wine_server()
        self.addCleanup(restart_wine_server)

    def test_the_picture_fills_the_monitor_and_a_key_ends_the_viewing(self):
        folder = tempfile.mkdtemp(prefix="tavelin-wine-window-")
        self.addCleanup(shutil.rmtree, folder, True)
        make_scene(os.path.join(folder, "pic.pcx"))
        server = XServer(*SCREEN)
        self.addCleanup(server.close)
        env = dict(os.environ, DISPLAY=server.display, TAVELIN_TEST_TIME="4242")
        run = subprocess.Popen([*EMULATOR, TAVELIN, "pic"], cwd=folder, env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: run.poll() is not None or run.kill())
        run.stdin.write(b"x")
        run.stdin.flush()

        def picture_shown():
            shot = server.screenshot()
            middle = [shot.getpixel((x, SCREEN[1] // 2)) for x in range(SCREEN[0])]
            return shot.getpixel((0, 0)) == (0, 0, 0) and shot.getpixel((SCREEN[0] - 1, SCREEN[1] - 1)) == (0, 0, 0) \
                and (255, 255, 255) in middle
        wait_for(picture_shown, "the window", 60)
        shot = server.screenshot()
        subprocess.run(["xdotool", "key", "space"], env=env, check=True, timeout=30)
        run.wait(timeout=60)
        stderr = run.stderr.read()
        run.stdin.close()
        run.stderr.close()
        self.assertEqual(run.returncode, 0, stderr)
        self.assertEqual(stderr, b"")
        srd = (Path(folder) / "pic.srd").read_bytes()
        expected = expected_screen(srd)
        differing = sum(1 for a, b in zip(shot.getdata(), expected.getdata()) if a != b)
        self.assertEqual(differing, 0, "pixels unlike the picture at scale %d, centred on black" % SCALE)


if __name__ == "__main__":
    unittest.main(verbosity=2)
