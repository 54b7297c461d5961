"""Batch conversion: python3 -m imgkit convert SRC... --to png|jpg|webp --out DIR.

Files and folders (recursively) are converted to DIR, the outputs mirroring the source tree
(a folder's files below DIR/<folder name>/..., a file given by itself in DIR); frame 0 of a
multi-frame file; --to jpg flattened on white; --size N fits the picture into N x N through the
host interface's scaled frame (metafiles and SVG drawn at that size, raster pictures scaled
down). Each output is written under a temporary name and renamed into place; an existing
output is kept unless --overwrite is given; nothing is written for a file that fails.

Local runs use worker processes started with the spawn method (a forked child of a process
that has started Qt is unsafe). With --scheduler ADDRESS the files are tasks of a Dask
distributed cluster: the workers read the sources and write the outputs by path, so the
sources and DIR must be on a file system every worker sees under the same names.
"""

import argparse
import os
import sys
import tempfile
import time
import uuid

FORMATS = {"png": ".png", "jpg": ".jpg", "webp": ".webp"}
# Suffixes taken from folders; a file named on the command line is converted whatever it is.
SOURCE_SUFFIXES = {
    ".jpg", ".jpeg", ".jpe", ".jfif", ".png", ".bmp", ".dib", ".gif", ".tif", ".tiff", ".svg", ".svgz",
    ".wmf", ".emf", ".xmind", ".heic", ".heif", ".ico", ".tga", ".pcx", ".xbm", ".pbm", ".webp",
    ".crw", ".cr2", ".cr3", ".arw", ".nef", ".raf", ".dng", ".pef", ".orf", ".mrw", ".x3f", ".rw2",
    ".psd", ".ras", ".wbmp", ".icns", ".jp2",
}


class Job:
    """One file to convert: where it is and where its output goes."""

    __slots__ = ("source", "output")

    def __init__(self, source, output):
        self.source = source
        self.output = output

    def __repr__(self):
        return "Job(%r -> %r)" % (self.source, self.output)


def plan(sources, out_dir, to):
    """The jobs for the sources: each file once, outputs mirroring the tree. Raises
    FileNotFoundError for a source that does not exist."""
    suffix = FORMATS[to]
    jobs, seen = [], set()

    def add(path, rel):
        real = os.path.realpath(path)
        if real in seen:
            return
        seen.add(real)
        jobs.append(Job(os.path.abspath(path), os.path.join(os.path.abspath(out_dir), os.path.splitext(rel)[0] + suffix)))

    for src in sources:
        if os.path.isdir(src):
            base = os.path.basename(os.path.normpath(os.path.abspath(src)))
            for root, dirs, files in os.walk(src):
                dirs.sort()
                for name in sorted(files):
                    if os.path.splitext(name)[1].lower() in SOURCE_SUFFIXES:
                        path = os.path.join(root, name)
                        add(path, os.path.join(base, os.path.relpath(path, src)))
        elif os.path.exists(src):
            add(src, os.path.basename(src))
        else:
            raise FileNotFoundError(2, "No such file or directory", src)
    return jobs


