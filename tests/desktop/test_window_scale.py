#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The brenzolo authors
"""The design at 1× and at 2×, on a real display server: QT_SCALE_FACTOR on
X (Xvfb), an output of scale 2 on Wayland (sway, headless).

    test_window_scale.py x11|wayland DESKTOP_CHILD [unittest arguments]

At each scale, every control is where form1.ui puts it, as the accessibility
tree reads it; no text is clipped; the window's picture has the design's size
times the scale, in the screen's own pixels, with a lamp drawn at that
resolution, not enlarged; and on X a click of the pointer at a control's
place in the design, times the scale, lands on it. With BRENZOLO_SHOTS set to
a folder, the pictures are left there (brenzolo-x11.png,
brenzolo-wayland-2x.png, …).
"""

import math
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from desktop import WAIT, pump, until  # noqa: E402

PLATFORM = CHILD = None
DESKTOP = None
SCALES = [1, 2]

# The lamp's colours (form1.ui: backColor) and the window's.
RED = (255, 0, 0)
TEAL = (0, 192, 192)


def extents(node):
    box = node.queryComponent().getExtents(desktop.pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def lamp_band(picture, scale):
    """How wide the lamp's edge is, in pixels: the pixels partly red around
    the disc, over its circumference. Drawn at the screen's resolution, the
    antialiased edge is one pixel or less; a disc drawn small and enlarged
    has an edge as wide as the enlargement or wider."""
    x, y, w, h = desktop.design()["Shape1"]
    partly = 0
    for row in range((y - 4) * scale, (y + h + 4) * scale):
        for column in range((x - 4) * scale, (x + w + 4) * scale):
            red = picture.getpixel((column, row))[0] / 255
            if 0.06 < red < 0.94:
                partly += 1
    return partly / (math.pi * w * scale)


def lamp_area(picture, scale):
    """The lamp's red, over the disc the design asks for."""
    x, y, w, h = desktop.design()["Shape1"]
    red = sum(picture.getpixel((column, row))[0] / 255
              for row in range(y * scale, (y + h) * scale)
              for column in range(x * scale, (x + w) * scale))
    return red / (math.pi * (w * scale / 2) ** 2)


class TheDesignAtEachScale(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        global DESKTOP
        DESKTOP = desktop.Desktop(PLATFORM)
        cls.shots = os.environ.get("BRENZOLO_SHOTS") or tempfile.mkdtemp()

    @classmethod
    def tearDownClass(cls):
        DESKTOP.end()

    def window_at(self, scale):
        if PLATFORM == "wayland":
            DESKTOP.sway(f"output HEADLESS-1 scale {scale}")
        window = desktop.Window(DESKTOP, CHILD, scale)
        self.addCleanup(window.end)
        return window

    def picture(self, window, scale):
        """The window as the screen shows it, in the screen's pixels."""
        from PIL import Image, ImageGrab
        name = f"brenzolo-{PLATFORM}{'' if scale == 1 else '-%dx' % scale}.png"
        path = os.path.join(self.shots, name)
        pump(0.3)
        if PLATFORM == "x11":
            x, y = self.x_origin()
            _, _, w, h = desktop.design()["Form1"]
            ImageGrab.grab(xdisplay=DESKTOP.env["DISPLAY"],
                           bbox=(x, y, x + w * scale, y + h * scale)).save(path)
        else:
            box = self.sway_view()["rect"]
            subprocess.run(["grim", "-g", "%(x)d,%(y)d %(width)dx%(height)d" % box, path],
                           env=DESKTOP.env, check=True, timeout=WAIT)
        return Image.open(path).convert("RGB")

    def x_window(self):
        found = subprocess.run(["xdotool", "search", "--sync", "--name", "^Brenzolo $"],
                               env=DESKTOP.env, capture_output=True, text=True, check=True,
                               timeout=WAIT)
        return found.stdout.split()[0]

    def x_origin(self):
        shown = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.x_window()],
                               env=DESKTOP.env, capture_output=True, text=True, check=True,
                               timeout=WAIT)
        values = dict(line.split("=") for line in shown.stdout.split())
        return int(values["X"]), int(values["Y"])

    def sway_view(self):
        return DESKTOP.sway_window()

    def test_every_control_where_the_design_puts_it(self):
        design = desktop.design()
        for scale in SCALES:
            with self.subTest(scale=scale):
                window = self.window_at(scale)
                fx, fy, fw, fh = extents(window.form)
                # The tree speaks in the layout's own units, which the scale
                # leaves as they are.
                self.assertEqual((fw, fh), design["Form1"][2:])
                for name in desktop.CONTROL_ORDER:
                    x, y, w, h = extents(window.control(name))
                    where = (x - fx, y - fy, w, h)
                    if name.startswith("Option"):
                        # A radio button reads as the area a click takes:
                        # its indicator and its text, from its corner.
                        dx, dy, dw, dh = design[name]
                        self.assertEqual(where[:2] + where[3:], (dx, dy, dh), name)
                        self.assertLessEqual(w, dw, name)
                        self.assertGreater(w, dw * 0.8, name)
                    else:
                        self.assertEqual(where, design[name], name)
                self.assertEqual(window.ask("clipped"), [])
                window.end()

    def test_the_picture_is_the_design_times_the_scale(self):
        design = desktop.design()
        for scale in SCALES:
            with self.subTest(scale=scale):
                window = self.window_at(scale)
                picture = self.picture(window, scale)
                self.assertEqual(picture.size, (design["Form1"][2] * scale,
                                                design["Form1"][3] * scale))
                lx, ly, lw, lh = design["Shape1"]
                centre = ((lx + lw // 2) * scale, (ly + lh // 2) * scale)
                self.assertEqual(picture.getpixel(centre), RED)
                self.assertEqual(picture.getpixel(((lx - 2) * scale, ly * scale)), TEAL)
                self.assertAlmostEqual(lamp_area(picture, scale), 1.0, delta=0.03)
                self.assertLess(lamp_band(picture, scale), 1.25)
                window.end()

    def test_a_click_lands_where_the_design_says(self):
        design = desktop.design()
        for scale in SCALES:
            with self.subTest(scale=scale):
                window = self.window_at(scale)
                ox, oy = self.x_origin()
                window.control("Text1").queryEditableText().setTextContents("5")
                for button, expected in [("Command1", "rts on"), ("Command2", "rts off")]:
                    x, y, w, h = design[button]
                    subprocess.run(["xdotool", "mousemove", "--sync",
                                    str(ox + (x + w // 2) * scale),
                                    str(oy + (y + h // 2) * scale), "click", "1"],
                                   env=DESKTOP.env, check=True, timeout=WAIT)
                    until(lambda: expected in window.ask("events"), f"{button} clicked")
                window.end()


def main():
    global PLATFORM, CHILD
    if len(sys.argv) < 3 or sys.argv[1] not in ("x11", "wayland"):
        sys.exit("usage: test_window_scale.py x11|wayland DESKTOP_CHILD [unittest arguments]")
    PLATFORM, CHILD = sys.argv[1], sys.argv[2]
    if PLATFORM != "x11":
        # No tool of Debian's moves a headless compositor's pointer, which
        # has no pointer device: on Wayland the tree's places stand for it.
        del TheDesignAtEachScale.test_a_click_lands_where_the_design_says
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
