#!/usr/bin/env python3
# Writes encrypted_crccheck.zip: one deflated entry "note.txt" encrypted with the traditional
# PKWARE cipher (password "s3cret") WITHOUT a data descriptor, so its password check byte is
# the high byte of the CRC-32 (Info-ZIP's zip always sets the descriptor flag when
# encrypting, which makes the check byte the high byte of the DOS time instead).
# Usage: python3 make_crc_checked.py  (deterministic: fixed header bytes, fixed time)
import struct, zlib

PASSWORD = b"s3cret"
DATA = b"Checked against the CRC byte.\n" * 20
DOS_TIME, DOS_DATE = (5 << 11) | (6 << 5) | 4, ((2021 - 1980) << 9) | (3 << 5) | 4

def crc_step(crc, b):
    return zlib.crc32(bytes([b]), crc ^ 0xFFFFFFFF) ^ 0xFFFFFFFF

class Cipher:
    def __init__(self, pw):
        self.k = [0x12345678, 0x23456789, 0x34567890]
        for c in pw:
            self.update(c)
    def update(self, c):
        k = self.k
        k[0] = crc_step(k[0], c)
        k[1] = ((k[1] + (k[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k[2] = crc_step(k[2], k[1] >> 24)
    def encrypt(self, data):
        out = bytearray()
        for p in data:
            t = (self.k[2] & 0xFFFF) | 2
            out.append(p ^ (((t * (t ^ 1)) >> 8) & 0xFF))
            self.update(p)
        return bytes(out)

crc = zlib.crc32(DATA) & 0xFFFFFFFF
c = zlib.compressobj(9, zlib.DEFLATED, -15)
deflated = c.compress(DATA) + c.flush()
header = bytes(range(1, 12)) + bytes([crc >> 24])
payload = Cipher(PASSWORD).encrypt(header + deflated)
name = b"note.txt"
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 1, 8, DOS_TIME, DOS_DATE, crc,
                    len(payload), len(DATA), len(name), 0) + name + payload
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, 20, 1, 8, DOS_TIME, DOS_DATE,
                      crc, len(payload), len(DATA), len(name), 0, 0, 0, 0, 0o100644 << 16, 0) + name
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
open("encrypted_crccheck.zip", "wb").write(local + central + end)
