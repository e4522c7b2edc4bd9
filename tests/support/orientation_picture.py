"""A picture that shows its orientation, for replaying as the simulated
camera's frames, and a judge of which way up a picture came out.

The picture (1280 x 720, the camera's smaller size) is grey with a red band
along its top and a distinct colour in each corner: yellow top left, red top
right (the band's end), blue bottom left, green bottom right. Mirroring it
or turning it upside down moves every corner's colour, so the colours of the
four corners alone tell each of the four ways a picture can come out.

make() writes it as the camera would send it: picture.jpg (MJPG, top row
first as every JPEG), picture.yuy2 (YUY2, top row first) and picture.rgb24
(blue, green, red, bottom row first, as the library's RGB24 subtype). orientation()
names what a picture shows: "upright", "mirrored", "upside-down", "both"
(mirrored and upside down), or "unclear ..." with the colours it found.
"""

import os

WIDTH, HEIGHT = 1280, 720
BAND = 144          # the top band's height, also the corner blocks'
CORNER = 320        # the corner blocks' width

GREY = (128, 128, 128)
RED = (220, 30, 30)
YELLOW = (230, 220, 40)
BLUE = (40, 60, 220)
GREEN = (40, 200, 60)
_NAMES = {GREY: "grey", RED: "red", YELLOW: "yellow", BLUE: "blue", GREEN: "green"}

# Corner colours (top left, top right, bottom left, bottom right) of each way.
_WAYS = {
    (YELLOW, RED, BLUE, GREEN): "upright",
    (RED, YELLOW, GREEN, BLUE): "mirrored",
    (BLUE, GREEN, YELLOW, RED): "upside-down",
    (GREEN, BLUE, RED, YELLOW): "both",
}


def colour_at(x, y):
    """The picture's colour at column x of row y (0 the top)."""
    if y < BAND:
        return YELLOW if x < CORNER else RED
    if y >= HEIGHT - BAND:
        if x < CORNER:
            return BLUE
        if x >= WIDTH - CORNER:
            return GREEN
    return GREY


def _yuy2_row(y):
    # BT.601 studio range with the pair's mean chroma, as a camera sends it.
    out = bytearray()
    for x in range(0, WIDTH, 2):
        r, g, b = colour_at(x, y)  # both pixels of a pair share their colour here
        luma = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16
        u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128
        v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128
        out += bytes((luma, u, luma, v))
    return bytes(out)


def rgb_bytes():
    """The picture as packed R, G, B bytes, top row first."""
    rows = {}
    out = bytearray()
    for y in range(HEIGHT):
        kind = 0 if y < BAND else (2 if y >= HEIGHT - BAND else 1)
        if kind not in rows:
            rows[kind] = b"".join(bytes(colour_at(x, y)) for x in range(WIDTH))
        out += rows[kind]
    return bytes(out)


def make(directory, formats=("mjpg", "yuy2")):
    """Writes the picture into `directory` in the camera's formats."""
    os.makedirs(directory, exist_ok=True)
    if "yuy2" in formats:
        rows = {}
        with open(os.path.join(directory, "picture.yuy2"), "wb") as f:
            for y in range(HEIGHT):
                kind = 0 if y < BAND else (2 if y >= HEIGHT - BAND else 1)
                if kind not in rows:
                    rows[kind] = _yuy2_row(y)
                f.write(rows[kind])
    if "rgb24" in formats:
        rgb = rgb_bytes()
        row_bytes = WIDTH * 3
        with open(os.path.join(directory, "picture.rgb24"), "wb") as f:
            for y in reversed(range(HEIGHT)):
                row = bytearray(rgb[y * row_bytes:(y + 1) * row_bytes])
                row[0::3], row[2::3] = row[2::3], row[0::3]
                f.write(row)
    if "mjpg" in formats:
        from PIL import Image
        picture = Image.frombytes("RGB", (WIDTH, HEIGHT), rgb_bytes())
        picture.save(os.path.join(directory, "picture.jpg"), quality=90, subsampling=1)


