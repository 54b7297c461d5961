// Fuzz target for the GIF decoder: opens arbitrary bytes through the factory, asks every
// metadata name of the screen and of each frame, copies the palettes, and decodes each
// frame whole (to 32bppPBGRA through a converter) and as a rectangle of native indices.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com/com.h"
#include "platform/wic/codec_support.h"
#include "platform/wic/gif_decoder.h"
#include "platform/wic/wic.h"

using com::ComPtr;

namespace {

// Frames are held to a size the fuzzer's memory limit allows; the decoder itself sets none.
constexpr uint64_t kMaxPixels = uint64_t(1) << 22;
constexpr uint32_t kMaxFrames = 64;

const char16_t* const kScreenNames[] = {
    u"/logscrdesc/Signature", u"/logscrdesc/Width", u"/logscrdesc/Height",
    u"/logscrdesc/GlobalColorTableFlag", u"/logscrdesc/ColorResolution", u"/logscrdesc/SortFlag",
    u"/logscrdesc/GlobalColorTableSize", u"/logscrdesc/BackgroundColorIndex",
    u"/logscrdesc/PixelAspectRatio", u"/logscrdesc/Nothing", u"",
};
const char16_t* const kFrameNames[] = {
    u"/imgdesc/Left", u"/imgdesc/Top", u"/imgdesc/Width", u"/imgdesc/Height",
    u"/imgdesc/LocalColorTableFlag", u"/imgdesc/InterlaceFlag", u"/imgdesc/SortFlag",
    u"/imgdesc/LocalColorTableSize", u"/grctlext/Disposal", u"/grctlext/UserInputFlag",
    u"/grctlext/TransparencyFlag", u"/grctlext/Delay", u"/grctlext/TransparentColorIndex",
};

void askAll(wic::MetadataQueryReader* reader, const char16_t* const* names, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        com::PropVariant v;
        reader->GetMetadataByName(names[i], &v);
        com::PropVariantClear(&v);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialised = com::succeeded(com::CoInitialize(nullptr));
    if (!initialised)
        return 0;
    // The sniffer, on its own, must never read beyond what it is given.
    wic::sniffGif(data, size);

    ComPtr<wic::ImagingFactory> factory;
    if (com::failed(wic::createImagingFactory(factory)))
        return 0;
    auto stream = wic::createOwningMemoryStream(std::vector<uint8_t>(data, data + size));
    ComPtr<wic::BitmapDecoder> decoder;
    if (com::failed(factory->CreateDecoderFromStream(stream.get(), nullptr, wic::WICDecodeMetadataCacheOnDemand,
                                                     decoder.put())))
        return 0;

    ComPtr<wic::MetadataQueryReader> screen;
    if (com::succeeded(decoder->GetMetadataQueryReader(screen.put())))
        askAll(screen.get(), kScreenNames, sizeof kScreenNames / sizeof *kScreenNames);
    ComPtr<wic::Palette> palette;
    if (com::succeeded(factory->CreatePalette(palette.put()))) {
        decoder->CopyPalette(palette.get());
        uint32_t colors[256], actual = 0;
        palette->GetColors(256, colors, &actual);
    }

    uint32_t count = 0;
    if (com::failed(decoder->GetFrameCount(&count)))
        return 0;
    for (uint32_t n = 0; n < count && n < kMaxFrames; ++n) {
        ComPtr<wic::FrameDecode> frame;
        if (com::failed(decoder->GetFrame(n, frame.put())))
            continue;
        ComPtr<wic::MetadataQueryReader> reader;
        if (com::succeeded(frame->GetMetadataQueryReader(reader.put())))
            askAll(reader.get(), kFrameNames, sizeof kFrameNames / sizeof *kFrameNames);
        ComPtr<wic::Palette> framePalette;
        if (com::succeeded(factory->CreatePalette(framePalette.put())))
            frame->CopyPalette(framePalette.get());

        uint32_t w = 0, h = 0;
        if (com::failed(frame->GetSize(&w, &h)) || w == 0 || h == 0 || uint64_t(w) * h > kMaxPixels)
            continue;
        ComPtr<wic::FormatConverter> converter;
        if (com::succeeded(factory->CreateFormatConverter(converter.put()))
            && com::succeeded(converter->Initialize(frame.get(), wic::GUID_WICPixelFormat32bppPBGRA,
                                                    wic::WICBitmapDitherTypeNone, nullptr, 0.0,
                                                    wic::WICBitmapPaletteTypeCustom))) {
            std::vector<uint8_t> pixels(size_t(w) * h * 4);
            converter->CopyPixels(nullptr, w * 4, uint32_t(pixels.size()), pixels.data());
        }
        // The lower right quarter as indices, at a stride wider than the rows.
        const wic::WICRect r{int32_t(w / 2), int32_t(h / 2), int32_t(w - w / 2), int32_t(h - h / 2)};
        const uint32_t stride = uint32_t(r.Width) + 3;
        std::vector<uint8_t> indices(size_t(stride) * uint32_t(r.Height));
        frame->CopyPixels(&r, stride, uint32_t(indices.size()), indices.data());
    }
    return 0;
}
