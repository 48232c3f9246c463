"""A run inside a real tmux, which draws no pixels: the one line on standard
error must say that this terminal cannot draw pixels as well as that there is
no display, both key waits must wait, and the terminal's modes and the saved
files must be as after any run."""

import os
import platform
import shutil
import subprocess
import tempfile
import unittest

from testkit import Tmux, wait_for

TAVELIN = os.environ["TAVELIN"]

# The read system call's number, as /proc/PID/syscall shows it on this machine
# (an emulated program's calls are made by the emulator on this machine too).
READ_CALL = {"x86_64": 0, "aarch64": 63, "riscv64": 63, "i686": 3, "armv7l": 3, "ppc64le": 3, "s390x": 3}


def blocked_reading_input(pid):
    """True while the process sleeps in a read of its standard input, as a key
    wait does with nothing begun; None where this cannot be seen."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return None
    call = READ_CALL.get(platform.machine())
    if call is None or not fields or fields[0] == "running":
        return None if call is None else False
    return fields[0] == str(call) and len(fields) > 1 and int(fields[1], 16) == 0

SCRIPT = """stty -g > stty.before
$TAVELIN_EMULATOR "$TAVELIN" PIC 2> stderr
echo $? > status
stty -g > stty.after
sleep 60
"""


class TmuxTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavelin-tmux-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        shutil.copy(os.path.join(os.environ["TAVELIN_SOURCE_DIR"], "examples", "scene.pcx"), self.path("PIC.pcx"))
        with open(self.path("run.sh"), "w") as script:
            script.write(SCRIPT)
        session = Tmux("tavelin-test", self.dir, "env TAVELIN=%s TAVELIN_EMULATOR='%s' sh run.sh"
                       % (TAVELIN, os.environ.get("TAVELIN_EMULATOR", "")))
        self.addCleanup(session.close)
        self.tmux = session.command

    def path(self, name):
        return os.path.join(self.dir, name)

    def screen(self):
        return subprocess.run(self.tmux + ["capture-pane", "-p"], capture_output=True, text=True).stdout

    def program_pid(self):
        """The run of the program: the process started with its name whose
        folder is this test's."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    words = f.read().split(b"\0")
                folder = os.readlink("/proc/%s/cwd" % entry)
            except OSError:
                continue
            if TAVELIN.encode() in words and folder == self.dir:
                return int(entry)
        return None

    def read(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def test_the_line_names_the_terminal_and_the_run_goes_on(self):
        wait_for(lambda: "Hit any key to continue..." in self.screen(), "the prompts", 20)
        subprocess.run(self.tmux + ["send-keys", "x"], check=True)
        wait_for(lambda: os.path.exists(self.path("stderr")) and self.read("stderr"), "the line on standard error", 20)
        # The second wait has read all tmux's answers and sleeps until a key
        # comes: any answer taken as a key would have ended it by now.
        pid = self.program_pid()
        self.assertIsNotNone(pid, "the program's process")
        if blocked_reading_input(pid) is None:
            self.skipTest("/proc/PID/syscall cannot be read here, so the key wait cannot be seen")
        wait_for(lambda: blocked_reading_input(pid) or os.path.exists(self.path("status")), "the second key wait", 20)
        self.assertFalse(os.path.exists(self.path("status")), "the second wait did not wait")
        subprocess.run(self.tmux + ["send-keys", "y"], check=True)
        wait_for(lambda: os.path.exists(self.path("stty.after")) and self.read("stty.after"), "the end of the run", 20)
        self.assertEqual(self.read("status"), "0\n")
        self.assertEqual(self.read("stty.after"), self.read("stty.before"))
        line = self.read("stderr")
        self.assertEqual(line.count("\n"), 1, line)
        self.assertTrue(line.startswith("tavelin: the picture could not be shown: no display"), line)
        self.assertIn("this terminal cannot draw pixels", line)
        self.assertEqual(os.path.getsize(self.path("PIC.srd")), 38400)
        self.assertTrue(os.path.exists(self.path("PIC.pc$")))
        # The text before the viewing is still there.
        self.assertIn("Hit any key to continue...", self.screen())


if __name__ == "__main__":
    unittest.main(verbosity=2)
