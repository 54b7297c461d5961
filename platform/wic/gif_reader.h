// The GIF container as giflib reads it: the logical screen, the global colour table and,
// for every image record, its descriptor, local colour table and graphic control extension,
// found by walking the records once without decoding any pixel. Pixels of one frame are
// decoded on request, row by row, from a fresh giflib handle positioned at that frame, so
// frames can be decoded in any order and as often as asked.
//
// Damaged input is tolerated the way viewers expect: bytes between records that start no
// record are skipped, records after the first unreadable one are ignored, a frame whose
// pixel data is cut short still counts (its missing rows are left to the caller's fill),
// and a frame whose data ends right after its last pixel, without the block terminator or
// the trailer, decodes completely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wic {
namespace gif {

// Result codes of this reader; 0 is success.
enum Result : int {
    Ok = 0,
    NotGif = 1,        // no "GIF" signature
    BadHeader = 2,     // the header, screen descriptor or global table is cut short
    BadFrame = 3,      // the frame's descriptor could not be read again
    DamagedData = 4,   // the pixel data ended or broke before every asked row was decoded
    OutOfMemory = 5,
    BadArgument = 6,
};

// The graphic control extension that precedes an image (the last one, when several do).
struct Control {
    bool present = false;
    uint8_t disposal = 0;      // 0..7 as stored
    bool userInput = false;
    uint16_t delay = 0;        // hundredths of a second
    int transparentIndex = -1; // -1: none
};

struct Screen {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t colorResolution = 0; // bits per primary colour, 1..8
    bool sorted = false;
    uint8_t backgroundIndex = 0;
    uint8_t aspectByte = 0;
    bool hasGlobalTable = false;
    std::vector<uint32_t> globalColors; // 0xFFRRGGBB, in table order
};

struct Frame {
    uint16_t left = 0;
    uint16_t top = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    bool interlaced = false;
    bool hasLocalTable = false;
    bool localSorted = false;
    std::vector<uint32_t> localColors; // 0xFFRRGGBB
    Control control;
    size_t recordOffset = 0;   // offset of the ',' that starts the image record
    bool dataComplete = false; // the data sub-blocks ended with their terminator
};

class Reader {
public:
    // Walks the records of data (which must outlive the reader). Ok when the header was
    // readable, even if no frame was found; NotGif or BadHeader otherwise.
    Result open(const uint8_t* data, size_t size);

    const Screen& screen() const { return screen_; }
    const std::vector<Frame>& frames() const { return frames_; }

    // The colours frame i draws with, 256 entries of 0xAARRGGBB: its local table, else the
    // global one, with entries beyond the table opaque black (a frame with no table at all
    // is therefore black) and the transparent index, if any, 0x00000000.
    std::vector<uint32_t> framePalette(size_t i) const;

    // Receives decoded rows: y is the row within the frame, indices the frame's full row.
    using RowSink = void (*)(void* context, uint32_t y, const uint8_t* indices);
    // Decodes frame i and hands every row y in [firstRow, firstRow + rowCount) to sink, in
    // the order the file stores them (interlaced frames in four passes). Stops as soon as
    // all asked rows were delivered. DamagedData when the data broke first: the rows that
    // were delivered are valid, the others were never handed over.
    Result decodeRows(size_t i, uint32_t firstRow, uint32_t rowCount, RowSink sink,
                      void* context) const;

private:
    Result walk(const uint8_t* data, size_t size);

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    Screen screen_;
    std::vector<Frame> frames_;
};

} // namespace gif
} // namespace wic
