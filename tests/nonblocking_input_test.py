"""Standard input left non-blocking by an earlier program, here a pipe: each
key wait must still wait for its key (EAGAIN is no key), and the run must save
both files once the two keys come."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

TAVELIN = os.environ["TAVELIN"]


class NonBlockingInputTest(unittest.TestCase):
    def test_each_wait_waits_for_its_key(self):
        folder = tempfile.mkdtemp(prefix="tavelin-nonblocking-")
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copy(os.path.join(os.environ["TAVELIN_SOURCE_DIR"], "examples", "scene.pcx"),
                    os.path.join(folder, "PIC.pcx"))
        keys_out, keys_in = os.pipe()
        os.set_blocking(keys_out, False)  # the flag belongs to the pipe, so the program gets it too
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        run = subprocess.Popen(os.environ.get("TAVELIN_EMULATOR", "").split() + [TAVELIN, "PIC"], cwd=folder, env=env, stdin=keys_out,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        os.close(keys_out)
        self.addCleanup(run.kill)
        for key in (b"a", b"b"):
            time.sleep(1.0)
            self.assertIsNone(run.poll(), "a wait passed without its key")
            os.write(keys_in, key)
        os.close(keys_in)
        out, _ = run.communicate(timeout=30)
        self.assertEqual(run.returncode, 0)
        self.assertTrue(out.endswith(b"\n\n") and b"Saving...\nDone.\n" in out)
        self.assertEqual(os.path.getsize(os.path.join(folder, "PIC.srd")), 38400)
        self.assertTrue(os.path.exists(os.path.join(folder, "PIC.pc$")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
