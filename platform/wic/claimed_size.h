// The picture size a TGA, PCX or Sun raster header claims, and whether the file is long
// enough to hold it. Readers of these formats that cannot tell their size before decoding
// (Qt's plugins answer -1 x -1) would otherwise allocate whatever a 20-byte header asks for;
// the decoders of this layer and the Qt-reader backend both ask here first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wic/wic.h"

namespace wic {

enum class ClaimedFormat { Tga, Pcx, SunRaster };

struct ClaimedPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    // The fewest bytes after the header that can fill the picture: every row stored, or the
    // best any run-length packet of the format can do.
    uint64_t minimumData = 0;
    // Bytes of the file before the pixel data (headers, identification, colour map).
    uint64_t dataOffset = 0;
};

// S_OK with the claim; WINCODEC_ERR_BADHEADER for a header that is not of the format;
// WINCODEC_ERR_BADSTREAMDATA when the file is shorter than any encoding of the claimed
// picture (a huge claim in a small file). Bounds-checked against size.
HRESULT readClaimedSize(ClaimedFormat format, const uint8_t* data, size_t size, ClaimedPicture* out);

// Whether the data of frame `index` of a PNG, TIFF or BMP file can fill the picture its
// header claims, at the best ratio its compression reaches: deflate 1032:1 (PNG, TIFF
// Deflate), LZW 4096:1, PackBits 64:1, a bit per 8x8 block of JPEG-in-TIFF, a bit per row of
// CCITT fax, 32768:1 for any other TIFF compression; every row for uncompressed data. A
// BMP with run-length data can describe any picture in a few bytes and is never known to
// fill it. False for other containers and for a frame that is not there; the answer is
// made from the headers, nothing is decoded or allocated at the picture's size.
bool dataCanFillFrame(const uint8_t* data, size_t size, uint32_t index);

} // namespace wic
