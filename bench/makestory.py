#!/usr/bin/env python3
"""Writes a large generated story for the explorer's benchmark.

    bench/makestory.py [--entries N] [--scenes N] [--choices N] OUT

The story has N entries over the scene files (their last entry of each one
ends the scene file, the very last the game), and the choices spread evenly
over them. Every choice has two options: one goes on with the next entry, the
other skips ahead to the entry after it, so the branches join again and every
entry stays reachable. Each entry shows one of eight 640x480 pictures and a
Korean text of one to three pieces; every fifth entry has a voice wave per
piece. Files are in code page 949 with CR LF line ends, as the game reads them.
"""
import argparse
import os
import struct


def write(root, path, data):
    full = os.path.join(root, *path.replace("\\", "/").lstrip("./").split("/"))
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


def st(lines):
    return "".join(l + "\r\n" for l in lines).encode("cp949")


def bmp8(w, h, palette, pixel):
    """An uncompressed 8-bit bottom-up bitmap; pixel(x, y) gives the index."""
    stride = (w + 3) & ~3
    rows = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytes(pixel(x, y) for x in range(w))
        rows += row + b"\0" * (stride - w)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    pal += b"\0" * (4 * 256 - len(pal))
    off = 14 + 40 + 1024
    head = struct.pack("<2sIHHI", b"BM", off + len(rows), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    return head + info + pal + bytes(rows)


def solid(w, h, rgb):
    return bmp8(w, h, [rgb], lambda x, y: 0)


def wave(seconds, rate=11025):
    n = int(seconds * rate)
    data = bytes(128 + (40 if (i // 25) % 2 else -40) for i in range(n))
    return (b"RIFF" + struct.pack("<I", 36 + n) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, rate, rate, 1, 8) + b"data" + struct.pack("<I", n) + data)


WORDS = ["바람이", "분다", "언덕", "위에", "해가", "진다", "멀리서", "종소리가", "들려온다",
         "나는", "천천히", "걸음을", "옮겼다", "마을", "사람들이", "기다린다", "강물이", "흐른다"]


def sentence(seed, n):
    return " ".join(WORDS[(seed * 7 + i * 3) % len(WORDS)] for i in range(n)) + "."


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--entries", type=int, default=2000)
    ap.add_argument("--scenes", type=int, default=20)
    ap.add_argument("--choices", type=int, default=200)
    ap.add_argument("out")
    a = ap.parse_args()
    root = a.out
    per_scene = a.entries // a.scenes
    choices_per_scene = a.choices // a.scenes
    if per_scene < 3 * choices_per_scene + 3:
        ap.error("too many choices for the entries of a scene file")

    write(root, r".\Bmp\panel.bmp", solid(620, 110, (250, 250, 250)))
    write(root, r".\Bmp\menu.bmp", solid(200, 240, (40, 40, 120)))
    write(root, r".\Bmp\sel.bmp", solid(180, 30, (255, 200, 0)))
    write(root, r".\Bmp\title.bmp", solid(64, 48, (120, 20, 20)))
    write(root, r".\Bmp\box.bmp", solid(400, 25, (230, 230, 220)))
    write(root, r".\Bmp\boxsel.bmp", solid(400, 25, (255, 220, 140)))
    write(root, r".\Bmp\overlay.bmp", solid(16, 16, (0, 0, 0)))
    write(root, r".\Bmp\wait.bmp", solid(325, 50, (255, 255, 0)))
    write(root, r".\SprInfo\global.st",
          st([r"11,16,.\Bmp\panel.bmp,0,0,", r"100,120,.\Bmp\menu.bmp,0,0,", r"108,0,.\Bmp\sel.bmp,0,0,",
              r"0,0,.\Bmp\title.bmp,0,0,", r"0,0,.\Bmp\box.bmp,0,0,", r"0,0,.\Bmp\boxsel.bmp,0,0,",
              r"0,0,.\Bmp\overlay.bmp,0,0,", r"598,108,.\Bmp\wait.bmp,0,0,", "end."]))
    write(root, r".\SprInfo\Title.st", st([r"0,0,.\Bmp\title.bmp,1,0,", "end."]))
    for k in range(8):
        pal = [((40 * k + 16 * i) % 256, (90 + 20 * i) % 256, (200 - 12 * i) % 256) for i in range(16)]
        write(root, rf".\Bmp\p{k}.bmp", bmp8(640, 480, pal, lambda x, y, k=k: ((x + k * 13) // 40 + y // 30) % 16))
        write(root, rf".\SprInfo\p{k}.st", st([rf"0,0,.\Bmp\p{k}.bmp,1,0,"] * 3 + ["end."]))
    write(root, r".\Wave\v.wav", wave(0.8))
    for pieces in (1, 2, 3):
        write(root, rf".\Wave\v{pieces}.st", st([r"0,.\Wave\v.wav,"] * pieces + ["end."]))

    scenes = []
    n = 0
    for s in range(a.scenes):
        lines = []
        blocks = []
        # Choices at evenly spread entries, none in the last three.
        step = (per_scene - 3) // max(1, choices_per_scene)
        at = {2 + i * step for i in range(choices_per_scene)}
        for i in range(1, per_scene + 1):
            n += 1
            pieces = 1 + n % 3
            text = "@".join(sentence(n + p, 6 + (n + p) % 9) for p in range(pieces)) + "#"
            write(root, rf".\Text\{s + 1}\t{i}.st", st([text]))
            doc = rf".\Text\{s + 1}\t{i}.st"
            spr = rf".\SprInfo\p{n % 8}.st"
            wav = rf".\Wave\v{pieces}.st" if n % 5 == 0 else "NULL"
            if i == per_scene:
                end = -3 if s == a.scenes - 1 else -2
                lines += [f"{i},0,{end},", "NULL,", "NULL,", "NULL,", "NULL,"]
            elif i in at:
                lines += [f"{i},1,0,", doc + ",", spr + ",", wav + ",", "NULL,"]
                blocks += [f"{i};2;", f"{sentence(i, 2)};{i + 1};", f"{sentence(i + 1, 3)};{i + 2};"]
            else:
                lines += [f"{i},0,{i + 1},", doc + ",", spr + ",", wav + ",", "NULL,"]
        write(root, rf".\Sin\s{s + 1}.st", st(lines + ["end."]))
        write(root, rf".\Choice\m{s + 1}.st", st(blocks + ["end."]))
        scenes.append(f"{s + 1},.\\Sin\\s{s + 1}.st,")
    write(root, "G_m_info.st", st(scenes + ["end."]))


if __name__ == "__main__":
    main()
