# python3 -m imgkit convert: folders mirrored, one reason a failed file, nothing written for it,
# no output replaced unless asked, JPEG on white, bounded sizes; the same outputs from local
# spawned workers and from a Dask cluster that loses a worker in the middle.
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import time

import numpy
import pytest
from PIL import Image

from conftest import BUILD, corpus

from imgkit import convert

SOURCES = [
    "png/pngsuite/basn6a08.png", "metafile/pillow/drawing.wmf", "metafile/libwmf/text.wmf",
    "exif/ianare/Canon_PowerShot_S40.jpg", "gif/pillow/dispose_bgnd.gif", "orientation/pillow/hopper_orientation_6.jpg",
    "xmind/xmindparser/" + "{}", "bmp/bmpsuite-g/pal8.bmp", "tiff/" + "{}",
]


def pick(folder, suffixes):
    for root, _, names in sorted(os.walk(corpus(folder))):
        for n in sorted(names):
            if n.lower().endswith(suffixes):
                return os.path.relpath(os.path.join(root, n), corpus(""))
    raise AssertionError("no %s in %s" % (suffixes, folder))


@pytest.fixture
def tree(tmp_path):
    """A small folder tree of corpus files, one damaged file among them."""
    names = [n for n in SOURCES if "{}" not in n]
    names += [pick("xmind/xmindparser", (".xmind",)), pick("tiff", (".tif", ".tiff"))]
    src = tmp_path / "photos"
    for i, n in enumerate(names):
        dest = src / ("sub%d" % (i % 3)) / os.path.basename(n)
        dest.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(corpus(n), dest)
    with open(corpus("png/pngsuite/basn6a08.png"), "rb") as f:
        data = f.read()
    (src / "sub0" / "cut.png").write_bytes(data[: len(data) // 2])
    return src


def run_cli(*args):
    r = subprocess.run([sys.executable, "-m", "imgkit", *args], capture_output=True, text=True)
    return r.returncode, r.stdout, r.stderr


def digests(out_dir):
    found = {}
    for root, _, names in os.walk(out_dir):
        for n in names:
            p = os.path.join(root, n)
            with open(p, "rb") as f:
                found[os.path.relpath(p, out_dir)] = hashlib.sha256(f.read()).hexdigest()
    return found


def test_a_folder_converts_mirrored_with_one_line_per_failure(tree, tmp_path):
    out = tmp_path / "out"
    rc, stdout, stderr = run_cli("convert", str(tree), "--to", "png", "--out", str(out), "--jobs", "2")
    assert rc == 1
    errors = [l for l in stderr.splitlines() if l.startswith("imgkit convert: ")]
    assert len(errors) == 1 and "cut.png" in errors[0] and "truncated PNG" in errors[0]
    made = digests(out)
    sources = [os.path.relpath(os.path.join(r, n), tree) for r, _, ns in os.walk(tree) for n in ns]
    assert len(made) == len(sources) - 1
    for s in sources:
        target = os.path.join("photos", os.path.splitext(s)[0] + ".png")
        assert (target in made) == (not s.endswith("cut.png")), target
    assert not [n for n in made if os.path.basename(n).startswith(".imgkit-")]
    assert "%d converted, 1 failed" % (len(sources) - 1) in stdout
    # Frame 0, upright, as the module gives it.
    import imgkit
    turned = os.path.join(out, "photos", "sub2", "hopper_orientation_6.png")
    if not os.path.exists(turned):
        turned = next(os.path.join(r, n) for r, _, ns in os.walk(out) for n in ns if n == "hopper_orientation_6.png")
    src = next(os.path.join(r, n) for r, _, ns in os.walk(tree) for n in ns if n == "hopper_orientation_6.jpg")
    with Image.open(turned) as im:
        assert numpy.array_equal(numpy.asarray(im.convert("RGBA")), imgkit.open(src).to_numpy())

    # Again: nothing is replaced, identical outputs count as done; --overwrite replaces.
    victim = os.path.join(out, "photos", "sub0", "basn6a08.png")
    victim = victim if os.path.exists(victim) else next(
        os.path.join(r, n) for r, _, ns in os.walk(out) for n in ns if n == "basn6a08.png")
    with open(victim, "wb") as f:
        f.write(b"mine")
    rc, _, stderr = run_cli("convert", str(tree), "--to", "png", "--out", str(out), "--jobs", "1")
    assert rc == 1 and "output exists" in stderr
    with open(victim, "rb") as f:
        assert f.read() == b"mine"
    rc, _, _ = run_cli("convert", str(tree), "--to", "png", "--out", str(out), "--overwrite")
    assert rc == 1  # still the cut file
    assert digests(out) == made


def test_jpeg_is_flattened_on_white_and_size_bounds_the_output(tmp_path):
    out = tmp_path / "out"
    src = corpus("png/pngsuite/basn6a08.png")  # RGBA with transparent parts
    rc, _, stderr = run_cli("convert", src, "--to", "jpg", "--out", str(out), "--size", "16")
    assert rc == 0, stderr
    with Image.open(out / "basn6a08.jpg") as im:
        assert im.format == "JPEG" and max(im.size) == 16
    rc, _, _ = run_cli("convert", src, "--to", "webp", "--out", str(out))
    assert rc == 0
    with Image.open(out / "basn6a08.webp") as im:
        assert im.format == "WEBP"
    import imgkit
    clear = imgkit.open(src).to_numpy()
    rc, _, _ = run_cli("convert", src, "--to", "jpg", "--out", str(tmp_path / "full"))
    with Image.open(tmp_path / "full" / "basn6a08.jpg") as im:
        flat = numpy.asarray(im.convert("RGB")).astype(int)
    transparent = clear[..., 3] == 0
    assert transparent.any()
    assert (flat[transparent] > 235).all()  # white, within JPEG's error
    rc, _, stderr = run_cli("convert", str(tmp_path / "absent"), "--to", "png", "--out", str(out))
    assert rc == 2 and "no such file" in stderr


def test_a_cluster_that_loses_a_worker_converts_every_file_once(tree, tmp_path):
    distributed = pytest.importorskip("distributed")
    local = tmp_path / "local"
    run_cli("convert", str(tree), "--to", "png", "--out", str(local), "--jobs", "1")
    expected = digests(local)

    jobs = convert.plan([str(tree)], str(tmp_path / "cluster"), "png")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        pids = client.run(os.getpid)
        results = convert.run_cluster(jobs, "png", 0, False, None, client=client)
        done = []
        for r in results:
            done.append(r)
            if len(done) == 2:
                os.kill(next(iter(pids.values())), signal.SIGKILL)
        failed = [r for r in done if r[2] is not None]
    assert len(done) == len(jobs)
    assert [os.path.basename(r[0]) for r in failed] == ["cut.png"]
    assert digests(tmp_path / "cluster") == expected
