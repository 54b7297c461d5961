// The decoder table: which decoder reads which content. Rows are tried in order; each
// sniffer is a pure function of the first bytes.
//
// GIF: the GIF decoder lives in gif*.cpp of this folder and declares, in gif_decoder.h,
//     bool sniffGif(const uint8_t* data, size_t size);
//     HRESULT createGifDecoder(const DecoderSource& source, BitmapDecoder** decoder);
// Its row below is compiled in as soon as that header exists.
#include "platform/wic/formats.h"

#if __has_include("platform/wic/gif_decoder.h")
#include "platform/wic/gif_decoder.h"
#define IMGKIT_WIC_HAS_GIF 1
#endif

namespace wic {

namespace {
const DecoderEntry table[] = {
    {&GUID_ContainerFormatPng, sniffPng, createPngDecoder},
    {&GUID_ContainerFormatJpeg, sniffJpeg, createJpegDecoder},
    {&GUID_ContainerFormatTiff, sniffTiff, createTiffDecoder},
    {&GUID_ContainerFormatBmp, sniffBmp, createBmpDecoder},
#ifdef IMGKIT_WIC_HAS_GIF
    {&GUID_ContainerFormatGif, sniffGif, createGifDecoder},
#endif
    {&GUID_ContainerFormatIco, sniffIco, createIcoDecoder},
    {&GUID_ContainerFormatPcx, sniffPcx, createPcxDecoder},
    {&GUID_ContainerFormatXbm, sniffXbm, createXbmDecoder},
    {&GUID_ContainerFormatPbm, sniffPbm, createPbmDecoder},
    // No signature: tried after every format that has one.
    {&GUID_ContainerFormatTga, sniffTga, createTgaDecoder},
    {nullptr, nullptr, nullptr},
};
} // namespace

const DecoderEntry* decoderTable()
{
    return table;
}

const DecoderEntry* findDecoder(const uint8_t* data, size_t size)
{
    size_t head = size < 16 ? size : 16;
    for (const DecoderEntry* e = table; e->container; ++e)
        if (e->sniff(data, head))
            return e;
    return nullptr;
}

} // namespace wic
