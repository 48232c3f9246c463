"""The stereogram drawn inside a real xterm (as a VT340 with sixel graphics)
under Xvfb, with no window system for the program itself: the screenshot must
show the .srd picture pixel for pixel in the middle of the text area, to the
nearest cell; cropped, its guide squares kept, in a text area too small for
it, and whole once that has been enlarged; and the terminal must be put back
whether the viewing ends with a key or with Ctrl-C. Inside a real kitty, which
logs every command it parses, the picture goes as kitty graphics, is deleted
from kitty's memory when the viewing ends, and no string terminator comes that
ends no string."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from PIL import Image, ImageChops

from testkit import XServer, make_scene, wait_for

TAVELIN = os.environ["TAVELIN"]
SIXEL_START = b"\x1bP"
LEAVE_PICTURE = b"\x1b[?1049l\x1b[?25h"
ASK_TERMINAL = b"\x1b[c"  # device attributes request

# The run inside the terminal. stty -g on both sides shows whether the
# terminal's modes were put back; the trap keeps the script alive after a
# Ctrl-C (the program gets the default action, not an ignored signal).
WRAPPER = """trap ':' INT
stty -g > stty.before
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER $TAVELIN_EMULATOR "$TAVELIN" scene.pcx
echo $? > status
stty -g > stty.after
touch finished
sleep 60
"""


class XtermPictureTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavelin-xterm-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        server = XServer(800, 600, white_root=False)
        self.addCleanup(server.close)
        self.display = server.display
        self.x_env = dict(os.environ, DISPLAY=self.display)
        make_scene(self.path("scene.pcx"))
        with open(self.path("run.sh"), "w") as script:
            script.write(WRAPPER)

    def start_terminal(self, geometry="110x45"):
        # One terminal pixel per picture pixel needs a text area of at least
        # 640 x 480: 110 x 45 cells of the 6 x 13 "fixed" font. No border, so
        # the text area starts at the screen's top left.
        self.xterm = subprocess.Popen(
            ["xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340",
             "-xrm", "XTerm*numColorRegisters: 256", "-fn", "fixed", "-geometry", geometry + "+0+0",
             "-bw", "0", "-b", "0", "-l", "-lf", self.path("terminal.log"), "-e", "sh", "run.sh"],
            cwd=self.dir, env=dict(self.x_env, TAVELIN=TAVELIN),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop, self.xterm)

    @staticmethod
    def stop(process):
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def path(self, name):
        return os.path.join(self.dir, name)

    def log(self):
        try:
            with open(self.path("terminal.log"), "rb") as log:
                return log.read()
        except FileNotFoundError:
            return b""

    def keys(self, *keys):
        subprocess.run(["xdotool", "mousemove", "300", "300", "key", *keys], env=self.x_env, check=True)

    def screenshot(self):
        png = subprocess.run(["/usr/bin/import", "-window", "root", "png:-"],
                             env=self.x_env, capture_output=True, check=True).stdout
        shot = self.path("screen.png")
        with open(shot, "wb") as out:
            out.write(png)
        with Image.open(shot) as image:
            return image.convert("L")

    def show_picture(self, first_key=True, drawn_before=0):
        """Gives the first key once the prompts are out, waits until the
        picture has been sent (once more than drawn_before times) and drawn,
        and returns the screenshot."""
        if first_key:
            self.start_terminal()
            wait_for(lambda: b"Hit any key to continue..." in self.log(), "the prompts")
            self.keys("space")

        def sixel_sent():
            log = self.log()
            start = -1
            for _ in range(drawn_before + 1):
                start = log.find(SIXEL_START, start + 1)
                if start < 0:
                    return False
            return log.find(b"\x1b\\", start) >= 0
        wait_for(lambda: ASK_TERMINAL in self.log(), "the question to the terminal", 10)
        wait_for(sixel_sent, "the sixel picture")
        shots = [self.screenshot()]

        def drawn():
            shots.append(self.screenshot())
            return ImageChops.difference(shots[-1], shots[-2]).getbbox() is None
        wait_for(drawn, "the terminal to finish drawing")
        return shots[-1]

    def assert_terminal_put_back(self, expected_status):
        wait_for(lambda: os.path.exists(self.path("finished")), "the end of the run")
        with open(self.path("status")) as status:
            self.assertEqual(status.read().strip(), str(expected_status))
        with open(self.path("stty.before")) as before, open(self.path("stty.after")) as after:
            self.assertEqual(before.read(), after.read(), "terminal modes differ after the run")
        log = self.log()
        self.assertGreater(log.rfind(LEAVE_PICTURE), log.find(SIXEL_START),
                           "the alternate screen was not left, or the cursor not shown, after the picture")

    def assert_shows_the_saved_picture(self, shot, at=(6, 39), part=(0, 0, 640, 480)):
        """The part of the .srd picture given as (left, top, right, bottom)
        on the screen from `at`. The text area of 110 x 45 cells is 660 x 585
        pixels, the last line of 13 kept for the cursor below the picture:
        centred in 660 x 572, the picture would start at 10, 46, which is in
        the cell that starts at 6, 39."""
        srd = self.path("scene.srd")
        self.assertEqual(os.path.getsize(srd), 38400)
        with open(srd, "rb") as raw:
            expected = Image.frombytes("1", (640, 480), raw.read()).convert("L").crop(part)
        width, height = part[2] - part[0], part[3] - part[1]
        shown = shot.crop((at[0], at[1], at[0] + width, at[1] + height))
        difference = ImageChops.difference(shown, expected)
        wrong = sum(1 for value in difference.getdata() if value)
        self.assertEqual(wrong, 0, "pixels differ from the .srd picture within %s" % (difference.getbbox(),))

    def test_picture_pixel_for_pixel_then_second_key_ends_the_run(self):
        shot = self.show_picture()
        self.keys("Return")
        self.assert_terminal_put_back(0)
        self.assert_shows_the_saved_picture(shot)

    def test_too_small_a_text_area_shows_the_guide_squares_then_all_when_enlarged(self):
        # The default 80 x 24 of a VT340 xterm is 480 x 312 pixels here, and
        # 480 x 299 without the line kept for the cursor. Centred, rows
        # 90..388 would show, and the squares on rows 456..465 not: rows
        # 177..475 do, columns 80..559.
        self.start_terminal("80x24")
        wait_for(lambda: b"Hit any key to continue..." in self.log(), "the prompts")
        self.keys("space")
        cropped = self.show_picture(first_key=False)
        drawn = self.log().count(SIXEL_START)
        window = subprocess.run(["xdotool", "search", "--pid", str(self.xterm.pid)], env=self.x_env,
                                capture_output=True, text=True, check=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowsize", window, "660", "585"], env=self.x_env, check=True)
        shot = self.show_picture(first_key=False, drawn_before=drawn)
        self.keys("Return")
        self.assert_terminal_put_back(0)
        self.assert_shows_the_saved_picture(cropped, (0, 0), (80, 177, 560, 476))
        self.assert_shows_the_saved_picture(shot)

    def test_ctrl_c_while_shown_puts_the_terminal_back(self):
        self.show_picture()
        self.keys("ctrl+c")
        self.assert_terminal_put_back(130)


KITTY_WRAPPER = """printf '\\033\\\\'
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER $TAVELIN_EMULATOR "$TAVELIN" scene.pcx
echo $? > status
touch finished
"""
PICTURE_ID = "'id': 1853"
STRAY_END = b"Unknown char after ESC: 0x5c"


class KittyPictureTest(unittest.TestCase):
    def setUp(self):
        if shutil.which("kitty") is None:
            self.skipTest("kitty is not installed")
        self.dir = tempfile.mkdtemp(prefix="tavelin-kitty-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        server = XServer(1024, 768, white_root=False)
        self.addCleanup(server.close)
        self.x_env = dict(os.environ, DISPLAY=server.display)
        make_scene(self.path("scene.pcx"))
        with open(self.path("run.sh"), "w") as script:
            script.write(KITTY_WRAPPER)
        # A text area of more than 640 x 480 pixels; Mesa draws kitty's
        # OpenGL without a graphics card.
        with open(self.path("commands"), "wb") as commands, open(self.path("errors"), "wb") as errors:
            self.kitty = subprocess.Popen(
                ["kitty", "--config", "NONE", "--dump-commands", "-o", "remember_window_size=no",
                 "-o", "initial_window_width=720", "-o", "initial_window_height=560", "sh", "run.sh"],
                cwd=self.dir, env=dict(self.x_env, TAVELIN=TAVELIN, LIBGL_ALWAYS_SOFTWARE="1"),
                stdout=commands, stderr=errors)
        self.addCleanup(XtermPictureTest.stop, self.kitty)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def keys(self, *keys):
        subprocess.run(["xdotool", "mousemove", "300", "300", "key", *keys], env=self.x_env, check=True)

    def test_the_picture_is_deleted_and_every_string_ended(self):
        def prompt_or_exit():
            return b"draw Hit any key to continue..." in self.read("commands") or self.kitty.poll() is not None
        wait_for(prompt_or_exit, "the prompts in kitty", 60)
        if self.kitty.poll() is not None:
            self.skipTest("kitty did not start here: " + self.read("errors").decode(errors="replace")[-300:])
        self.keys("space")

        def picture_sent():
            commands = self.read("commands")
            start = commands.find(b"'action': b'T'")
            return start >= 0 and commands.find(b"'more': 0", start) >= 0
        wait_for(picture_sent, "the kitty picture")
        self.keys("Return")
        wait_for(lambda: os.path.exists(self.path("finished")), "the end of the run")
        with open(self.path("status")) as status:
            self.assertEqual(status.read().strip(), "0")
        lines = self.read("commands").decode(errors="replace").splitlines()
        sent = max(i for i, line in enumerate(lines) if PICTURE_ID in line and "'action': b'T'" in line)
        saving = lines.index("draw Saving...")
        deleted = [i for i, line in enumerate(lines)
                   if PICTURE_ID in line and "'action': b'd'" in line and "'delete_action': b'I'" in line]
        self.assertTrue(deleted and sent < deleted[0] < saving, "the picture was left in kitty's memory")
        # The wrapper's own stray terminator is the one kitty reports (among
        # the commands it dumps), once kitty has closed with the wrapper.
        self.kitty.wait(60)
        self.assertEqual(self.read("commands").count(STRAY_END), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
