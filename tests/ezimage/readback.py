"""Reads an image file with Pillow and writes its samples, top row first.

usage: readback.py IMAGE OUT
Prints "MODE WIDTH HEIGHT" and writes the samples to OUT: one byte per
8-bit sample, two bytes (low byte first) per 16-bit sample.

Pillow keeps 16-bit grey but narrows 16-bit colour PNGs to 8 bits, so
those are inflated here with zlib and unfiltered, and Pillow's 8-bit
result is held against the high bytes.
"""
import struct
import sys
import zlib

from PIL import Image


def png_chunks(blob):
    at = 8
    while at < len(blob):
        length, kind = struct.unpack(">I4s", blob[at:at + 8])
        yield kind, blob[at + 8:at + 8 + length]
        at += 12 + length


def deep_colour_png(path):
    """Samples of a 16-bit RGB or RGBA PNG, big-endian as stored, or None."""
    with open(path, "rb") as f:
        blob = f.read()
    if not blob.startswith(b"\x89PNG\r\n\x1a\n"):
        return None
    chunks = list(png_chunks(blob))
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if depth != 16 or colour not in (2, 6) or interlace != 0:
        return None
    channels = 3 if colour == 2 else 4
    stride = width * channels * 2
    raw = zlib.decompress(b"".join(data for kind, data in chunks if kind == b"IDAT"))
    bpp = channels * 2
    previous = bytearray(stride)
    out = bytearray()
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        previous = line
    return ("RGB;16" if channels == 3 else "RGBA;16"), bytes(out)


image = Image.open(sys.argv[1])
image.load()
mode = image.mode
deep = deep_colour_png(sys.argv[1]) if image.format == "PNG" else None
if deep is not None:
    mode, big_endian = deep
    if image.tobytes() != big_endian[0::2]:
        raise SystemExit("Pillow and the zlib reading disagree")
    data = bytearray(len(big_endian))
    data[0::2] = big_endian[1::2]
    data[1::2] = big_endian[0::2]
elif mode in ("I;16", "I;16B"):
    data = image.tobytes("raw", "I;16")
elif mode == "I":
    # Pillow widens 16-bit grey PNGs to 32-bit; every value must fit back.
    values = list(image.getdata())
    if any(v < 0 or v > 65535 for v in values):
        raise SystemExit("value out of 16-bit range")
    data = b"".join(v.to_bytes(2, "little") for v in values)
    mode = "I;16"
else:
    data = image.tobytes()
with open(sys.argv[2], "wb") as out:
    out.write(bytes(data))
print(mode, image.width, image.height)
