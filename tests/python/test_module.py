# The module against imgkit-cli on the corpus: the same sizes, the same pixels as the PNG the
# CLI writes, the same reasons for what does not decode; bytes, errors, threads, metadata.
import csv
import os
import subprocess
import sys
import threading

import numpy
import pytest

from conftest import CORPUS, cli, cli_pixels, cli_size, corpus

import imgkit


def corpus_sample(per_folder=6):
    """Files of every corpus folder (every metafile, XMind and HEIC file; a spread of the rest)."""
    with open(os.path.join(CORPUS, "expected", "images.tsv"), newline="") as f:
        rows = [r["file"] for r in csv.DictReader(f, delimiter="\t")]
    by_folder = {}
    for r in rows:
        by_folder.setdefault(r.split("/")[0], []).append(r)
    picked = []
    for folder, files in sorted(by_folder.items()):
        files.sort()
        if folder in ("metafile", "xmind", "heic", "raw") or len(files) <= per_folder:
            picked += files
        else:
            step = len(files) / per_folder
            picked += [files[int(i * step)] for i in range(per_folder)]
    return picked


SAMPLE = corpus_sample() if CORPUS and os.path.isdir(CORPUS) else []


@pytest.mark.parametrize("name", SAMPLE)
def test_corpus_file_as_the_cli_decodes_it(name, work, request):
    if name.startswith("heic/"):
        request.getfixturevalue("photo_addon")
    path = corpus(name)
    expected = cli_pixels(path, work)
    # Every HEIC file of the corpus decodes once the add-on is installed.
    assert expected is not None or not name.startswith("heic/"), name
    if expected is None:
        rc, _, err = cli("decode", path, os.path.join(work, "failed.png"))
        with pytest.raises(imgkit.DecodeError) as e:
            imgkit.open(path)
        assert e.value.code != 0
        if ": cannot be decoded: " in err:
            assert err.strip().endswith(e.value.reason), (err, e.value.reason)
        return
    picture = imgkit.open(path)
    assert picture.size == cli_size(path)
    pixels = picture.to_numpy()
    assert pixels.dtype == numpy.uint8 and pixels.ndim == 3 and pixels.shape[2] == 4
    assert pixels.shape == expected.shape
    assert numpy.array_equal(pixels, expected)


def test_bytes_decode_as_the_file_does(work):
    for name in ("png/pngsuite/basn6a08.png", "metafile/pillow/drawing.wmf", "gif/pillow/dispose_bgnd.gif"):
        path = corpus(name)
        with open(path, "rb") as f:
            data = f.read()
        a, b = imgkit.open(path), imgkit.open(data)
        assert (a.format, a.size, a.frames) == (b.format, b.size, b.frames)
        assert numpy.array_equal(a.to_numpy(), b.to_numpy())
        assert numpy.array_equal(imgkit.open(memoryview(data)).to_numpy(), a.to_numpy())


