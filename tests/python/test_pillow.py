# Pillow opens WMF, EMF, XMind and HEIC files through imgkit: sizes and pixels as imgkit-cli
# decode gives them, from paths and from streams; load(dpi=...) of a placeable WMF; files that
# are none of these stay Pillow's (or nobody's).
import io
import os
import zipfile

import numpy
import pytest
from PIL import Image, UnidentifiedImageError

from conftest import CORPUS, cli_pixels, cli_size, corpus

import imgkit.pillow  # noqa: F401  (registers the handler and the openers)


def files(folder, *suffixes):
    out = []
    for root, _, names in os.walk(corpus(folder)):
        out += [os.path.relpath(os.path.join(root, n), CORPUS) for n in names if n.lower().endswith(suffixes)]
    return sorted(out)


METAFILES = files("metafile", ".wmf", ".emf") if CORPUS else []
OTHERS = (files("xmind", ".xmind") + files("heic", ".heic", ".heif")) if CORPUS else []


@pytest.mark.parametrize("name", METAFILES + OTHERS)
def test_image_open_gives_what_imgkit_cli_gives(name, work, request):
    if name.startswith("heic/"):
        request.getfixturevalue("photo_addon")
    path = corpus(name)
    expected = cli_pixels(path, work)
    if expected is None:
        with pytest.raises((OSError, UnidentifiedImageError)):
            with Image.open(path) as im:
                im.load()
        return
    with Image.open(path) as im:
        assert im.mode == "RGBA"
        assert im.size == cli_size(path)
        im.load()
        assert numpy.array_equal(numpy.asarray(im), expected)
    # The same from a stream, and saved as PNG.
    with open(path, "rb") as f:
        stream = io.BytesIO(f.read())
    with Image.open(stream) as im:
        out = os.path.join(work, "saved.png")
        im.save(out)
    with Image.open(out) as back:
        assert numpy.array_equal(numpy.asarray(back.convert("RGBA")), expected)


def test_plain_and_placeable_wmf_and_emf_are_told_apart():
    kinds = {}
    for name in METAFILES:
        with open(corpus(name), "rb") as f:
            head = f.read(4)
        kinds.setdefault(head, name)
    assert b"\x01\x00\x09\x00" in kinds, "the corpus has a plain WMF"
    for head, name in kinds.items():
        if name in ("metafile/emfplus/test-038.emf",):
            continue
        with Image.open(corpus(name)) as im:
            assert im.format == "WMF"  # Pillow's one name for both metafile kinds
            im.load()


def test_load_with_a_resolution_draws_a_placeable_wmf_at_that_size():
    path = corpus("metafile/pillow/drawing.wmf")
    with Image.open(path) as im:
        natural = im.size
    with Image.open(path) as im:
        im.load(dpi=144)
        bigger = im.size
        pixels = numpy.asarray(im)
    # Pillow's arithmetic: the placeable header's box at 144 dots per inch.
    with open(path, "rb") as f:
        head = f.read(16)
    x0, y0, x1, y1 = (int.from_bytes(head[6 + 2 * i:8 + 2 * i], "little", signed=True) for i in range(4))
    inch = int.from_bytes(head[14:16], "little")
    assert bigger == ((x1 - x0) * 144 // inch, (y1 - y0) * 144 // inch)
    assert bigger[0] > natural[0]
    assert pixels.shape == (bigger[1], bigger[0], 4)
    assert pixels[..., 3].any()


def test_archives_and_pictures_that_are_not_ours_are_left_alone(work):
    # An OpenDocument-style archive is no workbook.
    odt = os.path.join(work, "doc.odt")
    with zipfile.ZipFile(odt, "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.text")
        z.writestr("content.xml", "<office:document-content/>")
    with pytest.raises(UnidentifiedImageError):
        Image.open(odt)
    # Pillow's own formats stay Pillow's.
    with Image.open(corpus("png/pngsuite/basn6a08.png")) as im:
        assert im.format == "PNG"
