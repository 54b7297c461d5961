"""The Python module against the C++ host path, and the batch converter over the corpus.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/python_bench.py [--rounds N] [--corpus DIR]

1. open(...).to_numpy() of a 12 MP JPEG (made with ImageMagick's plasma, quality 90) against
   the C++ host path in the same process (a codec object, load, image, release), the two
   alternating call by call (ABBA); prints the medians, the ratio of the medians and the
   10th-90th percentile of the per-round ratios. Then the same for a C++ host of version 4
   (a codec object, loadFacts, copyRgba into the host's buffer, release) against version 3.
2. python3 -m imgkit convert of the corpus folders to PNG with --jobs 1, 2, 4 and 8: wall time
   and the speed-up over one job.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def percentile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(q * (len(values) - 1) + 0.5))]


def jpeg_12mp(work):
    path = os.path.join(work, "photo-12mp.jpg")
    subprocess.run(["convert", "-size", "4000x3000", "-seed", "3", "plasma:fractal", "-quality", "90", path],
                   check=True)
    return path


def abba(ours, host, rounds):
    ours(), host()  # warm the page cache and the plugin lookups
    a, b, ratios = [], [], []
    for i in range(rounds):
        if i % 2 == 0:
            x, y = ours(), host()
        else:
            y, x = host(), ours()
        a.append(x)
        b.append(y)
        ratios.append(x / y)
    return statistics.median(a), statistics.median(b), ratios


def bench_numpy(path, rounds):
    import imgkit
    from imgkit import _imgkit

    def timed(f):
        def run():
            t = time.perf_counter()
            f()
            return time.perf_counter() - t
        return run

    def host3():
        assert _imgkit._host_decode(path)

    def host4():
        assert _imgkit._host_decode_rgba(path)

    ma, mb, ratios = abba(timed(lambda: imgkit.open(path).to_numpy()), timed(host3), rounds)
    print("open().to_numpy() 12 MP JPEG: python %.2f ms, C++ host %.2f ms, ratio %.3f [%.3f-%.3f], per round %.3f"
          % (ma * 1e3, mb * 1e3, ma / mb, percentile(ratios, 0.1), percentile(ratios, 0.9),
             statistics.median(ratios)))
    ma, mb, ratios = abba(timed(host4), timed(host3), rounds)
    print("C++ host 12 MP JPEG: version 4 copyRgba %.2f ms, version 3 load+image %.2f ms, ratio %.3f [%.3f-%.3f]"
          % (ma * 1e3, mb * 1e3, ma / mb, percentile(ratios, 0.1), percentile(ratios, 0.9)))


def bench_convert(corpus, jobs_list):
    folders = [os.path.join(corpus, d) for d in sorted(os.listdir(corpus))
               if os.path.isdir(os.path.join(corpus, d)) and d not in ("expected",)]
    base = None
    for jobs in jobs_list:
        out = tempfile.mkdtemp(prefix="imgkit-convert-bench-")
        t = time.perf_counter()
        r = subprocess.run([sys.executable, "-m", "imgkit", "convert", *folders, "--to", "png", "--out", out,
                            "--jobs", str(jobs), "--quiet"], capture_output=True, text=True)
        wall = time.perf_counter() - t
        shutil.rmtree(out, ignore_errors=True)
        summary = r.stdout.strip().splitlines()[-1] if r.stdout.strip() else r.stderr.strip()[-200:]
        base = base or wall
        print("convert --jobs %d: %.2f s (x%.2f of one job) %s" % (jobs, wall, base / wall, summary))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=int(os.environ.get("BENCH_ROUNDS", "20")))
    parser.add_argument("--corpus", default=os.environ.get("IMGKIT_CORPUS_DIR", ""))
    parser.add_argument("--jobs", default="1,2,4,8")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="imgkit-python-bench-")
    try:
        bench_numpy(jpeg_12mp(work), args.rounds)
        if args.corpus:
            bench_convert(args.corpus, [int(j) for j in args.jobs.split(",")])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
