"""Whole runs on real pictures: the demo scene, a depth map made with the
README's recipe, and pictures that must be refused with a line on stderr."""
import os
import shlex
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from PIL import Image

from testkit import readme_blocks

TAVELIN = os.environ["TAVELIN"]
SEAMED = os.environ["TAVELIN_SEAMED"]
# A cross-built program starts through the emulator the build names.
EMULATOR = os.environ.get("TAVELIN_EMULATOR", "").split()
SOURCE = Path(os.environ["TAVELIN_SOURCE_DIR"])


NO_DISPLAY = b"tavelin: the picture could not be shown:"


def run(workdir, argument):
    """A run without a display; its line saying so is taken out of stderr."""
    result = subprocess.run([*EMULATOR, TAVELIN, argument], cwd=workdir, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=120)
    result.stderr = b"".join(line for line in result.stderr.splitlines(keepends=True)
                             if not line.startswith(NO_DISPLAY))
    return result


def check_picture_file(test, path):
    data = path.read_bytes()
    test.assertEqual(data[:4], bytes([10, 5, 1, 8]))
    test.assertEqual(data[65], 1)
    test.assertEqual(data[-769], 12)


def indices(test, path):
    picture = Image.open(path)
    test.assertEqual(picture.size, (640, 480))
    # Pillow opens a picture whose palette is the grey ramp as "L"; its grey
    # levels are then the indices.
    test.assertIn(picture.mode, ("P", "L"))
    return picture.getdata()


