// The decoders and encoders of the imaging layer, one pair of functions per format; the
// decoder table (decoders.cpp) and the factory (factory.cpp) are their only callers.
#pragma once

#include "platform/wic/codec_support.h"

namespace wic {

bool sniffBmp(const uint8_t* data, size_t size);
HRESULT createBmpDecoder(const DecoderSource& source, BitmapDecoder** decoder);
bool sniffPng(const uint8_t* data, size_t size);
HRESULT createPngDecoder(const DecoderSource& source, BitmapDecoder** decoder);
bool sniffJpeg(const uint8_t* data, size_t size);
HRESULT createJpegDecoder(const DecoderSource& source, BitmapDecoder** decoder);
bool sniffTiff(const uint8_t* data, size_t size);
HRESULT createTiffDecoder(const DecoderSource& source, BitmapDecoder** decoder);

HRESULT createBmpEncoder(BitmapEncoder** encoder);
HRESULT createPngEncoder(BitmapEncoder** encoder);
HRESULT createJpegEncoder(BitmapEncoder** encoder);
HRESULT createTiffEncoder(BitmapEncoder** encoder);

} // namespace wic
