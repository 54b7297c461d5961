#!/usr/bin/env python3
"""Metafile conformance check: renders every EMF/WMF under a folder with our players
(metafile-render) and with Inkscape's command line at the same pixel size, and prints the
per-file mean absolute difference of R, G and B (both composed over white, 0..255) and the
share of pixels that differ by more than 64 in some channel, as a Markdown table.

usage: compare.py [--corpus DIR] [--renderer PATH] [--out DIR] [--inkscape PATH]

Defaults: corpus tests/corpus/metafile of the source tree, renderer
build/tools/metafile-compare/metafile-render, output /tmp/metafile-compare. For each file
OUT keeps ours (*.ours.png), Inkscape's (*.ink.png) and both side by side (*.pair.png, ours
left). Needs the Debian package inkscape. Not part of the unit tests.
"""
import argparse
import os
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent


def run(cmd, timeout=120):
    env = dict(os.environ)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          timeout=timeout, env=env, text=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", default=str(SOURCE / "tests/corpus/metafile"))
    ap.add_argument("--renderer", default=str(SOURCE / "build/tools/metafile-compare/metafile-render"))
    ap.add_argument("--out", default="/tmp/metafile-compare")
    ap.add_argument("--inkscape", default="inkscape")
    args = ap.parse_args()

    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    files = sorted(p for p in pathlib.Path(args.corpus).rglob("*")
                   if p.suffix.lower() in (".emf", ".wmf"))
    print("| file | size | R | G | B | pixels off |")
    print("|---|---|---|---|---|---|")
    for f in files:
        name = f"{f.parent.name}/{f.name}"
        stem = out / f"{f.parent.name}_{f.stem}"
        size = run([args.renderer, "size", str(f)])
        if size.returncode != 0:
            print(f"| {name} | - | ours: not loaded | | | |")
            continue
        w, h = size.stdout.split()
        if int(w) < 1 or int(h) < 1:
            print(f"| {name} | {w}x{h} | empty picture | | | |")
            continue
        ours = stem.with_suffix(".ours.png")
        ink = stem.with_suffix(".ink.png")
        for p in (ours, ink):
            if p.exists():
                p.unlink()
        run([args.renderer, "render", str(f), str(ours)])
        try:
            run([args.inkscape, "--export-type=png", f"--export-filename={ink}",
                 f"--export-width={w}", f"--export-height={h}", str(f)])
        except subprocess.TimeoutExpired:
            pass
        if not ours.exists() or not ink.exists():
            which = "ours" if not ours.exists() else "inkscape"
            print(f"| {name} | {w}x{h} | {which}: no picture | | | |")
            continue
        d = run([args.renderer, "diff", str(ours), str(ink), str(stem.with_suffix(".pair.png"))])
        r, g, b, off = d.stdout.split()
        print(f"| {name} | {w}x{h} | {r} | {g} | {b} | {off}% |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
