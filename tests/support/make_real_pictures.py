"""Writes 256-colour PCX pictures made by Pillow and by ImageMagick into the
folder given, each NAME.pcx beside NAME.pgm, whose grey levels are the palette
indices the picture holds (as Pillow reads them back)."""
import random
import subprocess
import sys
from pathlib import Path

from PIL import Image

out = Path(sys.argv[1])
rng = random.Random(4)


def indices(width, height):
    # Runs of every length mixed with single bytes, values above 0xBF included.
    data = []
    for y in range(height):
        x = 0
        while x < width:
            n = min(width - x, rng.choice([1, 1, 2, 5, 63, 64, 200]))
            value = rng.randrange(256)
            data.extend([value] * n)
            x += n
    return data


def palette_picture(width, height):
    picture = Image.new("P", (width, height))
    # Distinct colours, so a tool that reorders the palette keeps every pixel.
    picture.putpalette([c for i in range(256) for c in (i, 255 - i, (i * 7) % 256)])
    picture.putdata(indices(width, height))
    return picture


def save_truth(pcx, name):
    decoded = Image.open(pcx)
    if decoded.mode != "P":
        sys.exit(f"{pcx}: not a palette picture but {decoded.mode}")
    truth = Image.new("L", decoded.size)
    truth.putdata(list(decoded.getdata()))
    truth.save(out / f"{name}.pgm")
    return decoded


for name, size in (("pillow_full", (640, 480)), ("pillow_odd_width", (301, 123))):
    source = palette_picture(*size)
    source.save(out / f"{name}.pcx")
    decoded = save_truth(out / f"{name}.pcx", name)
    if list(decoded.getdata()) != list(source.getdata()):
        sys.exit(f"{name}: Pillow does not read back what it wrote")

source = palette_picture(640, 480)
source.save(out / "imagemagick_source.png")
subprocess.run(["/usr/bin/convert", str(out / "imagemagick_source.png"),
                "-type", "Palette", f"PCX:{out / 'imagemagick.pcx'}"], check=True)
header = (out / "imagemagick.pcx").read_bytes()[:128]
if header[3] != 8 or header[65] != 1:
    sys.exit("ImageMagick did not write an 8-bit one-plane picture")
decoded = save_truth(out / "imagemagick.pcx", "imagemagick")
if list(decoded.convert("RGB").getdata()) != list(source.convert("RGB").getdata()):
    sys.exit("ImageMagick's picture does not show the source's colours")
