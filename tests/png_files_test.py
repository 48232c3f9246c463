"""PNG depth pictures and the stereogram as a PNG file, checked against
Pillow, ImageMagick and netpbm: every kind of PNG file gives the depths
Pillow decodes from it, bad files are refused with one line and cost nothing,
and the options behave as --help says."""
import io
import os
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

from PIL import Image

from testkit import grey_picture, readme_blocks

SEAMED = os.environ["TAVELIN_SEAMED"]
EMULATOR = os.environ.get("TAVELIN_EMULATOR", "").split()
NO_DISPLAY = b"tavelin: the picture could not be shown:"
SECOND = "4242"
WIDTH, HEIGHT = 640, 480


def run(folder, *arguments, second=SECOND):
    """A run of the test build at a fixed second, keys from an empty input."""
    env = dict(os.environ)
    env["TAVELIN_TEST_TIME"] = second
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    result = subprocess.run([*EMULATOR, SEAMED, *arguments], cwd=folder, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=120, env=env)
    result.stderr = b"".join(line for line in result.stderr.splitlines(keepends=True)
                             if not line.startswith(NO_DISPLAY))
    return result


def from_16_bits(v):
    return (v * 255 + 32767) // 65535


def our_depths(path):
    """Pillow's decode of a PNG file, under the program's rule: grey kept,
    16-bit grey v * 255 / 65535 rounded, colours through Pillow's own "L".
    Pillow keeps only the high byte of 16-bit colours, so their samples come
    from ImageMagick's decode, each scaled as 16-bit grey."""
    picture = Image.open(path)
    if picture.mode in ("I;16", "I;16B", "I"):
        return [from_16_bits(v) for v in picture.getdata()]
    if picture.mode in ("1", "L", "LA"):
        return list(picture.convert("L").getdata())
    if path.read_bytes()[24] == 16:
        samples = subprocess.run(["convert", str(path), "-depth", "16", "-endian", "MSB", "rgb:-"],
                                 capture_output=True, check=True).stdout
        scaled = bytes(from_16_bits(v) for v in struct.unpack(f">{len(samples) // 2}H", samples))
        picture = Image.frombytes("RGB", picture.size, scaled)
    return list(picture.convert("RGB").convert("L").getdata())


def depth_pcx(path, depths):
    picture = grey_picture()
    picture.putdata(depths)
    picture.save(path)


def gradient():
    return [(x * 7 + y * 3 + (x * y) % 11) % 256 for y in range(HEIGHT) for x in range(WIDTH)]


def with_chunk(png, chunk_type, data, crc_flip=0):
    """The PNG file with one more chunk right after its header chunk, its
    checksum's last byte changed by crc_flip."""
    chunk = struct.pack(">I", len(data)) + chunk_type + data + \
        struct.pack(">I", zlib.crc32(chunk_type + data) ^ crc_flip)
    return png[:33] + chunk + png[33:]


def fix_header(png, width, height):
    header = b"IHDR" + struct.pack(">II", width, height) + png[24:29]
    return png[:12] + header + struct.pack(">I", zlib.crc32(header)) + png[33:]


