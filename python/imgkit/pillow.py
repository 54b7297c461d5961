"""Pillow reads WMF, EMF, XMind and HEIC files through imgkit once this module is imported.

    import imgkit.pillow
    from PIL import Image
    Image.open("drawing.emf").save("drawing.png")

Pillow tells WMF and EMF files apart itself but draws them only on Windows; this module gives
its metafile plugin a handler (sizes as imgkit gives them, RGBA pixels; load(dpi=...) of a
placeable WMF is drawn at the size Pillow computes for that resolution), and registers
openers of its own for plain (non-placeable) WMF files, which Pillow's check refuses, for XMind
workbooks (their thumbnail) and for HEIC/HEIF files (through the suite's photo add-on).
Files are read from the image's file object, so Image.open of a stream works too.
"""

from PIL import Image, ImageFile, WmfImagePlugin

import imgkit

__all__ = ["register"]


def _read_all(im):
    im.fp.seek(0)
    return im.fp.read()


def _picture_of(im, suffix):
    picture = getattr(im, "_imgkit_picture", None)
    if picture is None:
        # Facts only: Image.open reads no pixels; load() decodes them.
        picture = imgkit.info(_read_all(im), suffix=suffix)
        im._imgkit_picture = picture
    return picture


def _to_pil(im):
    picture = im._imgkit_picture
    if tuple(im.size) != tuple(picture.size):
        # load(dpi=...) of a placeable WMF: drawn at the size Pillow computed for it.
        out = Image.fromarray(picture.scaled(im.size[0], im.size[1]).to_numpy(), "RGBA")
        if out.size != tuple(im.size):
            out = out.resize(im.size, Image.LANCZOS)
    else:
        out = Image.fromarray(picture.to_numpy(), "RGBA")
    out.info.update(im.info)
    return out


class _MetafileHandler:
    """The handler Pillow's WMF/EMF plugin calls: open() sets size and mode from imgkit,
    load() returns the drawn picture."""

    def open(self, im):
        # Pillow's plugin has read the placeable header's units per inch, or None for EMF.
        suffix = ".emf" if getattr(im, "_inch", None) is None else ".wmf"
        picture = _picture_of(im, suffix)
        im._size = tuple(picture.size)
        im.mode = "RGBA"

    def load(self, im):
        return _to_pil(im)


class _StubLoader:
    def load(self, im):
        return _to_pil(im)


class _ImgkitStub(ImageFile.StubImageFile):
    _suffix = None

    def _open(self):
        try:
            picture = _picture_of(self, self._suffix)
        except imgkit.DecodeError as e:
            # Not ours after all (a ZIP that is no workbook, say): Pillow tries the next plugin.
            raise SyntaxError(str(e)) from e
        self._size = tuple(picture.size)
        self.mode = "RGBA"

    def _load(self):
        return _StubLoader()


class PlainWmfImageFile(_ImgkitStub):
    format = "WMF"
    format_description = "Windows Metafile"
    _suffix = ".wmf"


class XmindImageFile(_ImgkitStub):
    format = "XMIND"
    format_description = "XMind workbook thumbnail"
    _suffix = ".xmind"


class HeifImageFile(_ImgkitStub):
    format = "HEIF"
    format_description = "HEIC/HEIF image"
    _suffix = ".heic"


def _accept_plain_wmf(prefix):
    # A metafile header without the placeable header: type 1 (memory) or 2 (disk), header
    # size 9 words, version 0x0100 or 0x0300.
    return prefix[:4] in (b"\x01\x00\x09\x00", b"\x02\x00\x09\x00") and prefix[4:6] in (b"\x00\x01", b"\x00\x03")


def _accept_xmind(prefix):
    # A ZIP archive; whether it is a workbook shows when imgkit reads it.
    return prefix[:4] == b"PK\x03\x04"


_HEIF_BRANDS = (b"heic", b"heix", b"hevc", b"hevx", b"heim", b"heis", b"mif1", b"msf1")


def _accept_heif(prefix):
    return prefix[4:8] == b"ftyp" and prefix[8:12] in _HEIF_BRANDS


_registered = False


def register():
    """Registers the handler and openers (done on import; calling again does nothing)."""
    global _registered
    if _registered:
        return
    Image.init()
    WmfImagePlugin.register_handler(_MetafileHandler())
    # Registered under ids of their own, so Pillow's own WMF plugin keeps its id.
    Image.register_open("IMGKIT_WMF", PlainWmfImageFile, _accept_plain_wmf)
    Image.register_open("IMGKIT_XMIND", XmindImageFile, _accept_xmind)
    Image.register_open("IMGKIT_HEIF", HeifImageFile, _accept_heif)
    _registered = True


register()
