#!/usr/bin/env python3
"""Regenerates the committed picture files in resources/.

    python3 scripts/make-resources.py

Writes the application icon (velmora.svg, velmora.png and icons/velmora-N.png), the hand
pointer HAND-M.CUR, the drag image drag.ico and the sample pictures in Samples/. Everything
is drawn here: the pointers pixel by pixel, the icon as SVG rasterised by rsvg-convert
(librsvg2-bin), the sample pictures with ImageMagick's convert from fixed random seeds.
The skin x/o.cjs, the desktop entry and the AppStream file are written by hand.

Only the Python standard library is used; the outputs are committed, so the build never
runs this script.
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources")

# --------------------------------------------------------------------------------------
# Windows icon and cursor files
# --------------------------------------------------------------------------------------


def icon_image(size, pixels):
    """One image of an .ico/.cur file: a 32-bit BGRA DIB, bottom-up, then its AND mask.

    pixels maps (x, y) to (r, g, b, a); missing pixels are transparent.
    """
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = pixels.get((x, y), (0, 0, 0, 0))
            colour += bytes((b, g, r, a))
    # The mask marks the fully transparent pixels; its rows are padded to 32 bits.
    row_bytes = (size + 31) // 32 * 4
    mask = bytearray()
    for y in reversed(range(size)):
        row = bytearray(row_bytes)
        for x in range(size):
            if pixels.get((x, y), (0, 0, 0, 0))[3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + bytes(colour) + bytes(mask)


def icon_file(kind, size, pixels, hotspot=(0, 0)):
    """An ICONDIR with one entry: kind 1 is an icon, kind 2 a cursor (with its hotspot)."""
    image = icon_image(size, pixels)
    if kind == 2:
        planes, bits = hotspot  # a cursor entry keeps the hotspot in these two fields
    else:
        planes, bits = 1, 32
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, planes, bits, len(image), 22)
    return struct.pack("<HHH", 0, kind, 1) + entry + image


def rect(x0, x1, y0, y1):
    return {(x, y) for x in range(x0, x1 + 1) for y in range(y0, y1 + 1)}


def ring(area):
    """The pixels that touch area (8-neighbourhood) without being part of it."""
    around = set()
    for x, y in area:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                p = (x + dx, y + dy)
                if p not in area:
                    around.add(p)
    return around


BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)
SHADOW = (0, 0, 0, 72)


def hand_pointer():
    """A white hand with a black outline, index finger up; the hotspot is its tip."""

    def finger(x0, x1, top, bottom):
        # The tip row is one pixel narrower on each side, which rounds it.
        return rect(x0 + 1, x1 - 1, top, top) | rect(x0, x1, top + 1, bottom)

    inside = set()
    inside |= finger(10, 13, 2, 17)  # index finger
    inside |= finger(15, 18, 10, 17)  # the three curled fingers, each a little lower
    inside |= finger(20, 23, 12, 17)
    inside |= finger(25, 27, 14, 18)
    inside |= rect(4, 8, 16, 19) - {(4, 16)}  # thumb against the palm
    inside |= rect(5, 9, 20, 20) | rect(6, 9, 21, 21) | rect(7, 9, 22, 22)
    inside |= rect(10, 27, 18, 24) | rect(11, 26, 25, 26) | rect(12, 25, 27, 28)
    outline = ring(inside)

    pixels = {}
    for x, y in inside | outline:
        pixels[(x + 1, y + 1)] = SHADOW
    for p in outline:
        pixels[p] = BLACK
    for p in inside:
        pixels[p] = WHITE
    hotspot = (11, 1)
    assert pixels[hotspot] == BLACK and (11, 0) not in pixels
    return icon_file(2, 32, pixels, hotspot)


def drag_image():
    """A small picture with a four-way arrow around it: an entry being moved."""
    blue = (29, 95, 180, 255)
    # The arrow pointing up; the other three are its turns about the centre.
    up = set()
    for row, half in enumerate((1, 2, 3, 4)):
        up |= rect(16 - half, 15 + half, 1 + row, 1 + row)
    up |= rect(15, 16, 5, 8)
    arrows = set()
    for x, y in up:
        arrows |= {(x, y), (31 - x, 31 - y), (31 - y, x), (y, 31 - x)}

    pixels = {}
    for p in ring(arrows):
        pixels[p] = WHITE
    for p in arrows:
        pixels[p] = blue
    frame = rect(9, 22, 10, 21)
    for x, y in frame:
        if x in (9, 22) or y in (10, 21):
            pixels[(x, y)] = (58, 58, 58, 255)
        elif y <= 15:
            pixels[(x, y)] = (159, 212, 251, 255)  # sky
        else:
            pixels[(x, y)] = (58, 155, 108, 255)  # meadow
    for x, y in rect(10, 21, 14, 15):  # a hill rising into the sky
        if abs(x - 14) < (y - 12):
            pixels[(x, y)] = (58, 155, 108, 255)
    for p in rect(18, 19, 12, 13):
        pixels[p] = (255, 191, 46, 255)  # sun
    return icon_file(1, 32, pixels)


# --------------------------------------------------------------------------------------
# Application icon
# --------------------------------------------------------------------------------------

ICON_SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#3d8fe0"/>
      <stop offset="1" stop-color="#1d4f9a"/>
    </linearGradient>
    <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#7cc4f5"/>
      <stop offset="1" stop-color="#e3f4ff"/>
    </linearGradient>
  </defs>
  <rect x="12" y="12" width="232" height="232" rx="48" fill="url(#tile)"/>
  <rect x="44" y="52" width="168" height="132" rx="12" fill="#ffffff"/>
  <rect x="56" y="64" width="144" height="96" fill="url(#sky)"/>
  <circle cx="166" cy="94" r="15" fill="#ffbf2e"/>
  <polygon points="56,160 98,108 124,136 146,116 200,160" fill="#3a9b6c"/>
  <polygon points="56,160 84,138 112,160" fill="#2b7a54"/>
  <circle cx="186" cy="184" r="46" fill="#ff7043" stroke="#ffffff" stroke-width="8"/>
  <polygon points="176,156 196,156 196,182 210,182 186,210 162,182 176,182" fill="#ffffff"/>
</svg>
"""

