#!/usr/bin/env python3
"""The MJPG decoder's expected output bytes, computed independently.

A small baseline JPEG decoder in plain Python that follows the arithmetic the
library's decoder documents, written from that description and from T.81, not
from the C++ code:

  * Huffman decoding per T.81 Annex C and F.2.2; any number of tables per
    segment; restart markers every restart-interval MCUs reset the DC
    predictors;
  * DC predictors and dequantised coefficients kept as 16-bit values (the low
    16 bits of value times table entry);
  * the Chen-Wang integer inverse DCT of the MPEG-2 reference decoder in
    32-bit two's complement arithmetic: row pass (even part scaled by 2048,
    +128, outputs >> 8 kept as 16-bit values, all-zero AC rows give DC * 8),
    column pass (scaled by 256, +8192, odd products +4 >> 3, outputs >> 14
    clamped to -256..255, all-zero AC columns give clamp((DC + 32) >> 6)), the
    odd part's (181 * v + 128) >> 8;
  * luma + 128, chroma centred on 0, nearest-neighbour chroma at (row / vertical
    ratio, column / horizontal ratio) inside the MCU, the ratios being luma
    factor over chroma factor in integer division (samples no chroma block
    covers read 0);
  * blue = clamp((256Y + 411Cb - 29Cr) >> 8), green = clamp((256Y - 159Cb -
    220Cr) >> 8), red = clamp((256Y + 18Cb + 367Cr) >> 8).

It also writes the hand-made frames whose coefficients drive that arithmetic
hard (AC terms in rows and columns, both shortcuts, 16-bit wrapping, 32-bit
wrapping of the odd part, clamping, partial edge MCUs, restarts).

  exact_oracle.py frames DIR       write the hand-made frames exact_*.jpg
  exact_oracle.py expect OUT F...  decode each frame F; write OUT/<name>.bgr
                                   (top row first, blue-green-red, no padding)
                                   for frames of at most 64 KiB of pixels, and
                                   OUT/manifest.txt: name width height crc32
"""
import os
import random
import sys
import zlib

ZIGZAG = [
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27,
    20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58,
    59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63]

W1, W2, W3, W5, W6, W7 = 2841, 2676, 2408, 1609, 1108, 565


def i32(v):
    return ((v + (1 << 31)) & 0xFFFFFFFF) - (1 << 31)


def i16(v):
    return ((v + (1 << 15)) & 0xFFFF) - (1 << 15)


def clip256(v):
    return -256 if v < -256 else 255 if v > 255 else v


def byte(v):
    return 0 if v < 0 else 255 if v > 255 else v


# ---- inverse DCT -------------------------------------------------------------

def idct_row(b, o):
    x1 = i32(b[o + 4] * 2048)
    x2, x3, x4, x5, x6, x7 = b[o + 6], b[o + 2], b[o + 1], b[o + 7], b[o + 5], b[o + 3]
    if x1 == 0 and x2 == 0 and x3 == 0 and x4 == 0 and x5 == 0 and x6 == 0 and x7 == 0:
        v = i16(b[o] * 8)
        for k in range(8):
            b[o + k] = v
        return
    x0 = i32(b[o] * 2048 + 128)
    x8 = i32(W7 * (x4 + x5))
    x4 = i32(x8 + (W1 - W7) * x4)
    x5 = i32(x8 - (W1 + W7) * x5)
    x8 = i32(W3 * (x6 + x7))
    x6 = i32(x8 - (W3 - W5) * x6)
    x7 = i32(x8 - (W3 + W5) * x7)
    x8 = i32(x0 + x1)
    x0 = i32(x0 - x1)
    x1 = i32(W6 * (x3 + x2))
    x2 = i32(x1 - (W2 + W6) * x2)
    x3 = i32(x1 + (W2 - W6) * x3)
    x1 = i32(x4 + x6)
    x4 = i32(x4 - x6)
    x6 = i32(x5 + x7)
    x5 = i32(x5 - x7)
    x7 = i32(x8 + x3)
    x8 = i32(x8 - x3)
    x3 = i32(x0 + x2)
    x0 = i32(x0 - x2)
    x2 = i32(i32(181 * i32(x4 + x5)) + 128) >> 8
    x4 = i32(i32(181 * i32(x4 - x5)) + 128) >> 8
    out = [x7 + x1, x3 + x2, x0 + x4, x8 + x6, x8 - x6, x0 - x4, x3 - x2, x7 - x1]
    for k in range(8):
        b[o + k] = i16(i32(out[k]) >> 8)


