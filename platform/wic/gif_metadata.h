// The named metadata of a GIF file as query readers answer it: the logical screen
// descriptor for the decoder, the image descriptor and graphic control extension for a
// frame. Values carry the types the decoding code expects: flags VT_BOOL, sizes and
// positions VT_UI2, indices and small fields VT_UI1.
#pragma once

#include "platform/wic/codec_support.h"
#include "platform/wic/gif_reader.h"

namespace wic {

// "/logscrdesc/Signature" (VT_UI1 vector), "/logscrdesc/Width", "/logscrdesc/Height"
// (VT_UI2), "/logscrdesc/GlobalColorTableFlag", "/logscrdesc/SortFlag" (VT_BOOL),
// "/logscrdesc/ColorResolution", "/logscrdesc/GlobalColorTableSize",
// "/logscrdesc/BackgroundColorIndex", "/logscrdesc/PixelAspectRatio" (VT_UI1).
com::ComPtr<MetadataQueryReader> createGifScreenMetadata(const gif::Screen& screen,
                                                         const uint8_t* signature);

// "/imgdesc/Left", "/imgdesc/Top", "/imgdesc/Width", "/imgdesc/Height" (VT_UI2),
// "/imgdesc/LocalColorTableFlag", "/imgdesc/InterlaceFlag", "/imgdesc/SortFlag" (VT_BOOL),
// "/imgdesc/LocalColorTableSize" (VT_UI1); with a graphic control extension also
// "/grctlext/Disposal", "/grctlext/TransparentColorIndex" (VT_UI1), "/grctlext/Delay"
// (VT_UI2, hundredths of a second), "/grctlext/UserInputFlag", "/grctlext/TransparencyFlag"
// (VT_BOOL).
com::ComPtr<MetadataQueryReader> createGifFrameMetadata(const gif::Frame& frame);

} // namespace wic
