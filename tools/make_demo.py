#!/usr/bin/env python3
"""Writes the bundled demo story, "느린 우체통" (The Slow Mailbox), into
stories/demo: the scene list, three scene files and their choice files, the
text documents, sprite and wave info files (code page 949, CR LF), the
pictures (8-bit RLE bitmaps in colours the 16-bit screen shows as they are),
the sounds and the MIDI music. Pictures, sounds and music are drawn and
composed here from code, so the story can be made again byte for byte.

The voices are spoken once by espeak-ng (Korean) and kept in the story:
they are only made again when missing or with --voices.

Needs python3-pil and python3-numpy (Debian), the Korean fonts of the
program (fonts-nanum, fonts-unfonts-core), and espeak-ng and sox for voices.

    tools/make_demo.py [--voices] [FOLDER]
"""
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stories", "demo")
W, H = 640, 480

FONTS = {
    "myeongjo": "/usr/share/fonts/truetype/nanum/NanumMyeongjo.ttf",
    "myeongjo-bold": "/usr/share/fonts/truetype/nanum/NanumMyeongjoBold.ttf",
    "gothic": "/usr/share/fonts/truetype/nanum/NanumBarunGothic.ttf",
    "gothic-bold": "/usr/share/fonts/truetype/nanum/NanumBarunGothicBold.ttf",
    "pen": "/usr/share/fonts/truetype/unfonts-core/UnPilgi.ttf",
}


def path_of(name):
    return os.path.join(ROOT, *name.replace("\\", "/").lstrip("./").split("/"))


def write(name, data):
    full = path_of(name)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


def st(lines):
    """A scenario file: each line ends in CR LF, the text in code page 949."""
    return "".join(l + "\r\n" for l in lines).encode("cp949")


# --- colours and pictures ---------------------------------------------------