# The same picture drawn on a 16-pixel grid: the full drawing turns to mud at that size.
ICON_SMALL_SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#3d8fe0"/>
      <stop offset="1" stop-color="#1d4f9a"/>
    </linearGradient>
  </defs>
  <rect x="0" y="0" width="16" height="16" rx="3" fill="url(#tile)"/>
  <rect x="2" y="3" width="11" height="9" fill="#ffffff"/>
  <rect x="3" y="4" width="9" height="7" fill="#a9dcfb"/>
  <polygon points="3,11 6,7 8,9 9,8 12,11" fill="#3a9b6c"/>
  <rect x="9" y="4" width="2" height="2" fill="#ffbf2e"/>
  <circle cx="11.5" cy="11.5" r="4" fill="#ff7043" stroke="#ffffff" stroke-width="1"/>
  <polygon points="10.5,9 12.5,9 12.5,11 14,11 11.5,14 9,11 10.5,11" fill="#ffffff"/>
</svg>
"""

ICON_SIZES = (16, 32, 48, 64, 128, 256)


def icon_path(size):
    # The 256-pixel picture is also the window's icon, compiled into the program.
    if size == 256:
        return os.path.join(OUT, "velmora.png")
    return os.path.join(OUT, "icons", "velmora-%d.png" % size)


def make_icons(work):
    write_text(os.path.join(OUT, "velmora.svg"), ICON_SVG)
    small = os.path.join(work, "small.svg")
    write_text(small, ICON_SMALL_SVG)
    os.makedirs(os.path.join(OUT, "icons"), exist_ok=True)
    for size in ICON_SIZES:
        source = small if size == 16 else os.path.join(OUT, "velmora.svg")
        run("rsvg-convert", "-w", str(size), "-h", str(size), source, "-o", icon_path(size))


# --------------------------------------------------------------------------------------
# Sample pictures
# --------------------------------------------------------------------------------------


def convert(*args):
    run("convert", *args)


def jpeg(source, target, *options):
    """Writes a JPEG without ImageMagick's own comments or dates."""
    convert(source, "-strip", *options, target)


def noise(amount, seed):
    return ["-seed", str(seed), "-attenuate", str(amount), "+noise", "Gaussian"]


