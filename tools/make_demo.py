#!/usr/bin/env python3
"""Writes the bundled demo story into stories/demo: the scene list, scene
files, choice files, text documents, sprite and wave info files (code page
949, CR LF), and the pictures (8-bit RLE bitmaps), waves and a MIDI piece they
name. Everything is drawn here from code, so the story can be made again."""
import math
import os
import struct
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stories", "demo")


def write(path, data):
    full = os.path.join(ROOT, *path.replace("\\", "/").lstrip("./").split("/"))
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


def st(lines):
    """A scenario file: each line ends in CR LF, the text in code page 949."""
    return "".join(l + "\r\n" for l in lines).encode("cp949")


# --- pictures -------------------------------------------------------------

FONT = {  # 5x7 capitals and digits for the labels drawn into the pictures
    "A": "01110 10001 10001 11111 10001 10001 10001", "B": "11110 10001 11110 10001 10001 10001 11110",
    "C": "01111 10000 10000 10000 10000 10000 01111", "D": "11110 10001 10001 10001 10001 10001 11110",
    "E": "11111 10000 11110 10000 10000 10000 11111", "G": "01111 10000 10000 10011 10001 10001 01111",
    "H": "10001 10001 11111 10001 10001 10001 10001", "I": "11111 00100 00100 00100 00100 00100 11111",
    "L": "10000 10000 10000 10000 10000 10000 11111", "M": "10001 11011 10101 10101 10001 10001 10001",
    "N": "10001 11001 10101 10011 10001 10001 10001", "O": "01110 10001 10001 10001 10001 10001 01110",
    "P": "11110 10001 10001 11110 10000 10000 10000", "Q": "01110 10001 10001 10001 10101 10010 01101",
    "R": "11110 10001 10001 11110 10100 10010 10001", "S": "01111 10000 10000 01110 00001 00001 11110",
    "T": "11111 00100 00100 00100 00100 00100 00100", "U": "10001 10001 10001 10001 10001 10001 01110",
    "V": "10001 10001 10001 10001 01010 01010 00100", "X": "10001 01010 00100 00100 00100 01010 10001",
    "2": "01110 10001 00001 00110 01000 10000 11111", "3": "11110 00001 00001 01110 00001 00001 11110",
    " ": "00000 00000 00000 00000 00000 00000 00000",
}


class Picture:
    """An 8-bit picture with its own colour table, written as BI_RLE8."""

    def __init__(self, w, h, fill=0):
        self.w, self.h = w, h
        self.palette = [(0, 0, 0)]
        self.px = [[fill] * w for _ in range(h)]

    def color(self, rgb):
        if rgb not in self.palette:
            assert len(self.palette) < 256
            self.palette.append(rgb)
        return self.palette.index(rgb)

    def rect(self, x0, y0, x1, y1, rgb):
        c = self.color(rgb)
        for y in range(max(0, y0), min(self.h, y1)):
            row = self.px[y]
            for x in range(max(0, x0), min(self.w, x1)):
                row[x] = c

    def disc(self, cx, cy, r, rgb):
        c = self.color(rgb)
        for y in range(max(0, cy - r), min(self.h, cy + r + 1)):
            dx = int(math.sqrt(max(0, r * r - (y - cy) ** 2)))
            for x in range(max(0, cx - dx), min(self.w, cx + dx + 1)):
                self.px[y][x] = c

    def text(self, x, y, s, rgb, scale=2):
        c = self.color(rgb)
        for ch in s:
            rows = FONT[ch].split()
            for ry, bits in enumerate(rows):
                for rx, b in enumerate(bits):
                    if b == "1":
                        for sy in range(scale):
                            for sx in range(scale):
                                yy, xx = y + ry * scale + sy, x + rx * scale + sx
                                if 0 <= yy < self.h and 0 <= xx < self.w:
                                    self.px[yy][xx] = c
            x += 6 * scale

    def bmp(self):
        data = bytearray()
        for row in reversed(self.px):  # bottom-up
            x = 0
            while x < self.w:
                n = 1
                while x + n < self.w and n < 255 and row[x + n] == row[x]:
                    n += 1
                data += bytes((n, row[x]))
                x += n
            data += b"\x00\x00"
        data += b"\x00\x01"
        pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in self.palette)
        off = 14 + 40 + len(pal)
        head = struct.pack("<2sIHHI", b"BM", off + len(data), 0, 0, off)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 8, 1, len(data), 2835, 2835,
                           len(self.palette), 0)
        return head + info + pal + bytes(data)