def idct_column(b, c):
    x1 = i32(b[c + 32] * 256)
    x2, x3, x4, x5, x6, x7 = b[c + 48], b[c + 16], b[c + 8], b[c + 56], b[c + 40], b[c + 24]
    if x1 == 0 and x2 == 0 and x3 == 0 and x4 == 0 and x5 == 0 and x6 == 0 and x7 == 0:
        v = clip256((b[c] + 32) >> 6)
        for k in range(8):
            b[c + 8 * k] = v
        return
    x0 = i32(b[c] * 256 + 8192)
    x8 = i32(W7 * (x4 + x5) + 4)
    x4 = i32(x8 + (W1 - W7) * x4) >> 3
    x5 = i32(x8 - (W1 + W7) * x5) >> 3
    x8 = i32(W3 * (x6 + x7) + 4)
    x6 = i32(x8 - (W3 - W5) * x6) >> 3
    x7 = i32(x8 - (W3 + W5) * x7) >> 3
    x8 = i32(x0 + x1)
    x0 = i32(x0 - x1)
    x1 = i32(W6 * (x3 + x2) + 4)
    x2 = i32(x1 - (W2 + W6) * x2) >> 3
    x3 = i32(x1 + (W2 - W6) * x3) >> 3
    x1 = i32(x4 + x6)
    x4 = i32(x4 - x6)
    x6 = i32(x5 + x7)
    x5 = i32(x5 - x7)
    x7 = i32(x8 + x3)
    x8 = i32(x8 - x3)
    x3 = i32(x0 + x2)
    x0 = i32(x0 - x2)
    x2 = i32(i32(181 * i32(x4 + x5)) + 128) >> 8
    x4 = i32(i32(181 * i32(x4 - x5)) + 128) >> 8
    out = [x7 + x1, x3 + x2, x0 + x4, x8 + x6, x8 - x6, x0 - x4, x3 - x2, x7 - x1]
    for k in range(8):
        b[c + 8 * k] = clip256(i32(out[k]) >> 14)


def idct(coefficients):
    """Row-major dequantised coefficients to 64 samples (before the level shift)."""
    b = list(coefficients)
    for r in range(8):
        idct_row(b, 8 * r)
    for c in range(8):
        idct_column(b, c)
    return b


# ---- decoding ------------------------------------------------------------------

class Huffman:
    def __init__(self, counts, values):
        self.codes = {}  # (length, code) -> symbol, T.81 Annex C
        code, k = 0, 0
        for length in range(1, 17):
            for _ in range(counts[length - 1]):
                self.codes[(length, code)] = values[k]
                code += 1
                k += 1
            code <<= 1


class Bits:
    def __init__(self, data, pos):
        self.data, self.pos, self.current, self.left = data, pos, 0, 0

    def bit(self):
        if self.left == 0:
            self.current = self.data[self.pos]
            self.pos += 2 if self.current == 0xFF else 1  # skip the stuffed byte
            self.left = 8
        self.left -= 1
        return (self.current >> self.left) & 1

    def receive(self, s):
        v = 0
        for _ in range(s):
            v = (v << 1) | self.bit()
        return v

    def symbol(self, table):
        code = 0
        for length in range(1, 17):
            code = (code << 1) | self.bit()
            if (length, code) in table.codes:
                return table.codes[(length, code)]
        raise ValueError("bad Huffman code")

    def restart(self):
        self.left = 0
        if self.data[self.pos] != 0xFF or not 0xD0 <= self.data[self.pos + 1] <= 0xD7:
            raise ValueError("restart marker expected at %d" % self.pos)
        self.pos += 2


def extend(v, s):
    return v if v >= (1 << (s - 1)) else v - (1 << s) + 1


