"""A cross-built program against the native one: the same pictures at the
same test clocks must give the same transcript, the same standard error and
the same .srd and .pc$ bytes. CTest runs this in a cross build that was told
where the native build's seamed program is."""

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
# Seeds that differ in their low 16 bits, which are all the generator keeps.
CLOCKS = ["4242", "1700000000"]


def make_busy(path):
    """Random depths everywhere: every link and hidden-surface case, and
    run-length packets of all sizes in the saved picture."""
    rng = random.Random(16)
    busy = Image.frombytes("P", (640, 480), bytes(rng.randrange(256) for _ in range(640 * 480)))
    busy.putpalette([v for i in range(256) for v in (i, i // 2, 255 - i)])
    busy.save(path)


def run(command, folder, clock):
    result = subprocess.run([*command, "pic"], cwd=folder, env=leak_checked_env(TAVELIN_TEST_TIME=clock),
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    return {
        "exit status": result.returncode,
        "transcript": result.stdout,
        "standard error": result.stderr,
        ".srd": (Path(folder) / "pic.srd").read_bytes(),
        ".pc$": (Path(folder) / "pic.pc$").read_bytes(),
    }


class SameAsNative(unittest.TestCase):
    def test_pictures_at_two_clocks(self):
        with tempfile.TemporaryDirectory() as scratch:
            pictures = {"example": SOURCE / "examples" / "scene.pcx", "busy": Path(scratch) / "busy.pcx"}
            make_busy(pictures["busy"])
            bitmaps = set()
            for name, picture in pictures.items():
                for clock in CLOCKS:
                    with self.subTest(picture=name, clock=clock), \
                            tempfile.TemporaryDirectory() as here, tempfile.TemporaryDirectory() as there:
                        shutil.copy(picture, Path(here) / "pic.pcx")
                        shutil.copy(picture, Path(there) / "pic.pcx")
                        native = run([NATIVE], here, clock)
                        cross = run([*EMULATOR, CROSS], there, clock)
                        self.assertEqual(native["exit status"], 0, native["standard error"])
                        bitmaps.add(native[".srd"])
                        for what in native:
                            self.assertTrue(cross[what] == native[what], f"{what} differs from the native build's")
            # Otherwise the clock never reached the generator and half of
            # the comparisons above prove nothing.
            self.assertEqual(len(bitmaps), len(pictures) * len(CLOCKS))


if __name__ == "__main__":
    unittest.main(verbosity=2)
