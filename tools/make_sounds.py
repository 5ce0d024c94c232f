#!/usr/bin/env python3
"""Writes the program's six interface sounds, data/NAME.wav: short 8-bit mono
PCM chimes and blips synthesized here from code (sine partials under soft
envelopes). The files are built into the program as resources of type "WAV".

Some images carry the extra chunks real editors write ("LIST"/"INFO" with a
name, "fact" with the sample count), and MENUOUT's "data" chunk has an odd
size followed by its pad byte and a "LIST" chunk, so the resource parser's
walk is exercised by the program's own sounds."""
import math
import os
import struct

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")


def note(freq, start, length, rate, amp=1.0, attack=0.004, decay=None, partials=((1, 1.0),)):
    """(start sample, samples) of one struck tone: a quick attack, then an
    exponential decay; partials are (multiple of freq, relative level)."""
    n = int(length * rate)
    decay = decay if decay is not None else length / 4
    out = []
    for i in range(n):
        t = i / rate
        env = min(1.0, t / attack) * math.exp(-t / decay)
        # A short fade at the very end keeps the tone from clicking off.
        env *= min(1.0, (n - i) / (0.01 * rate))
        s = sum(level * math.sin(2 * math.pi * freq * mult * t) for mult, level in partials)
        out.append(amp * env * s)
    return int(start * rate), out


def glide(f0, f1, start, length, rate, amp=1.0):
    """A soft tone whose pitch slides from f0 to f1 (a raised-cosine swell)."""
    n = int(length * rate)
    out, phase = [], 0.0
    for i in range(n):
        x = i / max(1, n - 1)
        f = f0 * (f1 / f0) ** x
        phase += 2 * math.pi * f / rate
        env = 0.5 - 0.5 * math.cos(2 * math.pi * x)
        out.append(amp * env * (math.sin(phase) + 0.25 * math.sin(2 * phase)))
    return int(start * rate), out


def mix(total, rate, parts, peak=0.7):
    """Sums the parts into total seconds and scales to the given peak."""
    buf = [0.0] * int(total * rate)
    for start, samples in parts:
        for i, s in enumerate(samples):
            if start + i < len(buf):
                buf[start + i] += s
    top = max(1e-9, max(abs(s) for s in buf))
    return [s * peak / top for s in buf]


def pcm8(samples):
    # At about half of full scale, so that two interface sounds, a scene wave
    # and the music can overlap without clipping.
    return bytes(max(0, min(255, int(round(128 + 70 * s)))) for s in samples)


def chunk(cid, body):
    pad = b"\0" if len(body) % 2 else b""
    return cid + struct.pack("<I", len(body)) + body + pad


def info_list(name):
    text = name.encode("ascii") + b"\0"
    return chunk(b"LIST", b"INFO" + chunk(b"INAM", text))


def wave_image(rate, samples, extra_before=b"", extra_after=b"", fact=False):
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate, 1, 8)
    data = pcm8(samples)
    body = b"WAVE" + chunk(b"fmt ", fmt)
    if fact:
        body += chunk(b"fact", struct.pack("<I", len(data)))
    body += extra_before + chunk(b"data", data) + extra_after
    return b"RIFF" + struct.pack("<I", len(body)) + body


def sounds():
    r = 11025
    bell = ((1, 1.0), (2, 0.35), (3, 0.12))
    soft = ((1, 1.0), (2, 0.2))
    yield "SELECTORMOVE", r, mix(0.26, r, [note(1318.5, 0, 0.26, r, decay=0.05, partials=soft)], 0.5), {}
    yield "NEXTTEXT", r, mix(0.30, r, [note(987.8, 0, 0.14, r, decay=0.04, partials=soft),
                                      note(1318.5, 0.06, 0.24, r, 0.8, decay=0.06, partials=soft)], 0.5), \
        {"fact": True}
    yield "MENUMOVE", r, mix(0.42, r, [glide(420, 900, 0, 0.42, r)], 0.45), \
        {"extra_before": info_list("menu move")}
    yield "MENUSELECTED", r, mix(0.55, r, [note(1318.5, 0, 0.30, r, decay=0.08, partials=bell),
                                          note(1975.5, 0.09, 0.46, r, decay=0.12, partials=bell)], 0.6), \
        {"fact": True}
    # 0.7 s at 11,025 Hz is 7,717 bytes: an odd "data" chunk, then its pad
    # byte, then a LIST chunk that a walk without the pad would misread.
    yield "MENUOUT", r, mix(0.70, r, [note(523.3, 0, 0.5, r, decay=0.15, partials=bell),
                                     note(659.3, 0.08, 0.5, r, decay=0.15, partials=bell),
                                     note(784.0, 0.16, 0.54, r, decay=0.16, partials=bell)], 0.6), \
        {"extra_after": info_list("menu out")}
    r2 = 22050
    yield "FORGETIT", r2, mix(1.14, r2, [note(392.0, 0, 0.40, r2, decay=0.12, partials=soft),
                                        note(311.1, 0.22, 0.92, r2, decay=0.25, partials=soft)], 0.55), \
        {"extra_before": info_list("forget it"), "fact": True}


def main():
    os.makedirs(DATA, exist_ok=True)
    for name, rate, samples, kw in sounds():
        image = wave_image(rate, samples, **kw)
        with open(os.path.join(DATA, name + ".wav"), "wb") as f:
            f.write(image)
        print(f"{name}.wav: {len(samples)} samples, {len(samples) / rate:.2f} s, {len(image)} bytes")


if __name__ == "__main__":
    main()
