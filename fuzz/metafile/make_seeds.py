#!/usr/bin/env python3
"""Writes the small seed files of the metafile fuzzers (emf/, wmf/ and emfplus/ beside this
script). Each seed exercises a group of records: shapes and objects, paths and clipping, text,
bitmaps, mapping and saved states. The EMF+ seeds are bare record streams (the fuzzer puts
them in an EMF after an EMF+ header); four 0xFF bytes start a new comment."""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent


def emf(records, handles=8):
    body = b"".join(struct.pack("<II", t, 8 + len(p)) + p for t, p in records + [(14, struct.pack("<3I", 0, 16, 20))])
    header = struct.pack("<II4i4iIIIIHHIIIiiiiIIIii", 1, 108, 0, 0, 100, 100, 0, 0, 1000, 1000,
                         0x464D4520, 0x10000, 108 + len(body), len(records) + 2, handles, 0, 0, 0, 0,
                         1000, 1000, 100, 100, 0, 0, 0, 100000, 100000)
    return header + body


def i32(*v):
    return b"".join(struct.pack("<I", x & 0xFFFFFFFF) for x in v)


def dib(w, h, bpp, table, bits):
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, 0, 0, 2835, 2835, len(table), 0) + \
        b"".join(struct.pack("<I", c) for c in table) + bits


