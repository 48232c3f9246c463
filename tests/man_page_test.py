"""The man page, linted by mandoc and groff: any warning fails."""
import os
import re
import subprocess
import unittest
from pathlib import Path

from testkit import readme_blocks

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
        self.assertEqual(sections, ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS",
                                    "ENVIRONMENT", "EXAMPLES", "NOTES", "SEE ALSO"])

    def test_examples_hold_the_readmes_recipes(self):
        """Each command block of the README's conversion sections is among the
        man page's examples, so the two cannot drift apart. Compared without
        whitespace or line continuations, which the page lays out its own way."""
        def squeezed(text):
            return re.sub(r"\s+", "", text.replace("\\\n", ""))
        page = subprocess.run(["mandoc", "-Tascii", str(MAN_PAGE)], check=True,
                              capture_output=True, text=True).stdout
        page = re.sub(r".\x08", "", page)  # overstrike bold and underline
        examples = squeezed(page.split("\nEXAMPLES\n", 1)[1].split("\nNOTES\n", 1)[0])
        blocks = [block for heading in ("## Bring your own depth map", "## Depth maps from other converters",
                                        "### The saved files as PNG")
                  for block in readme_blocks(heading)]
        self.assertEqual(len(blocks), 4)
        for block in blocks:
            with self.subTest(block.split()[0]):
                self.assertIn(squeezed(block), examples)


if __name__ == "__main__":
    unittest.main()
