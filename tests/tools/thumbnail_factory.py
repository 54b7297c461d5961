#!/usr/bin/python3
# Drives the desktop's own thumbnail factory (gnome-desktop), which runs the installed
# thumbnailers of XDG_DATA_DIRS in its sandbox, as a file manager does.
#
#   thumbnail_factory.py check                  exit 0 when the factory can be loaded
#   thumbnail_factory.py FILE MIME [FILE MIME ...]
#
# prints one line per file: "WxH MS" (the thumbnail's size and the milliseconds it took) or
# "error: WHY".
import sys
import time

import gi

gi.require_version("GnomeDesktop", "3.0")
from gi.repository import Gio, GnomeDesktop  # noqa: E402

if sys.argv[1:] == ["check"]:
    sys.exit(0)

factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.LARGE)
args = sys.argv[1:]
for path, mime in zip(args[0::2], args[1::2]):
    uri = Gio.File.new_for_path(path).get_uri()
    start = time.monotonic()
    try:
        if not factory.can_thumbnail(uri, mime, 0):
            raise RuntimeError("no thumbnailer for " + mime)
        picture = factory.generate_thumbnail(uri, mime)
        if picture is None:
            raise RuntimeError("no thumbnail")
        ms = (time.monotonic() - start) * 1000
        print("%dx%d %.0f" % (picture.get_width(), picture.get_height(), ms))
    except Exception as e:  # the factory reports failures as GLib errors
        print("error: %s" % str(e).replace("\n", " "))
    sys.stdout.flush()