def wmf(records, objects=8):
    body = b"".join(struct.pack("<IH", 3 + len(p) // 2, f) + p for f, p in records + [(0, b"")])
    std = struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(body)) // 2, objects, 40, 0)
    place = struct.pack("<IH4hHI", 0x9AC6CDD7, 0, 0, 0, 1000, 1000, 960, 0)
    chk = 0
    for i in range(0, 20, 2):
        chk ^= struct.unpack_from("<H", place, i)[0]
    return place + struct.pack("<H", chk) + std + body


def h16(*v):
    return b"".join(struct.pack("<H", x & 0xFFFF) for x in v)


def utf16(s):
    return s.encode("utf-16-le")


def plus(t, flags, payload=b""):
    payload += b"\0" * (-len(payload) % 4)
    return struct.pack("<HHII", t, flags, 12 + len(payload), len(payload)) + payload


def f32(*v):
    return b"".join(struct.pack("<f", x) for x in v)


VER = 0xDBC01002
NEXT_COMMENT = b"\xFF\xFF\xFF\xFF"


def plus_obj(kind, oid, payload, continued=False):
    return plus(0x4008, (0x8000 if continued else 0) | kind << 8 | oid, payload)


def solid(argb):
    return i32(VER, 0, argb)


def pen(width, argb, flags=0, fields=b""):
    return i32(VER, 0, flags, 0) + f32(width) + fields + solid(argb)


def font_obj(em, style):
    """An Arial font object of em size in pixels (unit 2) and style bits."""
    return i32(VER) + f32(em) + i32(2, style, 0, 5) + utf16("Arial") + b"\0\0"


def guid(a, b, c, rest):
    """A GUID as stored: its first three groups little-endian."""
    return struct.pack("<IHH", a, b, c) + bytes.fromhex(rest)


BLUR = guid(0x633C80A4, 0x1843, 0x482B, "9EF2BE2834C5FDD4")


def path(points, types, flags=0):
    body = i32(VER, len(points), flags) + b"".join(f32(x, y) for x, y in points) + types
    return body + b"\0" * (-len(body) % 4)


def emfplus_seeds(d):
    (d / "shapes.bin").write_bytes(b"".join([
        plus(0x401E, 1), plus_obj(1, 0, solid(0xFF3366CC)), plus_obj(2, 1, pen(3, 0xFF000000, 0x26, i32(2, 2, 1))),
        plus(0x400A, 0, i32(0, 1) + f32(5, 5, 40, 30)), plus(0x400A, 0xC000, i32(0xFF00AA00, 1) + h16(50, 5, 40, 30)),
        plus(0x400B, 1, i32(1) + f32(5, 5, 40, 30)), plus(0x400D, 0x2001, i32(3) + f32(10, 60, 50, 90, 90, 60)),
        plus(0x400C, 0x8800, i32(0xFFCC0000, 3) + bytes([10, 10, 30, 0, 0, 30])),
        plus(0x400E, 0x8000, i32(0x800000FF) + f32(20, 20, 60, 40)), plus(0x400F, 1, f32(20, 20, 60, 40)),
        plus(0x4010, 0x8000, i32(0xFFFFCC00) + f32(30, 120) + f32(0, 0, 100, 100)),
        plus(0x4011, 1, f32(200, 90) + f32(10, 10, 80, 80)), plus(0x4012, 1, f32(0, 270) + f32(10, 10, 80, 80)),
        plus(0x4016, 0xA000, i32(0xFF00CCCC) + f32(0.5) + i32(4) + f32(50, 10, 90, 50, 50, 90, 10, 50)),
        plus(0x4017, 1, f32(0.8) + i32(3) + f32(10, 10, 90, 10, 50, 90)),
        plus(0x4018, 1, f32(0.5) + i32(0, 2, 3) + f32(10, 80, 50, 20, 90, 80)),
        plus(0x4019, 1, i32(4) + f32(10, 50, 30, 0, 70, 100, 90, 50)),
        plus(0x4009, 0, i32(0x10FFFFF0)), plus(0x4002, 0)]))
    rle_path = path([(10, 90), (10, 10), (90, 10), (90, 90)], bytes([0x41, 0x00, 0xC3, 0x83]), 0x1000)
    region = i32(VER, 4, 2, 0x10000000) + f32(0, 0, 50, 50) + i32(4, 0x10000001, len(rle_path)) + rle_path + \
        i32(0x10000003, 0x10000002)
    (d / "paths-regions.bin").write_bytes(b"".join([
        plus_obj(3, 2, path([(10, 10), (90, 10), (90, 90), (10, 90)], bytes([0, 1, 1, 0x81]))),
        plus_obj(3, 3, rle_path), plus_obj(4, 4, region), plus_obj(2, 1, pen(2, 0xFF000000)),
        plus(0x4014, 0x8002, i32(0xFF2266AA)), plus(0x4015, 3, i32(1)), plus(0x4013, 0x8004, i32(0xFFAA6622)),
        plus(0x4033, 0x0103), plus(0x4034, 0x0404), plus(0x4035, 0, f32(5, 5)), plus(0x4037, 2, i32(1)),
        plus(0x4031, 0)]))
    (d / "state.bin").write_bytes(b"".join([
        plus(0x4030, 6, f32(1)), plus(0x402A, 0, f32(1, 0, 0, 1, 5, 5)), plus(0x402C, 0x2000, f32(1, 0.2, 0, 1, 0, 0)),
        plus(0x402D, 0, f32(10, 10)), plus(0x402E, 0x2000, f32(0.5, 2)), plus(0x402F, 0, f32(30)),
        plus(0x4025, 0, i32(1)), plus(0x4032, 0x0100, f32(0, 0, 20, 20)), plus(0x4027, 2, f32(0, 0, 50, 50) + f32(0, 0, 100, 100) + i32(2)),
        plus(0x402A, 0, f32(2, 0, 0, 2, 0, 0)), plus(0x400A, 0x8000, i32(0xFF112233, 1) + f32(0, 0, 10, 10)),
        plus(0x4028, 0, i32(3)), plus(0x402B, 0), plus(0x4029, 0, i32(3)), plus(0x4029, 0, i32(2)),
        plus(0x4026, 0, i32(1)), plus(0x4023, 1), plus(0x4024, 4), plus(0x4021, 7), plus(0x4022, 4), plus(0x401F, 4),
        plus(0x401D, 0, i32(3, 3)), plus(0x4004, 0)]))
    bitmap = i32(VER, 1, 2, 2, 8, 0x0026200A, 0, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80000000)
    indexed = i32(VER, 1, 4, 1, 4, 0x00030803, 0, 0, 2, 0xFF000000, 0xFFFFFF00) + bytes([0, 1, 0, 1])
    font = font_obj(12, 1)
    fmt = i32(VER, 0x1000, 0, 1, 1, 0, 0) + f32(0) + i32(0) + f32(0, 0, 0) + i32(0, 0, 0)
    text = "Hello".encode("utf-16-le")
    (d / "images-text.bin").write_bytes(b"".join([
        plus_obj(5, 1, i32(len(bitmap)) + bitmap[:16], True), NEXT_COMMENT,
        plus_obj(5, 1, i32(len(bitmap)) + bitmap[16:], True), plus_obj(5, 2, indexed),
        plus(0x401A, 1, i32(0, 2) + f32(0, 0, 2, 2) + f32(10, 10, 40, 40)),
        plus(0x401B, 0x4002, i32(0, 2) + f32(0, 0, 4, 1) + i32(3) + h16(50, 50, 90, 50, 50, 90)),
        plus_obj(6, 3, font), plus_obj(7, 4, fmt),
        plus(0x401C, 0x8003, i32(0xFF000000, 4, 5) + f32(0, 60, 100, 30) + text + b"\0\0"),
        plus(0x4036, 0x8003, i32(0xFF000080, 1, 1, 2) + h16(72, 105) + f32(10, 95, 20, 95) + f32(1, 0, 0, 1, 0, 0)),
        plus(0x4036, 0x8003, i32(0xFF000080, 0, 0, 2) + h16(43, 76) + f32(50, 95, 60, 95))]))
    # Strings by string formats (tab stops, trimming, vertical, hotkeys, line limit), large
    # text, terminal-server state and clip, a multi-format bracket.
    def fmt_obj(flags, align, hotkey, trimming, tabs):
        return i32(VER, flags, 0, align, 1, 0, 0) + f32(4) + i32(hotkey) + f32(0, 0, 0) + \
            i32(trimming, len(tabs), 0) + f32(*tabs)
    words = "A&b\tc&&d words to wrap and trim at the end".encode("utf-16-le")
    (d / "text-formats.bin").write_bytes(b"".join([
        plus_obj(6, 1, font), plus_obj(6, 2, font_obj(90, 3)),
        plus_obj(7, 3, fmt_obj(0x2000, 0, 1, 3, [20, 30])), plus_obj(7, 4, fmt_obj(0x1002, 2, 2, 4, [])),
        plus_obj(7, 5, fmt_obj(0x4800, 1, 0, 5, [10])),
        plus(0x401C, 0x8001, i32(0xFF000000, 3, len(words) // 2) + f32(5, 5, 60, 30) + words),
        plus(0x401C, 0x8001, i32(0xFF000000, 4, len(words) // 2) + f32(5, 40, 30, 50) + words),
        plus(0x401C, 0x8002, i32(0xFF000000, 5, len(words) // 2) + f32(0, 0, 0, 0) + words),
        plus(0x4036, 0x8002, i32(0xFF000080, 5, 0, 2) + h16(87, 103) + f32(10, 95, 20, 95)),
        plus(0x4020, 1500),
        plus(0x4039, 0x0001, bytes([4, 3, 0, 2]) + h16(1, 2, 4) + bytes([1, 2]) + f32(1, 0, 0, 1, 2, 2) +
             i32(0, 2, 0xFF000000, 0xFFFFFFFF)),
        plus(0x403A, 0x8002, bytes([0x8A, 0x8A, 0x00, 60, 0x9E, 0xB2, 0x80, 0x80, 0x94])),
        plus(0x403A, 0x0001, h16(0, 0, 80, 80)),
        plus(0x4005, 0), plus(0x401C, 0x8002, i32(0xFF00AA00, 3, 2) + f32(0, 0, 100, 100) + utf16("Wg")),
        plus(0x4006, 0), plus(0x400A, 0x8000, i32(0xFF0000FF, 1) + f32(0, 0, 100, 100)), plus(0x4007, 0),
        plus(0x4002, 0)]))
    hatch = i32(VER, 1, 5, 0xFF000000, 0xFFEEEEEE)
    linear = i32(VER, 4, 0x06, 0) + f32(0, 0, 100, 10) + i32(0xFFFF0000, 0xFF0000FF, 0, 0) + f32(1, 0, 0, 1, 0, 0) + \
        i32(3) + f32(0, 0.5, 1) + i32(0xFFFF0000, 0xFF00FF00, 0xFF0000FF)
    blend = i32(VER, 4, 0x08, 1) + f32(0, 0, 50, 10) + i32(0xFF000000, 0xFFFFFFF0, 0, 0) + i32(2) + f32(0, 1) + f32(0, 1)
    pathgrad = i32(VER, 3, 0x01, 0, 0xFFFFFF00) + f32(50, 50) + i32(1, 0xFF0000FF) + \
        i32(len(rle_path)) + rle_path
    texture = i32(VER, 2, 0x02, 0) + f32(2, 0, 0, 2, 0, 0) + bitmap
    (d / "brushes.bin").write_bytes(b"".join([
        plus_obj(1, 0, hatch), plus_obj(1, 1, linear), plus_obj(1, 2, blend), plus_obj(1, 3, pathgrad), plus_obj(1, 4, texture),
        plus(0x400A, 0, i32(0, 1) + f32(0, 0, 50, 50)), plus(0x400A, 0, i32(1, 1) + f32(50, 0, 50, 50)),
        plus(0x400A, 0, i32(2, 1) + f32(0, 50, 50, 50)), plus(0x400A, 0, i32(3, 1) + f32(50, 50, 50, 50)),
        plus(0x400E, 0, i32(4) + f32(20, 20, 60, 60))]))


def emfplus_paint_seed(d):
    """Pens with a transform, inset alignment, compound lines and dashes; path gradients with
    a colour per point, focus scales, blend factors, gamma and tiles; hatches from a
    rendering origin; the pixel offset modes."""
    compound = i32(4) + f32(0, 0.25, 0.75, 1)
    shaped = pen(6, 0xFF000000, 0x1 | 0x80 | 0x100 | 0x200 | 0x400,
                 f32(2, 0, 0.5, 1, 0, 0) + f32(0.5) + i32(2) + f32(2, 1) + i32(1) + compound)
    square = f32(0, 0, 100, 0, 100, 100, 0, 100)
    grad = i32(VER, 3, 0x02 | 0x08 | 0x40 | 0x80, 0, 0xFF000000) + f32(50, 50) + \
        i32(4, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF) + i32(4) + square + \
        f32(1, 0, 0, 1, 5, 5) + i32(3) + f32(0, 0.5, 1) + f32(0, 0.8, 1) + i32(2) + f32(0.3, 0.6)
    curved = path([(50, 0), (100, 50), (50, 100), (0, 50), (50, 0), (80, 20), (50, 0)],
                  bytes([0, 3, 3, 3, 1, 1, 0x81]))
    pathgrad = i32(VER, 3, 0x01 | 0x04, 1, 0xFFFFFFFF) + f32(40, 40) + i32(2, 0xFF00FF00, 0xFF0000FF) + \
        i32(len(curved)) + curved + i32(3) + f32(0, 0.5, 1) + i32(0xFF000000, 0xFF808080, 0xFFFFFFFF)
    linear = i32(VER, 4, 0x80, 3) + f32(0, 0, 30, 10) + i32(0xFFFF0000, 0xFF0000FF, 0, 0)
    (d / "pens-paint.bin").write_bytes(b"".join([
        plus(0x401E, 1), plus(0x4022, 0), plus(0x4024, 3), plus(0x401D, 0, i32(3, 5)),
        plus_obj(2, 1, shaped), plus_obj(1, 2, grad), plus_obj(1, 3, pathgrad), plus_obj(1, 4, i32(VER, 1, 41, 0xFF000000, 0xFFFFFFFF)),
        plus_obj(1, 5, linear),
        plus(0x400B, 1, i32(2) + f32(10, 10, 80, 80, 30, 30, 40, 40)), plus(0x400D, 1, i32(3) + f32(10, 90, 50, 10, 90, 90)),
        plus(0x400A, 0, i32(2, 1) + f32(0, 0, 100, 100)), NEXT_COMMENT,
        plus(0x4022, 4), plus(0x400E, 0, i32(3) + f32(5, 5, 90, 90)), plus(0x400A, 0, i32(4, 1) + f32(0, 0, 100, 50)),
        plus(0x400A, 0, i32(5, 1) + f32(0, 50, 100, 50))]))


def emfplus_image_seeds(d):
    """Bitmaps in the wide pixel formats, image attributes, image effects, and a metafile
    image drawn turned inside a clip."""
    wide = [
        i32(VER, 1, 2, 1, 4, 0x00061007, 0) + h16(0xFC00, 0x001F),
        i32(VER, 1, 2, 1, 4, 0x00101004, 0) + h16(0xFFFF, 0x8000),
        i32(VER, 1, 2, 1, 12, 0x0010300C, 0) + h16(0, 0, 0xFFFF, 0xFFFF, 0, 0),
        i32(VER, 1, 2, 1, 16, 0x0034400D, 0) + h16(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0x8000),
        i32(VER, 1, 2, 1, 16, 0x001A400E, 0) + h16(0, 0, 0x8000, 0x8000, 0x4000, 0, 0, 0x8000)]
    matrix = guid(0x718F2615, 0x7933, 0x40E3, "A5115F68FE14DD74")
    redeye = guid(0x74D29D05, 0x69A4, 0x4266, "95493CC52836B632")
    inner = emf([(39, i32(1, 0, 0x0000FF, 0)), (37, i32(1)), (43, i32(0, 0, 100, 100))])
    records = [plus(0x4021, 5)]
    for i, bitmap in enumerate(wide):
        records.append(plus_obj(5, i, bitmap))
        records.append(plus(0x401A, i, i32(0xFF, 2) + f32(0, 0, 2, 1) + f32(20 * i, 0, 20, 20)))
    records += [
        plus_obj(8, 10, i32(VER, 0, 3, 0, 0, 0)), plus_obj(8, 11, i32(VER, 0, 4, 0xFF00FF00, 1, 0)),
        plus(0x401A, 0, i32(10, 2) + f32(-1, 0, 4, 2) + f32(0, 30, 40, 20)),
        plus(0x401A, 1, i32(11, 2) + f32(0, 0, 4, 1) + f32(50, 30, 40, 20)),
        plus(0x4038, 0, BLUR + i32(8) + f32(6) + i32(0)),
        plus(0x401B, 0x2003, i32(0xFF, 2) + f32(0, 0, 2, 1) + i32(3) + f32(0, 60, 30, 55, 5, 90)),
        plus(0x4038, 0, matrix + i32(100) + f32(*([0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1]))),
        plus(0x401B, 0x2004, i32(10, 2) + f32(0, 0, 2, 1) + i32(3) + f32(40, 60, 70, 60, 40, 90)),
        plus(0x4038, 0, redeye + i32(20) + i32(1, 0, 0, 1, 1)),
        plus(0x401B, 0x2002, i32(0xFF, 2) + f32(0, 0, 2, 1) + i32(3) + f32(75, 60, 95, 60, 75, 90)),
        NEXT_COMMENT,
        plus_obj(5, 20, i32(VER, 2, 3, len(inner)) + inner),
        plus(0x4032, 0x0000, f32(10, 10, 50, 50)), plus(0x402F, 0, f32(30)),
        plus(0x401B, 20, i32(0xFF, 2) + f32(0, 0, 100, 100) + i32(3) + f32(50, 0, 100, 50, 0, 50)),
        plus(0x4002, 0)]
    (d / "images-effects.bin").write_bytes(b"".join(records))


def emfplus_text_effects_seed(d):
    """String formats with margins, tracking and character ranges, vertical driver strings
    placed from their first glyph, and a blur that expands the bitmap's edge."""
    font = font_obj(12, 0)
    def fmt_obj(flags, align, lead, trail, tracking, tabs, ranges):
        return i32(VER, flags, 0, align, 0, 0, 0) + f32(0) + i32(0) + f32(lead, trail, tracking) + \
            i32(0, len(tabs), len(ranges) // 2) + f32(*tabs) + i32(*ranges)
    words = "Margins\tand tracking".encode("utf-16-le")
    bitmap = i32(VER, 1, 2, 1, 8, 0x0026200A, 0) + i32(0xFFFF0000, 0xFF0000FF)
    (d / "text-margins-vertical-blur.bin").write_bytes(b"".join([
        plus_obj(6, 1, font),
        plus_obj(7, 2, fmt_obj(0, 0, 0.5, 1, 1.5, [20], [0, 3, 5, 100])),
        plus_obj(7, 3, fmt_obj(1, 2, 2, 0.25, 0.5, [], [])),
        plus(0x401C, 0x8001, i32(0xFF000000, 2, len(words) // 2) + f32(5, 5, 90, 40) + words),
        plus(0x401C, 0x8001, i32(0xFF000000, 3, len(words) // 2) + f32(50, 50, 0, 0) + words),
        plus(0x4036, 0x8001, i32(0xFF000080, 1 | 2 | 4, 0, 3) + h16(72, 105, 106) + f32(10, 20, 0, 0, 0, 0)),
        plus(0x4036, 0x8001, i32(0xFF000080, 2 | 4 | 8, 0, 2) + h16(43, 76) + f32(30, 20, 0, 0)),
        plus(0x4036, 0x8001, i32(0xFF000080, 1 | 2, 0, 2) + h16(72, 105) + f32(60, 20, 60, 40)),
        plus_obj(5, 4, bitmap),
        plus(0x4038, 0, BLUR + i32(8) + f32(6) + i32(1)),
        plus(0x401B, 0x2004, i32(0xFF, 2) + f32(0, 0, 2, 1) + i32(3) + f32(20, 60, 80, 60, 20, 90)),
        plus(0x4002, 0)]))


def main():
    e = HERE / "emf"
    w = HERE / "wmf"
    p = HERE / "emfplus"
    e.mkdir(exist_ok=True)
    w.mkdir(exist_ok=True)
    p.mkdir(exist_ok=True)
    emfplus_seeds(p)
    emfplus_paint_seed(p)
    emfplus_image_seeds(p)
    emfplus_text_effects_seed(p)
    (e / "shapes.emf").write_bytes(emf([
        (39, i32(1, 0, 0x0000FF, 0)), (37, i32(1)), (38, i32(2, 0, 3, 0, 0xFF0000)), (37, i32(2)),
        (43, i32(10, 10, 50, 50)), (42, i32(40, 40, 90, 90)), (44, i32(5, 60, 40, 95, 10, 10)),
        (45, i32(10, 10, 90, 90, 90, 50, 10, 50)), (47, i32(10, 10, 90, 90, 50, 10, 10, 50)),
        (27, i32(0, 0)), (54, i32(99, 99)),
        (86, i32(0, 0, 1, 1, 3) + h16(0, 0, 50, 0, 25, 40)),
        (8, i32(0, 0, 1, 1, 2, 6, 3, 3) + i32(0, 0, 10, 0, 10, 10, 20, 20, 30, 20, 30, 30)),
        (40, i32(1)), (37, i32(0x80000004))]))
    (e / "paths-clip.emf").write_bytes(emf([
        (33, b""), (30, i32(0, 0, 60, 60)), (29, i32(20, 20, 30, 30)), (59, b""),
        (85, i32(0, 0, 1, 1, 4) + h16(0, 0, 30, 90, 60, -10, 90, 80)), (61, b""), (60, b""),
        (63, b""), (59, b""), (42, i32(0, 0, 100, 100)), (60, b""), (67, i32(1)),
        (75, i32(48, 1) + i32(32, 1, 1, 16, 0, 0, 50, 50, 0, 0, 50, 50)), (34, i32(-1)),
        (35, struct.pack("<6f", 0.5, 0.2, -0.2, 0.5, 10, 10)), (43, i32(0, 0, 50, 50)),
        (36, struct.pack("<6fI", 1, 0, 0, 1, 0, 0, 1))]))
    text = utf16("Hello")
    (e / "text.emf").write_bytes(emf([
        (82, i32(1, -20, 0, 300, 0, 700) + bytes([1, 0, 0, 0, 0, 0, 0, 0]) + utf16("Arial").ljust(64, b"\0")),
        (37, i32(1)), (24, i32(0x0000FF)), (22, i32(24)), (18, i32(1)),
        (84, i32(0, 0, 1, 1, 1) + struct.pack("<2f", 1, 1) + i32(10, 50, 5, 76, 4, 0, 0, 100, 100, 86) + text +
         b"\0\0" + i32(10, 10, 10, 10, 10)),
        (108, i32(10, 80, 3, 0x300, 1) + struct.pack("<2f", 1, 1) + b"abc\0")]))
    # Text given as glyph numbers, small and large, one of them beyond any face.
    (e / "glyphs.emf").write_bytes(emf([
        (82, i32(1, -20, 0, 0, 0, 400) + bytes([1, 0, 0, 177, 0, 0, 0, 0]) + utf16("Arial").ljust(64, b"\0")),
        (37, i32(1)), (18, i32(1)),
        (84, i32(0, 0, 1, 1, 1) + struct.pack("<2f", 1, 1) + i32(10, 30, 4, 76, 0x10, 0, 0, 0, 0, 0) +
         h16(0x2A3, 0x2A2, 0x2A1, 0x2A0)),
        (82, i32(2, -90, 0, 0, 0, 700) + bytes([0, 1, 0, 0, 0, 0, 0, 0]) + utf16("Courier New").ljust(64, b"\0")),
        (37, i32(2)),
        (84, i32(0, 0, 1, 1, 1) + struct.pack("<2f", 1, 1) + i32(10, 90, 3, 76, 0x14, 0, 0, 50, 50, 84) +
         h16(43, 0xFFFF, 76, 0) + i32(30, 30, 30)),
        (108, i32(10, 80, 2, 0x310, 1) + struct.pack("<2f", 1, 1) + h16(43, 44))]))
    bits = dib(2, 2, 8, [0xFF0000, 0x0000FF], bytes([0, 1, 0, 0, 1, 0, 0, 0]))
    (e / "bitmaps.emf").write_bytes(emf([
        (81, i32(0, 0, 1, 1, 0, 0, 0, 0, 2, 2, 80, 48, 128, 8, 0, 0xCC0020, 100, 100) + bits),
        (94, i32(1, 0, 32, 48, 80, 8) + bits), (37, i32(1)), (43, i32(0, 0, 30, 30)),
        (118, i32(0, 0, 1, 1, 2, 1, 0) + i32(0, 0) + struct.pack("<4H", 0xFF00, 0, 0, 0) +
         i32(50, 50) + struct.pack("<4H", 0, 0, 0xFF00, 0) + i32(0, 1))]))
    (e / "mapping.emf").write_bytes(emf([
        (17, i32(8)), (9, i32(1000, 1000)), (11, i32(100, -100)), (12, i32(0, 100)),
        (33, b""), (17, i32(2)), (43, i32(0, 0, 100, 100)), (34, i32(-1)),
        (31, i32(2, 1, 2, 1)), (42, i32(0, 0, 500, 500))]))
    # A dual file: EMF+ records first, EMF records drawing only after a GetDC.
    def comment(records):
        body = b"EMF+" + records
        return (70, struct.pack("<I", len(body)) + body)
    (e / "dual.emf").write_bytes(emf([
        comment(plus(0x4001, 1, i32(VER, 1, 96, 96)) + plus(0x400A, 0x8000, i32(0xFFFF0000, 1) + f32(0, 0, 50, 50))),
        (39, i32(1, 0, 0x00FF00, 0)), (37, i32(1)), (43, i32(0, 0, 100, 100)),
        comment(plus(0x4004, 0)), (43, i32(50, 50, 100, 100)),
        comment(plus(0x401E, 1) + plus(0x4002, 0))]))

    (w / "shapes.wmf").write_bytes(wmf([
        (0x020B, h16(0, 0)), (0x020C, h16(1000, 1000)), (0x02FA, h16(0, 20, 0) + struct.pack("<I", 0xFF)),
        (0x012D, h16(0)), (0x02FC, h16(2) + struct.pack("<I", 0xFF0000) + h16(3)), (0x012D, h16(1)),
        (0x041B, h16(500, 500, 100, 100)), (0x0418, h16(900, 900, 400, 400)),
        (0x0324, h16(3, 0, 0, 500, 0, 250, 400)), (0x0538, h16(2, 3, 3, 0, 0, 9, 0, 5, 9, 20, 20, 29, 20, 25, 29)),
        (0x0817, h16(500, 900, 500, 100, 900, 900, 100, 100)), (0x061C, h16(50, 50, 990, 990, 600, 600)),
        (0x01F0, h16(1)), (0x001E, b""), (0x0127, h16(-1))]))
    (w / "text.wmf").write_bytes(wmf([
        (0x02FB, h16(-100, 0, 0, 0, 400) + bytes([0, 0, 0, 0, 0, 0, 0, 0]) + b"Times New Roman".ljust(32, b"\0")),
        (0x012D, h16(0)), (0x0209, struct.pack("<I", 0xFF)), (0x012E, h16(24)),
        (0x0521, h16(5) + b"Hello\0" + h16(500, 100)),
        (0x0A32, h16(700, 100, 3, 4, 100, 600, 900, 800) + b"abc\0" + h16(100, 100, 100))]))
    bits = dib(2, 2, 24, [], bytes([0, 0, 255, 255, 0, 0, 0, 0, 0, 255, 0, 255, 255, 255, 0, 0]))
    (w / "bitmaps.wmf").write_bytes(wmf([
        (0x0F43, struct.pack("<I", 0xCC0020) + h16(0, 2, 2, 0, 0, 500, 500, 0, 0) + bits),
        (0x0B41, struct.pack("<I", 0xCC0020) + h16(2, 2, 0, 0, 300, 300, 600, 600) + bits),
        (0x0142, h16(5, 0) + bits), (0x012D, h16(0)), (0x041B, h16(1000, 1000, 700, 700)),
        (0x061D, struct.pack("<I", 0x00F00021) + h16(100, 100, 800, 0)),
        (0x06FF, h16(0, 6, 0, 0, 0, 1, 0, 0, 0, 0, 100, 100, 2, 0, 100, 0, 100, 2)), (0x012C, h16(1)),
        (0x0418, h16(1000, 1000, 0, 0))]))


if __name__ == "__main__":
    main()
