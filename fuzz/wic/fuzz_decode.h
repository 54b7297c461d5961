// What both imaging-layer fuzz targets do with a decoder: every frame (a few at most) whose
// size stays small enough is copied out whole as 32bppPBGRA, as a sub-rectangle, in its
// native layout, and, where the frame offers it, at a reduced size.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wic/codec_support.h"

namespace fuzzwic {

constexpr uint64_t MaxPixels = uint64_t(1) << 22;

inline void exercise(wic::ImagingFactory* factory, wic::BitmapDecoder* decoder)
{
    uint32_t count = 0;
    if (com::failed(decoder->GetFrameCount(&count)))
        return;
    wic::Guid container;
    decoder->GetContainerFormat(&container);
    com::ComPtr<wic::Palette> global = wic::createPalette();
    decoder->CopyPalette(global.get());
    uint64_t budget = MaxPixels * 2;
    for (uint32_t i = 0; i < count && i < 8; ++i) {
        com::ComPtr<wic::FrameDecode> frame;
        if (com::failed(decoder->GetFrame(i, frame.put())))
            continue;
        uint32_t w = 0, h = 0;
        if (com::failed(frame->GetSize(&w, &h)) || uint64_t(w) * h > MaxPixels || uint64_t(w) * h > budget)
            continue;
        budget -= uint64_t(w) * h;
        com::ComPtr<wic::MetadataQueryReader> reader;
        if (com::succeeded(frame->GetMetadataQueryReader(reader.put()))) {
            com::PropVariant v;
            reader->GetMetadataByName(u"/imgdesc/Left", &v);
        }
        wic::Guid native;
        frame->GetPixelFormat(&native);
        const uint32_t bpp = wic::bitsPerPixel(native);
        if (bpp) {
            const uint32_t stride = (w * bpp + 7) / 8;
            std::vector<uint8_t> raw(size_t(stride) * h);
            frame->CopyPixels(nullptr, stride, uint32_t(raw.size()), raw.data());
        }
        com::ComPtr<wic::FormatConverter> conv;
        std::vector<uint8_t> px(size_t(w) * h * 4);
        if (com::failed(factory->CreateFormatConverter(conv.put())))
            continue;
        if (com::failed(conv->Initialize(frame.get(), wic::GUID_WICPixelFormat32bppPBGRA, wic::WICBitmapDitherTypeNone,
                                         nullptr, 0.0, wic::WICBitmapPaletteTypeCustom)))
            continue;
        conv->CopyPixels(nullptr, w * 4, uint32_t(px.size()), px.data());
        if (w > 2 && h > 2) {
            // Inner and left-aligned rectangles, each into a buffer of exactly its size.
            for (wic::WICRect r : {wic::WICRect{1, 1, int32_t(w - 2), int32_t(h - 2)},
                                   wic::WICRect{0, 1, int32_t(w - 1), int32_t(h - 2)}}) {
                std::vector<uint8_t> part(size_t(r.Width) * 4 * size_t(r.Height));
                conv->CopyPixels(&r, uint32_t(r.Width) * 4, uint32_t(part.size()), part.data());
            }
        }
        uint32_t sw = w / 5 + 1, sh = h / 5 + 1;
        if (com::succeeded(frame->GetClosestSize(&sw, &sh)) && uint64_t(sw) * sh <= MaxPixels) {
            std::vector<uint8_t> small(size_t(sw) * sh * 4);
            frame->CopyScaledPixels(sw, sh, wic::GUID_WICPixelFormat32bppPBGRA, sw * 4, uint32_t(small.size()),
                                    small.data());
        }
    }
}

} // namespace fuzzwic