def lake_at_dusk(work, target):
    """A lake under an evening sky: baseline colour JPEG, 4:2:0 as most cameras write."""
    w, h, horizon = 960, 640, 400
    sky = os.path.join(work, "lake-sky.png")
    convert("-size", "%dx%d" % (w, horizon), "gradient:#241a4a-#f39a52",
            "-fill", "#ffe3a0", "-draw", "circle 610,282 610,249",
            "(", "+clone", "-fill", "#ffd27a", "-colorize", "100", "-channel", "A",
            "-evaluate", "set", "0", "+channel", "-fill", "#ffd98a",
            "-draw", "circle 610,282 610,227", "-blur", "0x30", ")",
            "-compose", "screen", "-composite",
            "-fill", "#3a2a4c", "-draw",
            "polygon 0,%d 0,300 90,262 180,300 300,228 430,318 560,270 700,330 820,268 "
            "960,312 960,%d" % (horizon, horizon),
            "-fill", "#23192f", "-draw",
            "polygon 0,%d 0,352 140,330 260,372 380,344 520,386 640,360 780,382 900,350 "
            "960,366 960,%d" % (horizon, horizon),
            sky)
    water = os.path.join(work, "lake-water.png")
    convert(sky, "-flip", "-crop", "%dx%d+0+0" % (w, h - horizon), "+repage",
            "-motion-blur", "0x24+0", "-modulate", "70,85", "-seed", "11",
            "-attenuate", "0.6", "+noise", "Laplacian", "-motion-blur", "0x6+0", water)
    scene = os.path.join(work, "lake.png")
    convert(sky, water, "-append", *noise(0.35, 12), "-blur", "0x0.6", scene)
    jpeg(scene, target, "-sampling-factor", "2x2", "-quality", "90")


def pebbles_gray(work, target):
    """Pebbles on a beach in grey: a one-component JPEG."""
    w, h = 800, 600
    rng = random.Random(2)
    stones = []
    for _ in range(170):
        x, y = rng.uniform(0, w), rng.uniform(0, h)
        rx, ry = rng.uniform(14, 46), rng.uniform(10, 32)
        shade = rng.randint(150, 255)
        stones += ["-fill", "rgb(%d,%d,%d)" % (shade, shade, shade), "-draw",
                   "ellipse %.1f,%.1f %.1f,%.1f 0,360" % (x, y, rx, ry)]
    height = os.path.join(work, "pebbles-height.png")
    convert("-size", "%dx%d" % (w, h), "xc:black", *stones, "-blur", "0x5", height)
    lit = os.path.join(work, "pebbles-lit.png")
    convert(height, "-shade", "125x40", "-auto-level", lit)
    texture = os.path.join(work, "pebbles-texture.png")
    convert("-size", "%dx%d" % (w, h), "-seed", "3", "plasma:grey50-grey50",
            "-colorspace", "Gray", "-blur", "0x1.2", texture)
    scene = os.path.join(work, "pebbles.png")
    convert(lit, texture, "-compose", "overlay", "-composite", *noise(0.5, 4),
            "-colorspace", "Gray", scene)
    jpeg(scene, target, "-type", "Grayscale", "-quality", "88")


def lighthouse(work, target):
    """A lighthouse, upright as seen; stored turned on its side with an EXIF orientation
    of 6 (turn right to view), the way a phone writes a portrait photo."""
    w, h = 600, 900
    sky = os.path.join(work, "light-sky.png")
    convert("-size", "%dx%d" % (w, 560), "gradient:#3f8fd6-#dcefff", sky)
    clouds = os.path.join(work, "light-clouds.png")
    convert("-size", "%dx%d" % (w, 560), "-seed", "21", "plasma:fractal", "-colorspace",
            "Gray", "-blur", "0x14", "-level", "45%,75%", "-alpha", "copy", "-fill", "white",
            "-colorize", "100", clouds)
    sea = os.path.join(work, "light-sea.png")
    convert("-size", "%dx%d" % (w, h - 560), "gradient:#2a6f99-#0c2f49", "-seed", "22",
            "-attenuate", "0.8", "+noise", "Laplacian", "-motion-blur", "0x18+0", sea)
    tower = ["-fill", "#f4f1ea", "-draw", "polygon 262,700 282,330 318,330 338,700"]
    for top in (380, 490, 600):  # red bands, wider as the tower widens
        bottom = top + 50

        def edge(y, side):
            t = (y - 330) / 370.0
            return 300 + side * (18 + 20 * t)

        tower += ["-fill", "#c8372d", "-draw", "polygon %.1f,%d %.1f,%d %.1f,%d %.1f,%d" % (
            edge(top, -1), top, edge(top, 1), top, edge(bottom, 1), bottom,
            edge(bottom, -1), bottom)]
    tower += ["-fill", "#2d2d2d", "-draw", "rectangle 276,318 324,330",
              "-fill", "#fff4b8", "-draw", "rectangle 282,282 318,318",
              "-fill", "#2d2d2d", "-draw", "polygon 274,282 300,250 326,282",
              "-fill", "#3b3834", "-draw",
              "polygon 150,900 190,700 250,664 360,670 430,712 470,900",
              "-fill", "#4c4741", "-draw", "polygon 190,900 230,740 300,712 380,744 420,900"]
    scene = os.path.join(work, "lighthouse.png")
    convert(sky, clouds, "-compose", "over", "-composite", sea, "-append", *tower,
            *noise(0.3, 23), "-blur", "0x0.5", scene)
    stored = os.path.join(work, "lighthouse-stored.jpg")
    jpeg(scene, stored, "-rotate", "-90", "-sampling-factor", "2x1", "-quality", "90")
    with open(stored, "rb") as f:
        data = f.read()
    with open(target, "wb") as f:
        f.write(with_exif_orientation(data, 6))


