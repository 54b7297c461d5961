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

} // namespace wic
