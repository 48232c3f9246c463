"""The zip for Windows users, as packaging/windows-zip packs it: the readme
and the manual are the Windows ones, with CR LF line ends, and the manual
names nothing of Linux; the program and the web page in it are the ones
built."""

import os
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

SOURCE = Path(os.environ["TAVELIN_SOURCE_DIR"])
BUILD = Path(os.environ["TAVELIN_WINDOWS_BUILD"])
PAGE = Path(os.environ["TAVELIN_WEB_PAGE"])
# What a Windows user has no use for: Linux paths, the display variables, the
# terminal picture protocols, the window module, make.
LINUX_WORDS = ["/usr/", "/dev/", "DISPLAY", "SDL", "sixel", "kitty", ".so", "make run", "make install", "apt "]


class WindowsZip(unittest.TestCase):
    def test_the_zip_is_written_for_windows(self):
        made = subprocess.run([str(SOURCE / "packaging" / "windows-zip"), str(BUILD), str(PAGE)],
                              capture_output=True, text=True, timeout=300)
        self.assertEqual(made.returncode, 0, made.stderr)
        with zipfile.ZipFile(made.stdout.strip()) as archive, tempfile.TemporaryDirectory() as folder:
            archive.extractall(folder)
            (top,) = Path(folder).iterdir()
            self.assertEqual(sorted(p.name for p in top.iterdir()),
                             ["FAITHFULNESS.md", "README.md", "README.txt", "scene.pcx", "tavelin.exe", "tavelin.html",
                              "tavelin.txt"])
            for leaf in ("README.txt", "tavelin.txt", "README.md", "FAITHFULNESS.md"):
                text = (top / leaf).read_bytes()
                self.assertNotIn(b"\n", text.replace(b"\r\n", b""), leaf + ": a line end without its CR")
            manual = (top / "tavelin.txt").read_text()
            self.assertEqual([word for word in LINUX_WORDS if word in manual], [])
            readme = (top / "README.txt").read_text()
            self.assertTrue(readme.startswith("Tavelin for Windows"), readme[:80])
            for needed in ("Command Prompt", "PowerShell", ".\\tavelin scene", "Pillow", "tavelin.html",
                           "What differs from Linux", "Dropping a PNG or PCX picture onto tavelin.exe"):
                self.assertIn(needed, readme)
            self.assertEqual((top / "scene.pcx").read_bytes(), (SOURCE / "examples" / "scene.pcx").read_bytes())
            self.assertEqual((top / "tavelin.html").read_bytes(), PAGE.read_bytes())
            self.assertNotIn("not part of this zip", readme)

    def test_without_the_page_nothing_is_packed(self):
        made = subprocess.run([str(SOURCE / "packaging" / "windows-zip"), str(BUILD), str(BUILD / "no-such-page.html")],
                              capture_output=True, text=True, timeout=300)
        self.assertEqual(made.returncode, 1)
        self.assertEqual(made.stdout, "")
        self.assertRegex(made.stderr, r"^windows-zip: no web page at .*no-such-page\.html \(make web builds it\)\n$")


if __name__ == "__main__":
    unittest.main(verbosity=2)
