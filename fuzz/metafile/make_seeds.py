#!/usr/bin/env python3
"""Writes the small seed files of the metafile fuzzers (emf/ and wmf/ beside this script).
Each seed exercises a group of records: shapes and objects, paths and clipping, text,
bitmaps, mapping and saved states."""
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


def main():
    e = HERE / "emf"
    w = HERE / "wmf"
    e.mkdir(exist_ok=True)
    w.mkdir(exist_ok=True)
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
