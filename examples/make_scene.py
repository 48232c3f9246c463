"""Writes scene.pcx beside this script (or to the path given): the demo depth
picture of `make run`.

A 640 x 480, 256-colour, version 5 PCX picture whose palette index at each
pixel is its depth (0 the background, 255 the nearest): a sphere standing in
front of a stepped pyramid, a raised ring and a floating slab with a window
cut through it. Its palette is a grey ramp, so the picture also looks right in
an ordinary viewer.
"""
import math
import sys
from pathlib import Path

from PIL import Image

WIDTH, HEIGHT = 640, 480


def depth(x, y):
    d = 0
    # A floating slab on the left with a square window through it.
    if 40 <= x < 200 and 60 <= y < 220 and not (90 <= x < 150 and 110 <= y < 170):
        d = max(d, 90)
    # A stepped pyramid on the right: three plateaus, each nearer.
    for step in range(3):
        inset = 28 * step
        if 440 + inset <= x < 600 - inset and 50 + inset <= y < 210 - inset:
            d = max(d, 60 + 40 * step)
    # A ring lying flat at the bottom left.
    r = math.hypot(x - 150, y - 360)
    if 55 <= r <= 90:
        d = max(d, 120)
    # A sphere standing in the middle, nearest at its centre.
    cx, cy, radius = 380, 310, 130
    s = (x - cx) ** 2 + (y - cy) ** 2
    if s < radius * radius:
        d = max(d, round(80 + 175 * math.sqrt(radius * radius - s) / radius))
    return d


picture = Image.new("P", (WIDTH, HEIGHT))
picture.putpalette([c for i in range(256) for c in (i, i, i)])
picture.putdata([depth(x, y) for y in range(HEIGHT) for x in range(WIDTH)])
out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent / "scene.pcx"
picture.save(out, format="PCX")
