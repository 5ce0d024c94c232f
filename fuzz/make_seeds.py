#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/:
the demo story's small files, and a few hand-made inputs per grammar that
reach its corners (Ctrl-Z, bare LF line ends, "NULL", two-byte characters,
long fields, the end line in odd places). Small on purpose: the fuzzer grows
its own corpus from these. Run it again after changing it; the output is
the same every time."""
import base64
import pathlib
import struct
import zlib

ROOT = pathlib.Path(__file__).resolve().parent
DEMO = ROOT.parent / "tests" / "reference" / "story"  # the old demo, frozen
HAN = "가나다".encode("cp949")


# Small files of the formats the importer reads that are no work to write
# here, made once by libjpeg and libsndfile (tests/media_fixture.h) and kept
# as they came out: an 8 x 8 RGB and a 16 x 8 grey JPEG, 64 frames of a
# tone in FLAC, Ogg Vorbis and MP3, a 24-bit extensible WAV of three
# channels and a floating-point stereo WAV.
MADE = {
    "jpeg-rgb": base64.b64decode(
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcp"
    "LDAxNDQ0Hyc5PTgyPC4zNDL/2wBDAQkJCQwLDBgNDRgyIRwhMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIy"
    "MjIyMjIyMjIyMjIyMjL/wAARCAAIAAgDASIAAhEBAxEB/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAA"
    "AgEDAwIEAwUFBAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3ODk6"
    "Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZmqKjpKWmp6ipqrKztLW2t7i5usLDxMXG"
    "x8jJytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3+Pn6/8QAHwEAAwEBAQEBAQEBAQAAAAAAAAECAwQFBgcICQoL/8QAtREA"
    "AgECBAQDBAcFBAQAAQJ3AAECAxEEBSExBhJBUQdhcRMiMoEIFEKRobHBCSMzUvAVYnLRChYkNOEl8RcYGRomJygpKjU2Nzg5"
    "OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6goOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPE"
    "xcbHyMnK0tPU1dbX2Nna4uPk5ebn6Onq8vP09fb3+Pn6/9oADAMBAAIRAxEAPwAu3jsbCLSYU3O+xnwAR6qhHUEkBj04A65o"
    "oor08npQrYVV6ivKer9X/Vl5HLicdiMDGnRw0uWPKm7dW92/yP/Z"),
    "jpeg-grey": base64.b64decode(
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1R"
    "V19iZ2hnPk1xeXBkeFxlZ2P/wAALCAAIABABAREA/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAAAgED"
    "AwIEAwUFBAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3ODk6Q0RF"
    "RkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZmqKjpKWmp6ipqrKztLW2t7i5usLDxMXGx8jJ"
    "ytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3+Pn6/9oACAEBAAA/ADTxHoekG7dcyH5IV2khpCDgH24yeeg9aLAf2Vpc2ozH"
    "zJz9zecmSRumckE88nvgGv/Z"),
    "flac": base64.b64decode(
    "ZkxhQwAAACIQABAAAAAWAAAWAfQA8AAAAEAxcPAOL/7VV4zjyqv34NJthAAAKCAAAAByZWZlcmVuY2UgbGliRkxBQyAxLjQu"
    "MiAyMDIyMTAyMgAAAAD/+GQIAD9eFQDgwgB//////////iB4"),
    "ogg": base64.b64decode(
    "T2dnUwACAAAAAAAAAACsNzc9AAAAAJGikRkBHgF2b3JiaXMAAAAAAUAfAAAAAAAAcGIAAAAAAACZAU9nZ1MAAAAAAAAAAAAA"
    "rDc3PQEAAAAd+OnpC1r///////////+1A3ZvcmJpczQAAABYaXBoLk9yZyBsaWJWb3JiaXMgSSAyMDIwMDcwNCAoUmVkdWNp"
    "bmcgRW52aXJvbm1lbnQpAQAAABIAAABFTkNPREVSPWxpYnNuZGZpbGUBBXZvcmJpcxJCQ1YBAAABAAxSFCElGVNKYwiVUlIp"
    "BR1jUFtHHWPUOUYhZBBTiEkZpXtPKpVYSsgRUlgpRR1TTFNJlVKWKUUdYxRTSCFT1jFloXMUS4ZJCSVsTa50FkvomWOWMUYd"
    "Y85aSp1j1jFFHWNSUkmhcxg6ZiVkFDpGxehifDA6laJCKL7H3lLpLYWKW4q91xpT6y2EGEtpwQhhc+211dxKasUYY4wxxsXi"
    "UyiC0JBVAAABAABABAFCQ1YBAAoAAMJQDEVRgNCQVQBABgCAABRFcRTHcRxHkiTLAkJDVgEAQAAAAgAAKI7hKJIjSZJkWZZl"
    "WZameZaouaov+64u667t6roOhIasBADIAAAYhiGH3knMkFOQSSYpVcw5CKH1DjnlFGTSUsaYYoxRzpBTDDEFMYbQKYUQ1E45"
    "pQwiCENInWTOIEs96OBi5zgQGrIiAIgCAACMQYwhxpBzDEoGIXKOScggRM45KZ2UTEoorbSWSQktldYi55yUTkompbQWUsuk"
    "lNZCKwUAAAQ4AAAEWAiFhqwIAKIAABCDkFJIKcSUYk4xh5RSjinHkFLMOcWYcowx6CBUzDHIHIRIKcUYc0455iBkDCrmHIQM"
    "MgEAAAEOAAABFkKhISsCgDgBAIMkaZqlaaJoaZooeqaoqqIoqqrleabpmaaqeqKpqqaquq6pqq5seZ5peqaoqp4pqqqpqq5r"
    "qqrriqpqy6ar2rbpqrbsyrJuu7Ks256qyrapurJuqq5tu7Js664s27rkearqmabreqbpuqrr2rLqurLtmabriqor26bryrLr"
    "yratyrKua6bpuqKr2q6purLtyq5tu7Ks+6br6rbqyrquyrLu27au+7KtC7vourauyq6uq7Ks67It67Zs20LJ81TVM03X9UzT"
    "dVXXtW3VdW1bM03XNV1XlkXVdWXVlXVddWVb90zTdU1XlWXTVWVZlWXddmVXl0XXtW1Vln1ddWVfl23d92VZ133TdXVblWXb"
    "V2VZ92Vd94VZt33dU1VbN11X103X1X1b131htm3fF11X11XZ1oVVlnXf1n1lmHWdMLqurqu27OuqLOu+ruvGMOu6MKy6bfyu"
    "rQvDq+vGseu+rty+j2rbvvDqtjG8um4cu7Abv+37xrGpqm2brqvrpivrumzrvm/runGMrqvrqiz7uurKvm/ruvDrvi8Mo+vq"
    "uirLurDasq/Lui4Mu64bw2rbwu7aunDMsi4Mt+8rx68LQ9W2heHVdaOr28ZvC8PSN3a+AACAAQcAgAATykChISsCgDgBAAYh"
    "CBVjECrGIIQQUgohpFQxBiFjDkrGHJQQSkkhlNIqxiBkjknIHJMQSmiplNBKKKWlUEpLoZTWUmotptRaDKG0FEpprZTSWmop"
    "ttRSbBVjEDLnpGSOSSiltFZKaSlzTErGoKQOQiqlpNJKSa1lzknJoKPSOUippNJSSam1UEproZTWSkqxpdJKba3FGkppLaTS"
    "WkmptdRSba21WiPGIGSMQcmck1JKSamU0lrmnJQOOiqZg5JKKamVklKsmJPSQSglg4xKSaW1kkoroZTWSkqxhVJaa63VmFJL"
    "NZSSWkmpxVBKa621GlMrNYVQUgultBZKaa21VmtqLbZQQmuhpBZLKjG1FmNtrcUYSmmtpBJbKanFFluNrbVYU0s1lpJibK3V"
    "2EotOdZaa0ot1tJSjK21mFtMucVYaw0ltBZKaa2U0lpKrcXWWq2hlNZKKrGVklpsrdXYWow1lNJiKSm1kEpsrbVYW2w1ppZi"
    "bLHVWFKLMcZYc0u11ZRai621WEsrNcYYa2415VIAAMCAAwBAgAlloNCQlQBAFAAAYAxjjEFoFHLMOSmNUs45JyVzDkIIKWXO"
    "QQghpc45CKW01DkHoZSUQikppRRbKCWl1losAACgwAEAIMAGTYnFAQoNWQkARAEAIMYoxRiExiClGIPQGKMUYxAqpRhzDkKl"
    "FGPOQcgYc85BKRljzkEnJYQQQimlhBBCKKWUAgAAChwAAAJs0JRYHKDQkBUBQBQAAGAMYgwxhiB0UjopEYRMSielkRJaCyll"
    "lkqKJcbMWomtxNhICa2F1jJrJcbSYkatxFhiKgAA7MABAOzAQig0ZCUAkAcAQBijFGPOOWcQYsw5CCE0CDHmHIQQKsaccw5C"
    "CBVjzjkHIYTOOecghBBC55xzEEIIoYMQQgillNJBCCGEUkrpIIQQQimldBBCCKGUUgoAACpwAAAIsFFkc4KRoEJDVgIAeQAA"
    "gDFKOSclpUYpxiCkFFujFGMQUmqtYgxCSq3FWDEGIaXWYuwgpNRajLV2EFJqLcZaQ0qtxVhrziGl1mKsNdfUWoy15tx7ai3G"
    "WnPOuQAA3AUHALADG0U2JxgJKjRkJQCQBwBAIKQUY4w5h5RijDHnnENKMcaYc84pxhhzzjnnFGOMOeecc4wx55xzzjnGmHPO"
    "Oeecc84556CDkDnnnHPQQeicc845CCF0zjnnHIQQCgAAKnAAAAiwUWRzgpGgQkNWAgDhAACAMZRSSimllFJKqKOUUkoppZRS"
    "AiGllFJKKaWUUkoppZRSSimllFJKKaWUUkoppZRSSimllFJKKaWUUkoppZRSSimllFJKKaWUUkoppZRSSimllFJKKaWUUkop"
    "pZRSSimllFJKKaWUUkoppZRSSimllFJKKaWUUkoppZRSSimVUkoppZRSSimllFJKKaUAIN8KBwD/BxtnWEk6KxwNLjRkJQAQ"
    "DgAAGMMYhIw5JyWlhjEIpXROSkklNYxBKKVzElJKKYPQWmqlpNJSShmElGILIZWUWgqltFZrKam1lFIoKcUaS0qppdYy5ySk"
    "klpLrbaYOQelpNZaaq3FEEJKsbXWUmuxdVJSSa211lptLaSUWmstxtZibCWlllprqcXWWkyptRZbSy3G1mJLrcXYYosxxhoL"
    "AOBucACASLBxhpWks8LR4EJDVgIAIQEABDJKOeecgxBCCCFSijHnoIMQQgghREox5pyDEEIIIYSMMecghBBCCKGUkDHmHIQQ"
    "QgghhFI65yCEUEoJpZRSSucchBBCCKWUUkoJIYQQQiillFJKKSGEEEoppZRSSiklhBBCKKWUUkoppYQQQiillFJKKaWUEEIo"
    "pZRSSimllBJCCKGUUkoppZRSQgillFJKKaWUUkooIYRSSimllFJKCSWUUkoppZRSSikhlFJKKaWUUkoppQAAgAMHAIAAI+gk"
    "o8oibDThwgMQAAAAAgACTACBAYKCUQgChBEIAAAAAAAIAPgAAEgKgIiIaOYMDhASFBYYGhweICIkAAAAAAAAAAAAAAAABE9n"
    "Z1MABEAAAAAAAAAArDc3PQIAAABaGZ5jAmBmyhhbUOoPBHxF2dmVmXsv0tvsPUtrGZ+ntUz3siXTMyBxW0DitoDcbQG523yB"
    "S/S4RG84j4bzaDiPhvMZzmc4H34+jHwY+TDyYeTDyIeRDyMfRj6MfNjkE/Q9g3HPYNwTtg/bNqu2BnxFGZtH7iaml42d6WVj"
    "Z/p045vsP8Fr4Bm8CdwHb8R74Ua8F27EpTAXlzTnjYzLYVy2cdnGw68Ovzp8x7uOX8e7Ur0r1btSvSvVu1K9K9W7ZzvtZzvt"
    "97zd97zd97xd"),
    "mp3": base64.b64decode(
    "/+NIxAAAAAAAAAAAAFhpbmcAAAAPAAAAAwAAAxgAkpKSkpKSkpKSkpKSkpKSkpKSkpKSkpKSkpKSkpKSkpKS29vb29vb29vb"
    "29vb29vb29vb29vb29vb29vb29vb29vb////////////////////////////////////////////AAAAPExBTUUzLjEwMAQo"
    "AAAAAAAAAAAVCCQEQCEAAcwAAAMYPlv8QwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "/+NIxAAVsALpvgAAAAR03JbtuAAUBAEFg4GMoD/KHMQA/wcDGUB/lHZQH+DhzQH9YOBjEAP6wcOZQP8COwQB/Lg4cwQB/Lg4"
    "7BAP6wc4gP6zXIP1muh+Jwc1AgfxOHtQIPxOaQjrdff//+ABD1CgIIikllv9mZgEmagICAgLarsBAQpdm1AQFT6WzMyxm1AQ"
    "EScX4QV/9BTYpoUFcCsQU0FNChuQ3EFcCuChuQ3oL4K6EdCG9FdBXQnwhvRXQV0L4Q3zcQV2/Chv/iCu/oUN/4IK7+hR3/BB"
    "f/oUd/wQX/6FHf4SCkxBTUUzLjEwMKqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"
    "/+MoxLwgOQLmXhpGAaqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"
    "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"
    "/+MYxL4AAAP8AAAAAKqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"),
    "wavex": base64.b64decode(
    "UklGRtgAAABXQVZFZm10ICgAAAD+/wMAQB8AAEAZAQAJABgAFgAYAAAAAAABAAAAAAAQAIAAAKoAOJtxZmFjdAQAAAAQAAAA"
    "ZGF0YZAAAAAAAMAAAMAAAMAAAMIAAMQAAMYAAMQAAMgAAMwAAMYAAMwAANIAAMgAANAAANgAAMoAANQAAN4AAMwAANgAAOQA"
    "AM4AANwAAOoAANAAAOAAAPAAANIAAOQAAPYAANQAAOgAAPwAANYAAOwAAAIAANgAAPAAAAgAANoAAPQAAA4AANwAAPgAABQA"
    "AN4AAPwAABo="),
    "wavfloat": base64.b64decode(
    "UklGRtAAAABXQVZFZm10IBAAAAADAAIAQB8AAAD6AAAIACAAZmFjdAQAAAAQAAAAUEVBSxgAAAABAAAAvtI4awAAAD8AAAAA"
    "AAAAPwAAAABkYXRhgAAAAAAAAL8AAAC/AAD4vgAA8L4AAPC+AADgvgAA6L4AANC+AADgvgAAwL4AANi+AACwvgAA0L4AAKC+"
    "AADIvgAAkL4AAMC+AACAvgAAuL4AAGC+AACwvgAAQL4AAKi+AAAgvgAAoL4AAAC+AACYvgAAwL0AAJC+AACAvQAAiL4AAAC9"),
}

def lines(*ls):
    return b"".join(l + b"\r\n" for l in ls)


def put(target, name, data):
    d = ROOT / "corpus" / target
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(data)


def demo(target, *names):
    for n in names:
        put(target, "demo-" + n.replace("/", "-"), (DEMO / n).read_bytes())


def wav(rate=11025, bits=8, channels=1, frames=16, extra=b"", list_chunk=False, odd=False, cb_size=None):
    align = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * align, align, bits)
    if cb_size is not None:
        fmt += struct.pack("<H", cb_size) + extra
    data = bytes((i * 7) & 0xFF for i in range(frames * align + (1 if odd else 0)))
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    if list_chunk:
        info = b"INFOINAM" + struct.pack("<I", 3) + b"ab\0\0"
        body += b"LIST" + struct.pack("<I", len(info)) + info
    body += b"data" + struct.pack("<I", len(data)) + data + (b"\0" if len(data) & 1 else b"")
    return b"RIFF" + struct.pack("<I", len(body)) + body


def bmp(w, h, bits, compression=0, pixels=None, palette=None, top_down=False, masks=b""):
    row = ((w * bits + 31) // 32) * 4
    if pixels is None:
        pixels = bytes((i * 13) & 0xFF for i in range(row * h))
    if palette is None:
        palette = b"".join(bytes((i * 40 & 0xFF, i * 80 & 0xFF, i * 20 & 0xFF, 0))
                           for i in range(1 << bits)) if bits <= 8 else b""
    off = 14 + 40 + len(masks) + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, w, -h if top_down else h, 1, bits, compression,
                       len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", off + len(pixels), 0, 0, off) + info + masks + palette + pixels


def sf2_tables(presets, instruments, pbags, ibags, pgens, igens, pmods, imods):
    """A soundfont's "pdta" tables from (program, first zone) presets, first-zone
    instruments, (first generator, first modulator) zones, (operator, amount)
    generators and (destination, amount) modulators; terminals added."""
    def chunk(cid, body):
        return cid + struct.pack("<I", len(body)) + body
    phdr = b"".join(b"p" * 20 + struct.pack("<HHHIII", p, 0, b, 0, 0, 0) for p, b in presets)
    phdr += b"\0" * 20 + struct.pack("<HHHIII", 0, 0, len(pbags), 0, 0, 0)
    inst = b"".join(b"i" * 20 + struct.pack("<H", b) for b in instruments) + b"\0" * 20 + struct.pack("<H", len(ibags))
    pbag = b"".join(struct.pack("<HH", g, m) for g, m in pbags) + struct.pack("<HH", len(pgens), len(pmods))
    ibag = b"".join(struct.pack("<HH", g, m) for g, m in ibags) + struct.pack("<HH", len(igens), len(imods))
    gens = lambda gs: b"".join(struct.pack("<HH", o, a) for o, a in gs) + b"\0" * 4
    mods = lambda ms: b"".join(struct.pack("<HHhHH", 2, d, a, 0, 0) for d, a in ms) + b"\0" * 10
    return (chunk(b"phdr", phdr) + chunk(b"pbag", pbag) + chunk(b"pmod", mods(pmods)) + chunk(b"pgen", gens(pgens)) +
            chunk(b"inst", inst) + chunk(b"ibag", ibag) + chunk(b"imod", mods(imods)) + chunk(b"igen", gens(igens)))


def sf2(tables):
    """A whole soundfont: an INFO list, a few samples, then the tables."""
    def lst(kind, body):
        return b"LIST" + struct.pack("<I", len(body) + 4) + kind + body
    form = (lst(b"INFO", b"ifil" + struct.pack("<IHH", 4, 2, 1)) +
            lst(b"sdta", b"smpl" + struct.pack("<I", 7) + b"s" * 8) + lst(b"pdta", tables))
    return b"RIFF" + struct.pack("<I", len(form) + 4) + b"sfbk" + form


def glyph_font(height, glyphs, quality=3):
    """One font of a glyph file: (code point, width, height, depth, pixels) glyphs."""
    out = struct.pack("<iiBB", height, 400, 0, quality) + b"Dotum".ljust(32, b"\0")
    out += struct.pack("<8i", 16, 13, 3, 0, 0, 8, 16, 400) + struct.pack("<I", len(glyphs))
    for cp, w, h, depth, pixels in glyphs:
        out += struct.pack("<IhhHHhB", cp, 0, 12, w, h, w + 1, depth) + pixels
    return out



def png(w, h, colour, depth, rows, palette=b"", trns=b"", interlace=0):
    """A PNG of the given IHDR colour type and depth; rows are the filtered
    scanlines (each starting with its filter byte)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, interlace))
    if palette:
        out += chunk(b"PLTE", palette)
    if trns:
        out += chunk(b"tRNS", trns)
    return out + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")


