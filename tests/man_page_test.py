"""The man page, linted by mandoc and groff: any warning fails."""
import os
import re
import subprocess
import unittest
from pathlib import Path

MAN_PAGE = Path(os.environ["TAVELIN_SOURCE_DIR"]) / "docs" / "tavelin.1"


class ManPage(unittest.TestCase):
    def test_mandoc_and_groff_find_nothing_to_say(self):
        for command in (["mandoc", "-Tlint", "-Wstyle", str(MAN_PAGE)],
                        ["groff", "-man", "-ww", "-z", "-Tutf8", str(MAN_PAGE)]):
            with self.subTest(command[0]):
                result = subprocess.run(command, capture_output=True, text=True)
                self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

    def test_has_the_usual_sections_in_order(self):
        sections = re.findall(r"^\.SH (.+)$", MAN_PAGE.read_text(), re.MULTILINE)
        self.assertEqual(sections, ["NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "EXIT STATUS",
                                    "ENVIRONMENT", "EXAMPLES", "NOTES", "SEE ALSO"])


if __name__ == "__main__":
    unittest.main()