def sky(pic, top, bottom, h0, h1):
    for y in range(h0, h1):
        t = (y - h0) / max(1, h1 - h0 - 1)
        rgb = tuple(int(a + (b - a) * t) // 8 * 8 for a, b in zip(top, bottom))
        pic.rect(0, y, pic.w, y + 1, rgb)


def landscape(seed, sun=True, night=False):
    p = Picture(640, 480)
    if night:
        sky(p, (8, 8, 40), (48, 40, 96), 0, 330)
    else:
        sky(p, (64, 120, 200) if seed % 2 else (200, 120, 64), (240, 220, 180), 0, 330)
    if sun:
        p.disc(470 - seed * 60, 120 + seed * 10, 40, (255, 240, 160) if not night else (230, 230, 250))
    for i, (col, base) in enumerate([((70, 110, 70), 300), ((40, 80, 50), 340), ((30, 60, 40), 390)]):
        for x0 in range(0, 640, 8):
            hgt = int(30 * math.sin((x0 + seed * 97 + i * 53) / 70.0) + 20 * math.sin(x0 / 23.0 + i))
            p.rect(x0, base - hgt, x0 + 8, 480, col)
    return p


def panel(w, h, rgb, border):
    p = Picture(w, h)
    p.rect(0, 0, w, h, border)
    p.rect(3, 3, w - 3, h - 3, rgb)
    return p


def pictures():
    title = landscape(0, night=True)
    title.text(182, 60, "MORIVEL", (255, 255, 255), scale=8)
    write(r".\Bmp\title.bmp", title.bmp())
    write(r".\Bmp\textbox.bmp", panel(628, 124, (250, 250, 250), (60, 60, 110)).bmp())
    menu = panel(200, 240, (40, 40, 80), (200, 200, 255))
    for label, y in (("START", 81), ("ITEM 2", 119), ("ITEM 3", 156), ("QUIT", 192)):
        menu.text(40, y + 7, label, (255, 255, 255))
    write(r".\Bmp\menu.bmp", menu.bmp())
    # The selector is drawn opaque: an arrow beside the item, not over it.
    sel = Picture(24, 30, fill=0)
    sel.rect(0, 0, 24, 30, (40, 40, 80))
    for i in range(10):
        sel.rect(4 + i, 5 + i, 6 + i, 25 - i, (255, 200, 0))
    write(r".\Bmp\selector.bmp", sel.bmp())
    write(r".\Bmp\choice.bmp", panel(420, 25, (240, 240, 230), (90, 90, 90)).bmp())
    write(r".\Bmp\choicesel.bmp", panel(420, 25, (255, 230, 140), (200, 120, 0)).bmp())
    over = Picture(640, 480)
    over.rect(0, 0, 640, 8, (20, 20, 60))
    over.rect(0, 472, 640, 480, (20, 20, 60))
    over.rect(0, 0, 8, 480, (20, 20, 60))
    over.rect(632, 0, 640, 480, (20, 20, 60))
    write(r".\Bmp\overlay.bmp", over.bmp())
    wait = Picture(325, 50)
    for f in range(26):
        cx, cy = (f % 13) * 25 + 12, (f // 13) * 25 + 12
        a = f / 26 * 2 * math.pi
        wait.disc(cx + int(8 * math.cos(a)), cy + int(8 * math.sin(a)), 3, (255, 255, 255))
        wait.disc(cx, cy, 2, (255, 200, 0))
    write(r".\Bmp\wait.bmp", wait.bmp())
    for i in range(1, 7):
        write(rf".\Bmp\scene{i}.bmp", landscape(i, sun=i != 4, night=i in (4, 6)).bmp())


# --- sound ------------------------------------------------------------------

def wave(seconds, freq, rate=11025):
    n = int(seconds * rate)
    samples = bytes(int(128 + 60 * math.sin(2 * math.pi * freq * i / rate) * min(1, (n - i) / 800))
                    for i in range(n))
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate, 1, 8)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", n) + samples
    if n % 2:
        body += b"\x00"
    return b"RIFF" + struct.pack("<I", len(body)) + body


def midi():
    def var(n):
        out = [n & 0x7F]
        while n > 0x7F:
            n >>= 7
            out.insert(0, (n & 0x7F) | 0x80)
        return bytes(out)

    ev = bytearray(b"\x00\xC0\x00")  # piano
    for note in (60, 64, 67, 72, 67, 64, 60, 55, 60):
        ev += b"\x00" + bytes((0x90, note, 80)) + var(240) + bytes((0x80, note, 0))
    ev += b"\x00\xFF\x2F\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(ev)) + bytes(ev)


# --- scenario ---------------------------------------------------------------

def entry(n, jump, nxt, doc="NULL", spr="NULL", wav="NULL", mus="NULL"):
    return [f"{n},{jump},{nxt},", doc + ",", spr + ",", wav + ",", mus + ","]


def story():
    write("G_m_info.st", st(["1,.\\Sin\\s1.st,", "2,.\\Sin\\s2.st,", "end."]))
    s1 = (entry(1, 0, 2, r".\Text\t1.st", r".\SprInfo\s1.st", mus=r".\Music\theme.mid")
          + entry(2, 1, 0, r".\Text\t2.st", r".\SprInfo\s2.st", r".\Wave\w2.st")
          + entry(3, 0, 5, r".\Text\t3.st", r".\SprInfo\s3.st")
          + entry(4, 0, 5, r".\Text\t4.st", r".\SprInfo\s4.st")
          + entry(5, 0, 6, spr=r".\SprInfo\s5.st")
          + entry(6, 0, -2) + ["end."])
    write(r".\Sin\s1.st", st(s1))
    s2 = (entry(1, 0, 2, r".\Text\t5.st", r".\SprInfo\s6.st")
          + entry(2, 0, -3) + ["end."])
    write(r".\Sin\s2.st", st(s2))
    write(r".\Choice\m1.st", st(["2;2;", "언덕 너머로 간다;3;", "마을로 돌아간다;4;", "end."]))
    write(r".\Choice\m2.st", st(["end."]))
    texts = {
        "t1": ["해가 지는 언덕 위에 바람이 분다.@", "멀리서 종소리가 들려온다. 누군가 나를 부르는 것 같다.@",
               "나는 천천히 걸음을 옮겼다.#"],
        "t2": ["길이 두 갈래로 나뉘었다.@", "어느 쪽으로 갈까?#"],
        "t3": ["언덕 너머에는 작은 호수가 있었다.@", "물 위에 달빛이 흔들린다.#"],
        "t4": ["마을 어귀에서 오래된 친구를 만났다.@", "\"오랜만이야.\" 친구가 웃었다.#"],
        "t5": ["밤이 깊었다. 이야기는 여기서 끝난다.@", "함께해 주어서 고마워요.#"],
    }
    for name, lines in texts.items():
        write(rf".\Text\{name}.st", st(lines))
    glob = [r"11,16,.\Bmp\textbox.bmp,0,0,", r"100,120,.\Bmp\menu.bmp,0,0,",
            r"108,0,.\Bmp\selector.bmp,0,0,", r"0,0,.\Bmp\title.bmp,0,0,",
            r"0,0,.\Bmp\choice.bmp,0,0,", r"0,0,.\Bmp\choicesel.bmp,0,0,",
            r"0,0,.\Bmp\overlay.bmp,0,0,", r"598,108,.\Bmp\wait.bmp,0,0,", "end."]
    write(r".\SprInfo\global.st", st(glob))
    write(r".\SprInfo\Title.st", st([r"0,0,.\Bmp\title.bmp,1,0,", "end."]))
    write(r".\SprInfo\s1.st", st([r"0,0,.\Bmp\scene1.bmp,1,0,", r"0,0,.\Bmp\scene2.bmp,1,0,",
                                  r"0,0,.\Bmp\scene3.bmp,1,0,", "end."]))
    write(r".\SprInfo\s2.st", st([r"0,0,.\Bmp\scene2.bmp,1,0,", "NULL,", "end."]))
    write(r".\SprInfo\s3.st", st([r"0,0,.\Bmp\scene6.bmp,1,0,", r"0,0,.\Bmp\scene4.bmp,1,0,", "end."]))
    write(r".\SprInfo\s4.st", st([r"0,0,.\Bmp\scene3.bmp,1,0,", r"0,0,.\Bmp\scene5.bmp,1,0,", "end."]))
    write(r".\SprInfo\s5.st", st([r"0,0,.\Bmp\scene5.bmp,1,0,", "end."]))
    write(r".\SprInfo\s6.st", st([r"0,0,.\Bmp\scene6.bmp,1,0,", r"0,0,.\Bmp\scene4.bmp,1,0,", "end."]))
    write(r".\Wave\w2.st", st([r"0,.\Wave\bell.wav,", r"0,.\Wave\wind.wav,", "end."]))
    write(r".\Wave\bell.wav", wave(0.6, 880))
    write(r".\Wave\wind.wav", wave(1.5, 220))
    write(r".\Music\theme.mid", midi())


if __name__ == "__main__":
    if len(sys.argv) > 1:
        ROOT = sys.argv[1]
    pictures()
    story()
