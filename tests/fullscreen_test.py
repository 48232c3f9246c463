"""Full screen under real window managers that keep a panel or toolbar on
screen (Debian's fluxbox, xfwm4 with xfce4-panel, openbox with tint2), and
under none: the screenshot must be the picture pixel for pixel at the largest
whole scale, centred on black, with not one pixel of the panel left; a
picture of another size too."""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from PIL import ImageChops

from testkit import TIMEOUT, XServer, child_env, make_scene, read_bytes, wait_for
from window_test import on_screen, saved_picture

TAVELIN = os.environ["TAVELIN"]
# 1280 x 960 fits; at 96 dots per inch 180 pixels are 4.8 cm, under the limit.
SCREEN = (1400, 1050)
SCALE = 2

DESKTOPS = [
    ("no window manager", []),
    ("fluxbox with its toolbar", [["fluxbox"]]),
    # Both read their settings over D-Bus, from a session bus of their own;
    # the panel starts once the window manager has taken the screen.
    ("xfwm4 with xfce4-panel", [["dbus-run-session", "--", "sh", "-c",
                                 "until xfwm4 --compositor=off; do sleep 0.2; done & "
                                 "until xdotool get_num_desktops >/dev/null 2>&1; do sleep 0.2; done; "
                                 "until xfce4-panel; do sleep 0.2; done"]]),
    ("openbox with tint2", [["openbox"], ["tint2"]]),
]
# Xvfb now and then refuses a connection while other clients come and go
# (see testkit.CANNOT_CONNECT): a desktop program that could not connect is
# started again, as the session above does.
AGAIN = ["sh", "-c", 'until "$@"; do sleep 0.2; done', "again"]


@unittest.skipUnless(os.environ.get("TAVELIN_WINDOW", "1") == "1", "built without the window module")
class FullScreenTest(unittest.TestCase):
    def test_picture_covers_panels_pixel_for_pixel(self):
        for name, programs in DESKTOPS:
            words = {word.strip(";&") for program in programs for part in program for word in part.split()}
            needed = sorted(words & {"fluxbox", "xfwm4", "xfce4-panel", "openbox", "tint2", "dbus-run-session"})
            missing = [p for p in needed if shutil.which(p) is None]
            with self.subTest(name):
                if missing:
                    self.skipTest(f"not installed: {' '.join(missing)}")
                self.show_on_desktop(programs)

    def test_a_picture_of_another_size_covers_the_panel_too(self):
        # 700 x 500 fits twice across, with 25 rows of black above and below.
        _, programs = DESKTOPS[-1]  # openbox with tint2
        missing = [p for p in ("openbox", "tint2") if shutil.which(p) is None]
        if missing:
            self.skipTest(f"not installed: {' '.join(missing)}")
        self.show_on_desktop(programs, (700, 500), 2)

    def show_on_desktop(self, programs, size=None, scale=SCALE):
        server = XServer(*SCREEN, 96)
        desktop = []
        home = tempfile.mkdtemp()
        folder = tempfile.mkdtemp()
        viewer = None
        try:
            env = child_env(DISPLAY=server.display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                            XDG_CACHE_HOME=os.path.join(home, ".cache"), SDL_VIDEO_X11_XRANDR="0")
            # The panel's own first-start dialog would stand on the screen.
            panel_settings = os.path.join(home, ".config", "xfce4", "xfconf", "xfce-perchannel-xml")
            os.makedirs(panel_settings)
            if os.path.exists("/etc/xdg/xfce4/panel/default.xml"):
                shutil.copy("/etc/xdg/xfce4/panel/default.xml", os.path.join(panel_settings, "xfce4-panel.xml"))
            desktop_log = os.path.join(home, "desktop.log")
            with open(desktop_log, "wb") as log:
                for program in programs:
                    desktop.append(subprocess.Popen(AGAIN + program, env=env, stdin=subprocess.DEVNULL,
                                                    stdout=subprocess.DEVNULL, stderr=log, start_new_session=True))
            if programs:
                # The panel is on the white root window before the run, so
                # a screenshot without it proves it was covered. Its window
                # manager is running (it names its desktops), and the screen
                # has stopped changing.
                desktop_shots = []
                seen = {}

                def desktop_settled():
                    for process in desktop:
                        if process.poll() is not None:
                            raise AssertionError(f"{process.args[4:]} ended with status {process.returncode}: "
                                                 f"{read_bytes(desktop_log)[-2000:]!r}")
                    seen["window manager"] = seen.get("window manager") or subprocess.run(
                        ["/usr/bin/xdotool", "get_num_desktops"], env=env, capture_output=True,
                        timeout=TIMEOUT).returncode == 0
                    if not seen["window manager"]:
                        return False
                    desktop_shots.append(server.screenshot())
                    seen["panel"] = desktop_shots[-1].getextrema() != ((255, 255),) * 3
                    seen["changes"] = [ImageChops.difference(shot, desktop_shots[-1]).getbbox()
                                       for shot in desktop_shots[-3:-1]]
                    return len(desktop_shots) >= 3 and seen["panel"] and seen["changes"] == [None, None]
                try:
                    wait_for(desktop_settled, "the panel")
                except AssertionError as timeout:
                    raise AssertionError(f"{timeout}; last seen: {seen}; the desktop said: "
                                         f"{read_bytes(desktop_log)[-2000:]!r}") from None

            make_scene(os.path.join(folder, "scene.pcx"))
            with open(os.path.join(folder, "out"), "wb") as out, open(os.path.join(folder, "err"), "wb") as err:
                options = [f"--size={size[0]}x{size[1]}"] if size else []
                viewer = subprocess.Popen([TAVELIN, *options, "scene.pcx"], cwd=folder, stdin=subprocess.PIPE,
                                          env=env, stdout=out, stderr=err)
            viewer.stdin.write(b"\n")
            viewer.stdin.flush()
            shots = []

            def settled():
                shots.append(server.screenshot())
                if viewer.poll() is not None:
                    raise AssertionError(f"the run ended early: {read_bytes(os.path.join(folder, 'err'))!r}")
                return (len(shots) > 5 and shots[-1].getpixel((0, 0)) == (0, 0, 0)
                        and ImageChops.difference(shots[-1], shots[-2]).getbbox() is None)
            wait_for(settled, "the picture to settle")
            viewer.stdin.write(b"\n")
            viewer.stdin.close()
            self.assertEqual(viewer.wait(timeout=TIMEOUT), 0)
            self.assertEqual(read_bytes(os.path.join(folder, "err")), b"")

            expected = on_screen(saved_picture(folder, *([size] if size else [])), SCREEN, scale)
            difference = ImageChops.difference(shots[-1], expected).getbbox()
            self.assertIsNone(difference, f"the screen differs from the picture within {difference}")
        finally:
            if viewer is not None and viewer.poll() is None:
                viewer.kill()
                viewer.wait()
            for process in desktop:
                # Each was started in a session of its own, with whatever it
                # started in turn.
                os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
            server.close()
            shutil.rmtree(home, True)
            shutil.rmtree(folder, True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