def decode(data):
    """Returns (width, height, bytes): blue-green-red, top row first."""
    if data[0:2] != b"\xff\xd8":
        raise ValueError("no start of image")
    quant, tables = {}, {}
    restart_interval = 0
    frame = None
    pos = 2
    while True:
        marker = data[pos + 1]
        pos += 2
        length = (data[pos] << 8) | data[pos + 1]
        body = data[pos + 2:pos + length]
        pos += length
        if marker == 0xDB:
            at = 0
            while at < len(body):
                if body[at] >> 4 != 0:
                    raise ValueError("16-bit quantisation table")
                quant[body[at] & 15] = list(body[at + 1:at + 65])
                at += 65
        elif marker == 0xC4:
            at = 0
            while at < len(body):
                counts = list(body[at + 1:at + 17])
                n = sum(counts)
                tables[(body[at] >> 4, body[at] & 15)] = Huffman(counts, list(body[at + 17:at + 17 + n]))
                at += 17 + n
        elif marker == 0xC0:
            height = (body[1] << 8) | body[2]
            width = (body[3] << 8) | body[4]
            frame = [(body[6 + 3 * i], body[7 + 3 * i] >> 4, body[7 + 3 * i] & 15, body[8 + 3 * i])
                     for i in range(body[5])]
        elif marker == 0xDD:
            restart_interval = (body[0] << 8) | body[1]
        elif marker == 0xDA:
            selection = {body[1 + 2 * i]: (body[2 + 2 * i] >> 4, body[2 + 2 * i] & 15)
                         for i in range(body[0])}
            break
        elif 0xC1 <= marker <= 0xCF:
            raise ValueError("not a baseline frame")
    if frame is None or len(frame) not in (1, 3):
        raise ValueError("frame header missing or unsupported")

    lh, lv = frame[0][1], frame[0][2]
    mcu_w, mcu_h = 8 * lh, 8 * lv
    mcus_x = (width + mcu_w - 1) // mcu_w
    mcus_y = (height + mcu_h - 1) // mcu_h
    out = bytearray(width * height * 3)
    bits = Bits(data, pos)
    predictors = [0] * len(frame)
    for m in range(mcus_x * mcus_y):
        if restart_interval and m and m % restart_interval == 0:
            bits.restart()
            predictors = [0] * len(frame)
        planes = [[0] * (mcu_w * mcu_h) for _ in range(3)]
        for ci, (cid, h, v, q) in enumerate(frame):
            dc_id, ac_id = selection[cid]
            dc_table, ac_table = tables[(0, dc_id)], tables[(1, ac_id)]
            qt = quant[q]
            for b in range(h * v):
                zz = [0] * 64
                s = bits.symbol(dc_table) & 15
                diff = extend(bits.receive(s), s) if s else 0
                predictors[ci] = i16(predictors[ci] + diff)
                zz[0] = predictors[ci]
                k = 1
                while k < 64:
                    rs = bits.symbol(ac_table)
                    if rs == 0:  # end of block
                        break
                    r, s = rs >> 4, rs & 15
                    k += r  # r zeros, then the value (a zero one for run 15, size 0)
                    if k > 63:
                        break
                    zz[k] = extend(bits.receive(s), s) if s else 0
                    k += 1
                natural = [0] * 64
                for z in range(64):
                    natural[ZIGZAG[z]] = i16(zz[z] * qt[z])
                samples = idct(natural)
                bias = 128 if ci == 0 else 0
                oy, ox = (b // h) * 8, (b % h) * 8
                for r in range(8):
                    for c in range(8):
                        planes[ci][(oy + r) * mcu_w + ox + c] = i16(samples[8 * r + c] + bias)
        x0, y0 = (m % mcus_x) * mcu_w, (m // mcus_x) * mcu_h
        ratios = [(lh // f[1], lv // f[2]) for f in frame] + [(1, 1)] * 2
        for i in range(mcu_h):
            if y0 + i >= height:
                break
            for j in range(mcu_w):
                if x0 + j >= width:
                    break
                y = planes[0][i * mcu_w + j]
                cb = planes[1][(i // ratios[1][1]) * mcu_w + j // ratios[1][0]]
                cr = planes[2][(i // ratios[2][1]) * mcu_w + j // ratios[2][0]]
                p = ((y0 + i) * width + x0 + j) * 3
                out[p] = byte((256 * y + 411 * cb - 29 * cr) >> 8)
                out[p + 1] = byte((256 * y - 159 * cb - 220 * cr) >> 8)
                out[p + 2] = byte((256 * y + 18 * cb + 367 * cr) >> 8)
    return width, height, bytes(out)


# ---- the hand-made frames --------------------------------------------------------

# T.81 Annex K, Tables K.3 to K.6.
DC_VALUES = list(range(12))
K3 = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
K4 = [0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0]
K5 = [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D]
K5_VALUES = bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a"
    "25262728292a3435363738393a434445464748494a535455565758595a636465666768696a737475767778"
    "797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7"
    "c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa")
K6 = [0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77]
K6_VALUES = bytes.fromhex(
    "000102031104052131061241510761711322328108144291a1b1c109233352f0156272d10a162434e125f117"
    "18191a262728292a35363738393a434445464748494a535455565758595a636465666768696a737475767778"
    "797a82838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7"
    "c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9fa")
ANNEX_K = [(0, 0, K3, DC_VALUES), (0, 1, K4, DC_VALUES), (1, 0, K5, list(K5_VALUES)),
           (1, 1, K6, list(K6_VALUES))]


class Writer:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, code, length):
        for i in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((code >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc, self.n = 0, 0

    def flush(self):
        while self.n:
            self.put(1, 1)


def encoder_codes(counts, values):
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


def category(v):
    return abs(v).bit_length()


def put_value(w, v, s):
    if s:
        w.put(v if v >= 0 else v + (1 << s) - 1, s)


def segment(marker, body):
    return bytes([0xFF, marker, (len(body) + 2) >> 8, (len(body) + 2) & 255]) + bytes(body)


def encode(width, height, components, quant, mcus, restart_interval=0):
    """components: (h, v, quant id) each; quant: id -> 64 zigzag entries;
    mcus: per MCU its blocks in scan order, each 64 zigzag values with the
    absolute (quantised) DC first. Tables: Annex K, all four in one segment."""
    head = bytearray(b"\xff\xd8")
    head += segment(0xDB, b"".join(bytes([i]) + bytes(quant[i]) for i in sorted(quant)))
    sof = bytearray([8, height >> 8, height & 255, width >> 8, width & 255, len(components)])
    for i, (h, v, q) in enumerate(components):
        sof += bytes([i + 1, (h << 4) | v, q])
    head += segment(0xC0, sof)
    dht = bytearray()
    for cls, ident, counts, values in ANNEX_K:
        dht += bytes([(cls << 4) | ident]) + bytes(counts) + bytes(values)
    head += segment(0xC4, dht)
    if restart_interval:
        head += segment(0xDD, [restart_interval >> 8, restart_interval & 255])
    sos = bytearray([len(components)])
    for i in range(len(components)):
        sos += bytes([i + 1, 0x00 if i == 0 else 0x11])
    head += segment(0xDA, sos + bytes([0, 63, 0]))

    dc = [encoder_codes(K3, DC_VALUES), encoder_codes(K4, DC_VALUES)]
    ac = [encoder_codes(K5, list(K5_VALUES)), encoder_codes(K6, list(K6_VALUES))]
    w = Writer()
    predictors = [0] * len(components)
    for m, blocks in enumerate(mcus):
        if restart_interval and m and m % restart_interval == 0:
            w.flush()
            w.out += bytes([0xFF, 0xD0 + ((m // restart_interval - 1) & 7)])
            predictors = [0] * len(components)
        b = 0
        for ci, (h, v, _) in enumerate(components):
            t = 0 if ci == 0 else 1
            for _ in range(h * v):
                block = blocks[b]
                b += 1
                diff = block[0] - predictors[ci]
                predictors[ci] = block[0]
                s = category(diff)
                w.put(*dc[t][s])
                put_value(w, diff, s)
                run = 0
                for z in range(1, 64):
                    if block[z] == 0:
                        run += 1
                        continue
                    while run > 15:
                        w.put(*ac[t][0xF0])
                        run -= 16
                    s = category(block[z])
                    w.put(*ac[t][(run << 4) | s])
                    put_value(w, block[z], s)
                    run = 0
                if run:
                    w.put(*ac[t][0x00])
    w.flush()
    return bytes(head) + bytes(w.out) + b"\xff\xd9"


def camera_block(rng, dc_range, scale):
    """Coefficients shaped like a camera's: DC anywhere, AC falling off with
    frequency, most high ones zero."""
    block = [0] * 64
    block[0] = rng.randint(*dc_range)
    for z in range(1, 64):
        if rng.random() < 1.2 / (1 + z / 6):
            block[z] = int(rng.gauss(0, scale / (1 + z / 4))) or rng.choice((-1, 1))
    return block


def wild_block(rng):
    """AC up to the baseline limit of +-1023: with large quantiser entries the
    products wrap in 16 bits, the odd part's products wrap in 32 bits, and the
    outputs clamp."""
    block = [rng.randint(-1023, 1023)] + [0] * 63
    for z in range(1, 64):
        if rng.random() < 0.4:
            block[z] = rng.randint(-1023, 1023) or 1
    return block


def shortcut_block(rng, kind):
    """Blocks that take exactly one kind of path: AC only in the first row
    (all other rows and every column but the first take the shortcuts), only
    in the first column, one coefficient, or none."""
    block = [0] * 64
    block[0] = rng.randint(-300, 300)
    naturals = {"row": range(1, 8), "column": range(8, 64, 8), "single": [rng.randint(1, 63)],
                "dc": []}[kind]
    for n in naturals:
        block[ZIGZAG.index(n)] = rng.randint(-120, 120) or 7
    return block


def typical_quant(scale):
    # T.81 Table K.1 (luminance) in zigzag order, scaled like a quality setting.
    k1 = [16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40, 26, 24, 22, 22, 24, 49,
          35, 37, 29, 40, 58, 51, 61, 60, 57, 51, 56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56,
          80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99]
    return [max(1, min(255, (q * scale + 50) // 100)) for q in k1]


def make_frames(directory):
    rng = random.Random(20240611)
    frames = {}

    # 4:2:0, camera-like coefficients, a restart every MCU, partial MCUs at the
    # right and bottom edges.
    comps = [(2, 2, 0), (1, 1, 1), (1, 1, 1)]
    mcus = [[camera_block(rng, (-60, 60), 90) for _ in range(4)] +
            [camera_block(rng, (-20, 20), 40) for _ in range(2)] for _ in range(3 * 2)]
    frames["exact_420_40x30_restart"] = encode(40, 30, comps, {0: typical_quant(50),
                                                                1: typical_quant(80)}, mcus, 1)

    # 4:2:2 (luma 2x1) with wild coefficients and quantisers up to 255.
    comps = [(2, 1, 0), (1, 1, 1), (1, 1, 2)]
    quant = {i: [rng.randint(1, 255) for _ in range(64)] for i in range(3)}
    mcus = [[wild_block(rng) for _ in range(4)] for _ in range(3 * 3)]
    frames["exact_422_40x20_wild"] = encode(40, 20, comps, quant, mcus)

    # 4:4:4 blocks that each take one path of the transform.
    comps = [(1, 1, 0), (1, 1, 1), (1, 1, 1)]
    kinds = ["row", "column", "single", "dc"]
    mcus = [[shortcut_block(rng, kinds[(m + c) % 4]) for c in range(3)] for m in range(3 * 2)]
    frames["exact_444_24x16_paths"] = encode(24, 16, comps, {0: [1] * 64, 1: typical_quant(30)},
                                             mcus)

    # Greyscale, camera-like.
    comps = [(1, 1, 0)]
    mcus = [[camera_block(rng, (-100, 100), 120)] for _ in range(3 * 3)]
    frames["exact_grey_24x24"] = encode(24, 24, comps, {0: typical_quant(25)}, mcus)

    # FFmpeg's 4:2:2 layout: luma 2x2, chroma 1x2.
    comps = [(2, 2, 0), (1, 2, 1), (1, 2, 1)]
    mcus = [[camera_block(rng, (-60, 60), 90) for _ in range(4)] +
            [camera_block(rng, (-20, 20), 50) for _ in range(4)] for _ in range(2 * 2)]
    frames["exact_422v_32x32"] = encode(32, 32, comps, {0: typical_quant(60),
                                                         1: typical_quant(90)}, mcus)

    for name, data in frames.items():
        with open(os.path.join(directory, name + ".jpg"), "wb") as f:
            f.write(data)


def expect(out_dir, paths):
    lines = []
    for path in sorted(paths):
        name = os.path.basename(path)
        with open(path, "rb") as f:
            width, height, pixels = decode(f.read())
        if len(pixels) <= 65536:
            with open(os.path.join(out_dir, name + ".bgr"), "wb") as f:
                f.write(pixels)
        lines.append("%s %d %d %08x\n" % (name, width, height, zlib.crc32(pixels)))
    with open(os.path.join(out_dir, "manifest.txt"), "w") as f:
        f.writelines(lines)


def main(argv):
    if len(argv) == 3 and argv[1] == "frames":
        make_frames(argv[2])
    elif len(argv) >= 4 and argv[1] == "expect":
        expect(argv[2], argv[3:])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