class PngInput(unittest.TestCase):
    def setUp(self):
        self.work = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def kinds(self):
        """(name, (bit depth, colour type, interlace), maker): each maker
        writes a 640 x 480 PNG file of that kind to a path."""
        levels = gradient()
        grey = Image.new("L", (WIDTH, HEIGHT))
        grey.putdata(levels)
        colour = Image.merge("RGB", [grey, grey.transpose(Image.Transpose.FLIP_LEFT_RIGHT),
                                     grey.transpose(Image.Transpose.FLIP_TOP_BOTTOM)])

        def pillow(picture, **options):
            return lambda path: picture.save(path, **options)

        def magick(*arguments):
            def make(path):
                grey.save(self.work / "source.png")
                subprocess.run(["convert", str(self.work / "source.png"), *arguments, str(path)], check=True)
            return make

        def netpbm(maxval):
            # pnmtopng writes grey of the fewest bits that hold maxval.
            def make(path):
                grey.save(self.work / "source.pgm")
                levels = subprocess.run(["pamdepth", str(maxval), str(self.work / "source.pgm")],
                                        capture_output=True, check=True).stdout
                path.write_bytes(subprocess.run(["pnmtopng"], input=levels, capture_output=True,
                                                check=True).stdout)
            return make

        def magick_16_bits(path):
            subprocess.run(["convert", "-size", f"{WIDTH}x{HEIGHT}", "gradient:#0000ff-#ffff00", "-alpha", "set",
                            "-depth", "16", f"PNG64:{path}"], check=True)

        def magick_noise(path):
            # Every sample its own: the image data hardly packs, and libpng
            # writes it in chunks of 8192 bytes.
            subprocess.run(["convert", "-size", f"{WIDTH}x{HEIGHT}", "xc:", "-seed", "1", "+noise", "Random",
                            "-alpha", "set", "-channel", "A", "+noise", "Random", "+channel", "-depth", "16",
                            f"PNG64:{path}"], check=True)

        def chunk(chunk_type, data):
            def make(path):
                grey.save(path)
                path.write_bytes(with_chunk(path.read_bytes(), chunk_type, data))
            return make

        # Its first pixel is not black: a pixel left out shows.
        sixteen = Image.new("I;16", (WIDTH, HEIGHT))
        sixteen.putdata([(v * 263 + 40000) % 65536 for v in levels])
        rgba = colour.copy()
        rgba.putalpha(grey.point(lambda v: 255 - v))
        palette = colour.quantize(200)
        transparent = palette.copy()
        transparent.info["transparency"] = 3
        return [
            ("grey, 1 bit", (1, 0, 0), pillow(grey.point(lambda v: 255 if v > 127 else 0).convert("1"))),
            ("grey, 2 bits", (2, 0, 0), netpbm(3)),
            ("grey, 4 bits", (4, 0, 0), netpbm(15)),
            ("grey, 8 bits", (8, 0, 0), pillow(grey)),
            ("grey, 16 bits", (16, 0, 0), pillow(sixteen)),
            ("grey and alpha", (8, 4, 0), pillow(Image.merge("LA", [grey, grey.point(lambda v: v // 2)]))),
            ("palette", (8, 3, 0), pillow(palette)),
            ("palette with a transparent colour", (8, 3, 0), pillow(transparent)),
            ("RGB", (8, 2, 0), pillow(colour)),
            ("RGBA", (8, 6, 0), pillow(rgba)),
            ("RGBA, 16 bits", (16, 6, 0), magick_16_bits),
            ("RGBA, 16 bits, of noise in many chunks", (16, 6, 0), magick_noise),
            ("interlaced", (8, 0, 1), magick("-interlace", "PNG")),
            ("gAMA chunk", (8, 0, 0), chunk(b"gAMA", struct.pack(">I", 100000))),
            ("iCCP chunk", (8, 0, 0), pillow(grey, icc_profile=b"\0" * 128)),
        ]

    def test_every_kind_gives_the_depths_pillow_decodes(self):
        for name, bits_colour_interlace, make in self.kinds():
            with self.subTest(name):
                png = self.work / "depth.png"
                make(png)
                header = png.read_bytes()[24:29]
                self.assertEqual((header[0], header[1], header[4]), bits_colour_interlace, "the kind made")
                expected = our_depths(png)
                depth_pcx(self.work / "expected.pcx", expected)
                through_pcx = run(self.work, "expected.pcx")
                through_png = run(self.work, "depth.png")
                self.assertEqual(through_png.returncode, 0, through_png.stderr)
                self.assertEqual(through_png.stderr, b"")
                self.assertEqual(through_png.stdout, through_pcx.stdout)
                self.assertEqual((self.work / "depth.srd").read_bytes(), (self.work / "expected.srd").read_bytes())
                self.assertEqual((self.work / "depth.pc$").read_bytes(), (self.work / "expected.pc$").read_bytes())

    def test_a_grey_png_gives_what_the_readme_recipes_pcx_of_it_gives(self):
        recipe, = readme_blocks("## Bring your own depth map")
        command = shlex.split(recipe)
        command[0] = sys.executable  # Debian's python, which has Pillow
        grey = Image.new("L", (WIDTH, HEIGHT))
        grey.putdata(gradient())
        grey.save(self.work / "depth.png")
        subprocess.run(command, cwd=self.work, check=True)
        (self.work / "depth.pcx").rename(self.work / "recipe.pcx")
        result = run(self.work, "-n", "depth.png", "recipe.pcx")
        self.assertEqual(result.returncode, 0, result.stderr)
        for extension in (".srd", ".pc$"):
            self.assertEqual((self.work / f"depth{extension}").read_bytes(),
                             (self.work / f"recipe{extension}").read_bytes(), extension)

    def test_other_sizes_are_fitted_by_area(self):
        # Whole factors, where area averaging is what Pillow's reduce (a
        # box, rounded half up) and nearest-neighbour enlarging give.
        levels = Image.new("L", (1280, 960))
        levels.putdata([(x * 5 + y * 9 + (x ^ y) % 7) % 256 for y in range(960) for x in range(1280)])
        small = levels.resize((320, 240), Image.Resampling.NEAREST)
        cases = [("halved", levels, levels.reduce(2)),
                 ("halved across", levels.crop((0, 0, 1280, 480)), levels.crop((0, 0, 1280, 480)).reduce((2, 1))),
                 ("doubled", small, small.resize((WIDTH, HEIGHT), Image.Resampling.NEAREST))]
        for name, picture, fitted in cases:
            with self.subTest(name):
                picture.save(self.work / "depth.png")
                depth_pcx(self.work / "expected.pcx", list(fitted.getdata()))
                run(self.work, "expected.pcx")
                self.assertEqual(run(self.work, "depth.png").returncode, 0)
                self.assertEqual((self.work / "depth.srd").read_bytes(), (self.work / "expected.srd").read_bytes())

    def test_sixteen_bits_of_v_times_257_and_colour_v_v_v_read_as_eight_bits_of_v(self):
        # A small picture is enlarged, so that each of its pixels shows, the
        # first one too.
        for width, height in ((WIDTH, HEIGHT), (4, 3)):
            with self.subTest(f"{width} x {height}"):
                levels = [(i * 53 + 200) % 256 for i in range(width * height)]
                eight = Image.new("L", (width, height))
                eight.putdata(levels)
                sixteen = Image.new("I;16", (width, height))
                sixteen.putdata([v * 257 for v in levels])
                pictures = {"eight": eight, "sixteen": sixteen, "colour": Image.merge("RGB", [eight] * 3)}
                for name, picture in pictures.items():
                    picture.save(self.work / f"{name}.png")
                depth_pcx(self.work / "expected.pcx",
                          list(eight.resize((WIDTH, HEIGHT), Image.Resampling.NEAREST).getdata()))
                result = run(self.work, "-n", *(f"{name}.png" for name in pictures), "expected.pcx")
                self.assertEqual(result.returncode, 0, result.stderr)
                for name in pictures:
                    self.assertEqual((self.work / f"{name}.srd").read_bytes(),
                                     (self.work / "expected.srd").read_bytes(), name)

    def test_invert_takes_dark_as_near(self):
        levels = gradient()
        for name, values in (("dark", [255 - v for v in levels]), ("light", levels)):
            picture = Image.new("L", (WIDTH, HEIGHT))
            picture.putdata(values)
            picture.save(self.work / f"{name}.png")
        self.assertEqual(run(self.work, "-n", "--invert", "dark.png").returncode, 0)
        self.assertEqual(run(self.work, "-n", "light.png").returncode, 0)
        self.assertEqual((self.work / "dark.srd").read_bytes(), (self.work / "light.srd").read_bytes())

    def test_bad_files_get_one_line_and_cost_nothing(self):
        picture = Image.new("L", (64, 48), 90)
        picture.save(self.work / "good.png")
        good = (self.work / "good.png").read_bytes()
        idat = good.index(b"IDAT")
        bomb_data = zlib.compress(bytes(64 * 1024 * 1024), 9)
        bomb_chunk = struct.pack(">I", len(bomb_data)) + b"IDAT" + bomb_data + \
            struct.pack(">I", zlib.crc32(b"IDAT" + bomb_data))
        # Image data the decoder cannot unpack, under a right checksum.
        length = struct.unpack(">I", good[idat - 4:idat])[0]
        body = b"IDAT" + b"\0" * 8 + good[idat + 12:idat + 4 + length]
        corrupt = good[:idat - 4] + struct.pack(">I", length) + body + struct.pack(">I", zlib.crc32(body)) + \
            good[idat + 8 + length:]
        cases = [
            ("cut short", good[:len(good) // 2], "the PNG file is cut short"),
            ("without its end", good[:-12], "the PNG file is cut short"),
            ("bad checksum", good[:idat + 6] + bytes([good[idat + 6] ^ 1]) + good[idat + 7:],
             "damaged PNG file: its IDAT chunk fails its checksum"),
            ("huge declared size", fix_header(good, 100000, 100000),
             "refused: 100000 x 100000 pixels, more than the 33554432 pixels (at most 65536 a side) this program reads"),
            ("no pixels", fix_header(good, 0, 5), "damaged PNG file: its picture has no pixels"),
            ("one row more than is read", fix_header(good, 8192, 4097),
             "refused: 8192 x 4097 pixels, more than the 33554432 pixels (at most 65536 a side) this program reads"),
            ("as many pixels as are read, but too few in the file", fix_header(good, 8192, 4096),
             "damaged PNG file (not enough pixels)"),
            ("bad checksum in the header", good[:16] + bytes([good[16] ^ 1]) + good[17:],
             "damaged PNG file: its IHDR chunk fails its checksum"),
            ("bad checksum in a chunk of letters", with_chunk(good, b"AZaz", b"x", crc_flip=1),
             "damaged PNG file: its AZaz chunk fails its checksum"),
            ("bad checksum in a chunk named with a line end", with_chunk(good, b"a\nb@", b"x", crc_flip=1),
             "damaged PNG file: a chunk fails its checksum"),
            ("as wide as is read", fix_header(good, 65536, 1), "damaged PNG file (not enough pixels)"),
            ("one pixel wider", fix_header(good, 65537, 1),
             "refused: 65537 x 1 pixels, more than the 33554432 pixels (at most 65536 a side) this program reads"),
            ("as tall as is read", fix_header(good, 1, 65536), "damaged PNG file (not enough pixels)"),
            ("one pixel taller", fix_header(good, 1, 65537),
             "refused: 1 x 65537 pixels, more than the 33554432 pixels (at most 65536 a side) this program reads"),
            ("decompression bomb", good[:idat - 4] + bomb_chunk + good[-12:],
             "refused: its image data unpacks to more than its picture needs"),
            ("header not first", with_chunk(good, b"tEXt", b"a\0b")[:8] + with_chunk(good, b"tEXt", b"a\0b")[33:],
             "damaged PNG file: it does not begin with its header chunk"),
            ("corrupt image data", corrupt, "damaged PNG file (bad compression)"),
            ("unknown chunk named with a line end", with_chunk(good, b"A\n~D", b""),
             "damaged PNG file (A?~D PNG chunk not known)"),
        ]
        for name, data, line in cases:
            with self.subTest(name):
                (self.work / "bad.png").write_bytes(data)
                (self.work / "bad.srd").write_bytes(b"older")
                result = run(self.work, "bad.png")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"", "nothing is run")
                lines = result.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertEqual(lines[0], "tavelin: bad.png: " + line)
                self.assertEqual((self.work / "bad.srd").read_bytes(), b"older")
                self.assertFalse((self.work / "bad.pc$").exists())
                # The other pictures of the call still run.
                both = run(self.work, "-n", "bad.png", "good.png")
                self.assertEqual(both.returncode, 1)
                self.assertTrue((self.work / "good.srd").exists())
                (self.work / "good.srd").unlink()


class PngOutput(unittest.TestCase):
    def setUp(self):
        self.work = Path(self.enterContext(tempfile.TemporaryDirectory()))
        depth_pcx(self.work / "scene.pcx", gradient())

    def test_the_png_decodes_to_the_pictures_of_the_pcx_file(self):
        classic = run(self.work, "scene.pcx")
        self.assertEqual(classic.returncode, 0)
        as_shown = subprocess.run(["pcxtoppm", str(self.work / "scene.pc$")], capture_output=True,
                                  check=True).stdout
        shown = Image.open(io.BytesIO(as_shown)).convert("L")
        self.assertEqual(run(self.work, "-n", "-o", "out.png", "scene.pcx").returncode, 0)
        png = self.work / "out.png"
        decoded = Image.open(png)
        self.assertEqual((decoded.mode, decoded.size), ("1", (WIDTH, HEIGHT)))
        self.assertEqual(list(decoded.convert("L").getdata()), list(shown.getdata()))
        magick = subprocess.run(["convert", str(png), "-depth", "8", "gray:-"], capture_output=True,
                                check=True).stdout
        self.assertEqual(magick, shown.tobytes())

    def test_standard_output_carries_only_the_png(self):
        to_file = run(self.work, "-n", "-o", "out.png", "scene.pcx")
        to_stdout = run(self.work, "-n", "--output=-", "scene.pcx")
        self.assertEqual(to_stdout.returncode, 0, to_stdout.stderr)
        self.assertEqual(to_stdout.stdout, (self.work / "out.png").read_bytes())
        self.assertEqual(to_stdout.stderr, to_file.stdout, "the transcript goes to standard error")

    def test_names_of_the_files_written(self):
        Image.new("L", (8, 8), 50).save(self.work / "photo.png")
        # A PNG file is known by its first bytes, whatever its name.
        Image.new("L", (8, 8), 50).save(self.work / "taken.jpg", format="PNG")
        cases = [
            (["photo.png"], {"photo.srd", "photo.pc$"}),
            (["--png", "photo.png"], {"photo-stereogram.png"}),
            (["taken.jpg"], {"taken.srd", "taken.pc$"}),
            (["--png", "taken.jpg"], {"taken.png"}),
            (["-O", "scene"], {"scene.png"}),
            (["-o", "x.png", "scene"], {"x.png"}),
        ]
        for arguments, written in cases:
            with self.subTest(" ".join(arguments)):
                before = set(os.listdir(self.work))
                result = run(self.work, "-n", *arguments)
                self.assertEqual(result.returncode, 0, result.stderr)
                made = set(os.listdir(self.work)) - before
                self.assertEqual(made, written)
                for name in made:
                    (self.work / name).unlink()

    def test_the_png_never_replaces_the_picture(self):
        Image.new("L", (8, 8), 50).save(self.work / "photo.png")
        picture = (self.work / "photo.png").read_bytes()
        result = run(self.work, "-n", "-o", "photo.png", "photo.png")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertTrue(result.stderr.startswith(b"tavelin: photo.png: "), result.stderr)
        self.assertEqual((self.work / "photo.png").read_bytes(), picture)


class Options(unittest.TestCase):
    def setUp(self):
        self.work = Path(self.enterContext(tempfile.TemporaryDirectory()))
        depth_pcx(self.work / "scene.pcx", gradient())
        depth_pcx(self.work / "-x.pcx", gradient())

    def files(self):
        return set(os.listdir(self.work))

    def test_table(self):
        # (arguments, status, what standard output begins with, standard
        # error's one line or "", files made)
        cases = [
            (["--help"], 0, b"Usage: tavelin [OPTION]... PICTURE...\n", "", set()),
            (["-h"], 0, b"Usage: tavelin [OPTION]... PICTURE...\n", "", set()),
            (["--version"], 0, b"tavelin 1.0\n", "", set()),
            (["-v"], 0, b"tavelin 1.0\n", "", set()),
            (["-n", "--", "-x"], 0, b"Welcome", "", {"-x.srd", "-x.pc$"}),
            (["-n", "./-x"], 0, b"Welcome", "", {"-x.srd", "-x.pc$"}),
            (["--", "scene", "./-x"], 0, b"Welcome", "", {"scene.srd", "scene.pc$", "-x.srd", "-x.pc$"}),
            (["--output=", "scene"], 2, b"", "tavelin: --output needs a file name, or - for standard output", set()),
            (["-x"], 2, b"", "tavelin: unknown option -x; tavelin --help lists the options", set()),
            (["--bogus", "scene"], 2, b"", "tavelin: unknown option --bogus; tavelin --help lists the options",
             set()),
            (["--seed", "abc", "scene"], 2, b"",
             "tavelin: --seed takes a whole number of 0 or more, not \"abc\"", set()),
            (["--seed=-1", "scene"], 2, b"", "tavelin: --seed takes a whole number of 0 or more, not \"-1\"",
             set()),
            (["scene", "--seed"], 2, b"", "tavelin: --seed needs a number", set()),
            (["scene", "-o"], 2, b"", "tavelin: --output needs a file name, or - for standard output", set()),
            (["-n"], 2, b"", "tavelin: no picture named; tavelin --help lists the options", set()),
            (["-o", "a.png", "scene", "./-x.pcx"], 2, b"",
             "tavelin: --output=a.png names one file for 2 pictures; --png names each PNG after its picture", set()),
            (["-n", "scene", "missing", "./-x"], 1, b"Welcome",
             "tavelin: missing.pcx: cannot open: No such file or directory",
             {"scene.srd", "scene.pc$", "missing.srd", "missing.pc$", "-x.srd", "-x.pc$"}),
        ]
        for arguments, status, out, err, made in cases:
            with self.subTest(" ".join(arguments)):
                before = self.files()
                result = run(self.work, *arguments)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertTrue(result.stdout.startswith(out), result.stdout[:80])
                self.assertEqual(result.stderr.decode(), err + "\n" if err else "")
                self.assertEqual(self.files() - before, made)
                for name in self.files() - before:
                    (self.work / name).unlink()

    def test_help_names_every_option(self):
        listing = run(self.work, "--help").stdout.decode()
        for option in ("--invert", "--no-view", "--output", "--png", "--seed", "--help", "--version", "--"):
            self.assertIn(option, listing)

    def test_seed_is_the_second_the_dots_come_from(self):
        run(self.work, "-n", "--seed", "77", "scene", second="1")
        seeded = (self.work / "scene.srd").read_bytes()
        run(self.work, "scene", second="77")
        self.assertEqual(seeded, (self.work / "scene.srd").read_bytes())
        run(self.work, "-n", "--seed=4294967373", "scene", second="1")
        self.assertEqual(seeded, (self.work / "scene.srd").read_bytes(), "taken modulo 2^32")

    def test_without_options_the_first_name_alone_is_read(self):
        plain = run(self.work, "scene", "extra")
        self.assertEqual(plain.returncode, 0)
        self.assertNotIn("extra.srd", self.files())
        self.assertEqual(run(self.work, "?", "-n").stdout, run(self.work, "/H").stdout)


if __name__ == "__main__":
    unittest.main()
