"""An older output this user may not write is kept, under Wine: whole runs
say so on one line each and exit 1, with the native transcript. Wine keeps
no access lists: it makes one from the file's POSIX mode, and a mode without
write permission is the read-only attribute. A file that the system refuses
to open for writing although its mode allows it (an immutable file) stands
for an access list that denies this user writing."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from testkit import child_env  # noqa: E402

TAVELIN = os.environ["TAVELIN_SEAMED"]
EMULATOR = os.environ.get("TAVELIN_EMULATOR", "").split()
EXAMPLE = Path(os.environ["TAVELIN_SOURCE_DIR"]) / "examples" / "scene.pcx"
REFUSED = "not written, the existing file is read-only for this user"


def immutable(path, on):
    return subprocess.run(["chattr", "+i" if on else "-i", path], capture_output=True).returncode == 0


class ReadOnlyOlderOutputs(unittest.TestCase):
    def run_in(self, folder):
        return subprocess.run([*EMULATOR, TAVELIN, "pic"], cwd=folder, input=b"xy", capture_output=True,
                              env=child_env(TAVELIN_TEST_TIME="4242"), timeout=120)

    def folder_with_older_outputs(self):
        folder = tempfile.mkdtemp(prefix="tavelin-read-only-")
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copy(EXAMPLE, Path(folder) / "pic.pcx")
        for leaf in ("pic.srd", "pic.pc$"):
            (Path(folder) / leaf).write_bytes(b"older " + leaf.encode())
        return folder

    def check_kept(self, folder, run):
        self.assertEqual(run.returncode, 1, run.stderr)
        lines = [line for line in run.stderr.decode().splitlines()
                 if not line.startswith("tavelin: the picture could not be shown:")]
        self.assertEqual(lines, ["tavelin: pic.srd: " + REFUSED, "tavelin: pic.pc$: " + REFUSED])
        self.assertIn(b"Done.", run.stdout)
        for leaf in ("pic.srd", "pic.pc$"):
            self.assertEqual((Path(folder) / leaf).read_bytes(), b"older " + leaf.encode())
        self.assertEqual(sorted(os.listdir(folder)), ["pic.pc$", "pic.pcx", "pic.srd"])

    def test_the_read_only_attribute(self):
        folder = self.folder_with_older_outputs()
        for leaf in ("pic.srd", "pic.pc$"):
            os.chmod(Path(folder) / leaf, 0o444)
        self.check_kept(folder, self.run_in(folder))

    def test_a_file_that_cannot_be_opened_for_writing(self):
        folder = self.folder_with_older_outputs()
        made = []
        for leaf in ("pic.srd", "pic.pc$"):
            path = str(Path(folder) / leaf)
            if not immutable(path, True):
                self.skipTest("no immutable files here (chattr +i needs CAP_LINUX_IMMUTABLE and ext2/3/4, "
                              "XFS or Btrfs)")
            made.append(path)
            self.addCleanup(immutable, path, False)
        self.check_kept(folder, self.run_in(folder))


if __name__ == "__main__":
    unittest.main(verbosity=2)
