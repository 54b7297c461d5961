// Plays the records of an enhanced metafile onto a DeviceContext. Records are walked by
// their stored sizes; a size that is too small, unaligned or past the end stops playback
// there, and unknown records are skipped. EMF+ records inside comments are skipped: dual
// files carry the same drawing as plain records.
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
