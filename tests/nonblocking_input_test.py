"""Standard input left non-blocking by an earlier program, here a pipe: each
key wait must still wait for its key (EAGAIN is no key), and the run must save
both files once the two keys come."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from testkit import leak_checked_env, wait_for

TAVELIN = os.environ["TAVELIN"]


def sleeping(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "S"
    except OSError:
        return False


def read_until(stream, text, seen):
    """Reads the pipe until text has come; the prompt is written before each
    wait, also on a pipe."""
    while text not in seen:
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            break
        seen += chunk
    return seen


class NonBlockingInputTest(unittest.TestCase):
    def test_each_wait_waits_for_its_key(self):
        folder = tempfile.mkdtemp(prefix="tavelin-nonblocking-")
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copy(os.path.join(os.environ["TAVELIN_SOURCE_DIR"], "examples", "scene.pcx"),
                    os.path.join(folder, "PIC.pcx"))
        keys_out, keys_in = os.pipe()
        os.set_blocking(keys_out, False)  # the flag belongs to the pipe, so the program gets it too
        env = leak_checked_env()
        run = subprocess.Popen(os.environ.get("TAVELIN_EMULATOR", "").split() + [TAVELIN, "PIC"], cwd=folder, env=env, stdin=keys_out,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.close(keys_out)
        self.addCleanup(run.kill)
        out, err = b"", b""
        # Each wait's positive sign: the prompt on standard output before the
        # first, the line that the picture could not be shown before the
        # second; then the program asleep. EAGAIN taken as a key would have
        # run it on, to its end.
        for key, sign in ((b"a", "prompt"), (b"b", "line")):
            if sign == "prompt":
                out = read_until(run.stdout, b"Hit any key to continue...\n", out)
            else:
                err = read_until(run.stderr, b"\n", err)
            wait_for(lambda: sleeping(run.pid) or run.poll() is not None, "the key wait", 30)
            time.sleep(0.2)  # a wait that passes on its own does so at once
            self.assertIsNone(run.poll(), "a wait passed without its key")
            os.write(keys_in, key)
        os.close(keys_in)
        rest, more_err = run.communicate(timeout=30)
        out += rest
        err += more_err
        self.assertIn(b"the picture could not be shown", err)
        self.assertEqual(run.returncode, 0)
        self.assertTrue(out.endswith(b"\n\n") and b"Saving...\nDone.\n" in out)
        self.assertEqual(os.path.getsize(os.path.join(folder, "PIC.srd")), 38400)
        self.assertTrue(os.path.exists(os.path.join(folder, "PIC.pc$")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
