"""The Windows build under Wine against the native program: the same runs at
the same test clock must give the same transcript (the Windows one with CR LF
line ends), the same exit status and the same bytes in every file written.
CTest runs this in the Windows build, told where the native build's seamed
program is."""

import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from testkit import leak_checked_env  # noqa: E402
from PIL import Image  # noqa: E402

WINDOWS = os.environ["TAVELIN_SEAMED"]
NATIVE = os.environ["TAVELIN_NATIVE_SEAMED"]
EMULATOR = os.environ.get("TAVELIN_EMULATOR", "").split()
SOURCE = Path(os.environ["TAVELIN_SOURCE_DIR"])
EXAMPLE = SOURCE / "examples" / "scene.pcx"
HOLD_FILE = os.environ["TAVELIN_HOLD_FILE"]


def run(command, arguments, folder, clock, keys):
    """arguments: one name, or a list of words; keys: bytes for standard
    input through a pipe, or None for no input at all."""
    env = leak_checked_env(TAVELIN_TEST_TIME=clock)
    feed = {"stdin": subprocess.DEVNULL} if keys is None else {"input": keys}
    words = [arguments] if isinstance(arguments, str) else arguments
    return subprocess.run([*command, *words], cwd=folder, env=env, capture_output=True, timeout=300, **feed)


def png_bytes(picture):
    out = io.BytesIO()
    picture.save(out, format="PNG")
    return out.getvalue()


# A 16-bit grey depth map of another size, and a colour picture with a palette.
DEEP = Image.new("I;16", (700, 500))
DEEP.putdata([(x * 97 + y * 131 + (x * y) % 1009) % 65536 for y in range(500) for x in range(700)])
DEEP_PNG = png_bytes(DEEP)
GREY = Image.new("L", DEEP.size)
GREY.putdata([v >> 8 for v in DEEP.getdata()])
COLOUR_PNG = png_bytes(Image.merge("RGB", [GREY, GREY.rotate(30), GREY.transpose(Image.Transpose.FLIP_LEFT_RIGHT)])
                       .quantize(64))


def files_of(folder):
    """Every file under folder, by its path relative to it, with its bytes."""
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(Path(folder).rglob("*")) if p.is_file()}


