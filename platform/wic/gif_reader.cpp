// The GIF record walk and the per-frame row decoding, both on giflib's record-level calls
// over a read callback on the bytes in memory.
#include "platform/wic/gif_reader.h"

#include <gif_lib.h>

#include "platform/wic/messages.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace wic {
namespace gif {

namespace {

// The read position giflib pulls bytes from. With `terminatorAtEnd`, one block terminator
// (a zero byte) follows the real bytes, so pixel data that stops exactly at a sub-block
// boundary, with no terminator and no trailer, still ends cleanly.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t pos;
    bool terminatorAtEnd;
    bool terminatorGiven;
};

int readBytes(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* c = static_cast<Cursor*>(gif->UserData);
    if (length <= 0)
        return 0;
    const size_t wanted = size_t(length);
    const size_t left = c->pos < c->size ? c->size - c->pos : 0;
    size_t n = std::min(wanted, left);
    if (n)
        std::memcpy(buffer, c->data + c->pos, n);
    c->pos += n;
    if (n < wanted && c->terminatorAtEnd && !c->terminatorGiven) {
        buffer[n++] = 0;
        c->terminatorGiven = true;
    }
    return int(n);
}

// giflib reports by code; its text goes to the message log of the decode.
void reportGif(int code)
{
    if (const char* text = GifErrorString(code))
        reportMessage("giflib", text);
}

// A giflib handle that is closed on every path.
struct Handle {
    GifFileType* gif = nullptr;
    ~Handle()
    {
        if (gif) {
            int err = 0;
            DGifCloseFile(gif, &err);
        }
    }
};

std::vector<uint32_t> colorsOf(const ColorMapObject* map)
{
    std::vector<uint32_t> out;
    if (!map || !map->Colors || map->ColorCount <= 0)
        return out;
    out.reserve(size_t(map->ColorCount));
    for (int i = 0; i < map->ColorCount; ++i) {
        const GifColorType& c = map->Colors[i];
        out.push_back(0xFF000000u | (uint32_t(c.Red) << 16) | (uint32_t(c.Green) << 8) | c.Blue);
    }
    return out;
}

// Skips the rest of the current extension's sub-blocks.
bool skipExtension(GifFileType* gif, GifByteType* block)
{
    while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

} // namespace

Result Reader::open(const uint8_t* data, size_t size)
{
    try {
        return walk(data, size);
    } catch (const std::bad_alloc&) {
        frames_.clear();
        return OutOfMemory;
    }
}

Result Reader::walk(const uint8_t* data, size_t size)
{
    data_ = data;
    size_ = size;
    screen_ = Screen();
    frames_.clear();
    if (!data || size < 6 || std::memcmp(data, "GIF", 3) != 0)
        return NotGif;

    Cursor cursor{data, size, 0, false, false};
    int err = 0;
    Handle h;
    h.gif = DGifOpen(&cursor, readBytes, &err);
    if (!h.gif && err != D_GIF_ERR_NOT_GIF_FILE)
        reportGif(err);
    if (!h.gif)
        return err == D_GIF_ERR_NOT_GIF_FILE ? NotGif
                                             : (err == D_GIF_ERR_NOT_ENOUGH_MEM ? OutOfMemory : BadHeader);

    GifFileType* gif = h.gif;
    screen_.width = uint16_t(gif->SWidth);
    screen_.height = uint16_t(gif->SHeight);
    screen_.colorResolution = uint8_t(gif->SColorResolution);
    screen_.backgroundIndex = uint8_t(gif->SBackGroundColor);
    screen_.aspectByte = gif->AspectByte;
    if (gif->SColorMap) {
        screen_.hasGlobalTable = true;
        screen_.sorted = gif->SColorMap->SortFlag;
        screen_.globalColors = colorsOf(gif->SColorMap);
    }

    // Walk the records; the first one that cannot be read ends the walk and everything
    // found before it stays.
    Control pending;
    for (;;) {
        const size_t recordStart = cursor.pos;
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            // A byte that starts no record is skipped, as other readers do: files made by
            // gluing GIFs together carry a second header between the images.
            if (gif->Error == D_GIF_ERR_WRONG_RECORD && cursor.pos < cursor.size)
                continue;
            break;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR)
                break;
            Frame f;
            f.left = uint16_t(gif->Image.Left);
            f.top = uint16_t(gif->Image.Top);
            f.width = uint16_t(gif->Image.Width);
            f.height = uint16_t(gif->Image.Height);
            f.interlaced = gif->Image.Interlace;
            if (gif->Image.ColorMap) {
                f.hasLocalTable = true;
                f.localSorted = gif->Image.ColorMap->SortFlag;
                f.localColors = colorsOf(gif->Image.ColorMap);
            }
            f.control = pending;
            pending = Control();
            f.recordOffset = recordStart;

            // Skip the pixel data without decoding it.
            int codeSize = 0;
            GifByteType* block = nullptr;
            bool ok = DGifGetCode(gif, &codeSize, &block) == GIF_OK;
            while (ok && block)
                ok = DGifGetCodeNext(gif, &block) == GIF_OK;
            f.dataComplete = ok;
            frames_.push_back(std::move(f));
            if (!ok)
                break;
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                break;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(4, block + 1, &gcb) == GIF_OK) {
                    pending.present = true;
                    pending.disposal = uint8_t(gcb.DisposalMode);
                    pending.userInput = gcb.UserInputFlag;
                    pending.delay = uint16_t(gcb.DelayTime);
                    pending.transparentIndex = gcb.TransparentColor;
                }
            }
            if (!skipExtension(gif, block))
                break;
        } else {
            break; // the trailer
        }
    }
    return Ok;
}

