#!/usr/bin/env python3
# Writes coalesce.tsv: for every animated GIF of the shared corpus (expected/frames.tsv),
# ImageMagick's composed frames, as made by
#     convert FILE -coalesce -depth 8 rgba:-
# one row per frame: file, frame, canvas width, height, the disposal methods the file
# uses, and the SHA-1 of the frame's RGBA bytes with every pixel whose alpha is not 255
# written as 0,0,0,0 (so only opaque pixels and the transparency mask count).
# Usage: make_coalesce_refs.py CORPUS_DIR > coalesce.tsv   (CONVERT=... picks the binary)
import collections, hashlib, os, subprocess, sys

corpus = sys.argv[1]
convert = os.environ.get("CONVERT", "convert")
disposals = collections.OrderedDict()
with open(os.path.join(corpus, "expected", "frames.tsv")) as f:
    next(f)
    for line in f:
        cols = line.rstrip("\n").split("\t")
        if cols[0].endswith(".gif"):
            disposals.setdefault(cols[0], set()).add(cols[9])

print("file\tframe\twidth\theight\tdisposals\tsha1")
for name, used in disposals.items():
    path = os.path.join(corpus, name)
    sizes = subprocess.run([convert, path, "-coalesce", "-format", "%w %h\n", "info:"],
                           check=True, capture_output=True, text=True).stdout.split("\n")
    raw = subprocess.run([convert, path, "-coalesce", "-depth", "8", "rgba:-"],
                         check=True, capture_output=True).stdout
    at = 0
    for i, size in enumerate(s for s in sizes if s):
        w, h = map(int, size.split())
        px = bytearray(raw[at:at + w * h * 4])
        at += w * h * 4
        for p in range(0, len(px), 4):
            if px[p + 3] != 255:
                px[p:p + 4] = b"\0\0\0\0"
        print(f"{name}\t{i}\t{w}\t{h}\t{','.join(sorted(used))}\t{hashlib.sha1(px).hexdigest()}")