def test_failures_raise_with_the_library_reason(work):
    cut = os.path.join(work, "cut.png")
    with open(corpus("png/pngsuite/basn6a08.png"), "rb") as f:
        data = f.read()
    with open(cut, "wb") as f:
        f.write(data[: len(data) // 2])
    cases = [
        (cut, "truncated PNG"),
        (b"\x89PNG\r\n\x1a\n" + b"\0" * 8, "PNG"),
        (b"no picture at all, just text", None),
    ]
    for source, words in cases:
        with pytest.raises(imgkit.DecodeError) as e:
            imgkit.open(source)
        assert e.value.code != 0 and e.value.reason
        if words:
            assert words in e.value.reason
    rc, _, err = cli("decode", cut, os.path.join(work, "x.png"))
    assert rc != 0
    with pytest.raises(imgkit.DecodeError) as e:
        imgkit.open(cut)
    assert err.strip().endswith(e.value.reason)
    with pytest.raises(FileNotFoundError):
        imgkit.open(os.path.join(work, "absent.png"))
    assert issubclass(imgkit.DecodeError, OSError)


def test_frames_sizes_delays_and_orientation():
    gif = imgkit.open(corpus("gif/pillow/dispose_bgnd.gif"))
    assert gif.frames > 1 and gif.animated
    rc, out, _ = cli("frames", corpus("gif/pillow/dispose_bgnd.gif"))
    lines = [l for l in out.splitlines() if ": " in l and "delay" in l]
    assert len(lines) == gif.frames
    for i, line in enumerate(lines):
        frame = gif.frame(i)
        w, h = frame.size
        assert line == "%d: %dx%d delay %d ms" % (i, w, h, frame.delay)
        assert frame.to_numpy().shape == (h, w, 4)
    with pytest.raises(IndexError):
        gif.frame(gif.frames)
    turned = imgkit.open(corpus("orientation/pillow/hopper_orientation_6.jpg"))
    assert turned.orientation == 6
    assert turned.to_numpy().shape[:2] == turned.size[::-1]


def test_exif_uses_the_host_interface_names_and_leaves_out_what_is_not_stated():
    path = corpus("exif/ianare/Canon_PowerShot_S40.jpg")
    meta = imgkit.open(path).exif
    rc, out, _ = cli("exif", path)
    stated = dict(l.split(": ", 1) for l in out.splitlines())
    assert meta["make"] == stated["exif.make"] and meta["model"] == stated["exif.model"]
    assert meta["dateTime"] == stated["exif.datetime"]
    assert meta["orientation"] == int(stated["exif.orientation"])
    assert meta["aperture"] == float(stated["exif.f-number"])
    assert meta["exposureTime"] == float(stated["exif.exposure-time"])
    assert ("isoSpeed" in meta) == ("exif.iso" in stated)
    assert ("lensModel" in meta) == ("exif.lens" in stated)
    assert "thumbnail" not in meta
    thumbnail = imgkit.open(path).exif_thumbnail()
    if stated["exif.thumbnail"] != "none":
        w, h = map(int, stated["exif.thumbnail"].split("x"))
        assert thumbnail.shape == (h, w, 4)
    else:
        assert thumbnail is None
    assert imgkit.open(corpus("png/pngsuite/basn6a08.png")).exif == {}
    # The facts-only open gives the same fields without decoding the picture.
    assert imgkit.info(path).exif == meta


def test_threads_decode_at_once_and_share_a_picture():
    files = [corpus(n) for n in ("exif/ianare/Canon_PowerShot_S40.jpg", "png/pngsuite/basn6a08.png",
                                 "metafile/pillow/drawing.wmf", "gif/pillow/dispose_bgnd.gif")]
    serial = [imgkit.open(f).to_numpy() for f in files]
    shared = imgkit.open(files[0])
    results, errors = {}, []

    def work(i):
        try:
            results[i] = imgkit.open(files[i % len(files)]).to_numpy()
            results[("shared", i)] = shared.to_numpy()
        except Exception as e:  # reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    for i in range(16):
        assert numpy.array_equal(results[i], serial[i % len(files)])
        assert numpy.array_equal(results[("shared", i)], serial[0])


def test_a_fresh_interpreter_draws_metafiles_and_svg_without_any_set_up():
    # Nothing but the import: the module makes the application object and starts GDI+.
    code = ("import imgkit, sys; a = imgkit.open(sys.argv[1]).to_numpy(); b = imgkit.open(sys.argv[2]).to_numpy();"
            "print(a.shape, b.shape)")
    svg = sorted(os.path.join(r, n) for r, _, fs in os.walk(corpus("svg")) for n in fs if n.endswith(".svg"))[0]
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    r = subprocess.run([sys.executable, "-c", code, corpus("metafile/pillow/drawing.wmf"), svg],
                       capture_output=True, text=True, env=env)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("(")


def test_facts_without_pixels_then_the_pixels_on_demand(work):
    for name in ("exif/ianare/Canon_PowerShot_S40.jpg", "gif/pillow/dispose_bgnd.gif", "metafile/libwmf/text.wmf"):
        path = corpus(name)
        full, facts = imgkit.open(path), imgkit.info(path)
        assert (facts.format, facts.size, facts.orientation) == (full.format, full.size, full.orientation)
        assert facts.frames >= full.frames
        assert numpy.array_equal(facts.to_numpy(), full.to_numpy())
    # Damaged data shows only when the pixels are asked for.
    cut = os.path.join(work, "cut.png")
    with open(corpus("png/pngsuite/basn6a08.png"), "rb") as f:
        data = f.read()
    with open(cut, "wb") as f:
        f.write(data[: len(data) // 2])
    facts = imgkit.info(cut)
    assert facts.size == (32, 32)
    with pytest.raises(imgkit.DecodeError) as e:
        facts.to_numpy()
    assert "truncated PNG" in e.value.reason
    with pytest.raises(imgkit.DecodeError):
        imgkit.info(b"no picture at all")


def test_a_jpeg_that_ends_early_shows_what_it_holds(work):
    with open(corpus("exif/ianare/Canon_PowerShot_S40.jpg"), "rb") as f:
        data = f.read()
    picture = imgkit.open(data[: len(data) * 7 // 10])
    assert picture.incomplete
    assert picture.to_numpy().shape[:2] == picture.size[::-1]
    assert not imgkit.open(data).incomplete


def test_a_bounded_open_decodes_small_and_keeps_the_full_size():
    path = corpus("exif/ianare/Canon_PowerShot_S40.jpg")
    full = imgkit.open(path)
    small = imgkit.open(path, max_size=(128, 128))
    assert small.size == full.size
    pixels = small.to_numpy()
    assert max(pixels.shape[:2]) < max(full.size)
    fitted = full.scaled(100, 100).to_numpy()
    assert max(fitted.shape[:2]) == 100


def test_frame_zero_is_decoded_into_the_array_handed_out_first(work):
    """open() decodes frame 0 into the array the first to_numpy() returns; later calls, info(),
    save() and other pictures' arrays made meanwhile leave the pixels those of the CLI."""
    from PIL import Image

    big = os.path.join(work, "big.jpg")  # large enough for the band decoders
    Image.effect_noise((1500, 1000), 60).convert("RGB").save(big, quality=90)
    paths = [corpus("orientation/recurser/Landscape_%d.jpg" % o) for o in range(1, 9)]
    paths += [corpus(n) for n in ("exif/pillow/pil_sample_cmyk.jpg", "png/pngsuite/basn6a08.png",
                                  "gif/pillow/dispose_bgnd.gif", "metafile/pillow/drawing.emf")]
    paths.append(big)
    kept = []
    for path in paths:
        expected = cli_pixels(path, work)
        picture = imgkit.open(path)
        first = picture.to_numpy()
        assert first.flags.c_contiguous and first.flags.writeable
        assert numpy.array_equal(first, expected), path
        kept.append((path, first, expected))
        again = picture.to_numpy()
        assert numpy.array_equal(again, expected), path
        again[...] = 0  # the caller's own: no later array shares it
        assert numpy.array_equal(picture.to_numpy(), expected), path
        assert numpy.array_equal(imgkit.info(path).to_numpy(), expected), path
        # save() of a picture whose array was not taken writes that array: the same PNG
        # pixels and the same JPEG (flattened on white) as from the decoded picture.
        for to in ("png", "jpg"):
            held, decoded = os.path.join(work, "held." + to), os.path.join(work, "decoded." + to)
            imgkit.open(path).save(held)
            imgkit._open(path, rgba=False).save(decoded)
            if to == "png":
                with Image.open(held) as a, Image.open(decoded) as b:
                    assert numpy.array_equal(numpy.asarray(a.convert("RGBA")), numpy.asarray(b.convert("RGBA"))), path
            else:
                with open(held, "rb") as a, open(decoded, "rb") as b:
                    assert a.read() == b.read(), path
    # Arrays still held are never handed out again, whatever was decoded after them.
    for path, array, expected in kept:
        assert numpy.array_equal(array, expected), path
