"""The saved .pc$ file read by decoders we did not write (netpbm, ImageMagick,
Pillow), compared pixel for pixel with the .srd bitmap; and the README's
commands for turning the output into a PNG."""

import os
import re
import subprocess
import tempfile
import unittest

from PIL import Image, ImageDraw

from testkit import HEIGHT, WIDTH, grey_picture, leak_checked_env, readme_blocks

TAVELIN = os.environ["TAVELIN_SEAMED"]
# A cross-built program starts through the emulator the build names.
EMULATOR = os.environ.get("TAVELIN_EMULATOR", "").split()


def make_depth_picture(path):
    """A 256-colour PCX picture written by Pillow: a raised disc and a step."""
    picture = grey_picture()
    draw = ImageDraw.Draw(picture)
    draw.ellipse((200, 120, 440, 360), fill=200)
    draw.rectangle((20, 20, 120, 460), fill=90)
    picture.save(path, format="PCX")


def srd_lit_pixels(path):
    """The .srd bitmap as one 0/1 value per pixel, 1 for a lit (white) pixel."""
    data = open(path, "rb").read()
    assert len(data) == WIDTH * HEIGHT // 8
    return bytes((data[i >> 3] >> (7 - (i & 7))) & 1 for i in range(WIDTH * HEIGHT))


def white_pixels(image):
    """1 where a decoded picture shows white, 0 where black; fails on grey."""
    assert image.size == (WIDTH, HEIGHT), image.size
    values = image.convert("L").getdata()
    assert set(values) <= {0, 255}, set(values)
    return bytes(1 if v == 255 else 0 for v in values)


class SavedPicture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Removed after the class, or as soon as the set-up fails.
        folder = cls.enterClassContext(tempfile.TemporaryDirectory())
        make_depth_picture(os.path.join(folder, "pic.pcx"))
        run = subprocess.run([*EMULATOR, TAVELIN, "pic"], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                             env=leak_checked_env(TAVELIN_TEST_TIME="4242"))
        assert run.returncode == 0, run.stderr
        # Without a display the only line is the one saying so.
        assert run.stderr.startswith(b"tavelin: the picture could not be shown:") and run.stderr.count(b"\n") == 1, run.stderr
        cls.folder = folder
        cls.pcx = os.path.join(folder, "pic.pc$")
        cls.srd = os.path.join(folder, "pic.srd")
        cls.lit = srd_lit_pixels(cls.srd)

    def test_stereogram_is_not_blank(self):
        self.assertTrue(0.3 < sum(self.lit) / len(self.lit) < 0.7)

    def test_netpbm_uses_the_header_palette(self):
        ppm = subprocess.run(["pcxtoppm", self.pcx], capture_output=True, check=True).stdout
        out = os.path.join(self.folder, "netpbm.ppm")
        open(out, "wb").write(ppm)
        self.assertEqual(white_pixels(Image.open(out)), self.lit)

    def test_imagemagick_shows_it_as_on_screen(self):
        out = os.path.join(self.folder, "magick.pgm")
        subprocess.run(["/usr/bin/convert", "pcx:" + self.pcx, out], check=True)
        self.assertEqual(white_pixels(Image.open(out)), self.lit)

    def test_pillow_ignores_the_header_palette_and_shows_it_inverted(self):
        image = Image.open(self.pcx, formats=["PCX"])
        self.assertEqual(image.mode, "1")
        inverted = bytes(1 - v for v in self.lit)
        self.assertEqual(white_pixels(image), inverted)

    def test_which_decoders_follow_the_header_palette(self):
        # The same file with palette entries 0 and 1 swapped: a decoder that
        # uses the header palette now shows the picture inverted.
        data = bytearray(open(self.pcx, "rb").read())
        data[16:22] = bytes([0, 0, 0, 255, 255, 255])
        swapped = os.path.join(self.folder, "swapped.pcx")
        open(swapped, "wb").write(data)
        inverted = bytes(1 - v for v in self.lit)
        netpbm = os.path.join(self.folder, "swapped.ppm")
        open(netpbm, "wb").write(subprocess.run(["pcxtoppm", swapped], capture_output=True, check=True).stdout)
        magick = os.path.join(self.folder, "swapped.pgm")
        subprocess.run(["/usr/bin/convert", "pcx:" + swapped, magick], check=True)
        for tool, path, shows in [("netpbm", netpbm, inverted), ("ImageMagick", magick, self.lit),
                                  ("Pillow", swapped, inverted)]:
            with self.subTest(tool=tool):
                self.assertEqual(white_pixels(Image.open(path)), shows)

    def test_readme_commands_make_pngs_of_the_picture(self):
        # Each line of the section's blocks that makes a PNG is a command.
        commands = [line for block in readme_blocks("### The saved files as PNG")
                    for line in block.splitlines() if re.search(r"\.png\s*$", line)]
        self.assertTrue(commands, "no command in the README section")
        for command in commands:
            png = re.search(r"(\S+\.png)\s*$", command).group(1)
            subprocess.run(["sh", "-c", command], cwd=self.folder, check=True)
            image = Image.open(os.path.join(self.folder, png), formats=["PNG"])
            self.assertEqual(white_pixels(image), self.lit, command)


if __name__ == "__main__":
    unittest.main()
