"""The zip for Windows users, as packaging/windows-zip packs it: the readme
and the manual are the Windows ones, with CR LF line ends, and the manual
names nothing of Linux; the program and the web page in it are the ones
built; a picture dropped on its command file gives a PNG file."""

import io
import os
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

from PIL import Image

SOURCE = Path(os.environ["TAVELIN_SOURCE_DIR"])
BUILD = Path(os.environ["TAVELIN_WINDOWS_BUILD"])
PAGE = Path(os.environ["TAVELIN_WEB_PAGE"])
EMULATOR = os.environ.get("TAVELIN_EMULATOR", "").split()
# What a Windows user has no use for: Linux paths, the display variables, the
# terminal picture protocols, the window module, make.
LINUX_WORDS = ["/usr/", "/dev/", "DISPLAY", "SDL", "sixel", "kitty", ".so", "make run", "make install", "apt "]


def packed(folder):
    """The zip's one folder, unpacked into folder."""
    made = subprocess.run([str(SOURCE / "packaging" / "windows-zip"), str(BUILD), str(PAGE)],
                          capture_output=True, text=True, timeout=300)
    if made.returncode != 0:
        raise AssertionError(made.stderr)
    with zipfile.ZipFile(made.stdout.strip()) as archive:
        archive.extractall(folder)
    (top,) = Path(folder).iterdir()
    return top


class WindowsZip(unittest.TestCase):
    def test_the_zip_is_written_for_windows(self):
        with tempfile.TemporaryDirectory() as folder:
            top = packed(folder)
            self.assertEqual(sorted(p.name for p in top.iterdir()),
                             ["FAITHFULNESS.md", "README.md", "README.txt", "scene.pcx", "tavelin-png.cmd",
                              "tavelin.exe", "tavelin.html", "tavelin.txt"])
            for leaf in ("README.txt", "tavelin.txt", "README.md", "FAITHFULNESS.md", "tavelin-png.cmd"):
                text = (top / leaf).read_bytes()
                self.assertNotIn(b"\n", text.replace(b"\r\n", b""), leaf + ": a line end without its CR")
            manual = (top / "tavelin.txt").read_text()
            self.assertEqual([word for word in LINUX_WORDS if word in manual], [])
            readme = (top / "README.txt").read_text()
            self.assertTrue(readme.startswith("Tavelin for Windows"), readme[:80])
            for needed in ("Command Prompt", "PowerShell", ".\\tavelin scene", "Pillow", "tavelin.html",
                           "What differs from Linux", "Dropping a PNG or PCX picture onto tavelin.exe",
                           "drop the pictures on\ntavelin-png.cmd"):
                self.assertIn(needed, readme)
            self.assertEqual((top / "scene.pcx").read_bytes(), (SOURCE / "examples" / "scene.pcx").read_bytes())
            self.assertEqual((top / "tavelin.html").read_bytes(), PAGE.read_bytes())
            self.assertNotIn("not part of this zip", readme)

    @unittest.skipUnless(EMULATOR, "needs Wine")
    def test_a_picture_dropped_on_the_command_file_gives_a_png_file(self):
        # Explorer starts the command file with the dropped pictures' full
        # names, in the folder of the user's choosing.
        with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as pictures:
            top = packed(folder)
            depth = Image.linear_gradient("L").resize((320, 240))
            out = io.BytesIO()
            depth.save(out, format="PNG")
            (Path(pictures) / "depth.png").write_bytes(out.getvalue())
            command_file = "Z:" + str(top / "tavelin-png.cmd").replace("/", "\\")
            run = subprocess.run([*EMULATOR, "cmd", "/c", command_file, "depth.png"], cwd=pictures,
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(sorted(p.name for p in Path(pictures).iterdir()), ["depth-stereogram.png", "depth.png"])
            with Image.open(Path(pictures) / "depth-stereogram.png") as made:
                self.assertEqual((made.mode, made.size), ("1", (640, 480)))

    def test_without_the_page_nothing_is_packed(self):
        made = subprocess.run([str(SOURCE / "packaging" / "windows-zip"), str(BUILD), str(BUILD / "no-such-page.html")],
                              capture_output=True, text=True, timeout=300)
        self.assertEqual(made.returncode, 1)
        self.assertEqual(made.stdout, "")
        self.assertRegex(made.stderr, r"^windows-zip: no web page at .*no-such-page\.html \(make web builds it\)\n$")


if __name__ == "__main__":
    unittest.main(verbosity=2)