class WholeRuns(unittest.TestCase):
    def setUp(self):
        self.work = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def clean_run(self, name):
        result = run(self.work, name)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertIn(b"Pic read and converted to intermediate format OK...\n", result.stdout)
        self.assertIn(b"Done.\n", result.stdout)
        return result

    def test_demo_scene_is_what_its_script_writes_and_runs_cleanly(self):
        scene = SOURCE / "examples" / "scene.pcx"
        subprocess.run([sys.executable, str(SOURCE / "examples" / "make_scene.py"),
                        str(self.work / "fresh.pcx")], check=True)
        self.assertEqual((self.work / "fresh.pcx").read_bytes(), scene.read_bytes())
        check_picture_file(self, scene)
        depths = indices(self, scene)
        self.assertEqual(depths[0], 0)  # the background is the far plane
        self.assertGreater(max(depths), 200)
        (self.work / "scene.pcx").write_bytes(scene.read_bytes())
        self.clean_run("scene")

    def test_readme_recipe_keeps_grey_levels_as_indices(self):
        grey = Image.new("L", (640, 480))
        grey.putdata([(x + 3 * y) % 256 for y in range(480) for x in range(640)])
        grey.save(self.work / "depth.png")
        depths = self.pillow_recipe_depths()
        check_picture_file(self, self.work / "depth.pcx")
        self.assertEqual(depths, list(grey.getdata()))
        self.clean_run("depth.pcx")

    def depth_pictures(self):
        """A ramp that holds every grey level, and a picture of four levels,
        where a palette of only the levels used would renumber them."""
        ramp = Image.new("L", (640, 480))
        ramp.putdata([(x + 3 * y) % 256 for y in range(480) for x in range(640)])
        few = Image.new("L", (640, 480))
        few.putdata([(0, 255, 128, 7)[(x // 50 + y // 50) % 4] for y in range(480) for x in range(640)])
        return {"ramp": ramp, "few levels": few}

    def pillow_recipe_depths(self):
        """The README's Pillow recipe run on depth.png; the indices of the
        depth.pcx it writes."""
        recipe, = readme_blocks("## Bring your own depth map")
        command = shlex.split(recipe)
        self.assertEqual(command[0], "python3")
        command[0] = sys.executable  # Debian's python, which has Pillow
        subprocess.run(command, cwd=self.work, check=True)
        return list(indices(self, self.work / "depth.pcx"))

    def test_readme_netpbm_and_imagemagick_recipes_give_the_pillow_recipes_depths(self):
        # Each indented block is one recipe, run as written.
        recipes = readme_blocks("## Depth maps from other converters")
        self.assertEqual(len(recipes), 2)
        for name, grey in self.depth_pictures().items():
            grey.save(self.work / "depth.png")
            expected = self.pillow_recipe_depths()
            self.assertEqual(expected, list(grey.getdata()))
            for recipe in recipes:
                with self.subTest(name, recipe=recipe.split()[0]):
                    (self.work / "depth.pcx").unlink()
                    subprocess.run(["sh", "-e", "-c", recipe], cwd=self.work, check=True,
                                   capture_output=True)
                    check_picture_file(self, self.work / "depth.pcx")
                    self.assertEqual(list(indices(self, self.work / "depth.pcx")), expected)
                    self.clean_run("depth.pcx")

    def test_plain_conversions_go_wrong_as_the_readme_says(self):
        grey = self.depth_pictures()["ramp"]
        grey.save(self.work / "depth.png")
        subprocess.run(["convert", "depth.png", "depth.pcx"], cwd=self.work, check=True)
        result = run(self.work, "depth.pcx")
        self.assertEqual(result.stderr, b"tavelin: depth.pcx: no 256-colour palette at its end\n")
        subprocess.run("pngtopnm depth.png | ppmtopcx -8bit > depth.pcx", shell=True, cwd=self.work,
                       check=True, capture_output=True)
        check_picture_file(self, self.work / "depth.pcx")
        depths = list(Image.open(self.work / "depth.pcx").getdata())
        self.assertNotEqual(depths, list(grey.getdata()))

    def test_a_refused_picture_costs_only_the_picture(self):
        # Every reason a picture is refused for is in the reader's own table;
        # here, that a whole run with one goes on to the end, status 1.
        good = (SOURCE / "examples" / "scene.pcx").read_bytes()
        (self.work / "scene.pcx").write_bytes(good)
        transcript = self.clean_run("scene.pcx").stdout
        (self.work / "v3.pcx").write_bytes(good[:1] + b"\x03" + good[2:])
        cases = [
            ("missing", "missing.pcx: cannot open: No such file or directory"),
            ("v3.pcx", "v3.pcx: not a version 5 PCX file"),
        ]
        for argument, line in cases:
            with self.subTest(argument):
                result = run(self.work, argument)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), f"tavelin: {line}\n")
                self.assertEqual(result.stdout, transcript)

    def test_a_picture_larger_than_the_screen_is_cut_to_its_top_left_with_one_line(self):
        """Pillow's PCX of each size against Pillow's own top-left 640 x 480
        of it: the same stereogram at the same clock, and one line where
        anything was cut off."""
        cut = "tavelin: big.pcx: larger than 640 x 480 pixels: only its top-left 640 x 480 is used\n"
        # Header fields set afterwards (offset: 16-bit value): a window wider
        # than its rows, and rows padded past a window of 640, cut nothing.
        xmax, bytes_per_line = 8, 66
        for size, patch, line in [((640, 480), {}, ""), ((639, 479), {}, ""), ((641, 480), {}, cut),
                                  ((640, 481), {}, cut), ((800, 600), {}, cut), ((639, 480), {xmax: 700}, ""),
                                  ((640, 480), {bytes_per_line: 642}, "")]:
            with self.subTest(size=size, patch=patch):
                picture = Image.new("L", size)
                picture.putdata([(x * 7 + y * 3) % 256 for y in range(size[1]) for x in range(size[0])])
                picture.convert("P").save(self.work / "big.pcx")
                data = bytearray((self.work / "big.pcx").read_bytes())
                for offset, value in patch.items():
                    data[offset:offset + 2] = value.to_bytes(2, "little")
                (self.work / "big.pcx").write_bytes(data)
                top_left = Image.new("L", (640, 480))
                top_left.paste(picture.crop((0, 0, min(640, size[0]), min(480, size[1]))))
                top_left.convert("P").save(self.work / "top.pcx")
                outputs = {}
                for name in ("big", "top"):
                    result = subprocess.run([*EMULATOR, SEAMED, name], cwd=self.work, stdin=subprocess.DEVNULL,
                                            capture_output=True, timeout=120,
                                            env=dict(os.environ, TAVELIN_TEST_TIME="1000"))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    said = b"".join(line for line in result.stderr.splitlines(keepends=True)
                                    if not line.startswith(NO_DISPLAY))
                    self.assertEqual(said.decode(), line if name == "big" else "")
                    outputs[name] = (self.work / f"{name}.srd").read_bytes()
                if not patch:
                    self.assertEqual(outputs["big"], outputs["top"])


if __name__ == "__main__":
    unittest.main()