# name: (files put in the folder first, the native arguments, the Windows ones,
# the exit status both must give, the clock, and the keys on a pipe)
CASES = {
    "example, first clock": ({"pic.pcx": EXAMPLE}, "pic", "pic", 0, "4242", None),
    "example, second clock": ({"pic.pcx": EXAMPLE}, "pic.pcx", "pic.pcx", 0, "1700000000", b"\x1b[A"),
    "older outputs replaced": ({"pic.pcx": EXAMPLE, "pic.srd": b"old", "pic.pc$": b"old" * 9000},
                               "pic", "pic", 0, "4242", b"xy"),
    "output named as the input": ({"a.srd.pcx": EXAMPLE}, "a.srd.pcx", "a.srd.pcx", 1, "4242", None),
    "missing picture": ({}, "nothere", "nothere", 1, "4242", b""),
    "folders": ({"d.x/e.y/pic.pcx": EXAMPLE}, "d.x/e.y/pic", "d.x\\e.y\\pic", 0, "4242", None),
    "a name outside the ANSI code page": ({"пример.pcx": EXAMPLE}, "пример", "пример", 0, "4242", None),
    "a 16-bit PNG of another size, a seed given": ({"depth.png": DEEP_PNG}, ["-n", "--seed", "77", "depth.png"],
                                                   ["-n", "--seed", "77", "depth.png"], 0, "4242", None),
    "a palette PNG, inverted, its stereogram as a PNG file":
        ({"colour.png": COLOUR_PNG}, ["-n", "-i", "--png", "colour.png"], ["-n", "-i", "--png", "colour.png"], 0,
         "4242", None),
    "several pictures, one cut short": ({"cut.png": DEEP_PNG[:len(DEEP_PNG) // 2], "pic.pcx": EXAMPLE},
                                        ["-n", "cut.png", "pic"], ["-n", "cut.png", "pic"], 1, "4242", None),
}


class SameAsNative(unittest.TestCase):
    def test_runs(self):
        for name, (given, native_arg, windows_arg, status, clock, keys) in CASES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as here, tempfile.TemporaryDirectory() as there:
                for folder in (here, there):
                    for leaf, what in given.items():
                        target = Path(folder) / leaf
                        target.parent.mkdir(parents=True, exist_ok=True)
                        if isinstance(what, bytes):
                            target.write_bytes(what)
                        else:
                            shutil.copy(what, target)
                native = run([NATIVE], native_arg, here, clock, keys)
                windows = run([*EMULATOR, WINDOWS], windows_arg, there, clock, keys)
                self.assertEqual(native.returncode, status, native.stderr)
                self.assertEqual(windows.returncode, status, windows.stderr)
                self.assertNotIn(b"\r", native.stdout)
                self.assertNotIn(b"\n", windows.stdout.replace(b"\r\n", b""), "a line end without its CR")
                self.assertEqual(windows.stdout.replace(b"\r\n", b"\n"), native.stdout)
                self.assertTrue(native.stdout.endswith(b"\n\n"))
                native_files, windows_files = files_of(here), files_of(there)
                self.assertEqual(sorted(windows_files), sorted(native_files))
                for leaf in native_files:
                    self.assertTrue(windows_files[leaf] == native_files[leaf], f"{leaf} differs from the native build's")
                if status != 0:
                    self.assertTrue(windows.stderr.startswith(b"tavelin: "), windows.stderr)

    def test_the_png_on_standard_output_is_the_native_bytes(self):
        """With -o -, standard output carries the PNG file alone, untouched
        by Windows' text mode, and the transcript goes to standard error."""
        with tempfile.TemporaryDirectory() as here, tempfile.TemporaryDirectory() as there:
            for folder in (here, there):
                (Path(folder) / "depth.png").write_bytes(DEEP_PNG)
            words = ["-n", "-o", "-", "depth.png"]
            native = run([NATIVE], words, here, "4242", None)
            windows = run([*EMULATOR, WINDOWS], words, there, "4242", None)
            self.assertEqual((native.returncode, windows.returncode), (0, 0), windows.stderr)
            self.assertTrue(native.stdout.startswith(b"\x89PNG\r\n\x1a\n"))
            self.assertEqual(windows.stdout, native.stdout)
            self.assertEqual(windows.stderr.replace(b"\r\n", b"\n"), native.stderr)
            self.assertEqual(os.listdir(there), ["depth.png"])

    def test_an_older_output_held_open_is_kept(self):
        """Another Windows program reads the older .srd and does not share
        its deletion: after its retries the run says so on one line, exits
        1 and keeps that file; the .pc$ file is written all the same, and the
        transcript is the native one."""
        with tempfile.TemporaryDirectory() as here, tempfile.TemporaryDirectory() as there:
            for folder in (here, there):
                shutil.copy(EXAMPLE, Path(folder) / "pic.pcx")
            (Path(there) / "pic.srd").write_bytes(b"older")
            native = run([NATIVE], "pic", here, "4242", None)
            holder = subprocess.Popen([*EMULATOR, HOLD_FILE, "pic.srd"], cwd=there, stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE)
            try:
                self.assertEqual(holder.stdout.readline().strip(), b"held")
                windows = run([*EMULATOR, WINDOWS], "pic", there, "4242", None)
            finally:
                holder.stdin.close()
                holder.wait(timeout=60)
                holder.stdout.close()
            self.assertEqual(windows.returncode, 1)
            self.assertEqual(windows.stdout.replace(b"\r\n", b"\n"), native.stdout)
            problems = [line for line in windows.stderr.splitlines() if b"pic.srd" in line]
            self.assertEqual(problems, [b"tavelin: pic.srd: not written: Permission denied"], windows.stderr)
            self.assertEqual((Path(there) / "pic.srd").read_bytes(), b"older")
            self.assertEqual((Path(there) / "pic.pc$").read_bytes(), (Path(here) / "pic.pc$").read_bytes())
            self.assertEqual(sorted(os.listdir(there)), ["pic.pc$", "pic.pcx", "pic.srd"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
