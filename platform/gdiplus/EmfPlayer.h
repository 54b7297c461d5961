// Plays the records of an enhanced metafile onto a DeviceContext. Records are walked by
// their stored sizes; a size that is too small, unaligned or past the end stops playback
// there, and unknown records are skipped. Each record type has a row in a table of
// handlers.
//
// When the first record after the header is a comment holding an EMF+ header, the file is
// played as GDI+ plays it: from its EMF+ records (EmfPlusPlayer), its EMF records drawing
// only between an EMF+ GetDC record and the next EMF+ record. Otherwise EMF+ comments are
// skipped and the EMF records draw.
#pragma once

#include <cstdint>

#include "platform/system/ByteReader.h"
#include "platform/gdiplus/DeviceContext.h"

namespace gdiplus {

using sys::ByteReader;

class EmfPlayer {
public:
    // Result codes of play().
    enum Result { Done = 0, Truncated = 1, NotEmf = 2 };

    // handleCount: the object-table size from the header (indices 1 .. handleCount-1).
    static int play(ByteReader file, DeviceContext& dc, uint32_t handleCount);
};

} // namespace gdiplus
