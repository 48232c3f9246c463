"""Writes the reader's fuzz seeds into fuzz/corpus/pcx_reader: small
256-colour PCX files that reach each path of the reader."""
import io
import struct
from pathlib import Path

from PIL import Image

corpus = Path(__file__).resolve().parent / "corpus" / "pcx_reader"
corpus.mkdir(parents=True, exist_ok=True)


def picture(packets, ymin=0, ymax=1, row_length=4, version=5, fill=0):
    header = struct.pack("<BBBBHHHHHH48sBBHH58s", 10, version, 1, 8, 0, ymin,
                         row_length - 1 & 0xFFFF, ymax, 640, 480, bytes(48), 0, 1,
                         row_length, 1, bytes(58))
    return header + bytes(packets) + bytes([12]) + bytes([fill]) * 768


seeds = {
    "two_rows.pcx": picture([0xC4, 0x07, 0x01, 0x02, 0xC2, 0x09]),
    "surplus_and_empty_run.pcx": picture([0xC6, 0x05, 0xC0, 0x33, 0x10, 0x11, 0x12, 0x13]),
    "row_length_0.pcx": picture([0xC3, 0x08, 0x05], row_length=0),
    "tall_and_wide.pcx": picture([0xFF, 0x01] * 12, ymax=65534, row_length=700, fill=0xC0),
    "version_3.pcx": picture([0xC4, 0x07], version=3),
    "no_marker.pcx": picture([0xC4, 0x07])[:-769] + bytes(769),
    # The file ends with a run's count byte, so its value is read past the end.
    "run_cut_by_the_end.pcx": picture([], ymax=1, row_length=640, fill=0x01)[:-1] + bytes([0xC5]),
}
small = Image.new("P", (24, 6))
small.putpalette([c for i in range(256) for c in (i, i, i)])
small.putdata([(x * 11 + y * 40) % 256 if x % 3 else 200 for y in range(6) for x in range(24)])
buffer = io.BytesIO()
small.save(buffer, format="PCX")
seeds["pillow_24x6.pcx"] = buffer.getvalue()

for name, data in seeds.items():
    (corpus / name).write_bytes(data)

# The PNG reader's seeds: one small file of each kind Pillow writes.
png_corpus = corpus.parent / "png_reader"
png_corpus.mkdir(parents=True, exist_ok=True)
grey = Image.new("L", (12, 5))
grey.putdata([(x * 23 + y * 51) % 256 for y in range(5) for x in range(12)])
sixteen = Image.new("I;16", (12, 5))
sixteen.putdata([v * 257 + 3 for v in grey.getdata()])
colour = Image.merge("RGB", [grey, grey.transpose(Image.Transpose.FLIP_LEFT_RIGHT), grey])
rgba = colour.copy()
rgba.putalpha(grey)
png_seeds = {"grey_8.png": grey, "grey_16.png": sixteen, "grey_1.png": grey.convert("1"),
             "palette.png": colour.quantize(16), "rgb.png": colour, "rgba.png": rgba}
for name, image in png_seeds.items():
    buffer = io.BytesIO()
    image.save(buffer, format="PNG")
    (png_corpus / name).write_bytes(buffer.getvalue())
