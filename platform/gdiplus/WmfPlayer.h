// Plays the records of a Windows metafile (after its 18-byte header, and after the
// placeable header when there is one) onto a DeviceContext. Record sizes are in 16-bit
// words; a size too small or past the end stops playback there; unknown records are
// skipped by their size; each record type has a row in a table of handlers. The object
// table has the size the header declares; objects created when it is full, and indices
// outside it, are ignored.
//
// Mapping: the picture frame (placeable bounding box, or the window the file sets) is the
// device space and maps onto the output. The file's window and viewport records work as
// in GDI on top of that; its SetMapMode only chooses between isotropic and anisotropic
// scaling, since a metafile played into a frame is always scaled to it.
#pragma once

#include <QRectF>

#include <cstdint>

#include "platform/system/ByteReader.h"
#include "platform/gdiplus/DeviceContext.h"

namespace gdiplus {

using sys::ByteReader;

class WmfPlayer {
public:
    enum Result { Done = 0, Truncated = 1, NotWmf = 2 };

    // records: the bytes from the standard header on. frame: the picture's rectangle in
    // logical units; it becomes the initial window and the device space.
    static int play(ByteReader records, DeviceContext& dc, const QRectF& frame);

    // Window origin and extent set by the file before it draws, if any (files without a
    // placeable header describe their picture this way).
    static bool findWindow(ByteReader records, QRectF& window);
};

} // namespace gdiplus