def meadow(work, target):
    """A meadow with flowers: a progressive JPEG without chroma subsampling."""
    w, h = 900, 600
    rng = random.Random(31)
    flowers = []
    for _ in range(900):
        y = rng.uniform(300, h)
        x = rng.uniform(0, w)
        r = 1.0 + (y - 300) / 300.0 * 4.0  # nearer flowers are larger
        colour = rng.choice(("#ffffff", "#ffe14a", "#e8412f", "#b05be0", "#ffb0c8"))
        flowers += ["-fill", colour, "-draw", "circle %.1f,%.1f %.1f,%.1f" % (x, y, x + r, y)]
    scene = os.path.join(work, "meadow.png")
    convert("-size", "%dx%d" % (w, 300), "gradient:#7fbdf0-#eaf6ff",
            "(", "-size", "%dx%d" % (w, h - 300), "gradient:#7cab3c-#2f5e1c", ")", "-append",
            "-fill", "#5b8c3a", "-draw",
            "path 'M 0,330 C 200,250 420,280 560,310 C 700,340 820,290 900,300 L 900,360 L 0,360 Z'",
            "-fill", "#4b7a2d", "-draw", "path 'M 0,380 C 300,320 600,360 900,340 L 900,420 L 0,420 Z'",
            *noise(0.45, 32), *flowers, "-blur", "0x0.7", scene)
    jpeg(scene, target, "-interlace", "JPEG", "-sampling-factor", "1x1", "-quality", "87")


def with_exif_orientation(jpeg_bytes, orientation):
    """Replaces the JFIF header of a JPEG by an EXIF header carrying orientation."""
    assert jpeg_bytes[:2] == b"\xff\xd8"
    rest = jpeg_bytes[2:]
    if rest[:2] == b"\xff\xe0":  # drop APP0 (JFIF): camera files start with APP1
        length = struct.unpack(">H", rest[2:4])[0]
        rest = rest[2 + length:]

    entries = [
        (0x010E, 2, b"Velmora sample picture\0"),  # ImageDescription
        (0x0112, 3, struct.pack("<HH", orientation, 0)),  # Orientation
        (0x0131, 2, b"Velmora make-resources\0"),  # Software
        (0x0132, 2, b"2024:05:18 10:30:00\0"),  # DateTime
    ]
    ifd_size = 2 + 12 * len(entries) + 4
    data_offset = 8 + ifd_size
    ifd = struct.pack("<H", len(entries))
    extra = b""
    for tag, kind, value in entries:
        count = len(value) if kind == 2 else 1
        if len(value) <= 4:
            ifd += struct.pack("<HHI", tag, kind, count) + value.ljust(4, b"\0")
        else:
            ifd += struct.pack("<HHII", tag, kind, count, data_offset + len(extra))
            extra += value + (b"\0" if len(value) % 2 else b"")
    ifd += struct.pack("<I", 0)  # no further IFD
    tiff = b"II*\0" + struct.pack("<I", 8) + ifd + extra
    payload = b"Exif\0\0" + tiff
    app1 = b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload
    return b"\xff\xd8" + app1 + rest


SAMPLES = {
    "lake-at-dusk.jpg": lake_at_dusk,
    "pebbles-gray.jpg": pebbles_gray,
    "lighthouse-portrait.jpg": lighthouse,
    "meadow-progressive.jpg": meadow,
}


def make_samples(work):
    folder = os.path.join(OUT, "Samples")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, draw in SAMPLES.items():
        draw(work, os.path.join(folder, name))


# --------------------------------------------------------------------------------------


def run(*command):
    subprocess.run(command, check=True)


def write_text(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    for tool in ("convert", "rsvg-convert"):
        if shutil.which(tool) is None:
            sys.exit("make-resources: %s is missing (Debian: imagemagick, librsvg2-bin)" % tool)
    write_bytes(os.path.join(OUT, "HAND-M.CUR"), hand_pointer())
    write_bytes(os.path.join(OUT, "drag.ico"), drag_image())
    with tempfile.TemporaryDirectory() as work:
        make_icons(work)
        make_samples(work)
    for name in sorted(os.listdir(os.path.join(OUT, "Samples"))):
        size = os.path.getsize(os.path.join(OUT, "Samples", name))
        print("Samples/%s: %d KB" % (name, size // 1024))


if __name__ == "__main__":
    main()
