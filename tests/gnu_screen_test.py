"""A run inside real GNU screen, itself inside tmux: screen shows what it is
sent and does not pass on (a kitty graphics query, say) as the window's
title, which tmux then holds as the pane's title. Nothing the program sends
may end up there, and the one line on standard error stays as behind tmux."""

import os
import shutil
import subprocess
import tempfile
import unittest

from testkit import TIMEOUT, Tmux, wait_for

TAVELIN = os.environ["TAVELIN"]
MARK = "tavelin-title-mark"


class GnuScreenTest(unittest.TestCase):
    def setUp(self):
        if shutil.which("screen") is None or shutil.which("tmux") is None:
            self.skipTest("GNU screen and tmux are needed")
        self.dir = tempfile.mkdtemp(prefix="tavelin-screen-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        shutil.copy(os.path.join(os.environ["TAVELIN_SOURCE_DIR"], "examples", "scene.pcx"), self.path("PIC.pcx"))
        self.sockets = self.path("sockets")
        os.mkdir(self.sockets, 0o700)
        # Screen detaches when its terminal goes, and would outlive the test:
        # told not to, and ended before the terminal is.
        with open(self.path("screenrc"), "w") as config:
            config.write("autodetach off\n")
        self.tmux = Tmux("tavelin-screen-test", self.dir, "screen -c screenrc -s /bin/sh",
                         leave_out=("STY", "DISPLAY", "WAYLAND_DISPLAY"), SCREENDIR=self.sockets)
        self.addCleanup(self.tmux.close)
        self.addCleanup(self.end_screen)
        # Screen inside, its shell ready, and a title sent in screen's way
        # has reached the pane: the sign that anything like it would.
        self.type("printf '\\033_%s\\033\\\\'" % MARK)
        wait_for(lambda: self.tmux.title() == MARK, "a title sent through screen", 20)

    def end_screen(self):
        env = dict(os.environ, SCREENDIR=self.sockets)
        env.pop("STY", None)
        subprocess.run(["screen", "-X", "quit"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=TIMEOUT)
        wait_for(lambda: not os.listdir(self.sockets), "screen to end", 20)

    def path(self, name):
        return os.path.join(self.dir, name)

    def type(self, line):
        self.tmux.keys("-l", line)
        self.tmux.keys("Enter")

    def read(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def test_nothing_sent_shows_as_the_title(self):
        self.type("%s '%s' PIC 2> stderr; echo $? > status; echo run-$((1 + 1))-over"
                  % (os.environ.get("TAVELIN_EMULATOR", ""), TAVELIN))
        pane = self.tmux.screen
        wait_for(lambda: "Hit any key to continue..." in pane(), "the prompts", 30)
        self.tmux.keys("x")
        wait_for(lambda: os.path.exists(self.path("stderr")) and self.read("stderr"), "the line on standard error", 20)
        self.tmux.keys("y")
        wait_for(lambda: os.path.exists(self.path("status")) and self.read("status"), "the end of the run", 20)
        self.assertEqual(self.read("status"), "0\n")
        self.assertEqual(self.read("stderr"), "tavelin: the picture could not be shown: no display (DISPLAY and "
                         "WAYLAND_DISPLAY are not set); this terminal cannot draw pixels (tmux and screen pass none "
                         "through)\n")
        # Screen has shown what came after the run, so it has dealt with
        # everything the program sent.
        wait_for(lambda: "run-2-over" in pane(), "the line after the run", 20)
        self.assertEqual(self.tmux.title(), MARK)
        self.assertEqual(os.path.getsize(self.path("PIC.srd")), 38400)
        self.assertTrue(os.path.exists(self.path("PIC.pc$")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