def midi(*tracks, fmt=1, division=96):
    out = b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division)
    for t in tracks:
        out += b"MTrk" + struct.pack(">I", len(t)) + t
    return out

def main():
    demo("madang", "G_m_info.st")
    put("madang", "nulls-and-ctrlz", lines(b"1,NULL,", b"2,a.st,", b"end.") + b"\x1a1,b.st,\r\n")
    put("madang", "bare-lf", b"1,a.st,\n2,b.st,\nend.\n")
    put("madang", "end-with-suffix", lines(b"12.5,a.st,", b"end.x,", b"3,c.st,"))

    demo("onesin", "Sin/s1.st", "Sin/s2.st")
    put("onesin", "jump-and-end-codes",
        lines(b"1,1,-1,", b"NULL,", b"NULL,", b"NULL,", b"NULL,", b"2,0,-3,", b"d.st,", b"s.st,",
              b"w.st,", b"m.mid,", b"end."))
    put("onesin", "cut-short", lines(b"1,0,2,", b"d.st,") + b"s.st")

    demo("choice", "Choice/m1.st", "Choice/m2.st")
    put("choice", "empty-option", lines(b"3;2;", b";4;", HAN + b" x;5;", b"end."))
    put("choice", "no-options", lines(b"3;0;", b"end."))
    put("choice", "end-line-only", lines(b"end."))

    demo("doc", "Text/t1.st", "Text/t2.st")
    put("doc", "stops-and-ctrlz", HAN + b"@@" + HAN + b"\r\nabc@#" + b"\x1a#")
    put("doc", "lead-byte-at-end", b"ab\xb0")
    put("doc", "only-end", b"#")

    demo("sprinfo", "SprInfo/global.st", "SprInfo/s1.st", "SprInfo/Title.st")
    put("sprinfo", "null-entries", lines(b"NULL,", b"null,", b"12.7,-3,NULL,-1,0,", b"end."))
    put("sprinfo", "long-name", lines(b"0,0," + b"x" * 259 + b",1,0,", b"end."))

    demo("waveinfo", "Wave/w2.st")
    put("waveinfo", "nulls", lines(b"1,NULL,", b"NULL,", b"2," + HAN + b".wav,", b"end."))

    for t in ("textbox",):
        # The first byte picks the geometry: the measured cell, or a narrow one.
        put(t, "paragraphs", b"\x00" + (HAN * 30) + b"@" + (HAN * 50) + b"@@" + b"x" * 90 + b"#")
        put(t, "narrow-cell", b"\x80" + (HAN * 200) + b"@" + b"a" * 300 + b"#")
        put(t, "demo", b"\x00" + (DEMO / "Text/t3.st").read_bytes())

    put("wavefile", "pcm8-mono", wav())
    put("wavefile", "pcm16-stereo-list-odd", wav(22050, 16, 2, 9, list_chunk=True, odd=True))
    put("wavefile", "extra-format", wav(8000, 8, 1, 8, extra=b"\x01\x02", cb_size=2))
    put("wavefile", "truncated", wav(11025, 8, 1, 64)[:60])
    for t in ("waveimage",):
        put(t, "pcm8-mono", wav())
        put(t, "pcm16-stereo-list", wav(44100, 16, 2, 12, list_chunk=True))
        put(t, "data-first", b"RIFF" + struct.pack("<I", 4 + 8 + 4 + 8 + 16) + b"WAVE" +
            b"data" + struct.pack("<I", 4) + b"\x80\x81\x82\x83" + b"fmt " + struct.pack("<I", 16) +
            struct.pack("<HHIIHH", 1, 1, 8000, 8000, 1, 8))

    # Names as bytes (CP949 and Latin-1 as a story on another system would write them).
    names = [b"G_m_info.st", b".\\SprInfo\\title.st", b"sprinfo\\GLOBAL.ST", b".\\Choice\\m1.st",
             b"Bmp\\" + "배경".encode("cp949") + b".bmp",
             b"bmp\\" + "배경".encode("cp949") + b"\\" + "Ärger".encode("latin-1") + b".bmp",
             "그림".encode("cp949") + b"\\A.ST", b"WAVE.wav", b"Dir.st", b".\\\\Bmp\\.\\x"]
    for i, n in enumerate(names):
        put("path", "name-%02d" % i, n)

    # Saves: a whole one (as the player's layer writes it), one with CR LF
    # line ends and a Korean scene name, one of another version, one cut
    # short; a seen record; a thumbnail and a bitmap of another size.
    save = "\n".join([
        "morivel save 1", "story=5d10f232da7a6687", "scene=.\\Sin\\s1.st", "scene_index=0", "entry=2",
        "piece=1", "choice=0", "jump=1", "menu_item=1025", "music_on=1", "music=.\\Music\\theme.mid",
        "choice_entry=-1", "choice_select=0", "choice_count=0", "last_wave_stopped=0", "saved=1714567890",
        "text=길이 두 갈래로 나뉘었다.", ""]).encode("utf-8")
    put("saves", "whole", save)
    put("saves", "crlf-korean-name", save.replace(b"\n", b"\r\n").replace(b"s1.st", "장면.st".encode("utf-8")))
    put("saves", "another-version", save.replace(b"save 1", b"save 2"))
    put("saves", "cut-short", save[:120])
    put("saves", "seen-record", "# seen\n3\t1\t.\\Sin\\s1.st\n2\t2\t장면.st\nx\t1\tbad\n".encode("utf-8"))
    masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    put("saves", "thumbnail", bmp(160, 120, 16, compression=3, masks=masks, pixels=bytes(160 * 120 * 2)))
    put("saves", "thumbnail-wrong-size", bmp(16, 12, 16, compression=3, masks=masks))

    put("bmp", "rgb24", bmp(5, 3, 24))
    put("bmp", "pal8-top-down", bmp(6, 2, 8, top_down=True))
    put("bmp", "pal4", bmp(7, 3, 4))
    put("bmp", "mono", bmp(9, 2, 1))
    put("bmp", "rgb16", bmp(3, 3, 16))
    put("bmp", "rgb32", bmp(2, 2, 32))
    put("bmp", "bitfields16", bmp(3, 2, 16, 3, masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F)))
    put("bmp", "rle8", bmp(4, 2, 8, 1, pixels=b"\x02\x05\x00\x02\x01\x00\x00\x00\x04\x07\x00\x01"))
    put("bmp", "rle4", bmp(4, 2, 4, 2, pixels=b"\x04\x12\x00\x00\x00\x03\x34\x56\x00\x00\x00\x01"))
    demo("bmp", "Bmp/selector.bmp", "Bmp/choice.bmp")

    # Program 5 plays a chorus instrument, 7 sends by its own generator, 9
    # by an instrument's modulator; 0 and 11 do not.
    tables = sf2_tables(presets=[(0, 0), (5, 1), (7, 2), (9, 4), (11, 5)],
                        instruments=[0, 1, 3, 4],
                        pbags=[(0, 0), (1, 0), (2, 0), (3, 0), (4, 0), (5, 0)],
                        ibags=[(0, 0), (1, 0), (2, 0), (3, 0), (3, 1)],
                        pgens=[(41, 0), (41, 1), (15, 20), (41, 0), (41, 2), (41, 3)],
                        igens=[(17, 100), (17, 0), (15, 500), (15, 0)],
                        pmods=[(16, 300)], imods=[(15, 200)])
    put("soundfont", "tables", tables)
    put("soundfont", "file", sf2(tables))

    mono = glyph_font(-16, [(0x41, 3, 2, 1, b"\xb4"), (0xAC00, 2, 2, 8, b"\x00\x80\xff\x10"), (0xFFFD, 0, 0, 1, b"")])
    put("glyphfile", "one-font", b"MVGLYPH1" + struct.pack("<I", 1) + mono)
    put("glyphfile", "two-fonts", b"MVGLYPH1" + struct.pack("<I", 2) + mono + glyph_font(-12, [(0x41, 1, 1, 8, b"\x7f")], 0))

    # The importer's readers: UTF-8 scenario text, PNG, JPEG and sounds.
    put("importtext", "scene-lf", "1,0,2,\n.\\Text\\t1.st,\nNULL,\nNULL,\nNULL,\nend.\n".encode())
    put("importtext", "doc-bom-crlf", "\ufeff새 이야기의 첫 장면입니다.@\r\n둘째 조각#\r\n".encode())
    put("importtext", "choice-cr", "2;2;\r왼쪽 길로 간다;3;\r오른쪽;4;\rend.".encode())
    put("importtext", "emoji", "어느 쪽 \U0001F600 으로#\n".encode())
    put("importtext", "not-utf8", "한글".encode("cp949") + b"\n\xed\xa0\x80\xc0\xaf#")
    grey = [b"\x00" + bytes(range(0, 80, 10)), b"\x01" + bytes([3] * 8)]
    put("png", "grey8", png(8, 2, 0, 8, grey))
    put("png", "rgb8-interlaced", png(3, 3, 2, 8, [b"\x00" + bytes(range(9))] * 3, interlace=1))
    put("png", "rgba16", png(2, 2, 6, 16, [b"\x00" + bytes(range(16))] * 2))
    put("png", "palette-trns", png(4, 2, 3, 2, [b"\x00\x1b", b"\x02\xe4"],
                                   palette=bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255]), trns=b"\x00\x80"))
    put("png", "grey-alpha", png(2, 1, 4, 8, [b"\x00\x10\x00\xf0\xff"]))
    put("jpeg", "rgb", MADE["jpeg-rgb"])
    put("jpeg", "grey", MADE["jpeg-grey"])
    put("jpeg", "cut", MADE["jpeg-rgb"][:300])
    put("sound", "pcm16", wav(8000, 16, 1, 32))
    put("sound", "pcm8-stereo", wav(11025, 8, 2, 16, list_chunk=True))
    for k in ("flac", "ogg", "mp3", "wavex", "wavfloat"):
        put("sound", k, MADE[k])

    # MIDI files: the demo's music, and broken ones the player is handed all
    # the same (every file that starts with "MThd").
    for f in sorted((DEMO / "Music").glob("*.mid")):
        put("midifile", "demo-" + f.name, f.read_bytes())
    notes = b"\x00\xff\x51\x03\x07\xa1\x20\x00\xc0\x05\x00\x90\x40\x40\x30\x40\x00\x00\xb0\x5d\x40\x00\xff\x2f\x00"
    put("midifile", "one-track", midi(notes, fmt=0))
    put("midifile", "two-tracks-running-status", midi(b"\x00\x90\x3c\x40\x10\x3e\x40\x10\x3c\x00\x00\xff\x2f\x00",
                                                        b"\x00\xf0\x03\x7e\x09\xf7\x00\xff\x2f\x00"))
    put("midifile", "no-end-of-track", midi(b"\x00\x90\x40\x40\x60\x80\x40\x00"))
    put("midifile", "track-too-long", midi(notes)[:-6])
    put("midifile", "smpte-division", midi(notes, division=0xE728))
    put("midifile", "huge-delta", midi(b"\x8f\xff\xff\x7f\x90\x40\x40\x00\xff\x2f\x00"))


if __name__ == "__main__":
    main()
