"""A cross-built program against the native one: the same pictures at the
same clocks must give the same transcript, the same standard error and the
same .srd and .pc$ bytes, and PNG pictures the same files. CTest runs this in
a cross build that was told where the native build's seamed program is."""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from testkit import leak_checked_env  # noqa: E402

CROSS = os.environ["TAVELIN_SEAMED"]
NATIVE = os.environ["TAVELIN_NATIVE_SEAMED"]
EMULATOR = os.environ.get("TAVELIN_EMULATOR", "").split()
SOURCE = Path(os.environ["TAVELIN_SOURCE_DIR"])
PALETTE_AND_MARKER = 769

# (second, which clock): the test build's clock, or the real one stopped at
# that second by libfaketime. The real clock past 2038 is the one a 32-bit
# time_t cannot hold; past 2106 the second no longer fits in 32 bits at all.
# libfaketime reaches a cross-built program through the emulator it is
# preloaded into, whose own calls to the C library give the guest its clock.
# The seconds differ in their low 16 bits, which are all the generator keeps.
CLOCKS = [("4242", "test"), ("1700000000", "test"), ("2147483648", "real"), ("4294968296", "real")]


def make_busy(path):
    """Random depths everywhere: every link and hidden-surface case, and
    run-length packets of all sizes in the saved picture."""
    rng = random.Random(16)
    busy = Image.frombytes("P", (640, 480), bytes(rng.randrange(256) for _ in range(640 * 480)))
    busy.putpalette([v for i in range(256) for v in (i, i // 2, 255 - i)])
    busy.save(path)


def make_palette_past_4_gib(source, path):
    """The picture with its palette moved past 4 GiB, after a hole: a file
    read from its start and sought from its end that no 32-bit offset
    reaches."""
    data = source.read_bytes()
    with open(path, "wb") as file:
        file.write(data[:-PALETTE_AND_MARKER])
        file.seek(2**32 + 4096)
        file.write(data[-PALETTE_AND_MARKER:])


def run(command, folder, clock):
    second, which = clock
    if which == "test":
        env = leak_checked_env(TAVELIN_TEST_TIME=second)
    else:
        command = ["faketime", "-f", second, *command]
        # The emulator is the one to fake the clock for; the guest's loader
        # could not load a library of the build machine.
        env = leak_checked_env(FAKETIME_FMT="%s", QEMU_UNSET_ENV="LD_PRELOAD")
    result = subprocess.run([*command, "pic"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=300)
    return {
        "exit status": result.returncode,
        "transcript": result.stdout,
        "standard error": result.stderr,
        ".srd": (Path(folder) / "pic.srd").read_bytes(),
        ".pc$": (Path(folder) / "pic.pc$").read_bytes(),
    }


class SameAsNative(unittest.TestCase):
    def test_pictures_at_four_clocks(self):
        with tempfile.TemporaryDirectory() as scratch:
            busy = Path(scratch) / "busy.pcx"
            make_busy(busy)
            example = SOURCE / "examples" / "scene.pcx"
            pictures = {
                "example": lambda path: shutil.copy(example, path),
                "busy": lambda path: shutil.copy(busy, path),
                "example, palette past 4 GiB": lambda path: make_palette_past_4_gib(example, path),
            }
            for name, make in pictures.items():
                bitmaps = set()
                for clock in CLOCKS:
                    with self.subTest(picture=name, clock=clock), \
                            tempfile.TemporaryDirectory() as here, tempfile.TemporaryDirectory() as there:
                        make(Path(here) / "pic.pcx")
                        make(Path(there) / "pic.pcx")
                        native = run([NATIVE], here, clock)
                        cross = run([*EMULATOR, CROSS], there, clock)
                        self.assertEqual(native["exit status"], 0, native["standard error"])
                        bitmaps.add(native[".srd"])
                        for what in native:
                            self.assertTrue(cross[what] == native[what], f"{what} differs from the native build's; "
                                        f"standard error: {cross['standard error']!r}")
                # Otherwise a clock never reached the generator and some of
                # the comparisons above prove nothing.
                self.assertEqual(len(bitmaps), len(CLOCKS), name)
    def test_png_pictures_and_the_png_written(self):
        # A 16-bit grey PNG of another size, read and fitted; a palette one,
        # its stereogram also written as a PNG file.
        deep = Image.new("I;16", (700, 500))
        deep.putdata([(x * 97 + y * 131 + (x * y) % 1009) % 65536 for y in range(500) for x in range(700)])
        grey = Image.new("L", deep.size)
        grey.putdata([v >> 8 for v in deep.getdata()])
        palette = Image.merge("RGB", [grey, grey.rotate(30), grey.transpose(Image.Transpose.FLIP_LEFT_RIGHT)])
        cases = [("deep.png", deep, ["-n", "deep.png"], ["deep.pc$", "deep.png", "deep.srd"]),
                 ("palette.png", palette.quantize(64), ["-n", "-o", "out.png", "palette.png"],
                  ["out.png", "palette.png"])]
        for leaf, picture, words, written in cases:
            with self.subTest(leaf), tempfile.TemporaryDirectory() as here, tempfile.TemporaryDirectory() as there:
                results = []
                for folder, command in ((here, [NATIVE]), (there, [*EMULATOR, CROSS])):
                    picture.save(Path(folder) / leaf)
                    result = subprocess.run([*command, "--seed", "4242", *words], cwd=folder, env=leak_checked_env(),
                                            stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
                    files = {p.name: p.read_bytes() for p in sorted(Path(folder).iterdir())}
                    results.append((result.returncode, result.stdout, result.stderr, files))
                self.assertEqual(results[0][0], 0, results[0][2])
                self.assertEqual(sorted(results[0][3]), written)
                self.assertTrue(results[1] == results[0], "differs from the native build's")


if __name__ == "__main__":
    unittest.main(verbosity=2)
