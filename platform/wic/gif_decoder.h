// The GIF decoder of the imaging layer, on giflib: every image record is one frame at its
// own size (its image descriptor's width and height, placed by the frame metadata), native
// layout 8bppIndexed with the frame's colour table as palette (the transparent index has
// alpha 0), and decoded straight to 32bppPBGRA or 32bppBGRA for a format converter.
// The decoder's palette is the global colour table; its query reader answers the logical
// screen descriptor ("/logscrdesc/..."), a frame's reader its image descriptor
// ("/imgdesc/...") and graphic control extension ("/grctlext/...", not found when the
// frame has none).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wic/codec_support.h"

namespace wic {

// "GIF87a" or "GIF89a".
bool sniffGif(const uint8_t* data, size_t size);
// Walks the file's records (no pixel is decoded). WINCODEC_ERR_UNKNOWNIMAGEFORMAT for
// content without the GIF signature, WINCODEC_ERR_BADHEADER when the header, screen
// descriptor or global colour table is cut short. A readable header with no readable
// image gives a decoder with 0 frames.
HRESULT createGifDecoder(const DecoderSource& source, BitmapDecoder** decoder);

} // namespace wic
