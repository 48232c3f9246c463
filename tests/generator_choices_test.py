"""The generator's choices on the command line: --size, --eye-separation,
--depth, --cross-eyed and --oversample. The files are read back with Pillow
and ImageMagick; the pictures are compared with runs that must give the same
dots."""
import io
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from PIL import Image

from testkit import grey_picture

SEAMED = os.environ["TAVELIN_SEAMED"]
EMULATOR = os.environ.get("TAVELIN_EMULATOR", "").split()


def run(folder, *arguments):
    """A run for scripts: no view, no key, the dots from second 7."""
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    return subprocess.run([*EMULATOR, SEAMED, "--no-view", "--seed", "7", *arguments], cwd=folder,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300, env=env)


def scene(width, height):
    """A sloped floor, a raised block and a ramp: far, near and in between."""
    depths = []
    for y in range(height):
        for x in range(width):
            d = 30 * y // height
            if width // 8 < x < width // 3 and height // 4 < y < height * 3 // 4:
                d = 210
            elif x > width // 2 and height // 5 < y < height * 4 // 5:
                d = 255 * (x - width // 2) // (width - width // 2)
            depths.append(d)
    return depths


def save_png(path, width, height, depths):
    picture = Image.new("L", (width, height))
    picture.putdata(depths)
    picture.save(path)


def srd_bits(data, width, height):
    """The .srd's pixels, 1 lit, from rows of ceil(width / 8) bytes."""
    row_bytes = (width + 7) // 8
    assert len(data) == row_bytes * height, (len(data), row_bytes * height)
    return [[(data[y * row_bytes + x // 8] >> (7 - x % 8)) & 1 for x in range(width)] for y in range(height)]


def lit(picture):
    """A picture's pixels as Pillow shows them, 1 where white."""
    grey = picture.convert("L")
    width, height = grey.size
    values = list(grey.getdata())
    return [[1 if values[y * width + x] >= 128 else 0 for x in range(width)] for y in range(height)]


class Refusals(unittest.TestCase):
    def test_refused_values_get_one_line_and_status_2_before_any_work(self):
        cases = [
            ("--size", "0x0"), ("--size", "9000x600"), ("--size", "640x8193"), ("--size", "63x64"),
            ("--size", "640"), ("--size", "axb"),
            ("--depth", "1"), ("--depth", "0"), ("--depth", "-0.5"), ("--depth", "nan"), ("--depth", "1e-3"),
            ("--depth", "0.2.5"), ("--depth", "."),
            ("--eye-separation", "-3"), ("--eye-separation", "0"), ("--eye-separation", "641"),
            ("--eye-separation", "12px"),
            ("--oversample", "99"), ("--oversample", "0"), ("--oversample", "2.5"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            save_png(Path(folder) / "depth.png", 64, 64, [0] * 64 * 64)
            for option, value in cases:
                with self.subTest(option=option, value=value):
                    result = run(folder, f"{option}={value}", "depth.png")
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stdout, b"")
                    lines = result.stderr.decode().splitlines()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith(f"tavelin: {option} "), lines[0])
                    self.assertIn(value, lines[0])
                    self.assertEqual(sorted(os.listdir(folder)), ["depth.png"])

    def test_the_eye_separation_is_checked_against_the_chosen_width(self):
        with tempfile.TemporaryDirectory() as folder:
            save_png(Path(folder) / "depth.png", 64, 64, [0] * 64 * 64)
            self.assertEqual(run(folder, "--eye-separation=900", "--size=1000x100", "depth.png").returncode, 0)
            self.assertEqual(run(folder, "--size=800x100", "--eye-separation=900", "depth.png").returncode, 2)


class Files(unittest.TestCase):
    def test_files_of_other_sizes_read_back_as_the_same_picture(self):
        # Widths that fill whole bytes, and that do not.
        for width, height in [(1001, 300), (64, 64), (1920, 70)]:
            with self.subTest(size=f"{width}x{height}"), tempfile.TemporaryDirectory() as folder:
                save_png(Path(folder) / "depth.png", width, height, scene(width, height))
                self.assertEqual(run(folder, f"--size={width}x{height}", "depth.png").returncode, 0)
                bits = srd_bits((Path(folder) / "depth.srd").read_bytes(), width, height)
                # Pillow shows the size; it leaves out the header palette,
                # which makes a 0 bit white, and so shows the picture inverted.
                with Image.open(Path(folder) / "depth.pc$") as pcx:
                    self.assertEqual((pcx.format, pcx.size), ("PCX", (width, height)))
                    self.assertTrue(lit(pcx) == [[1 - v for v in row] for row in bits])
                magick = subprocess.run(["/usr/bin/convert", "pcx:" + str(Path(folder) / "depth.pc$"), "-depth", "8",
                                         "gray:-"], capture_output=True, check=True).stdout
                self.assertTrue([[1 if magick[y * width + x] >= 128 else 0 for x in range(width)]
                                 for y in range(height)] == bits)
                netpbm = subprocess.run(["pcxtoppm", str(Path(folder) / "depth.pc$")], capture_output=True,
                                        check=True).stdout
                with Image.open(io.BytesIO(netpbm)) as ppm:
                    self.assertTrue(lit(ppm) == bits)

                self.assertEqual(run(folder, f"--size={width}x{height}", "--png", "depth.png").returncode, 0)
                with Image.open(Path(folder) / "depth-stereogram.png") as png:
                    self.assertEqual((png.mode, png.size), ("1", (width, height)))
                    self.assertTrue(lit(png) == bits)

    def test_oversample_1_is_no_oversampling(self):
        for size in [[], ["--size=800x200"]]:
            with self.subTest(size=size), tempfile.TemporaryDirectory() as folder:
                save_png(Path(folder) / "depth.png", 640, 480, scene(640, 480))
                outputs = []
                for extra in [[], ["--oversample=1"]]:
                    self.assertEqual(run(folder, *size, *extra, "depth.png").returncode, 0)
                    self.assertEqual(run(folder, *size, *extra, "-o", "out.png", "depth.png").returncode, 0)
                    outputs.append([(Path(folder) / name).read_bytes() for name in ("depth.srd", "depth.pc$", "out.png")])
                self.assertEqual(outputs[0], outputs[1])

    def test_oversampled_png_is_grey_and_the_1_bit_files_its_lighter_half(self):
        width, height = 300, 100
        with tempfile.TemporaryDirectory() as folder:
            save_png(Path(folder) / "depth.png", width, height, scene(width, height))
            self.assertEqual(run(folder, f"--size={width}x{height}", "--oversample=3", "depth.png").returncode, 0)
            self.assertEqual(run(folder, f"--size={width}x{height}", "--oversample=3", "--png",
                                 "depth.png").returncode, 0)
            bits = srd_bits((Path(folder) / "depth.srd").read_bytes(), width, height)
            with Image.open(Path(folder) / "depth-stereogram.png") as png:
                self.assertEqual((png.mode, png.size), ("L", (width, height)))
                greys = list(png.getdata())
            # Three pixels to each: none, one, two or all three lit.
            self.assertEqual(set(greys), {0, 85, 170, 255})
            self.assertEqual([[1 if greys[y * width + x] >= 128 else 0 for x in range(width)]
                              for y in range(height)], bits)


class Pictures(unittest.TestCase):
    def test_crossed_eyes_see_inverted_depth_guide_squares_aside(self):
        for width, height in [(640, 480), (1000, 300)]:
            with self.subTest(size=f"{width}x{height}"), tempfile.TemporaryDirectory() as folder:
                save_png(Path(folder) / "depth.png", width, height, scene(width, height))
                size = f"--size={width}x{height}"
                self.assertEqual(run(folder, size, "--cross-eyed", "-o", "crossed.png", "depth.png").returncode, 0)
                self.assertEqual(run(folder, size, "--invert", "-o", "inverted.png", "depth.png").returncode, 0)
                with Image.open(Path(folder) / "crossed.png") as a, Image.open(Path(folder) / "inverted.png") as b:
                    crossed, inverted = lit(a), lit(b)
                # The squares' rows: from 19/20 of the height down.
                squares = range(height * 19 // 20, height)
                for y in range(height):
                    if y not in squares:
                        self.assertEqual(crossed[y], inverted[y], f"row {y}")
                self.assertNotEqual(crossed, inverted)

    def test_a_pcx_picture_fills_the_top_left_corner(self):
        depths = scene(640, 480)
        for width, height in [(800, 600), (320, 240), (1000, 200)]:
            with self.subTest(size=f"{width}x{height}"), tempfile.TemporaryDirectory() as folder:
                picture = grey_picture()
                picture.putdata(depths)
                picture.save(Path(folder) / "depth.pcx")
                corner = [depths[y * 640 + x] if x < 640 and y < 480 else 0
                          for y in range(height) for x in range(width)]
                save_png(Path(folder) / "corner.png", width, height, corner)
                size = f"--size={width}x{height}"
                self.assertEqual(run(folder, size, "depth").returncode, 0)
                self.assertEqual(run(folder, size, "corner.png").returncode, 0)
                self.assertEqual((Path(folder) / "depth.srd").read_bytes(), (Path(folder) / "corner.srd").read_bytes())

    def test_a_flat_scene_repeats_every_half_eye_separation(self):
        # Depth 0 is seen at half the eye separation, whatever the depth factor.
        for eyes, depth in [(200, "0.5"), (121, ".9"), (64, "0.1")]:
            with self.subTest(eyes=eyes, depth=depth), tempfile.TemporaryDirectory() as folder:
                width, height = 700, 64
                save_png(Path(folder) / "depth.png", width, height, [0] * width * height)
                self.assertEqual(run(folder, f"--size={width}x{height}", f"--eye-separation={eyes}",
                                     f"--depth={depth}", "depth.png").returncode, 0)
                bits = srd_bits((Path(folder) / "depth.srd").read_bytes(), width, height)
                period = (eyes + 1) // 2
                for y in (0, 30):
                    self.assertEqual(bits[y][:width - period], bits[y][period:], f"row {y}")
                    self.assertNotEqual(bits[y][:width - period - 1], bits[y][period + 1:], f"row {y}")


if __name__ == "__main__":
    unittest.main()