def _nearest(colour):
    best = min(_NAMES, key=lambda ref: sum((a - b) ** 2 for a, b in zip(ref, colour)))
    return best if all(abs(a - b) <= 48 for a, b in zip(best, colour)) else None


def orientation(pixel, width, height):
    """Which way up a picture is, from `pixel(x, y)` giving R, G, B (y 0 the
    top) of a picture of width x height."""
    def sample(fx, fy):
        cx, cy = int(fx * width), int(fy * height)
        total = [0, 0, 0]
        sx, sy = width // 160, height // 180  # 8 and 4 pixels at full size
        points = [(cx + dx, cy + dy) for dx in (-sx, 0, sx) for dy in (-sy, 0, sy)]
        for x, y in points:
            for i, v in enumerate(pixel(min(max(x, 0), width - 1), min(max(y, 0), height - 1))):
                total[i] += v
        return tuple(round(t / len(points)) for t in total)

    fx, fy = CORNER / 2 / WIDTH, BAND / 2 / HEIGHT
    seen = [sample(fx, fy), sample(1 - fx, fy), sample(fx, 1 - fy), sample(1 - fx, 1 - fy)]
    middle = sample(0.5, 0.5)
    corners = tuple(_nearest(c) for c in seen)
    way = _WAYS.get(corners)
    if way is None or _nearest(middle) != GREY:
        return "unclear %s, middle %s" % (seen, middle)
    return way


def orientation_of_image(image):
    """orientation() of a PIL image."""
    rgb = image.convert("RGB")
    px = rgb.load()
    return orientation(lambda x, y: px[x, y], rgb.width, rgb.height)


def orientation_of_file(path):
    from PIL import Image
    with Image.open(path) as image:
        return orientation_of_image(image)


def orientation_of_array(rgb):
    """orientation() of a (height, width, 3) array of R, G, B, top row first."""
    height, width = rgb.shape[0], rgb.shape[1]
    return orientation(lambda x, y: tuple(int(v) for v in rgb[y, x]), width, height)


# The simulated camera's own scene marks its corners: squares of an eighth
# of the smaller side, the left ones right of the 128 pixels of the row
# signature; red top left (with "TOP"), green top right, blue bottom left,
# yellow bottom right.
_SCENE_WAYS = {
    ("red", "green", "blue", "yellow"): "upright",
    ("green", "red", "yellow", "blue"): "mirrored",
    ("blue", "yellow", "red", "green"): "upside-down",
    ("yellow", "blue", "green", "red"): "both",
}


def _hue(c):
    r, g, b = c
    if r > g + 60 and r > b + 60:
        return "red"
    if g > r + 60 and g > b + 60:
        return "green"
    if b > r + 60 and b > g + 60:
        return "blue"
    if r > b + 60 and g > b + 60 and abs(r - g) < 60:
        return "yellow"
    return None


def scene_orientation(pixel, width, height):
    """Which way up a picture of the simulated scene is (as orientation())."""
    side, left = min(width, height) // 8, 128
    # Inside each square, clear of the label; mirrored, the signature runs
    # down the right edge and the squares at the left reach the edge.
    inset = side // 8
    xs = {"left": left + inset, "right": width - 1 - inset,
          "left-mirrored": inset, "right-mirrored": width - 1 - left - inset}
    ys = {"top": inset, "bottom": height - 1 - inset}
    for mirrored in (False, True):
        suffix = "-mirrored" if mirrored else ""
        seen = tuple(_hue(pixel(xs[side_name + suffix], ys[row]))
                     for row in ("top", "bottom") for side_name in ("left", "right"))
        way = _SCENE_WAYS.get(seen)
        if way is not None and (way in ("mirrored", "both")) == mirrored:
            return way
    return "unclear"


def scene_orientation_of_file(path):
    from PIL import Image
    with Image.open(path) as image:
        rgb = image.convert("RGB")
        px = rgb.load()
        return scene_orientation(lambda x, y: px[x, y], rgb.width, rgb.height)