def _same_bytes(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


TEMP_PREFIX = ".imgkit-"


def convert_one(source, output, to, size=0, overwrite=False, temp_prefix=TEMP_PREFIX):
    """Converts one file; returns (source, output, error): error is None when the output is
    in place. Safe to run again for the same file (a retried task): an output that already
    holds exactly these bytes counts as done. The temporary file beside the output starts
    with temp_prefix, so a run can sweep what a killed worker left."""
    import imgkit

    try:
        # Written from the decoded picture, never wanted as an array.
        picture = imgkit._open(source, max_size=(size, size) if size > 0 else None, rgba=False)
        frame = picture.scaled(size, size) if size > 0 else picture.frame(0)
        os.makedirs(os.path.dirname(output), exist_ok=True)
        fd, temp = tempfile.mkstemp(prefix=temp_prefix, suffix=FORMATS[to], dir=os.path.dirname(output))
        os.close(fd)
        try:
            frame.save(temp, to)
            if overwrite:
                os.replace(temp, output)
            else:
                try:
                    os.link(temp, output)  # fails when the output exists: never replaced
                except FileExistsError:
                    if not _same_bytes(temp, output):
                        return source, output, "output exists (use --overwrite)"
        finally:
            if os.path.exists(temp):
                os.unlink(temp)
        return source, output, None
    except imgkit.DecodeError as e:
        return source, output, e.reason
    except OSError as e:
        return source, output, e.strerror or str(e)
    except Exception as e:  # a worker reports, never dies, on one bad file
        return source, output, "%s: %s" % (type(e).__name__, e)


def _progress(total, enabled):
    if not enabled:
        return None
    try:
        from tqdm import tqdm
    except ImportError:
        return None
    return tqdm(total=total, unit="file", file=sys.stderr)


def _run_prefix():
    return "%s%s-" % (TEMP_PREFIX, uuid.uuid4().hex[:12])


def _sweep(jobs, prefix):
    """Removes the temporary files of this run that a killed worker left behind."""
    for folder in sorted({os.path.dirname(j.output) for j in jobs}):
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            if name.startswith(prefix):
                try:
                    os.unlink(os.path.join(folder, name))
                except OSError:
                    pass


def run_local(jobs, to, size, overwrite, workers):
    """Yields (source, output, error) as files finish, on spawned worker processes."""
    prefix = _run_prefix()
    try:
        if workers <= 1:
            for j in jobs:
                yield convert_one(j.source, j.output, to, size, overwrite, prefix)
            return
        import multiprocessing
        from concurrent.futures import ProcessPoolExecutor, as_completed

        ctx = multiprocessing.get_context("spawn")
        with ProcessPoolExecutor(max_workers=workers, mp_context=ctx) as pool:
            futures = [pool.submit(convert_one, j.source, j.output, to, size, overwrite, prefix) for j in jobs]
            for f in as_completed(futures):
                yield f.result()
    finally:
        _sweep(jobs, prefix)


def run_cluster(jobs, to, size, overwrite, scheduler, retries=3, client=None):
    """Yields (source, output, error) as the cluster's tasks finish, one task a file. A lost
    worker's tasks are rescheduled by the scheduler; retries covers task errors."""
    from distributed import Client, as_completed

    own = client is None
    if own:
        client = Client(scheduler)
    prefix = _run_prefix()
    try:
        futures = client.map(
            convert_one,
            [j.source for j in jobs],
            [j.output for j in jobs],
            to=to,
            size=size,
            overwrite=overwrite,
            temp_prefix=prefix,
            retries=retries,
            pure=False,
        )
        for f in as_completed(futures):
            yield f.result()
    finally:
        if own:
            client.close()
        _sweep(jobs, prefix)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m imgkit convert",
                                     description="Convert pictures with imgkit.")
    parser.add_argument("sources", nargs="+", metavar="SRC", help="files and folders (folders recursively)")
    parser.add_argument("--to", required=True, choices=sorted(FORMATS), help="output format")
    parser.add_argument("--out", required=True, metavar="DIR", help="output folder")
    parser.add_argument("--size", type=int, default=0, metavar="N", help="fit into N x N pixels")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1, metavar="N",
                        help="local worker processes (default: the cores)")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="run on this Dask distributed scheduler")
    parser.add_argument("--overwrite", action="store_true", help="replace existing outputs")
    parser.add_argument("--quiet", action="store_true", help="no progress bar")
    args = parser.parse_args(argv)
    if args.size < 0 or args.jobs < 1:
        parser.error("--size and --jobs must be positive")
    try:
        jobs = plan(args.sources, args.out, args.to)
    except FileNotFoundError as e:
        print("imgkit convert: %s: no such file or directory" % e.filename, file=sys.stderr)
        return 2
    started = time.monotonic()
    bar = _progress(len(jobs), not args.quiet and sys.stderr.isatty())
    if args.scheduler:
        results = run_cluster(jobs, args.to, args.size, args.overwrite, args.scheduler)
    else:
        results = run_local(jobs, args.to, args.size, args.overwrite, min(args.jobs, max(1, len(jobs))))
    failed = 0
    for source, _output, error in results:
        if error is not None:
            failed += 1
            line = "imgkit convert: %s: %s" % (source, error)
            if bar is not None:
                bar.write(line, file=sys.stderr)
            else:
                print(line, file=sys.stderr)
        if bar is not None:
            bar.update(1)
    if bar is not None:
        bar.close()
    print("%d converted, %d failed in %.1f s" % (len(jobs) - failed, failed, time.monotonic() - started))
    return 1 if failed else 0
