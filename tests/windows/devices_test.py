"""Device names under Wine: COM7 is a serial port on a pseudo-terminal that
never sends a byte, and CON, NUL and AUX are Windows' own devices. Named as
the picture, a device is refused at once with the line the Linux build gives
a device, and is never read; named as an output, it is never written: one
line each, status 1, and nothing left in the folder. So is a stream inside a
file (a ":" past the drive letter). Names Windows forbids or reads in its
own way end a run as cleanly."""

import os
import pty
import select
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
PREFIX = Path(next(w.split("=", 1)[1] for w in EMULATOR if w.startswith("WINEPREFIX=")))


class DeviceNames(unittest.TestCase):
    def setUp(self):
        # COM7: a pseudo-terminal whose other end stays silent, and is read
        # here to see whether the program wrote anything to the port.
        self.port, terminal = pty.openpty()
        self.addCleanup(os.close, self.port)
        self.addCleanup(os.close, terminal)
        link = PREFIX / "dosdevices" / "com7"
        link.unlink(missing_ok=True)
        link.symlink_to(os.ttyname(terminal))
        self.addCleanup(link.unlink, True)
        self.folder = tempfile.mkdtemp(prefix="tavelin-devices-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def run_program(self, argument):
        # Two keys on a pipe for the two key waits; the time limit only ends
        # a run that hangs, so that the test fails instead of the suite.
        return subprocess.run([*EMULATOR, TAVELIN, argument], cwd=self.folder, input=b"xy", capture_output=True,
                              env=child_env(TAVELIN_TEST_TIME="4242"), timeout=120)

    def problem_lines(self, run):
        """The lines about the files: those on standard error but the one
        that no window could be opened here, which must give a true reason."""
        lines = run.stderr.decode().splitlines()
        self.assertFalse([line for line in lines if line.endswith("Success")], "a failure called a success")
        return [line for line in lines if not line.startswith("tavelin: the picture could not be shown:")]

    def test_a_device_is_neither_read_nor_written(self):
        def shown(name):
            """As problem lines show a name on Windows: bytes beyond ASCII escaped."""
            return "".join(c if ord(c) < 128 else "".join("\\x%02X" % b for b in c.encode()) for c in name)

        # name given: (the picture's name, the output names) as Windows sees them
        cases = {
            "com7": ("com7.pcx", "com7.srd", "com7.pc$"),
            "COM7.pcx": ("COM7.pcx", "COM7.srd", "COM7.pc$"),
            "sub\\com7": ("sub\\com7.pcx", "sub\\com7.srd", "sub\\com7.pc$"),
            "con": ("con.pcx", "con.srd", "con.pc$"),
            "nul": ("nul.pcx", "nul.srd", "nul.pc$"),
            "aux": ("aux.pcx", "aux.srd", "aux.pc$"),
            "\\\\.\\COM7": ("\\\\.\\COM7.pcx", "\\\\.\\COM7.srd", "\\\\.\\COM7.pc$"),
            # Ports on Windows, though not under Wine: told by name.
            "com\u00b9": ("com\u00b9.pcx", "com\u00b9.srd", "com\u00b9.pc$"),
            "LPT\u00b3.pcx": ("LPT\u00b3.pcx", "LPT\u00b3.srd", "LPT\u00b3.pc$"),
        }
        for argument, (picture, srd, mono) in cases.items():
            with self.subTest(argument):
                run = self.run_program(argument)
                self.assertEqual(run.returncode, 1, run.stderr)
                lines = self.problem_lines(run)
                self.assertEqual(lines, [f"tavelin: {shown(picture)}: not a version 5 PCX file",
                                         f"tavelin: {shown(srd)}: not written: the name is a device, not a file",
                                         f"tavelin: {shown(mono)}: not written: the name is a device, not a file"])
                self.assertIn(b"Done.", run.stdout)
                self.assertEqual(os.listdir(self.folder), [], "a file left in the folder")
                ready, _, _ = select.select([self.port], [], [], 0)
                self.assertEqual(ready, [], "bytes sent to the serial port")

    def test_a_stream_of_a_file_is_neither_read_nor_written(self):
        """On NTFS, "pic.pcx:x" is a stream inside pic.pcx, and the .pc$
        output "pic.pcx:$" would write into the picture itself."""
        stream = 'the name is a stream inside a file (a ":" past the drive letter), not a file'
        picture = Path(self.folder) / "pic.pcx"
        picture.write_bytes(b"the picture")
        for argument, lines in {
            "pic.pcx:x": [f"tavelin: pic.pcx:x: cannot open: {stream}", f"tavelin: pic.srd:x: not written: {stream}",
                          f"tavelin: pic.pcx:$: not written: {stream}"],
            "pic:x": [f"tavelin: pic:x.pcx: cannot open: {stream}", f"tavelin: pic:x.srd: not written: {stream}",
                      f"tavelin: pic:x.pc$: not written: {stream}"],
        }.items():
            with self.subTest(argument):
                run = self.run_program(argument)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertEqual(self.problem_lines(run), lines)
                self.assertIn(b"Done.", run.stdout)
                self.assertEqual(os.listdir(self.folder), ["pic.pcx"], "a file made for the stream")
                self.assertEqual(picture.read_bytes(), b"the picture")

    def test_names_windows_reads_its_own_way_give_a_whole_run_and_clear_lines(self):
        names = ["a<b", "a|b", "a*b", "x?y", "x\x01y", "trail. ", "L" * 300, "..\\..", "con\\pic",
                 "\\\\?\\C:\\nothere\\p", "\\\\server\\share\\p", "\\\\.\\pipe\\nothere"]
        for name in names:
            with self.subTest(repr(name)):
                run = self.run_program(name)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn(b"Done.\r\n", run.stdout)
                for line in run.stderr.splitlines():
                    self.assertTrue(line.startswith(b"tavelin: "), line)
                    self.assertTrue(all(32 <= byte < 127 for byte in line), line)
                self.assertFalse([leaf for leaf in os.listdir(self.folder) if leaf.startswith(".tavelin-")],
                                 "a temporary file left")


if __name__ == "__main__":
    unittest.main(verbosity=2)