def c16(rgb):
    """The colour as the 16-bit screen shows it (5 red, 6 green, 5 blue bits,
    widened back to 8 the way the bitmap layer does), so that what the
    picture holds is what the player sees."""
    r, g, b = (max(0, min(255, int(v))) for v in rgb)
    r, g, b = r >> 3, g >> 2, b >> 3
    return (r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def font(kind, size):
    return ImageFont.truetype(FONTS[kind], size)


class Canvas:
    """A picture drawn in RGB with colours of the 16-bit screen, written as
    an 8-bit run-length bitmap (at most 256 colours)."""

    def __init__(self, w=W, h=H, fill=(0, 0, 0)):
        self.img = Image.new("RGB", (w, h), c16(fill))
        self.d = ImageDraw.Draw(self.img)
        self.w, self.h = w, h

    def rect(self, box, rgb):
        self.d.rectangle(box, fill=c16(rgb))

    def poly(self, pts, rgb):
        self.d.polygon([(round(x), round(y)) for x, y in pts], fill=c16(rgb))

    def ellipse(self, box, rgb):
        self.d.ellipse(box, fill=c16(rgb))

    def disc(self, cx, cy, r, rgb):
        self.d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=c16(rgb))

    def line(self, pts, rgb, width=1):
        self.d.line(pts, fill=c16(rgb), width=width)

    def bands(self, y0, y1, stops, n):
        """Horizontal bands from y0 to y1, n of them, stepping through the
        colour stops (a gradient in flat steps, as a print would have it)."""
        for i in range(n):
            t = i / max(1, n - 1)
            k = min(len(stops) - 2, int(t * (len(stops) - 1)))
            u = t * (len(stops) - 1) - k
            rgb = mix(stops[k], stops[k + 1], u)
            a = y0 + (y1 - y0) * i // n
            b = y0 + (y1 - y0) * (i + 1) // n
            self.rect((0, a, self.w - 1, b - 1), rgb)

    def ridge(self, base, amp, seed, rgb, x0=0, x1=W, step=4, sharp=1.0):
        """A hill line: the ground below a sum of waves, down to the bottom."""
        r = random.Random(seed)
        waves = [(r.uniform(40, 200), r.uniform(0, 6.3), r.uniform(0.3, 1.0)) for _ in range(4)]
        pts = [(x0, self.h)]
        for x in range(x0, x1 + step, step):
            y = base - amp * sum(a * math.sin(x / p + ph) for p, ph, a in waves) / 2.2 ** sharp
            pts.append((x, y))
        pts.append((x1, self.h))
        self.poly(pts, rgb)

    def text(self, xy, s, kind, size, rgb, anchor="la", levels=4, spacing=0):
        """Text drawn anti-aliased in a few levels over what is there (few
        colours, so the run-length bitmap stays small)."""
        f = font(kind, size)
        mask = Image.new("L", self.img.size, 0)
        md = ImageDraw.Draw(mask)
        if spacing:
            x, y = xy
            for ch in s:
                md.text((x, y), ch, font=f, fill=255, anchor=anchor)
                x += f.getlength(ch) + spacing
        else:
            md.text(xy, s, font=f, fill=255, anchor=anchor)
        self.paint(mask, rgb, levels)

    def paint(self, mask, rgb, levels=4):
        m = np.asarray(mask, dtype=np.float32) / 255.0
        m = np.round(m * (levels - 1)) / (levels - 1)
        px = np.asarray(self.img, dtype=np.float32)
        col = np.array(c16(rgb), dtype=np.float32)
        out = px * (1 - m[..., None]) + col * m[..., None]
        self.img = Image.fromarray(np.uint8(np.round(out)))
        self.d = ImageDraw.Draw(self.img)
        self.snap()

    def glow(self, cx, cy, r, rgb, strength, rings=5):
        rings = rings * 2 + 4  # fine steps: rings read as light, not as circles
        """Light around a lamp or the sun: rings that lighten what is there."""
        px = np.asarray(self.img, dtype=np.float32)
        yy, xx = np.mgrid[0:self.h, 0:self.w]
        dist = np.sqrt((xx - cx) ** 2 + (yy - cy) ** 2)
        t = np.clip(1 - dist / r, 0, 1) ** 1.6
        t = np.ceil(t * rings) / rings * strength
        col = np.array(rgb, dtype=np.float32)
        out = px + (col - px) * t[..., None]
        self.img = Image.fromarray(np.uint8(np.round(out)))
        self.d = ImageDraw.Draw(self.img)
        self.snap()

    def beam(self, x, y, angle, spread, length, strength):
        """The lighthouse's beam: a wedge that lightens the sky it crosses."""
        mask = Image.new("L", self.img.size, 0)
        md = ImageDraw.Draw(mask)
        a0, a1 = math.radians(angle - spread), math.radians(angle + spread)
        md.polygon([(x, y), (x + length * math.cos(a0), y + length * math.sin(a0)),
                    (x + length * math.cos(a1), y + length * math.sin(a1))], fill=int(255 * strength))
        m = np.asarray(mask, dtype=np.float32) / 255.0
        px = np.asarray(self.img, dtype=np.float32)
        out = px + (255 - px) * m[..., None] * 0.5
        self.img = Image.fromarray(np.uint8(np.round(out)))
        self.d = ImageDraw.Draw(self.img)
        self.snap()

    def snap(self):
        px = np.asarray(self.img, dtype=np.int32)
        r, g, b = px[..., 0] >> 3, px[..., 1] >> 2, px[..., 2] >> 3
        out = np.stack([r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2], axis=-1)
        self.img = Image.fromarray(np.uint8(out))
        self.d = ImageDraw.Draw(self.img)

    def stars(self, seed, n, y1, rgb=(230, 230, 250), y0=0):
        r = random.Random(seed)
        for _ in range(n):
            x, y = r.randrange(self.w), r.randrange(y0, y1)
            self.rect((x, y, x, y), rgb if r.random() < 0.7 else mix(rgb, (120, 120, 160), 0.5))
            if r.random() < 0.12:
                self.rect((x - 1, y, x + 1, y), rgb)
                self.rect((x, y - 1, x, y + 1), rgb)

    def bmp(self):
        self.snap()
        colours = self.img.getcolors(256)
        if colours is None:
            p = self.img.quantize(256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        else:
            p = self.img.quantize(palette=palette_image([c for _, c in sorted(colours, key=lambda k: k[1])]),
                                  dither=Image.Dither.NONE)
        return rle8(p)


def palette_image(colours):
    pal = Image.new("P", (1, 1))
    flat = [v for c in colours for v in c]
    pal.putpalette(flat + flat[:3] * (256 - len(colours)))
    return pal


def rle8(p):
    """An 8-bit picture as a bottom-up BI_RLE8 bitmap."""
    w, h = p.size
    rows = np.asarray(p, dtype=np.uint8)
    pal = p.getpalette()[:768]
    used = int(rows.max()) + 1
    data = bytearray()
    for y in range(h - 1, -1, -1):
        row = rows[y]
        x = 0
        while x < w:
            n = 1
            while x + n < w and n < 255 and row[x + n] == row[x]:
                n += 1
            data += bytes((n, int(row[x])))
            x += n
        data += b"\x00\x00"
    data += b"\x00\x01"
    table = b"".join(bytes((pal[3 * i + 2], pal[3 * i + 1], pal[3 * i], 0)) for i in range(used))
    off = 14 + 40 + len(table)
    head = struct.pack("<2sIHHI", b"BM", off + len(data), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(data), 2835, 2835, used, 0)
    return head + info + table + bytes(data)


# --- things in the pictures -------------------------------------------------

NAVY = (24, 28, 64)
WOOD = (92, 58, 40)
WOOD_DARK = (58, 36, 28)
GOLD = (214, 172, 88)
PAPER = (246, 238, 218)
POST_RED = (196, 44, 40)


def sea(c, y0, y1, stops, seed, glint=None, n=10):
    c.bands(y0, y1, stops, n)
    r = random.Random(seed)
    light = glint or mix(stops[0], (255, 255, 255), 0.35)
    for _ in range(int((y1 - y0) * 1.2)):
        y = r.randrange(y0 + 2, y1)
        t = (y - y0) / (y1 - y0)
        ln = int(6 + 40 * t * r.random())
        x = r.randrange(-20, W)
        c.rect((x, y, x + ln, y), light if r.random() < 0.5 else mix(light, stops[-1], 0.5))


def lighthouse(c, x, base, h, lamp_on=True, dark=False, scale=1.0):
    """A white tower with red bands, a gallery and a lamp room, base centre x."""
    w0, w1 = 26 * scale, 17 * scale
    white, red = ((236, 232, 224), (190, 52, 44)) if not dark else ((70, 74, 100), (60, 40, 60))
    shade = mix(white, (90, 90, 120), 0.35)
    top = base - h
    c.poly([(x - w0, base), (x + w0, base), (x + w1, top), (x - w1, top)], white)
    c.poly([(x + w0 * 0.35, base), (x + w0, base), (x + w1, top), (x + w1 * 0.35, top)], shade)
    for k in (0.2, 0.5, 0.8):
        ya, yb = base - h * k, base - h * (k + 0.12)
        wa, wb = w0 + (w1 - w0) * k, w0 + (w1 - w0) * (k + 0.12)
        c.poly([(x - wa, ya), (x + wa, ya), (x + wb, yb), (x - wb, yb)], red)
        c.poly([(x + wa * 0.35, ya), (x + wa, ya), (x + wb, yb), (x + wb * 0.35, yb)], mix(red, (40, 20, 40), 0.35))
    g = 24 * scale
    c.rect((x - g, top - 4 * scale, x + g, top), (40, 40, 52))
    c.rect((x - 12 * scale, top - 22 * scale, x + 12 * scale, top - 4 * scale), (40, 40, 52))
    c.rect((x - 9 * scale, top - 20 * scale, x + 9 * scale, top - 6 * scale),
           (255, 236, 150) if lamp_on else (90, 100, 120))
    c.poly([(x - 15 * scale, top - 22 * scale), (x + 15 * scale, top - 22 * scale), (x, top - 34 * scale)],
           (40, 40, 52))
    return (x, top - 13 * scale)


def mailbox(c, x, base, s=1.0, dark=False):
    """The red post box of a Korean hill: a rounded body on a post, its slot."""
    red = POST_RED if not dark else (120, 36, 44)
    post = (60, 60, 70)
    c.rect((x - 5 * s, base - 40 * s, x + 5 * s, base), post)
    bx0, by0, bx1, by1 = x - 26 * s, base - 112 * s, x + 26 * s, base - 38 * s
    c.rect((bx0, by0 + 14 * s, bx1, by1), red)
    c.ellipse((bx0, by0, bx1, by0 + 28 * s), red)
    c.rect((bx1 - 12 * s, by0 + 12 * s, bx1, by1), mix(red, (40, 10, 30), 0.3))
    c.rect((bx0 + 10 * s, by0 + 30 * s, bx1 - 10 * s, by0 + 35 * s), (40, 14, 20))
    c.rect((bx0 + 12 * s, by0 + 48 * s, bx1 - 12 * s, by0 + 62 * s), mix(PAPER, red, 0.2))
    return (bx0, by0, bx1, by1)


def person(c, x, base, h, rgb, sitting=False, hair=True):
    """A figure seen from behind, in one colour: head, shoulders, coat."""
    hr = h * 0.11
    if sitting:
        c.poly([(x - h * 0.2, base), (x + h * 0.2, base), (x + h * 0.16, base - h * 0.45),
                (x - h * 0.16, base - h * 0.45)], rgb)
        c.disc(x, base - h * 0.45 - hr, hr, rgb)
        return
    c.poly([(x - h * 0.16, base), (x + h * 0.16, base), (x + h * 0.13, base - h * 0.72),
            (x - h * 0.13, base - h * 0.72)], rgb)
    c.disc(x, base - h * 0.72 - hr * 0.9, hr, rgb)
    if hair:
        c.poly([(x - hr, base - h * 0.72 - hr), (x + hr, base - h * 0.72 - hr), (x + hr * 1.1, base - h * 0.62),
                (x - hr * 1.1, base - h * 0.62)], rgb)


def moon(c, x, y, r, sky):
    c.glow(x, y, r * 4, (220, 220, 240), 0.18, rings=4)
    c.disc(x, y, r, (240, 236, 214))
    c.disc(x + r * 0.45, y - r * 0.2, r * 0.9, sky)


# --- the screen furniture ---------------------------------------------------

# Where the furniture sits (the eight lines of SprInfo\global.st).
TEXTBOX_AT = (10, 10)
MENU_AT = (100, 150)
SELECTOR_X = 112
WAIT_AT = (602, 442)
FRAME = 10  # the overlay's frame width


def frame_columns():
    """The left edge of the frame, column by column (outside in)."""
    return [WOOD_DARK] * 2 + [WOOD] * 4 + [GOLD] * 2 + [WOOD_DARK] * 2


def lattice(c, corner_x, corner_y, sx, sy, cells=7, cell=13):
    """Window lattice in a corner, stepped like the corner of a paper door:
    wooden bars round the cells (i, j) with i + j below `cells`, their
    crossings pinned in gold. Between the bars the scene shows through."""
    def at(i, j):
        return corner_x + sx * (FRAME + i * cell), corner_y + sy * (FRAME + j * cell)

    for i in range(cells + 1):
        for j in range(cells + 1):
            if i + j > cells:
                continue
            x, y = at(i, j)
            if i + j < cells:  # the cell's two outer sides
                x2, _ = at(i + 1, j)
                _, y2 = at(i, j + 1)
                c.rect((min(x, x2), y - 1, max(x, x2), y + 1), WOOD)
                c.rect((x - 1, min(y, y2), x + 1, max(y, y2)), WOOD)
            c.rect((x - 2, y - 2, x + 2, y + 2), WOOD_DARK)
            c.rect((x - 1, y - 1, x + 1, y + 1), GOLD)


def overlay():
    """A wooden window frame with a gold line; lattice in the bottom
    corners, and the medallion in the bottom right that the wait cursor
    turns on. Black is transparent: the scene shows through the middle, and
    on the choice screen (drawn over black) the frame still dresses it. The
    top corners lie under the text box."""
    c = Canvas()
    cols = frame_columns()
    for i, rgb in enumerate(cols):
        c.rect((i, i, W - 1 - i, H - 1 - i), rgb)
    c.rect((FRAME, FRAME, W - 1 - FRAME, H - 1 - FRAME), (0, 0, 0))
    lattice(c, 0, H - 1, 1, -1)
    lattice(c, W - 1, H - 1, -1, -1)
    # Cloud scrolls halfway up the sides, beside the text.
    for x, sx in ((FRAME, 1), (W - 1 - FRAME, -1)):
        y = 300
        c.poly([(x, y - 26), (x + sx * 8, y - 18), (x + sx * 12, y - 6), (x + sx * 12, y + 6), (x + sx * 8, y + 18),
                (x, y + 26)], WOOD)
        c.poly([(x, y - 18), (x + sx * 6, y - 12), (x + sx * 8, y), (x + sx * 6, y + 12), (x, y + 18)], GOLD)
        c.poly([(x, y - 10), (x + sx * 4, y), (x, y + 10)], WOOD_DARK)
    # The medallion under the wait cursor.
    mx, my = WAIT_AT[0] + 12, WAIT_AT[1] + 12
    c.disc(mx, my, 24, WOOD_DARK)
    c.disc(mx, my, 22, GOLD)
    c.disc(mx, my, 19, WOOD)
    c.disc(mx, my, 16, (44, 30, 26))
    return c


def textbox():
    """White paper in a wooden frame that meets the overlay's. The game
    draws its text black on white, line by line, and whitens the text
    rectangle (21, 26)-(630, 130) when the box is full: the paper is white
    all over that rectangle, so neither shows as a patch."""
    # Down to the row above the first choice bar (y 141): no black line
    # between the two on the choice screen; to x 633 so that the text
    # rectangle lies inside the paper.
    w, h = 634 - TEXTBOX_AT[0], CHOICE_TOP - TEXTBOX_AT[1]
    c = Canvas(w, h, WOOD_DARK)
    c.rect((0, 0, w - 1, h - 1), WOOD)
    c.rect((2, 2, w - 3, h - 3), GOLD)
    c.rect((4, 4, w - 5, h - 5), (214, 200, 170))
    c.rect((5, 5, w - 5, h - 6), (255, 255, 255))
    return c


def menu():
    """The menu: a wooden board with a header and the four labels. Items 2
    and 3 only close the menu with a sound: the second is labelled by that,
    the third is drawn as an empty slot."""
    w, h = 200, 232
    c = Canvas(w, h)
    c.rect((0, 0, w - 1, h - 1), WOOD_DARK)
    c.rect((2, 2, w - 3, h - 3), GOLD)
    c.rect((4, 4, w - 5, h - 5), WOOD)
    c.rect((8, 8, w - 9, 64), (72, 46, 34))
    c.text((w // 2, 36), "느린 우체통", "myeongjo-bold", 22, PAPER, anchor="mm")
    c.rect((24, 70, w - 25, 71), GOLD)
    labels = [("처음부터", PAPER), ("돌아가기", PAPER), ("비어 있음", (150, 120, 96)), ("끝내기", PAPER)]
    for (label, rgb), y in zip(labels, (81, 119, 156, 192)):
        c.text((44, y + 15), label, "gothic-bold", 19, rgb, anchor="lm")
    return c


def selector():
    """A small gold envelope beside the chosen item, on the menu's wood."""
    c = Canvas(26, 30, WOOD)
    c.rect((2, 7, 23, 22), GOLD)
    c.rect((4, 9, 21, 20), PAPER)
    c.poly([(4, 9), (21, 9), (12, 16)], (220, 200, 160))
    c.line([(4, 9), (12, 16), (21, 9)], WOOD_DARK)
    return c


# The choice list: the game draws the box picture at (0, 141) for the first
# option and 27 pixels lower for each next one, the highlighted picture
# over the chosen one's, each whole. The demo's lists have two options, so
# the second box's picture reaches from y 168 to the bottom of the screen,
# and everything in it below its bar stays on screen: that is where the
# choice screen (pictures freed, black under the overlay) gets its backdrop,
# the night sea with the overlay's frame drawn into it. The first box's
# picture shows only its bar and the two rows under it, which are the same
# plain sky in every picture.
CHOICE_TOP, CHOICE_STEP, CHOICES = 141, 27, 2


def choice_backdrop():
    """The screen under a two-option list, as the player sees it."""
    c = Canvas()
    sky = (22, 30, 70)
    c.rect((0, 0, W - 1, 210), sky)
    c.bands(210, 330, [sky, (44, 56, 104)], 6)
    c.stars(37, 40, 320, y0=200)
    sea(c, 330, H, NIGHT_SEA, 97, glint=(120, 130, 180), n=8)
    c.glow(160, 250, 110, (220, 220, 240), 0.16, rings=4)
    c.disc(160, 250, 16, (240, 236, 214))
    c.disc(167, 247, 14, (44, 50, 96))
    for k in range(9):
        y = 338 + k * 14
        c.rect((160 - 30 + k * 3, y, 160 + 30 - k * 3, y + 1), (200, 200, 220))
    c.poly([(400, H), (430, 372), (470, 348), (530, 336), (600, 332), (W, 336), (W, H)], (30, 38, 64))
    lighthouse(c, 560, 334, 70, scale=0.4)
    over = overlay().img
    mask = Image.eval(over.convert("L"), lambda v: 255 if v else 0)
    c.img.paste(over, (0, 0), mask)
    c.d = ImageDraw.Draw(c.img)
    return c


def choice_box(lit):
    """The option's bar (coming out of the left frame: its first columns are
    the frame itself, so the two meet without a seam) on top of the rest of
    the backdrop below the last option."""
    top = CHOICE_TOP + CHOICE_STEP * (CHOICES - 1)
    c = Canvas(W, H - top)
    c.img.paste(choice_backdrop().img.crop((0, top, W, H)), (0, 0))
    c.d = ImageDraw.Draw(c.img)
    w, h = 460, 25
    fill = (250, 232, 170) if lit else PAPER
    edge = (190, 120, 40) if lit else GOLD
    c.rect((FRAME, 0, w - 1, h - 1), WOOD_DARK)
    c.rect((FRAME, 1, w - 2, h - 2), edge)
    c.rect((FRAME, 3, w - 4, h - 4), fill)
    if lit:
        c.poly([(w - 22, 7), (w - 12, 12), (w - 22, 17)], (190, 120, 40))
    return c


def wait_cursor():
    """26 frames of 25 x 25: a gold envelope that bobs while a ring of light
    runs round it. Outlined in dark blue (never black, which is
    transparent), it reads over anything; it turns on the frame's medallion."""
    c = Canvas(325, 50)
    for f in range(26):
        ox, oy = (f % 13) * 25, (f // 13) * 25
        cx, cy = ox + 12, oy + 12
        for k in range(8):
            a = (k / 8 - f / 26) * 2 * math.pi
            px, py = cx + 10 * math.cos(a), cy + 10 * math.sin(a)
            bright = (k == 0)
            c.disc(px, py, 2 if bright else 1, (255, 236, 150) if bright else (150, 110, 60))
        dy = round(1.5 * math.sin(f / 26 * 2 * math.pi))
        c.rect((cx - 6, cy - 4 + dy, cx + 6, cy + 4 + dy), NAVY)
        c.rect((cx - 5, cy - 3 + dy, cx + 5, cy + 3 + dy), PAPER)
        c.line([(cx - 5, cy - 3 + dy), (cx, cy + 1 + dy), (cx + 5, cy - 3 + dy)], POST_RED)
    return c


# --- the scenes ---------------------------------------------------------------

DUSK = [(44, 52, 110), (120, 84, 140), (226, 132, 110), (250, 196, 130)]
NIGHT = [(10, 14, 40), (22, 30, 70), (44, 56, 104)]
NIGHT_SEA = [(30, 40, 84), (14, 20, 52)]
DAWN = [(40, 56, 110), (110, 120, 170), (220, 170, 170), (252, 214, 160)]


def title():
    """The lighthouse hill at dusk. The menu slides in over the left half,
    so the tower, the box and the title stand in the right half."""
    c = Canvas()
    c.bands(0, 300, DUSK, 24)
    c.glow(330, 300, 240, (255, 214, 150), 0.45, rings=6)
    c.disc(330, 300, 30, (255, 226, 160))
    sea(c, 300, H, [(214, 140, 120), (90, 70, 120), (40, 40, 90)], 11, glint=(255, 214, 160), n=12)
    for k in range(10):
        y = 306 + k * 12
        c.rect((330 - 50 + k * 4, y, 330 + 50 - k * 4, y + 1), (255, 214, 160))
    c.ridge(410, 20, 3, (52, 40, 70), 0, 300)
    c.poly([(W, H), (W, 330), (560, 322), (470, 338), (420, 380), (400, H)], (30, 26, 52))
    lx, ly = lighthouse(c, 560, 330, 140, scale=0.85)
    c.beam(lx, ly, 192, 5, 620, 0.3)
    lighthouse(c, 560, 330, 140, scale=0.85)
    mailbox(c, 480, 350, 0.5)
    c.text((470, 74), "느린 우체통", "myeongjo-bold", 46, (255, 246, 228), anchor="mm")
    c.text((470, 120), "여울포에서 온 편지", "myeongjo", 20, (255, 226, 200), anchor="mm")
    c.rect((400, 142, 540, 143), (255, 226, 200))
    c.text((320, 458), "Space 다음   ·   Esc 메뉴   ·   Enter 고르기", "gothic", 13, (250, 220, 200), anchor="mm")
    return c


def road():
    """The coast road at dusk; the last bus on its way into the village."""
    c = Canvas()
    c.bands(0, 250, DUSK, 20)
    c.glow(120, 250, 180, (255, 214, 150), 0.4, rings=5)
    sea(c, 250, 330, [(220, 150, 130), (110, 80, 130)], 21, glint=(255, 220, 170), n=6)
    c.ridge(262, 24, 5, (80, 70, 110), 300, W)
    c.poly([(0, 330), (W, 300), (W, H), (0, H)], (70, 84, 70))
    c.poly([(0, 380), (W, 326), (W, 352), (0, 430)], (88, 84, 96))
    c.poly([(0, 404), (W, 338), (W, 340), (0, 408)], (230, 210, 150))
    c.poly([(0, 430), (W, 352), (W, H), (0, H)], (56, 70, 58))
    # The bus, far down the road.
    bx, by = 420, 330
    c.rect((bx, by - 26, bx + 54, by), (70, 130, 170))
    c.rect((bx, by - 8, bx + 54, by - 5), (240, 240, 240))
    for k in range(4):
        c.rect((bx + 5 + k * 12, by - 22, bx + 13 + k * 12, by - 12), (250, 226, 160))
    c.disc(bx + 12, by, 4, (30, 30, 40))
    c.disc(bx + 42, by, 4, (30, 30, 40))
    for x in range(30, W, 90):
        y = 380 - (x / W) * 54
        c.rect((x, y - 60, x + 3, y), (50, 44, 60))
        c.rect((x - 20, y - 60, x + 20, y - 58), (50, 44, 60))
    c.line([(0, 258), (W, 246)], (50, 44, 60))
    return c


def bus_stop(with_bus):
    c = Canvas()
    c.bands(0, 270, DUSK if with_bus else [(30, 36, 88), (90, 70, 130), (200, 120, 120)], 20)
    if not with_bus:
        c.stars(7, 30, 150)
        c.disc(520, 60, 2, (255, 250, 230))
    sea(c, 270, 350, [(180, 120, 130), (70, 60, 110)] if with_bus else [(120, 90, 130), (40, 40, 90)], 31, n=6)
    c.poly([(0, 350), (W, 350), (W, H), (0, H)], (96, 92, 104))
    c.poly([(0, 350), (W, 350), (W, 356), (0, 356)], (150, 146, 150))
    c.poly([(0, 420), (W, 420), (W, H), (0, H)], (70, 66, 80))
    for x in range(0, W, 60):
        c.rect((x + 10, 446, x + 40, 449), (220, 210, 160))
    # The stop: a shelter with a bench and a sign.
    c.rect((90, 230, 250, 238), (60, 110, 150))
    c.rect((96, 238, 102, 352), (60, 110, 150))
    c.rect((238, 238, 244, 352), (60, 110, 150))
    c.rect((110, 318, 230, 326), WOOD)
    c.rect((116, 326, 120, 350), WOOD_DARK)
    c.rect((220, 326, 224, 350), WOOD_DARK)
    c.rect((290, 250, 294, 352), (80, 80, 90))
    c.disc(292, 250, 16, (60, 110, 150))
    c.disc(292, 250, 13, (240, 240, 240))
    c.text((292, 251), "여울포", "gothic-bold", 9, (40, 60, 100), anchor="mm", levels=3)
    person(c, 170, 352, 84, (40, 36, 60))
    c.rect((186, 330, 204, 350), (150, 90, 60))
    if with_bus:
        bx = 430
        c.rect((bx, 282, bx + 250, 372), (70, 130, 170))
        c.rect((bx, 350, bx + 250, 356), (240, 240, 240))
        for k in range(5):
            c.rect((bx + 14 + k * 44, 292, bx + 46 + k * 44, 326), (250, 226, 160))
        c.rect((bx, 292, bx + 6, 340), (250, 140, 90))
        c.disc(bx + 50, 372, 14, (30, 30, 40))
        c.disc(bx + 190, 372, 14, (30, 30, 40))
        for k in range(4):
            c.disc(bx - 10 - k * 16, 366 - k * 3, 5 + k * 2, mix((160, 150, 170), (120, 110, 130), k / 4))
    return c


def gate():
    """The alley at night, the faded blue gate, the rusty letterbox."""
    c = Canvas()
    c.bands(0, 200, NIGHT, 10)
    c.stars(13, 50, 190)
    moon(c, 540, 70, 20, NIGHT[0])
    # Walls of the alley.
    c.poly([(0, 180), (200, 200), (200, H), (0, H)], (70, 66, 84))
    c.poly([(440, 200), (W, 180), (W, H), (440, H)], (60, 56, 76))
    for y in range(200, 420, 22):
        c.line([(0, y - 20 + y // 12), (200, y)], (56, 52, 70))
    c.poly([(200, 200), (440, 200), (440, 420), (200, 420)], (84, 80, 96))
    # Roof tiles over the gate.
    c.poly([(180, 200), (460, 200), (430, 170), (210, 170)], (44, 50, 70))
    for x in range(214, 430, 12):
        c.rect((x, 172, x + 6, 198), (56, 62, 84))
    # The gate: two leaves of faded blue.
    c.rect((236, 214, 404, 420), (40, 50, 70))
    c.rect((242, 220, 318, 420), (76, 120, 160))
    c.rect((322, 220, 398, 420), (72, 114, 154))
    for x0 in (242, 322):
        c.rect((x0 + 8, 230, x0 + 68, 300), (90, 134, 172))
        c.rect((x0 + 8, 320, x0 + 68, 408), (90, 134, 172))
    c.disc(312, 330, 4, GOLD)
    c.disc(328, 330, 4, GOLD)
    # The letterbox on the wall, and the envelope sticking out.
    c.rect((450, 276, 520, 330), (120, 90, 70))
    c.rect((454, 280, 516, 326), (140, 104, 76))
    c.rect((462, 290, 508, 294), (40, 30, 30))
    c.poly([(466, 292), (500, 292), (504, 262), (470, 258)], PAPER)
    c.glow(485, 280, 60, (255, 240, 200), 0.25, rings=3)
    # A street lamp.
    c.rect((560, 160, 564, H), (40, 40, 50))
    c.rect((540, 156, 566, 162), (40, 40, 50))
    c.glow(546, 168, 140, (255, 220, 150), 0.35, rings=5)
    c.disc(546, 166, 6, (255, 230, 170))
    c.poly([(0, 420), (W, 420), (W, H), (0, H)], (50, 48, 60))
    return c


def envelope():
    """The envelope: her grandmother's hand, and the stamp of the slow box."""
    c = Canvas()
    c.bands(0, H, [(56, 44, 40), (88, 66, 54)], 8)
    for y in range(0, H, 24):
        c.rect((0, y, W - 1, y), (70, 54, 46))
    c.poly([(96, 176), (560, 152), (574, 420), (110, 446)], (40, 30, 28))
    c.poly([(90, 168), (552, 146), (566, 412), (104, 438)], PAPER)
    c.text((170, 300), "윤서에게", "pen", 54, (40, 40, 70))
    c.text((190, 372), "여울포 바닷길 27", "pen", 26, (60, 60, 90))
    # The stamp and the postmark.
    c.rect((450, 178, 520, 258), (200, 60, 50))
    c.rect((454, 182, 516, 254), (240, 226, 200))
    c.text((485, 207), "느린", "myeongjo-bold", 16, (200, 60, 50), anchor="mm")
    c.text((485, 229), "우체통", "myeongjo-bold", 16, (200, 60, 50), anchor="mm")
    mask = Image.new("L", c.img.size, 0)
    md = ImageDraw.Draw(mask)
    md.ellipse((360, 186, 450, 276), outline=255, width=3)
    md.text((405, 222), "1년 뒤", font=font("gothic-bold", 14), fill=255, anchor="mm")
    md.text((405, 242), "배달", font=font("gothic-bold", 14), fill=255, anchor="mm")
    c.paint(mask, (90, 90, 150), levels=3)
    return c


def summer():
    """A year ago: the hill in summer light, two figures by the post box."""
    c = Canvas()
    c.bands(0, 260, [(120, 180, 230), (180, 214, 236), (230, 236, 226)], 12)
    c.disc(120, 200, 30, (255, 250, 220))
    sea(c, 260, 340, [(90, 160, 200), (60, 120, 170)], 41, glint=(230, 246, 255), n=6)
    c.ridge(350, 24, 9, (120, 170, 96), 0, W)
    c.ridge(396, 14, 10, (100, 150, 80), 0, W)
    lighthouse(c, 460, 350, 190)
    mailbox(c, 330, 390, 0.9)
    person(c, 260, 396, 92, (120, 80, 90))
    person(c, 226, 396, 76, (150, 130, 120), hair=False)
    c.disc(226, 322, 9, (220, 220, 220))
    for x in range(0, W, 32):
        c.line([(x, 470), (x + 6, 452)], (90, 140, 70))
    # Sepia edge: the memory's light.
    c.glow(320, 240, 460, (250, 230, 190), 0.2, rings=3)
    return c


def house():
    """Her grandmother's room at night: paper doors, the wooden floor, a lamp."""
    c = Canvas()
    c.rect((0, 0, W - 1, H - 1), (70, 56, 50))
    # Paper sliding doors with their lattice.
    c.rect((60, 140, 580, 360), (60, 40, 32))
    for k in range(4):
        x0 = 66 + k * 129
        c.rect((x0, 146, x0 + 123, 354), (226, 210, 176))
        for x in range(x0 + 20, x0 + 123, 20):
            c.rect((x, 146, x + 1, 354), (120, 90, 70))
        for y in range(166, 354, 24):
            c.rect((x0, y, x0 + 123, y + 1), (120, 90, 70))
    # Moonlight on the doors, the lamp's warmth by the floor.
    c.poly([(0, 360), (W, 360), (W, H), (0, H)], (130, 86, 54))
    for y in range(372, H, 18):
        c.rect((0, y, W - 1, y), (110, 72, 46))
    c.glow(470, 330, 260, (255, 200, 120), 0.35, rings=6)
    c.rect((452, 300, 488, 346), (250, 226, 160))
    c.rect((450, 296, 490, 300), WOOD_DARK)
    c.rect((466, 346, 474, 370), WOOD_DARK)
    c.rect((446, 370, 494, 376), WOOD_DARK)
    # The envelope on the floor, and a cushion.
    c.poly([(300, 400), (380, 392), (386, 436), (306, 444)], PAPER)
    c.line([(300, 400), (344, 420), (380, 392)], (200, 180, 150))
    c.rect((150, 390, 260, 430), (150, 60, 60))
    c.rect((156, 396, 254, 424), (176, 80, 70))
    return c


def hill():
    """The path up the lighthouse hill at night."""
    c = Canvas()
    c.bands(0, 330, NIGHT, 12)
    c.stars(17, 90, 320)
    moon(c, 120, 190, 22, NIGHT[1])
    sea(c, 330, 390, NIGHT_SEA, 51, glint=(120, 130, 180), n=5)
    c.poly([(0, H), (0, 360), (180, 330), (360, 300), (520, 288), (W, 296), (W, H)], (30, 40, 50))
    lx, ly = lighthouse(c, 500, 296, 120, scale=0.7)
    c.beam(lx, ly, -170, 4, 520, 0.4)
    lighthouse(c, 500, 296, 120, scale=0.7)
    # The path winding up.
    c.poly([(150, H), (330, H), (420, 380), (470, 300), (462, 298), (380, 372), (200, H)], (70, 76, 90))
    for k in range(7):
        x, y = 210 + k * 32, 470 - k * 26
        c.rect((x, y, x + 4, y - 24), (50, 46, 50))
    person(c, 304, 450, 70, (60, 56, 84))
    return c


def lighthouse_night():
    """Under the lighthouse: the red box where it stood a year ago."""
    c = Canvas()
    c.bands(0, 350, NIGHT, 12)
    c.stars(23, 110, 340)
    moon(c, 110, 200, 16, NIGHT[1])
    sea(c, 350, 400, NIGHT_SEA, 61, glint=(120, 130, 180), n=5)
    c.poly([(0, H), (0, 400), (260, 384), (W, 392), (W, H)], (34, 44, 52))
    lx, ly = lighthouse(c, 460, 410, 250)
    c.beam(lx, ly, -172, 5, 560, 0.45)
    lighthouse(c, 460, 410, 250)
    mailbox(c, 250, 440, 1.1)
    person(c, 300, 458, 62, (70, 62, 92), sitting=True)
    c.ridge(460, 10, 12, (24, 32, 40), 0, W)
    return c


def letter(page):
    """The letter itself in her grandmother's hand, lit by the tower."""
    lines = [["윤서야.", "이 편지를 받을 때쯤이면", "할미는 아마 곁에 없겠지.", "미안해하지 마라.",
              "바쁜 게 죄는 아니란다."],
             ["가끔은 느리게 살아라.", "바다도 하루에 두 번만", "들어오고 나간단다.", "이 우체통에 너도",
              "한 장 넣어 주렴."]][page]
    c = Canvas()
    c.bands(0, H, [(18, 24, 54), (30, 38, 74)], 6)
    c.poly([(120, 150), (530, 136), (546, 470), (130, 480)], (12, 16, 40))
    c.poly([(112, 142), (522, 128), (538, 462), (122, 472)], PAPER)
    for k in range(9):
        y = 194 + k * 30
        c.line([(130, y + 1 - k * 0.5), (522, y - 12 - k * 0.5)], (220, 206, 180))
    for k, s in enumerate(lines):
        c.text((150, 184 + k * 54 - k * 2), s, "pen", 30, (40, 44, 80))
    c.glow(300, 300, 500, (255, 246, 210), 0.12, rings=3)
    return c


def harbour():
    """The first boat at dawn, in fog, leaving the pier."""
    c = Canvas()
    c.bands(0, 300, [(120, 130, 160), (190, 186, 196), (230, 214, 204)], 12)
    sea(c, 300, H, [(170, 170, 186), (110, 120, 150), (70, 84, 120)], 71, glint=(220, 220, 230), n=10)
    c.ridge(300, 16, 14, (150, 154, 176), 0, W)
    # The ferry, small and pale.
    fx, fy = 380, 330
    c.poly([(fx, fy), (fx + 150, fy), (fx + 134, fy + 20), (fx + 10, fy + 20)], (210, 210, 220))
    c.rect((fx + 30, fy - 22, fx + 112, fy), (230, 230, 236))
    for k in range(5):
        c.rect((fx + 38 + k * 15, fy - 16, fx + 46 + k * 15, fy - 8), (150, 160, 190))
    c.rect((fx + 70, fy - 40, fx + 80, fy - 22), (196, 80, 70))
    c.line([(fx + 10, fy + 24), (fx - 160, fy + 34)], (200, 200, 214), 2)
    # The pier and a figure on it.
    c.poly([(0, 390), (240, 380), (250, 396), (0, 410)], (80, 70, 76))
    for x in range(20, 250, 40):
        c.rect((x, 396, x + 6, 470), (70, 60, 66))
    person(c, 150, 384, 80, (70, 60, 84))
    c.glow(320, 240, 400, (240, 236, 236), 0.3, rings=3)
    return c


def writing():
    """Before dawn: she writes, back against the red box."""
    c = Canvas()
    c.bands(0, 330, [(18, 26, 62), (50, 60, 110), (110, 110, 160)], 14)
    c.stars(29, 70, 220)
    sea(c, 330, 380, [(60, 70, 120), (30, 40, 84)], 81, glint=(140, 150, 190), n=5)
    c.poly([(0, H), (0, 380), (300, 366), (W, 376), (W, H)], (40, 46, 60))
    mailbox(c, 260, 430, 1.3)
    person(c, 330, 446, 90, (84, 74, 110), sitting=True)
    c.poly([(356, 410), (400, 404), (404, 430), (360, 436)], PAPER)
    c.line([(396, 400), (384, 424)], (30, 30, 40), 2)
    c.glow(380, 420, 90, (255, 240, 200), 0.25, rings=3)
    lighthouse(c, 560, 380, 260, lamp_on=True, dark=True)
    return c


def mailbox_close():
    """The slot of the box; the letter on its way in."""
    c = Canvas()
    c.bands(0, H, [(60, 70, 120), (140, 120, 160), (230, 170, 160)], 14)
    c.rect((150, 120, 490, H), POST_RED)
    c.ellipse((150, 40, 490, 220), POST_RED)
    c.rect((400, 120, 490, H), mix(POST_RED, (40, 10, 30), 0.3))
    c.rect((200, 230, 440, 258), (40, 14, 20))
    c.rect((220, 300, 420, 360), (232, 214, 190))
    c.text((320, 322), "느린 우체통", "myeongjo-bold", 24, POST_RED, anchor="mm")
    c.text((320, 348), "일 년 뒤에 배달됩니다", "gothic", 13, (90, 40, 40), anchor="mm")
    c.poly([(250, 244), (390, 244), (396, 190), (256, 184)], PAPER)
    c.rect((200, 244, 440, 258), (40, 14, 20))
    c.poly([(236, 250), (250, 242), (262, 250)], (230, 190, 170))
    return c


def sunrise(card=False):
    """The sun out of the sea, the tower dark against it."""
    c = Canvas()
    c.bands(0, 300, DAWN, 18)
    c.glow(330, 300, 300, (255, 226, 170), 0.5, rings=7)
    c.disc(330, 300, 40, (255, 236, 180))
    sea(c, 300, H, [(240, 190, 160), (150, 120, 150), (60, 60, 110)], 91, glint=(255, 236, 190), n=12)
    for k in range(12):
        y = 306 + k * 13
        c.rect((330 - 60 + k * 3, y, 330 + 60 - k * 3, y + 2), (255, 226, 170))
    c.poly([(W, H), (W, 330), (520, 320), (420, 360), (380, H)], (40, 34, 54))
    lighthouse(c, 560, 330, 230, lamp_on=False, dark=True)
    mailbox(c, 460, 356, 0.6, dark=True)
    if card:
        c.text((190, 410), "끝", "myeongjo-bold", 48, (255, 246, 230), anchor="mm")
        c.rect((120, 410, 160, 411), (255, 246, 230))
        c.rect((220, 410, 260, 411), (255, 246, 230))
    return c


# --- sound --------------------------------------------------------------------

def wav16(samples, rate):
    """A mono 16-bit PCM RIFF WAVE of the float samples (-1..1)."""
    pcm = np.int16(np.clip(np.round(np.asarray(samples) * 32000), -32767, 32767)).tobytes()
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(pcm)) + pcm
    return b"RIFF" + struct.pack("<I", len(body)) + body


def surf(seconds=4.0, rate=11025, seed=5):
    """A wave on the beach: noise that swells, breaks and draws back."""
    r = np.random.default_rng(seed)
    n = int(seconds * rate)
    white = r.standard_normal(n)
    # Low-passed twice: the deep rush, and a brighter fizz.
    low = np.zeros(n)
    hiss = np.zeros(n)
    a, b = 0.0, 0.0
    for i in range(n):
        a += 0.06 * (white[i] - a)
        b += 0.45 * (white[i] - b)
        low[i], hiss[i] = a, b - a
    t = np.arange(n) / rate
    swell = np.clip(t / 1.4, 0, 1) ** 2 * np.exp(-np.clip(t - 1.4, 0, None) * 1.3)
    fizz = np.exp(-((t - 1.7) / 0.9) ** 2)
    out = low * swell * 5.0 + hiss * fizz * 0.6
    fade = np.minimum(1, (n - np.arange(n)) / (0.3 * rate))
    out *= fade
    return wav16(out / max(1e-9, np.max(np.abs(out))) * 0.6, rate)


def thud(rate=11025):
    """A letter dropping into the box: a short hollow knock."""
    n = int(0.35 * rate)
    t = np.arange(n) / rate
    r = np.random.default_rng(3)
    out = np.sin(2 * np.pi * 140 * t) * np.exp(-t * 22) + 0.3 * r.standard_normal(n) * np.exp(-t * 60)
    out += 0.4 * np.sin(2 * np.pi * 310 * t) * np.exp(-t * 30)
    return wav16(out / np.max(np.abs(out)) * 0.7, rate)


VOICES = {
    # The grandmother's letter, read in her voice (espeak-ng's Korean, slow
    # and low), and the last word she seems to give.
    "v1": "윤서야. 이 편지를 받을 때쯤이면, 할미는 아마 곁에 없겠지.",
    "v2": "미안해하지 마라. 바쁜 게 죄는 아니란다. 네가 잘 사는 게, 할미 소원이었으니.",
    "v3": "다만, 한 가지만 부탁하자.",
    "v4": "가끔은 느리게 살아라. 바다도 하루에 두 번만 들어오고 나간단다.",
    "v5": "그리고 이 우체통에, 너도 한 장 넣어 주렴. 일 년 뒤의 너한테.",
    "v6": "할미는, 그 편지를 받을 네가 궁금하구나.",
    "v7": "그래. 잘했다, 윤서야.",
}
VOICE_RATE = 11025


def voices(force):
    """Speaks the voices with espeak-ng into Wave\\*.wav: once (they are kept
    in the story), or again with --voices."""
    todo = [k for k in VOICES if force or not os.path.exists(path_of(rf".\Wave\{k}.wav"))]
    if not todo:
        return
    for tool in ("espeak-ng", "sox"):
        if not shutil.which(tool):
            sys.exit(f"make_demo: {tool} is needed to speak the voices {', '.join(todo)}")
    with tempfile.TemporaryDirectory() as tmp:
        for k in todo:
            raw = os.path.join(tmp, k + ".wav")
            subprocess.run(["espeak-ng", "-v", "ko", "-s", "140", "-p", "30", "-g", "6", "-w", raw, VOICES[k]],
                           check=True)
            out = path_of(rf".\Wave\{k}.wav")
            os.makedirs(os.path.dirname(out), exist_ok=True)
            # Mono, 16 kHz, 16-bit PCM with a plain header; a little room
            # around the voice and a soft fade at its end.
            subprocess.run(["sox", "-R", "-D", raw, "-r", str(VOICE_RATE), "-c", "1", "-b", "16", "-e", "signed-integer",
                            "-t", "wavpcm", out, "pad", "0.15", "0.3", "fade", "0", "-0", "0.25", "norm", "-3"],
                           check=True)


# --- music --------------------------------------------------------------------

NOTE = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def pitch(name):
    """'C4' is middle C (60); '#' or 'b' after the letter."""
    n = NOTE[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        n, rest = n + 1, rest[1:]
    elif rest.startswith("b"):
        n, rest = n - 1, rest[1:]
    return 12 * (int(rest) + 1) + n


def tune(text):
    """'E5:1 D5:.5 r:1' -> [(pitch or None, beats)]."""
    out = []
    for tok in text.split():
        n, d = tok.split(":")
        out.append((None if n == "r" else pitch(n), float(d)))
    return out


class Song:
    """A Standard MIDI File of format 1: a tempo track, then one track per
    part, each with its channel and General MIDI program."""

    def __init__(self, bpm, division=480):
        self.bpm, self.division = bpm, division
        self.parts = []

    def part(self, channel, program, volume, reverb=60, chorus=0):
        p = {"ch": channel, "prog": program, "vol": volume, "rev": reverb, "cho": chorus, "notes": []}
        self.parts.append(p)
        return p

    @staticmethod
    def note(p, at, beats, key, vel):
        p["notes"].append((at, beats, key, vel))

    def melody(self, p, at, text, vel, legato=0.95):
        for key, beats in tune(text):
            if key is not None:
                self.note(p, at, beats * legato, key, vel)
            at += beats
        return at

    def bytes(self):
        def var(n):
            out = [n & 0x7F]
            n >>= 7
            while n:
                out.insert(0, (n & 0x7F) | 0x80)
                n >>= 7
            return bytes(out)

        def track(events):
            events.sort(key=lambda e: (e[0], e[1]))
            data, now = bytearray(), 0
            for tick, _, msg in events:
                data += var(tick - now) + msg
                now = tick
            data += b"\x00\xFF\x2F\x00"
            return b"MTrk" + struct.pack(">I", len(data)) + bytes(data)

        tempo = 60_000_000 // self.bpm
        tracks = [track([(0, 0, b"\xFF\x51\x03" + tempo.to_bytes(3, "big"))])]
        for p in self.parts:
            ch = p["ch"]
            ev = [(0, 0, bytes((0xC0 | ch, p["prog"]))), (0, 0, bytes((0xB0 | ch, 7, p["vol"]))),
                  (0, 0, bytes((0xB0 | ch, 91, p["rev"]))), (0, 0, bytes((0xB0 | ch, 93, p["cho"])))]
            for at, beats, key, vel in p["notes"]:
                t0 = round(at * self.division)
                t1 = max(t0 + 1, round((at + beats) * self.division))
                ev.append((t0, 2, bytes((0x90 | ch, key, vel))))
                ev.append((t1, 1, bytes((0x80 | ch, key, 0))))
            tracks.append(track(ev))
        head = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), self.division)
        return head + b"".join(tracks)


def chord(name):
    """'Dm' 'G' 'F#m' 'Bb' 'Cmaj7' -> root pitch class and intervals."""
    root = NOTE[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        root, rest = root + 1, rest[1:]
    elif rest.startswith("b"):
        root, rest = root - 1, rest[1:]
    shape = {"": [0, 4, 7], "m": [0, 3, 7], "maj7": [0, 4, 7, 11], "m7": [0, 3, 7, 10], "7": [0, 4, 7, 10],
             "sus4": [0, 5, 7], "add9": [0, 4, 7, 14]}[rest]
    return root % 12, shape


def voiced(name, low):
    """The chord's notes from the first root at or above `low`."""
    root, shape = chord(name)
    base = low + (root - low) % 12
    return [base + i for i in shape]


def song_sea():
    """The coast at dusk: D major, piano arpeggios in threes, strings under,
    an oboe's tune over them."""
    s = Song(66)
    piano = s.part(0, 0, 92, reverb=70)
    strings = s.part(1, 48, 62, reverb=90)
    oboe = s.part(2, 68, 84, reverb=80)
    prog = ["D", "Bm", "G", "A", "D", "F#m", "G", "A", "Bm", "G", "D", "A", "G", "A", "D", "D"]
    for bar, name in enumerate(prog + prog[:8]):
        at = bar * 4
        notes = voiced(name, 50)
        pattern = [notes[0] - 12, notes[0], notes[1], notes[2], notes[1] + 12, notes[2]]
        for k in range(12):
            s.note(piano, at + k / 3, 0.6, pattern[k % 6], 58 if k % 3 else 70)
        for n in voiced(name, 57):
            s.note(strings, at, 4, n, 46)
    melody = ("r:4 F#5:1.5 E5:.5 D5:1 A4:1 B4:1.5 D5:.5 E5:2 "
              "F#5:1 A5:1 G5:1.5 F#5:.5 E5:4 "
              "F#5:1.5 E5:.5 D5:1 F#5:1 G5:1.5 F#5:.5 E5:1 D5:1 "
              "C#5:1 D5:1 E5:1 A4:1 D5:4 "
              "B4:1.5 C#5:.5 D5:1 F#5:1 G5:2 F#5:1 E5:1 "
              "D5:1.5 E5:.5 F#5:1 A5:1 A5:2 G5:1 E5:1 "
              "G5:1.5 F#5:.5 E5:1 D5:1 E5:2 C#5:2 D5:4 r:4 "
              "A5:1.5 G5:.5 F#5:1 D5:1 B4:2 D5:2 G5:1.5 F#5:.5 E5:1 C#5:1 D5:4 r:12")
    s.melody(oboe, 0, melody, 78)
    end = len(prog + prog[:8]) * 4
    for n in voiced("D", 38) + voiced("D", 62):
        s.note(piano, end, 6, n, 60)
        s.note(strings, end, 6, n, 40)
    return s


def song_memory():
    """A year ago, and a room with nobody in it: a music box in A minor."""
    s = Song(58)
    box = s.part(0, 10, 120, reverb=100)
    pad = s.part(1, 89, 64, reverb=100)
    prog = ["Am", "F", "C", "G", "Am", "F", "E", "E", "F", "G", "Em", "Am", "F", "G", "Am", "Am"]
    for bar, name in enumerate(prog):
        at = bar * 4
        for n in voiced(name if name != "E" else "E", 52):
            s.note(pad, at, 4, n, 50)
        low = voiced(name, 45)
        for k, n in enumerate([low[0], low[1], low[2], low[1]] * 2):
            s.note(box, at + k * 0.5, 0.5, n + 12, 60)
    melody = ("E6:1 C6:1 B5:1 A5:1 A5:2 C6:1 B5:1 G5:2 E5:1 G5:1 B5:2 D6:2 "
              "C6:1.5 B5:.5 A5:1 C6:1 F5:2 A5:2 G#5:2 B5:2 E5:4 "
              "A5:1 B5:1 C6:1 A5:1 D6:2 B5:2 G5:1 B5:1 D6:1 E6:1 C6:4 "
              "A5:1 C6:1 F6:2 E6:1 D6:1 B5:2 C6:2 B5:1 G#5:1 A5:8")
    s.melody(box, 0, melody, 100, legato=0.9)
    return s


def song_letter():
    """The letter under the tower: a slow waltz for piano and cello, F major."""
    s = Song(72)
    piano = s.part(0, 0, 88, reverb=80)
    cello = s.part(1, 42, 80, reverb=90)
    prog = ["F", "Dm", "Bb", "C", "F", "Am", "Bb", "C", "Dm", "Am", "Bb", "F", "Gm", "C", "F", "F"]
    prog = prog + prog
    for bar, name in enumerate(prog):
        at = bar * 3
        low = voiced(name, 41)
        s.note(piano, at, 1, low[0], 60)
        for n in voiced(name, 57):
            s.note(piano, at + 1, 0.9, n, 46)
            s.note(piano, at + 2, 0.9, n, 42)
        s.note(cello, at, 3, low[0] - 12 if bar % 2 == 0 else low[2] - 12, 62)
    tune_a = ("A5:2 G5:1 F5:2 A5:1 D6:2 C6:1 Bb5:3 G5:2 A5:1 Bb5:1 A5:1 G5:1 A5:3 r:3 "
              "C6:2 Bb5:1 A5:2 C6:1 F6:2 E6:1 D6:3 Bb5:2 A5:1 G5:2 E5:1 F5:3 r:3 ")
    tune_b = ("F5:1 G5:1 A5:1 C6:2 A5:1 E5:2 F5:1 G5:3 D6:2 C6:1 Bb5:2 A5:1 G5:1 A5:1 Bb5:1 A5:3 "
              "D5:2 E5:1 F5:2 A5:1 G5:2 Bb5:1 A5:1 G5:1 E5:1 F5:6 ")
    at = s.melody(piano, 6, tune_a, 72)
    s.melody(piano, at, tune_b, 70)
    end = len(prog) * 3
    for n in voiced("F", 41) + voiced("F", 65):
        s.note(piano, end, 6, n, 54)
    s.note(cello, end, 6, 29, 56)
    return s


def song_dawn():
    """Writing back as the sky pales, and the sun: strings, harp and flute in
    C major, swelling."""
    s = Song(76)
    strings = s.part(0, 48, 70, reverb=90)
    harp = s.part(1, 46, 84, reverb=90)
    flute = s.part(2, 73, 86, reverb=80)
    prog = ["C", "G", "Am", "F", "C", "G", "F", "G", "Am", "Em", "F", "C", "Dm", "G", "C", "C",
            "F", "G", "Em", "Am", "Dm", "G", "C", "C"]
    for bar, name in enumerate(prog):
        at = bar * 4
        vel = 40 + min(30, bar * 2)
        for n in voiced(name, 52):
            s.note(strings, at, 4, n, vel)
        s.note(strings, at, 4, voiced(name, 36)[0], vel)
        arp = voiced(name, 48) + [voiced(name, 60)[0]]
        for k in range(8):
            s.note(harp, at + k * 0.5, 0.5, arp[[0, 1, 2, 3, 2, 1, 2, 3][k]], 50)
    melody = ("r:8 E5:2 G5:2 A5:1 G5:1 E5:2 D5:2 E5:1 F5:1 G5:4 "
              "C6:2 B5:1 A5:1 G5:2 E5:2 F5:1 E5:1 D5:2 G4:4 "
              "A5:2 B5:1 C6:1 B5:2 G5:2 A5:1 G5:1 E5:2 C5:4 "
              "F5:1 G5:1 A5:2 D5:1 E5:1 F5:2 E5:4 r:4 "
              "A5:2 C6:2 B5:1 A5:1 G5:2 E5:2 G5:2 C6:2 D6:1 C6:1 A5:2 "
              "A5:1 B5:1 C6:2 D6:2 B5:2 C6:8")
    s.melody(flute, 0, melody, 80)
    end = len(prog) * 4
    for n in voiced("C", 48) + voiced("C", 64) + [36]:
        s.note(strings, end, 8, n, 60)
    s.note(harp, end, 4, 72, 60)
    return s


# --- the story ----------------------------------------------------------------

def entry(n, choice, nxt, doc="NULL", spr="NULL", wav="NULL", mus="NULL"):
    return [f"{n},{choice},{nxt},", doc + ",", spr + ",", wav + ",", mus + ","]


def sprites(*names):
    return st([rf"0,0,.\Bmp\{n}.bmp,1,0," for n in names] + ["end."])


def waves(*names):
    return st([(rf"0,.\Wave\{n}.wav," if n else "NULL,") for n in names] + ["end."])


TEXTS = {
    # The first scene file: 여울포, at dusk and at night.
    "a0": ["해 질 녘, 버스는 바닷가 길을 따라 여울포로 들어섰다."],
    "a1": ["막차는 나 한 사람만 내려놓고 떠났다.",
           "일 년 만에 찾은 여울포. 바다 냄새는 그대로인데, 정류장까지 마중 나오던 사람은 이제 없다.",
           "할머니가 떠나신 지 석 달. 빈집을 정리하러 온 길이었다."],
    "a2": ["골목 끝의 파란 대문은 조금 더 빛이 바래 있었다.",
           "녹슨 우편함에 무언가 삐죽 꽂혀 있었다. 광고지겠거니 하고 뽑아 들었는데,",
           "봉투에 낯익은 글씨가 있었다. '윤서에게.' 할머니의 글씨였다.",
           "우표 자리에는 빨간 도장이 찍혀 있었다. 「느린 우체통 ― 일 년 뒤에 배달됩니다」"],
    "a3": ["작년 여름, 할머니와 나는 등대 언덕에 올랐었다. 거기 빨간 우체통이 하나 서 있었다.",
           "\"일 년 뒤에 닿는 편지란다. 너도 한 장 써 보련?\" 나는 웃으며 손을 내저었다.",
           "할머니만 혼자 무언가를 쓰셨다. 그 편지가 이제야 온 것이다.",
           "지금 뜯어 볼까. 아니면……"],
    "a4": ["나는 툇마루에 앉아 봉투를 뜯었다. 종이에서 할머니 방 냄새가 났다.",
           "그런데 첫 줄을 읽자마자 손이 멈췄다.",
           "'윤서야, 이 편지는 등대에서 읽어 다오.'",
           "나는 한참 웃다가 조금 울었다. 할머니는 내가 어떻게 할지 다 알고 계셨다."],
    "a6": ["봉투를 외투 안주머니에 넣고 집을 나섰다.",
           "등대 언덕으로 오르는 길은 생각보다 가팔랐다. 할머니는 이 길을 어떻게 오르셨을까.",
           "숨이 턱까지 찰 무렵, 언덕 위에서 등대 불빛이 한 바퀴 돌았다."],
    # The second: the letter under the lighthouse.
    "b1": ["빨간 우체통은 일 년 전 그 자리에 그대로 서 있었다.",
           "나는 우체통에 등을 기대고 앉아 편지를 펼쳤다.",
           "등대 불빛이 지나갈 때마다 글씨가 한 줄씩 환해졌다."],
    "b2": ["「윤서야. 이 편지를 받을 때쯤이면, 할미는 아마 곁에 없겠지.」",
           "「미안해하지 마라. 바쁜 게 죄는 아니란다. 네가 잘 사는 게 할미 소원이었으니.」",
           "「다만 한 가지만 부탁하자.」"],
    "b3": ["「가끔은 느리게 살아라. 바다도 하루에 두 번만 들어오고 나간단다.」",
           "「그리고 이 우체통에 너도 한 장 넣어 주렴. 일 년 뒤의 너한테.」",
           "「할미는 그 편지를 받을 네가 궁금하구나.」"],
    "b4": ["편지는 거기서 끝나 있었다. 나는 종이를 접었다 폈다 했다.",
           "주머니에는 볼펜 한 자루와, 서울로 가는 첫 배 시간표가 들어 있었다.",
           "어떻게 할까."],
    "b5": ["나는 편지를 품에 넣고 언덕을 내려왔다.",
           "새벽 첫 배는 안개 속에서 천천히 부두를 떠났다. 여울포가 점점 작아졌다.",
           "쓰지 못한 답장은 마음속에 접어 두었다. 언젠가 다시 와서 쓰기로.",
           "― 끝. 「접어 둔 답장」 다른 길도 있답니다."],
    "b6": ["나는 볼펜 뚜껑을 열었다.",
           "무엇부터 써야 할지 몰라, 한참 동안 밤바다만 바라보았다."],
    # The third: the reply, and the sun.
    "c1": ["「일 년 뒤의 윤서에게.」 첫 줄을 쓰는 데만 한참이 걸렸다.",
           "요즘 잠은 잘 자는지, 밥은 챙겨 먹는지. 할머니가 늘 묻던 것들을 나도 물었다.",
           "그리고 오늘 밤 이야기를 적었다. 등대와 우체통과 할머니의 글씨를."],
    "c2": ["마지막 줄에는 이렇게 썼다. 「가끔은 느리게 살고 있니?」",
           "편지를 넣자, 우체통 안에서 툭 하고 작은 소리가 났다.",
           "그 소리가 꼭 할머니의 대답 같았다."],
    "c3": ["수평선 너머로 해가 올라왔다. 바닷물이 천천히 들어오고 있었다.",
           "일 년 뒤 나는 이 편지를 받을 것이다. 그때의 나는 조금 느리게 살고 있을까.",
           "첫 배 대신 두 번째 배를 타기로 했다. 서두를 것 없었다."],
    "c4": ["느린 우체통 ― 끝.",
           "함께 읽어 주셔서 고맙습니다."],
}


# The text box wraps a line after 41 characters (40 on a line that follows
# a stop), wherever that falls, even inside a word.
LINE_CELLS = 40


def layout(pieces):
    """A document's text with its pieces, padded with blanks so that every
    line the text box wraps ends between words: a word that does not fit
    the rest of the line begins the next one. The blanks at a line's end
    are not seen."""
    out, col, at_start = [], 0, True
    for n, piece in enumerate(pieces):
        for word in piece.split(" "):
            room = LINE_CELLS + 1 - col
            need = len(word) + (0 if at_start else 1)
            if need <= room:
                out.append(word if at_start else " " + word)
                col += need
            else:
                if not at_start:
                    out.append(" " * room)
                out.append(word)
                col = len(word) % (LINE_CELLS + 1)
            at_start = False
        if n < len(pieces) - 1:
            out.append("@")
            col, at_start = 1, True
    return "".join(out) + "#"


def story():
    write("G_m_info.st", st([r"1,.\Sin\s1.st,", r"2,.\Sin\s2.st,", r"3,.\Sin\s3.st,", "end."]))
    T = lambda k: rf".\Text\{k}.st"
    S = lambda k: rf".\SprInfo\{k}.st"
    V = lambda k: rf".\Wave\{k}.st"
    M = lambda k: rf".\Music\{k}.mid"
    write(r".\Sin\s1.st", st(
        entry(1, 0, 2, T("a0"), S("road"), mus=M("sea"))
        + entry(2, 0, 3, T("a1"), S("a1"), V("a1"))
        + entry(3, 0, 4, T("a2"), S("a2"))
        + entry(4, 1, 0, T("a3"), S("a3"), mus=M("memory"))
        + entry(5, 0, 6, T("a4"), S("a4"))
        + entry(6, 0, 8, spr=S("a5"))
        + entry(7, 0, 8, T("a6"), S("a6"))
        + entry(8, 0, -2) + ["end."]))
    write(r".\Choice\m1.st", st(["4;2;", "지금 이 자리에서 봉투를 뜯는다;5;", "편지를 들고 등대 언덕에 오른다;7;",
                                 "end."]))
    write(r".\Sin\s2.st", st(
        entry(1, 0, 2, T("b1"), S("b1"), mus=M("letter"))
        + entry(2, 0, 3, T("b2"), S("b2"), V("b2"))
        + entry(3, 0, 4, T("b3"), S("b3"), V("b3"))
        + entry(4, 1, 0, T("b4"), S("b4"))
        + entry(5, 0, 6, T("b5"), S("b5"), mus=M("memory"))
        + entry(6, 0, -3)
        + entry(7, 0, 8, T("b6"), S("b6"))
        + entry(8, 0, -2) + ["end."]))
    write(r".\Choice\m2.st", st(["4;2;", "우체통 옆에 앉아 답장을 쓴다;7;", "편지를 품고 새벽 첫 배를 타러 간다;5;",
                                 "end."]))
    write(r".\Sin\s3.st", st(
        entry(1, 0, 2, T("c1"), S("c1"), mus=M("dawn"))
        + entry(2, 0, 3, T("c2"), S("c2"), V("c2"))
        + entry(3, 0, 4, spr=S("c3"), wav=V("c3"))
        + entry(4, 0, 5, T("c4"), S("c4"))
        + entry(5, 0, 6, T("c5"), S("c5"))
        + entry(6, 0, -2) + ["end."]))
    write(r".\Choice\m3.st", st(["end."]))

    docs = dict(TEXTS)
    docs["c4"], docs["c5"] = TEXTS["c3"], TEXTS["c4"]
    del docs["c3"]
    for name, pieces in docs.items():
        write(rf".\Text\{name}.st", st([layout(pieces)]))

    write(r".\SprInfo\global.st", st([
        rf"{TEXTBOX_AT[0]},{TEXTBOX_AT[1]},.\Bmp\textbox.bmp,0,0,", rf"{MENU_AT[0]},{MENU_AT[1]},.\Bmp\menu.bmp,0,0,",
        rf"{SELECTOR_X},0,.\Bmp\selector.bmp,0,0,", r"0,0,.\Bmp\title.bmp,0,0,", r"0,0,.\Bmp\choice.bmp,0,0,",
        r"0,0,.\Bmp\choicesel.bmp,0,0,", r"0,0,.\Bmp\overlay.bmp,0,0,",
        rf"{WAIT_AT[0]},{WAIT_AT[1]},.\Bmp\wait.bmp,0,0,", "end."]))
    write(r".\SprInfo\Title.st", sprites("title"))
    write(r".\SprInfo\road.st", sprites("road"))
    write(r".\SprInfo\a1.st", sprites("stop_bus", "stop", "stop"))
    write(r".\SprInfo\a2.st", sprites("gate", "gate", "envelope", "envelope"))
    write(r".\SprInfo\a3.st", sprites("summer", "summer", "house", "house"))
    write(r".\SprInfo\a4.st", sprites("house", "house", "letter_first", "house"))
    write(r".\SprInfo\a5.st", sprites("hill"))
    write(r".\SprInfo\a6.st", sprites("house", "hill", "hill"))
    write(r".\SprInfo\b1.st", sprites("lighthouse", "lighthouse", "lighthouse"))
    write(r".\SprInfo\b2.st", sprites("letter1", "letter1", "letter1"))
    write(r".\SprInfo\b3.st", sprites("letter2", "letter2", "letter2"))
    write(r".\SprInfo\b4.st", sprites("lighthouse", "lighthouse", "lighthouse"))
    write(r".\SprInfo\b5.st", sprites("hill", "harbour", "harbour", "harbour"))
    write(r".\SprInfo\b6.st", sprites("writing", "writing"))
    write(r".\SprInfo\c1.st", sprites("writing", "writing", "writing"))
    write(r".\SprInfo\c2.st", sprites("mailbox", "mailbox", "mailbox"))
    write(r".\SprInfo\c3.st", sprites("sunrise"))
    write(r".\SprInfo\c4.st", sprites("sunrise", "sunrise", "sunrise"))
    write(r".\SprInfo\c5.st", sprites("ending", "ending"))

    write(r".\Wave\a1.st", waves("surf", None, None))
    write(r".\Wave\b2.st", waves("v1", "v2", "v3"))
    write(r".\Wave\b3.st", waves("v4", "v5", "v6"))
    write(r".\Wave\c2.st", waves(None, "thud", None))
    write(r".\Wave\c3.st", waves("surf", "v7"))


def letter_first():
    """The first line of the letter, read in the house."""
    c = Canvas()
    c.bands(0, H, [(80, 56, 40), (120, 84, 56)], 8)
    c.glow(480, 200, 360, (255, 210, 140), 0.3, rings=5)
    c.poly([(130, 170), (520, 150), (536, 470), (140, 480)], (60, 40, 30))
    c.poly([(122, 162), (512, 142), (528, 462), (132, 472)], PAPER)
    c.text((160, 200), "윤서야,", "pen", 34, (40, 44, 80))
    c.text((160, 262), "이 편지는", "pen", 34, (40, 44, 80))
    c.text((160, 320), "등대에서 읽어 다오.", "pen", 34, (40, 44, 80))
    return c


def pictures():
    furniture = {"textbox": textbox, "menu": menu, "selector": selector, "overlay": overlay,
                 "wait": wait_cursor, "choice": lambda: choice_box(False), "choicesel": lambda: choice_box(True)}
    scenes = {"title": title, "road": road, "stop_bus": lambda: bus_stop(True), "stop": lambda: bus_stop(False),
              "gate": gate, "envelope": envelope, "summer": summer, "house": house, "letter_first": letter_first,
              "hill": hill, "lighthouse": lighthouse_night, "letter1": lambda: letter(0),
              "letter2": lambda: letter(1), "harbour": harbour, "writing": writing, "mailbox": mailbox_close,
              "sunrise": sunrise, "ending": lambda: sunrise(True)}
    for name, draw in {**furniture, **scenes}.items():
        write(rf".\Bmp\{name}.bmp", draw().bmp())


def sounds(force_voices):
    write(r".\Wave\surf.wav", surf())
    write(r".\Wave\thud.wav", thud())
    voices(force_voices)
    for name, song in (("sea", song_sea), ("memory", song_memory), ("letter", song_letter), ("dawn", song_dawn)):
        write(rf".\Music\{name}.mid", song().bytes())


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--voices"]
    if args:
        ROOT = args[0]
    pictures()
    story()
    sounds("--voices" in sys.argv[1:])
