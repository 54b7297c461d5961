"""imgkit from Python: every format the library decodes, upright, as NumPy arrays or Pillow images.

    import imgkit
    pic = imgkit.open("photo.jpg")          # or imgkit.open(data_bytes)
    pic.format, pic.size, pic.frames, pic.orientation, pic.downscaled, pic.exif
    rgba = pic.to_numpy()                   # height x width x 4, uint8, straight RGBA
    pic.frame(2).to_pil()                   # Pillow image of frame 2

A file that does not decode raises imgkit.DecodeError with the library's reason. Decoding runs
with the GIL released; one picture may be shared between threads (its calls take turns).
Metafiles (WMF, EMF) and SVG documents need nothing from the caller: the first import makes a
Qt application object (offscreen without a display) unless the process has one, and starts
GDI+ for the life of the interpreter.
"""

import atexit
import os
import tempfile

from . import _imgkit

__all__ = ["open", "info", "Picture", "Frame", "DecodeError", "HOST_INTERFACE_VERSION"]

HOST_INTERFACE_VERSION = _imgkit.HOST_INTERFACE_VERSION

_here = os.path.dirname(os.path.abspath(__file__))
_imgkit._start(_here)
atexit.register(_imgkit._stop)

_builtin_open = open


class DecodeError(OSError):
    """A file imgkit could not decode; str() is the library's reason, .code its failure code."""

    def __init__(self, reason, code=0, path=None):
        super().__init__(reason)
        self.reason = reason
        self.code = code
        self.path = path

    def __str__(self):
        if self.path:
            return "%s: %s" % (self.path, self.reason)
        return self.reason


# The suffix a file of these bytes would carry: the library tells some formats (XMind, SVG,
# the metafiles) by their suffix as well as by their content.
def _suffix_for(data):
    head = bytes(data[:64])
    if head.startswith(b"\xff\xd8\xff"):
        return ".jpg"
    if head.startswith(b"\x89PNG\r\n\x1a\n"):
        return ".png"
    if head[:6] in (b"GIF87a", b"GIF89a"):
        return ".gif"
    if head.startswith(b"BM"):
        return ".bmp"
    if head[:4] in (b"II*\x00", b"MM\x00*"):
        return ".tif"
    if head.startswith(b"\xd7\xcd\xc6\x9a") or head[:4] in (b"\x01\x00\x09\x00", b"\x02\x00\x09\x00"):
        return ".wmf"
    if head[:4] == b"\x01\x00\x00\x00" and bytes(data[40:44]) == b" EMF":
        return ".emf"
    if head[4:8] == b"ftyp" and head[8:12] in (b"heic", b"heix", b"hevc", b"heim", b"heis", b"mif1", b"msf1"):
        return ".heic"
    if head.startswith(b"RIFF") and head[8:12] == b"WEBP":
        return ".webp"
    if head.startswith(b"PK\x03\x04"):
        return ".xmind"
    text = head.lstrip().lower()
    if text.startswith(b"<?xml") or text.startswith(b"<svg") or text.startswith(b"<!doctype svg"):
        return ".svg"
    if head.startswith(b"\x00\x00\x01\x00"):
        return ".ico"
    return ".img"


class Frame:
    """One frame of a picture, upright: its pixels are decoded when asked for."""

    def __init__(self, picture, index, max_size=None):
        self._picture = picture
        self.index = index
        self._max = max_size

    @property
    def size(self):
        if self._max:
            return self.to_numpy().shape[1::-1]
        return self._picture._codec.size(self.index)

    @property
    def delay(self):
        """Display time in milliseconds (100 for a still picture)."""
        return self._picture._codec.delay(self.index)

    def to_numpy(self):
        """height x width x 4 uint8 array, straight (not premultiplied) RGBA."""
        w, h = self._max or (0, 0)
        codec = self._picture._codec
        # Frame 0 of a facts-only picture is decoded here: its failure is the decode's.
        if not codec.decode():
            self._picture._raise_failure("cannot be decoded")
        pixels = codec.frame_pixels(self.index, w, h)
        if pixels is None:
            self._picture._raise_failure("no frame %d" % self.index)
        return pixels

    def to_pil(self):
        from PIL import Image

        return Image.fromarray(self.to_numpy(), "RGBA")

    def save(self, path, format=None, quality=-1):
        """Writes the frame as png, jpg (flattened on white) or webp; raises DecodeError."""
        fmt = (format or os.path.splitext(path)[1].lstrip(".") or "png").lower()
        w, h = self._max or (0, 0)
        ok, error = self._picture._codec.save_frame(self.index, os.fspath(path), fmt, quality, w, h)
        if not ok:
            raise DecodeError(error, path=self._picture.path)


