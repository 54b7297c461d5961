#!/usr/bin/env python3
"""Writes seeds for host_fuzzer: each file given (or found below a directory given) becomes
one seed, its first byte the index of the file's suffix in the fuzzer's suffix table.
Usage: make_seeds.py OUT_DIR [--max-bytes N] SOURCE...  (files larger than N are left out)."""
import hashlib
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = (HERE / "host_fuzzer.cpp").read_text()
TABLE = re.search(r"kSuffixes\[\] = \{(.*?)\};", SOURCE, re.S).group(1)
SUFFIXES = re.findall(r'"([a-z0-9]+)"', TABLE)
ALIASES = {"jpeg": "jpg", "jpe": "jpg", "jfif": "jpg", "tiff": "tif", "wbm": "wbmp", "psb": "psd",
           "heif": "heic", "arw": "cr2", "raf": "cr2", "orf": "cr2", "rw2": "cr2", "pef": "cr2"}
# Files without a known suffix are told by their first bytes.
MAGIC = [(b"\xff\xd8", "jpg"), (b"\x89PNG", "png"), (b"GIF8", "gif"), (b"BM", "bmp"),
         (b"II*\0", "tif"), (b"MM\0*", "tif"), (b"\xd7\xcd\xc6\x9a", "wmf"), (b"\x01\0\0\0", "emf"),
         (b"RIFF", "webp"), (b"8BPS", "psd"), (b"PK", "xmind"), (b"<", "svg")]


def suffix_of(path, head):
    s = path.suffix.lower().lstrip(".")
    s = ALIASES.get(s, s)
    if s in SUFFIXES:
        return s
    for magic, name in MAGIC:
        if head.startswith(magic):
            return name
    return "bin"


def main():
    args = sys.argv[1:]
    out = pathlib.Path(args.pop(0))
    limit = 1 << 20
    if args and args[0] == "--max-bytes":
        limit = int(args[1])
        args = args[2:]
    out.mkdir(parents=True, exist_ok=True)
    files = []
    for a in args:
        p = pathlib.Path(a)
        if p.is_dir():
            files += sorted(q for q in p.rglob("*") if q.is_file() and "expected" not in q.parts)
        elif p.is_file():
            files.append(p)
    written = 0
    for p in files:
        data = p.read_bytes()
        if len(data) > limit:
            continue
        seed = bytes([SUFFIXES.index(suffix_of(p, data[:8]))]) + data
        (out / hashlib.sha1(seed).hexdigest()).write_bytes(seed)
        written += 1
    print(f"{written} seeds in {out}")


main()
