"""The Windows build in Wine's console inside a real tmux: keys are read
without echo, one at a time and typed-ahead first, an arrow key is one key,
text reaches the console as it is written, and Ctrl-C and Ctrl-Break, at a
key wait or while an older output is being replaced, and the console
closing then, end the run with Windows' status for it, the console's and the
terminal's modes as they were and no temporary file left. Alone on its
console, as after a double click, the program asks for a key before it
ends, and says what to do first where it was given no picture; in a console
that was already there it adds nothing."""

import os
import shutil
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from testkit import Tmux, wait_for  # noqa: E402

TAVELIN = os.environ["TAVELIN"]
TAVELIN_SEAMED = os.environ["TAVELIN_SEAMED"]
TESTS = os.environ["TAVELIN_TESTS"]
KEEPER = os.environ["TAVELIN_CONSOLE_KEEPER"]
EMULATOR = os.environ.get("TAVELIN_EMULATOR", "")
CONTROL_C_EXIT = 0xC000013A  # STATUS_CONTROL_C_EXIT
SIGINT, SIGBREAK, CLOSING = 2, 21, 1  # the test build's console events

# The program runs under a keeper that outlives it in the same console and
# reports the console's input mode before and after, and the exit status. The
# shell outlives a Ctrl-C that reaches the whole foreground group. Wine's
# console gives the terminal its modes back a moment after the program ends.
SCRIPT = """trap 'echo interrupted' INT
stty -g > stty.before
$TAVELIN_EMULATOR "$KEEPER" "Z:$PWD/report" "Z:$PROGRAM" $ARGUMENTS 2> stderr
for i in $(seq 600); do stty -g > stty.now; cmp -s stty.before stty.now && break; sleep 0.1; done
mv stty.now stty.after
sleep 60
"""
RUN_FILES = ["alone.sh", "report", "run.sh", "stderr", "stty.after", "stty.before"]
# The program alone on its console, as Windows starts it for a double click.
ALONE_SCRIPT = """$TAVELIN_EMULATOR "$PROGRAM" $ARGUMENTS 2> stderr
echo $? > status
sleep 60
"""
ASKED = "Press any key to close this window."
HINT = "To convert a picture, drop it on tavelin.exe, or run tavelin.exe from a Command Prompt."