std::vector<uint32_t> Reader::framePalette(size_t i) const
{
    std::vector<uint32_t> palette(256, 0xFF000000u);
    if (i >= frames_.size())
        return palette;
    const Frame& f = frames_[i];
    const std::vector<uint32_t>& table = f.hasLocalTable ? f.localColors : screen_.globalColors;
    std::copy_n(table.begin(), std::min<size_t>(table.size(), 256), palette.begin());
    if (f.control.transparentIndex >= 0 && f.control.transparentIndex < 256)
        palette[size_t(f.control.transparentIndex)] = 0;
    return palette;
}

Result Reader::decodeRows(size_t i, uint32_t firstRow, uint32_t rowCount, RowSink sink,
                          void* context) const
{
    if (i >= frames_.size() || !sink)
        return BadArgument;
    const Frame& f = frames_[i];
    if (rowCount == 0)
        return Ok;
    if (firstRow >= f.height || rowCount > f.height - firstRow)
        return BadArgument;
    if (f.width == 0)
        return Ok;

    Cursor cursor{data_, size_, 0, true, false};
    int err = 0;
    Handle h;
    h.gif = DGifOpen(&cursor, readBytes, &err);
    if (!h.gif) {
        reportGif(err);
        return err == D_GIF_ERR_NOT_ENOUGH_MEM ? OutOfMemory : BadHeader;
    }
    cursor.pos = f.recordOffset;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(h.gif, &type) == GIF_ERROR || type != IMAGE_DESC_RECORD_TYPE
        || DGifGetImageDesc(h.gif) == GIF_ERROR || h.gif->Image.Width != f.width
        || h.gif->Image.Height != f.height)
        return BadFrame;

    std::vector<uint8_t> line;
    try {
        line.resize(f.width);
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
    const uint32_t end = firstRow + rowCount;

    if (!f.interlaced) {
        for (uint32_t y = 0; y < end; ++y) {
            if (DGifGetLine(h.gif, line.data(), f.width) == GIF_ERROR) {
                reportGif(h.gif->Error);
                return DamagedData;
            }
            if (y >= firstRow)
                sink(context, y, line.data());
        }
        return Ok;
    }

    // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th
    // from 2, every 2nd from 1.
    static const uint32_t passStart[4] = {0, 4, 2, 1};
    static const uint32_t passStep[4] = {8, 8, 4, 2};
    uint32_t delivered = 0;
    for (int pass = 0; pass < 4; ++pass) {
        for (uint32_t y = passStart[pass]; y < f.height; y += passStep[pass]) {
            if (DGifGetLine(h.gif, line.data(), f.width) == GIF_ERROR) {
                reportGif(h.gif->Error);
                return DamagedData;
            }
            if (y >= firstRow && y < end) {
                sink(context, y, line.data());
                if (++delivered == rowCount)
                    return Ok;
            }
        }
    }
    return Ok;
}

} // namespace gif
} // namespace wic
