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
// dataCanFillFrame (claimed_size.h) for a TIFF file.
bool tiffDataCanFill(const uint8_t* data, size_t size, uint32_t index);
bool sniffIco(const uint8_t* data, size_t size);
HRESULT createIcoDecoder(const DecoderSource& source, BitmapDecoder** decoder);
bool sniffPcx(const uint8_t* data, size_t size);
HRESULT createPcxDecoder(const DecoderSource& source, BitmapDecoder** decoder);
bool sniffXbm(const uint8_t* data, size_t size);
HRESULT createXbmDecoder(const DecoderSource& source, BitmapDecoder** decoder);
bool sniffPbm(const uint8_t* data, size_t size);
HRESULT createPbmDecoder(const DecoderSource& source, BitmapDecoder** decoder);
bool sniffTga(const uint8_t* data, size_t size);
HRESULT createTgaDecoder(const DecoderSource& source, BitmapDecoder** decoder);

HRESULT createBmpEncoder(BitmapEncoder** encoder);
HRESULT createPngEncoder(BitmapEncoder** encoder);
HRESULT createJpegEncoder(BitmapEncoder** encoder);
HRESULT createTiffEncoder(BitmapEncoder** encoder);

} // namespace wic

namespace wic {
// An empty property bag (the encoder options of a new frame).
com::ComPtr<PropertyBag> createPropertyBag();
// The value of name in bag as a float; fallback when absent or of another type.
float readFloatOption(PropertyBag* bag, const char16_t* name, float fallback);
// Writes all of data to stream; WINCODEC_ERR_STREAMWRITE on a short write.
HRESULT writeAll(Stream* stream, const void* data, size_t size);
} // namespace wic