class Picture:
    """A decoded file: facts, camera metadata and frames."""

    def __init__(self, codec, path, temp=None):
        self._codec = codec
        self.path = path
        self._temp = temp  # a private copy of bytes handed to open(); removed with the picture

    def __del__(self):
        temp = getattr(self, "_temp", None)
        if temp is not None:
            try:
                temp.cleanup()
            except OSError:
                pass

    def _raise_failure(self, fallback):
        reason = self._codec.failure_reason or fallback
        raise DecodeError(reason, self._codec.failure_code, self.path)

    def __repr__(self):
        return "<imgkit.Picture %s %dx%d, %d frame(s)>" % (self.format, self.size[0], self.size[1], self.frames)

    @property
    def format(self):
        """The format's display name ("JPEG", "Enhanced Metafile", ...)."""
        return self._codec.format_name()

    @property
    def format_id(self):
        return self._codec.format_id()

    @property
    def size(self):
        """(width, height) as shown: the orientation applied, the full size when downscaled."""
        return self._codec.size(0)

    @property
    def frames(self):
        return self._codec.frame_count()

    @property
    def orientation(self):
        return self._codec.orientation()

    @property
    def downscaled(self):
        return self._codec.downscaled()

    @property
    def animated(self):
        return self._codec.animated()

    @property
    def incomplete(self):
        """The file ends early and the picture shows what it holds (a cut JPEG)."""
        return self._codec.incomplete()

    @property
    def exif(self):
        """The camera metadata fields by the host interface's names; absent values left out.
        An empty dict for a file or format without camera metadata. Nothing is decoded."""
        meta = self._codec.metadata(False)
        if isinstance(meta, tuple):
            return {}
        return meta

    def exif_thumbnail(self):
        """The EXIF thumbnail (height x width x 4 uint8 RGBA, upright), or None."""
        meta = self._codec.metadata(True)
        if isinstance(meta, tuple):
            return None
        return meta.get("thumbnail")

    def frame(self, index):
        if index < 0 or index >= self.frames:
            raise IndexError("frame %d of %d" % (index, self.frames))
        return Frame(self, index)

    def scaled(self, max_width, max_height, index=0):
        """Frame index fitted into the box: metafiles and SVG drawn at that size, raster
        pictures scaled down (never up)."""
        return Frame(self, index, (int(max_width), int(max_height)))

    def to_numpy(self):
        return Frame(self, 0).to_numpy()

    def to_pil(self):
        return Frame(self, 0).to_pil()

    def save(self, path, format=None, quality=-1):
        Frame(self, 0).save(path, format, quality)


def _load(source, suffix, max_size, facts_only, launcher, rgba=True):
    temp = None
    if isinstance(source, (bytes, bytearray, memoryview)):
        data = bytes(source)
        temp = tempfile.TemporaryDirectory(prefix="imgkit-")
        path = os.path.join(temp.name, "data" + (suffix or _suffix_for(data)))
        with _builtin_open(path, "wb") as f:
            f.write(data)
        shown = "<bytes>"
    else:
        path = os.fspath(source)
        shown = path
        if not os.path.exists(path):
            raise FileNotFoundError(2, "No such file", path)
    w, h = max_size or (0, 0)
    # rgba: frame 0 goes from the decoder into the array to_numpy() returns first.
    codec = _imgkit._Codec(os.path.abspath(path), int(w), int(h), bool(facts_only), bool(launcher), bool(rgba))
    return Picture(codec, shown, temp)


def _open(source, suffix=None, max_size=None, launcher=False, rgba=True):
    picture = _load(source, suffix, max_size, False, launcher, rgba)
    if not picture._codec.decode():
        picture._raise_failure("cannot be decoded")
    return picture


def open(source, suffix=None, max_size=None, launcher=False):
    """Decodes a file (a path) or the bytes of one; raises DecodeError when it does not decode.

    suffix: for bytes, the file name suffix to decode them as (guessed from the content
    otherwise). max_size: (width, height) for a picture wanted no larger than that (a
    thumbnail): frame 0 is decoded no larger than it needs; size still gives the full size.
    launcher: let a HEIC file without the codec add-on start the suite's viewer launcher to
    fetch it (an interactive program; off by default, as a script must not start one)."""
    return _open(source, suffix, max_size, launcher)


def info(source, suffix=None):
    """The file's facts without its pixels: format, size, frames (as the container holds
    them), orientation, downscaled, exif. Raises DecodeError for what the header shows
    (unrecognised, not of its format, over the pixel limit, no codec plugin); damaged data
    shows when the pixels are asked for (to_numpy(), frame(i)), which decodes them then."""
    picture = _load(source, suffix, None, True, False)
    if picture._codec.failure_code != 0:
        picture._raise_failure("cannot be read")
    return picture
