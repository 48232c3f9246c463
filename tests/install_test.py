"""The program as installed: `cmake --install` and `make uninstall` into a
scratch root, and the Debian package, unpacked with dpkg-deb, run from there
and checked by lintian."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from testkit import leak_checked_env

TAVELIN = os.environ["TAVELIN"]
SEAMED = os.environ["TAVELIN_SEAMED"]
SOURCE = Path(os.environ["TAVELIN_SOURCE_DIR"])
BUILD = Path(TAVELIN).parent
SANITIZED = os.environ.get("TAVELIN_SANITIZED") == "1"
MODULE = "tavelin_sdl_display.so"
NO_DISPLAY = b"tavelin: the picture could not be shown:"

# Frozen by libfaketime for the whole run, so the installed program, which has
# no clock seam, draws the same dots as the seamed build at TEST_SECONDS.
TEST_TIME = "2024-01-02 03:04:05"
TEST_SECONDS = "1704164645"

INSTALLED = ["bin/tavelin", f"lib/tavelin/{MODULE}", "share/man/man1/tavelin.1",
             "share/doc/tavelin/README.md", "share/doc/tavelin/FAITHFULNESS.md", "share/doc/tavelin/scene.pcx"]


def files_under(root):
    return sorted(str(path.relative_to(root)) for path in Path(root).rglob("*") if not path.is_dir())


def run_on_scene(program, folder, frozen=False, **env):
    """A run on the example picture in `folder`, standard input at its end."""
    shutil.copy(SOURCE / "examples" / "scene.pcx", Path(folder) / "scene.pcx")
    environment = leak_checked_env(**env)
    command = [str(program), "scene.pcx"]
    if frozen:
        command = ["faketime", "-f", TEST_TIME] + command
        environment["TZ"] = "UTC"
        # libfaketime is preloaded ahead of the sanitizer's runtime.
        environment["ASAN_OPTIONS"] = environment.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return subprocess.run(command, cwd=folder, env=environment, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


# A package is built and tried for the machine it runs on; a cross build's
# program could not run the installed copy without the emulator anyway.
@unittest.skipIf(os.environ.get("TAVELIN_EMULATOR"), "cross build")
class Installed(unittest.TestCase):
    def setUp(self):
        self.scratch = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def assert_finds_its_module(self, program):
        """SDL's dummy driver needs no display, so only a missing module can
        keep the picture from being shown."""
        with tempfile.TemporaryDirectory() as folder:
            result = run_on_scene(program, folder, SDL_VIDEODRIVER="dummy")
            self.assertEqual((result.returncode, result.stderr), (0, b""))

    def assert_misses_its_module(self, program):
        with tempfile.TemporaryDirectory() as folder:
            result = run_on_scene(program, folder, SDL_VIDEODRIVER="dummy")
            self.assertEqual(result.returncode, 0)
            self.assertTrue(result.stderr.startswith(NO_DISPLAY), result.stderr)

    def assert_points_at_the_manual(self, program):
        """Installed, the program has its manual page, and no README at hand.
        The line comes as the picture is read, before the key waits, in one
        file as a terminal shows both streams."""
        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / "depth.png").write_bytes(b"\x89PNG\r\n")
            result = subprocess.run([str(program), "depth.png"], cwd=folder, env=leak_checked_env(),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    timeout=120)
            lines = result.stdout.decode().splitlines()
            read_from = lines.index("About to read in pic...")
            self.assertEqual(lines[read_from + 1:read_from + 4],
                             ["tavelin: depth.png.pcx: cannot open: No such file or directory",
                              "tavelin: depth.png: not read: the picture must be a PNG file, or a "
                              "256-colour PCX file named as typed plus \".pcx\"; \"man tavelin\" tells "
                              "how to make one",
                              "Pic read and converted to intermediate format OK..."])

    def test_install_layout_and_uninstall(self):
        root = self.scratch / "root"
        subprocess.run(["cmake", "--install", str(BUILD), "--prefix", "/usr/local"],
                       env=dict(os.environ, DESTDIR=str(root)), check=True, capture_output=True)
        self.assertEqual(files_under(root), sorted("usr/local/" + name for name in INSTALLED))
        self.assertEqual((root / "usr/local/share/man/man1/tavelin.1").read_bytes(),
                         (SOURCE / "docs" / "tavelin.1").read_bytes())
        program = root / "usr/local/bin/tavelin"
        self.assert_finds_its_module(program)
        self.assert_points_at_the_manual(program)
        # Not from the current folder: the run's folder holds a module, the installation none.
        (root / "usr/local/lib/tavelin" / MODULE).rename(self.scratch / MODULE)
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(self.scratch / MODULE, Path(folder) / MODULE)
            result = run_on_scene(program, folder, SDL_VIDEODRIVER="dummy")
            self.assertTrue(result.stderr.startswith(NO_DISPLAY), result.stderr)
        (self.scratch / MODULE).rename(root / "usr/local/lib/tavelin" / MODULE)
        subprocess.run(["make", "-s", "-C", str(SOURCE), "uninstall", f"DESTDIR={root}", "PREFIX=/usr/local"],
                       check=True, capture_output=True)
        self.assertEqual(files_under(root), [])
        self.assertFalse((root / "usr/local/lib/tavelin").exists())
        self.assertFalse((root / "usr/local/share/doc/tavelin").exists())

    def test_debian_package(self):
        built = subprocess.run([str(SOURCE / "packaging" / "build-deb"), str(BUILD), str(self.scratch)],
                               check=True, capture_output=True, text=True)
        deb = Path(built.stdout.strip())
        fields = {}
        for name in ("Version", "Architecture", "Depends", "Recommends"):
            fields[name] = subprocess.run(["dpkg-deb", "-f", str(deb), name], check=True,
                                          capture_output=True, text=True).stdout.strip()
        self.assertEqual(deb.name, f"tavelin_{fields['Version']}_{fields['Architecture']}.deb")
        # Computed from the binaries: versioned, the C library alone for the
        # program (the sanitizers' runtimes besides, in a sanitized build), SDL
        # for the module alone.
        self.assertRegex(fields["Depends"], r"\blibc6 \(>= [0-9.]+\)")
        if not SANITIZED:
            self.assertNotIn(",", fields["Depends"])
        self.assertNotIn("sdl", fields["Depends"].lower())
        self.assertRegex(fields["Recommends"], r"\blibsdl2-2\.0-0 \(>= [0-9.]+\)")

        root = self.scratch / "root"
        subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
        expected = ["usr/" + name for name in INSTALLED]
        expected[expected.index("usr/share/man/man1/tavelin.1")] += ".gz"
        expected += ["usr/share/doc/tavelin/copyright", "usr/share/doc/tavelin/changelog.gz",
                     "usr/share/lintian/overrides/tavelin"]
        self.assertEqual(files_under(root), sorted(expected))

        program = root / "usr/bin/tavelin"
        runs = {}
        for name, command, frozen, env in [("installed", program, True, {}),
                                           ("build tree", TAVELIN, True, {}),
                                           ("seamed", SEAMED, False, {"TAVELIN_TEST_TIME": TEST_SECONDS})]:
            folder = self.scratch / name
            folder.mkdir()
            result = run_on_scene(command, folder, frozen, **env)
            self.assertEqual(result.returncode, 0, (name, result.stderr))
            runs[name] = (result.stdout, (folder / "scene.srd").read_bytes(), (folder / "scene.pc$").read_bytes())
        self.assertEqual(runs["installed"], runs["build tree"])
        self.assertEqual(runs["installed"], runs["seamed"])

        self.assert_finds_its_module(program)
        self.assert_points_at_the_manual(program)
        (root / "usr/lib/tavelin" / MODULE).unlink()
        self.assert_misses_its_module(program)

        if SANITIZED:
            return  # a package of sanitized binaries is no package to lint
        lint = subprocess.run(["lintian", "--fail-on", "error", "--no-tag-display-limit", str(deb)],
                              capture_output=True, text=True, timeout=240)
        print(lint.stdout, end="")
        self.assertEqual(lint.returncode, 0, lint.stdout + lint.stderr)
        self.assertNotIn("E: ", lint.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
