"""The Windows build in Wine's console inside a real tmux: keys are read
without echo, an arrow key is one key, Ctrl-C ends the run with Windows'
status for it, and the terminal's modes are as they were after the run."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from testkit import wait_for  # noqa: E402

TAVELIN = os.environ["TAVELIN"]
EMULATOR = os.environ.get("TAVELIN_EMULATOR", "")

# The shell outlives a Ctrl-C that reaches the whole foreground group.
SCRIPT = """trap 'echo interrupted' INT
stty -g > stty.before
env -u DISPLAY -u WAYLAND_DISPLAY $TAVELIN_EMULATOR "$TAVELIN" PIC 2> stderr
echo $? > status
stty -g > stty.after
sleep 60
"""


class WineConsole(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavelin-wine-console-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        shutil.copy(os.path.join(os.environ["TAVELIN_SOURCE_DIR"], "examples", "scene.pcx"), self.path("PIC.pcx"))
        with open(self.path("run.sh"), "w") as script:
            script.write(SCRIPT)
        self.tmux = ["tmux", "-L", "tavelin-wine-%d-%s" % (os.getpid(), self._testMethodName), "-f", "/dev/null"]
        self.addCleanup(subprocess.run, self.tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        env = {k: v for k, v in os.environ.items() if k != "TMUX"}
        subprocess.run(self.tmux + ["new-session", "-d", "-x", "120", "-y", "40", "-c", self.dir,
                                    "env TAVELIN='%s' TAVELIN_EMULATOR='%s' sh run.sh" % (TAVELIN, EMULATOR)],
                       env=env, check=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def screen(self):
        return subprocess.run(self.tmux + ["capture-pane", "-p"], capture_output=True, text=True).stdout

    def read(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def keys(self, *keys):
        subprocess.run(self.tmux + ["send-keys", *keys], check=True)

    def test_an_arrow_is_one_key_and_nothing_is_echoed(self):
        wait_for(lambda: "Hit any key to continue..." in self.screen(), "the prompts", 60)
        self.keys("Up")
        wait_for(lambda: os.path.exists(self.path("stderr")) and self.read("stderr"), "the first key", 20)
        time.sleep(1)
        self.assertFalse(os.path.exists(self.path("status")), "the rest of the arrow key was taken as a key")
        self.keys("q")
        wait_for(lambda: os.path.exists(self.path("stty.after")) and self.read("stty.after"), "the end of the run", 20)
        self.assertEqual(self.read("status"), "0\n")
        self.assertEqual(self.read("stty.after"), self.read("stty.before"))
        screen = self.screen()
        self.assertIn("Done.", screen)
        self.assertNotIn("[A", screen)
        self.assertNotIn("q", screen.split("Hit any key to continue...")[1])
        self.assertEqual(os.path.getsize(self.path("PIC.srd")), 38400)

    def test_ctrl_c_ends_the_run_and_leaves_the_terminal_as_it_was(self):
        wait_for(lambda: "Hit any key to continue..." in self.screen(), "the prompts", 60)
        self.keys("C-c")
        wait_for(lambda: os.path.exists(self.path("stty.after")) and self.read("stty.after"), "the end of the run", 20)
        # STATUS_CONTROL_C_EXIT, of which a POSIX parent sees the low byte.
        self.assertEqual(self.read("status"), "%d\n" % (0xC000013A & 0xFF))
        self.assertEqual(self.read("stty.after"), self.read("stty.before"))
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["PIC.pcx", "run.sh", "status", "stderr", "stty.after", "stty.before"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