class WineConsole(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavelin-wine-console-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        shutil.copy(os.path.join(os.environ["TAVELIN_SOURCE_DIR"], "examples", "scene.pcx"), self.path("PIC.pcx"))
        for name, text in (("run.sh", SCRIPT), ("alone.sh", ALONE_SCRIPT)):
            with open(self.path(name), "w") as script:
                script.write(text)

    def start(self, program=TAVELIN, arguments="PIC", script="run.sh", **env):
        settings = dict(env, PROGRAM=program, ARGUMENTS=arguments, KEEPER=KEEPER, TAVELIN_EMULATOR=EMULATOR)
        command = "env " + " ".join("%s='%s'" % item for item in settings.items()) + " sh " + script
        self.runs = getattr(self, "runs", 0) + 1
        self.tmux = Tmux("tavelin-wine-%s-%d" % (self._testMethodName, self.runs), self.dir, command)
        self.addCleanup(self.tmux.close)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def wait_for_the_end(self):
        """The program's exit status, once the console mode it left and the
        terminal's modes are seen to be as they were before it."""
        wait_for(lambda: os.path.exists(self.path("stty.after")), "the end of the run", 120)
        self.assertEqual(self.read("stty.after"), self.read("stty.before"), "the terminal's modes changed")
        report = dict(line.split(" ", 1) for line in self.read("report").splitlines())
        before, after = report["mode"].split()
        self.assertEqual(after, before, "the console's input mode was not put back")
        return int(report["status"], 16)

    def test_an_arrow_is_one_key_and_nothing_is_echoed(self):
        self.start()
        wait_for(lambda: "Hit any key to continue..." in self.tmux.screen(), "the prompts", 60)
        self.tmux.keys("Up")
        wait_for(lambda: os.path.exists(self.path("stderr")) and self.read("stderr"), "the first key", 60)
        # Were the rest of the arrow taken as keys, the run would end now, and
        # the q, typed into a terminal back in its own modes, would be echoed.
        self.assertFalse(os.path.exists(self.path("report")), "the rest of the arrow key was taken as a key")
        self.tmux.keys("q")
        self.assertEqual(self.wait_for_the_end(), 0)
        screen = self.tmux.screen()
        self.assertIn("Done.", screen)
        self.assertNotIn("[A", screen)
        self.assertNotIn("q", screen.split("Hit any key to continue...")[1])
        self.assertEqual(os.path.getsize(self.path("PIC.srd")), 38400)

    def test_ctrl_c_at_a_key_wait_ends_the_run_and_leaves_the_terminal_as_it_was(self):
        self.start()
        wait_for(lambda: "Hit any key to continue..." in self.tmux.screen(), "the prompts", 60)
        self.tmux.keys("C-c")
        self.assertEqual(self.wait_for_the_end(), CONTROL_C_EXIT)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["PIC.pcx"] + RUN_FILES))

    def test_console_events_while_the_older_output_is_replaced(self):
        for name, event in (("Ctrl-C", SIGINT), ("Ctrl-Break", SIGBREAK), ("the console closing", CLOSING)):
            with self.subTest(name):
                for leaf in ("report", "stderr", "stty.after"):
                    Path(self.path(leaf)).unlink(missing_ok=True)
                Path(self.path("PIC.srd")).write_bytes(b"older")
                # Two keys typed ahead: the event comes once the new .srd is
                # written in full, right before it replaces the older one.
                self.start(TAVELIN_SEAMED, TAVELIN_TEST_SIGNAL_IN_SAVE=event, TAVELIN_TEST_TIME=4242)
                wait_for(lambda: "Hit any key to continue..." in self.tmux.screen(), "the prompts", 60)
                self.tmux.keys("x")
                wait_for(lambda: os.path.exists(self.path("stderr")) and self.read("stderr"), "the first key", 60)
                self.tmux.keys("y")
                self.assertEqual(self.wait_for_the_end(), CONTROL_C_EXIT)
                self.tmux.close()
                self.assertEqual(Path(self.path("PIC.srd")).read_bytes(), b"older")
                self.assertEqual(sorted(os.listdir(self.dir)), sorted(["PIC.pcx", "PIC.srd"] + RUN_FILES),
                                 "a temporary file left beside the older output")

    def test_alone_on_its_console_it_asks_for_a_key_before_ending(self):
        """As after a double click: the help screen, a line that says what to
        do, then one line that asks for a key, and the console stays until
        the key comes. With a picture dropped on the program, the run, then
        only the line that asks for a key."""
        # arguments: (the keys of the run's own waits, the two lines right
        # above the one that asks, and whether the window's line is expected)
        cases = {
            "": ((), ["Options: ? or /H - This help screen.", HINT], False),
            "PIC": (("x", "y"), ["Free to copy and share; pass it on unchanged and with this notice.",
                                 "No warranty of any kind is given or implied."], True),
        }
        for arguments, (keys, above, window_line) in cases.items():
            with self.subTest(arguments or "no picture"):
                Path(self.path("status")).unlink(missing_ok=True)
                self.start(arguments=arguments, script="alone.sh")
                for key in keys:
                    wait_for(lambda: "Hit any key to continue..." in self.tmux.screen(), "the prompts", 60)
                    self.tmux.keys(key)
                wait_for(lambda: ASKED in self.tmux.screen(), "the line asking for a key", 60)
                self.assertFalse(os.path.exists(self.path("status")), "the program ended without its key")
                lines = [line.rstrip() for line in self.tmux.screen().split(ASKED)[0].splitlines()]
                self.assertEqual([line for line in lines if line][-2:], above)
                self.assertEqual(lines.count(HINT), above.count(HINT))
                self.tmux.keys("z")
                wait_for(lambda: os.path.exists(self.path("status")) and self.read("status"), "the end of the run",
                         60)
                self.assertEqual(self.read("status"), "0\n")
                # No desktop here: the picture cannot be shown, and the line
                # says so with a true reason.
                errors = self.read("stderr").splitlines()
                self.assertEqual([line.startswith("tavelin: the picture could not be shown: ") for line in errors],
                                 [True] if window_line else [], errors)
                self.assertFalse([line for line in errors if line.endswith("Success")], errors)
                # Had the program not waited, the terminal, back in its own
                # modes, would have echoed the key.
                self.assertNotIn("z", self.tmux.screen().split(ASKED)[1])
                self.tmux.close()

    def test_in_a_console_that_was_there_no_line_is_added(self):
        for arguments, keys in (("", ()), ("PIC", ("x", "y"))):
            with self.subTest(arguments or "help"):
                Path(self.path("stty.after")).unlink(missing_ok=True)
                self.start(arguments=arguments)
                for key in keys:
                    wait_for(lambda: "Hit any key to continue..." in self.tmux.screen(), "the prompts", 60)
                    self.tmux.keys(key)
                self.assertEqual(self.wait_for_the_end(), 0)
                self.assertNotIn(ASKED, self.tmux.screen())
                self.tmux.close()

    def test_the_console_half_in_process(self):
        """The unit tests that need a console, run in this one."""
        report = self.path("report.xml")
        self.start(TESTS, "--gtest_filter=WindowsConsole.* --gtest_output=xml:Z:" + report)
        self.assertEqual(self.wait_for_the_end(), 0, self.tmux.screen())
        cases = ElementTree.parse(report).getroot().iter("testcase")
        outcomes = {case.get("name"): [child.tag for child in case] for case in cases}
        self.assertEqual(sorted(outcomes), ["KeysComeOneAtATimeWithoutEchoAndTheModeGoesBack",
                                            "KeysTypedAheadAreTakenFirstInOrder",
                                            "WhatIsWrittenIsOnTheScreenAtOnce"])
        self.assertEqual({name: tags for name, tags in outcomes.items() if tags}, {}, "skipped or failed")


if __name__ == "__main__":
    unittest.main(verbosity=2)
