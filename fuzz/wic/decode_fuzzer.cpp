// libFuzzer target: arbitrary bytes through the imaging factory, so the decoder table picks
// the decoder (JPEG, PNG, TIFF, BMP, GIF) by the first bytes; JPEG bytes also go through the
// scaled BGRX decode that huge pictures take at screen size, at a scale the last byte picks;
// the banded decode of pictures with restart markers is taken from the first pixel on.
#include "fuzz/wic/fuzz_decode.h"
#include "platform/wic/jpeg_scaled.h"

// Small pictures take the banded decode of big ones, so mutations of small files reach it.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wic::setBandDecodeMinPixels(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    com::CoInitialize(nullptr);
    {
        std::vector<uint8_t> bytes(data, data + size);
        com::ComPtr<wic::ImagingFactory> factory;
        com::ComPtr<wic::Stream> stream;
        com::ComPtr<wic::BitmapDecoder> decoder;
        if (com::succeeded(wic::createImagingFactory(factory)) && com::succeeded(factory->CreateStream(stream.put()))
            && com::succeeded(stream->InitializeFromMemory(bytes.data(), uint32_t(bytes.size())))
            && com::succeeded(factory->CreateDecoderFromStream(stream.get(), nullptr,
                                                               wic::WICDecodeMetadataCacheOnDemand, decoder.put())))
            fuzzwic::exercise(factory.get(), decoder.get());
    }
    com::CoUninitialize();
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8) {
        wic::ScaledJpeg jpeg(data, size);
        uint32_t w = 0, h = 0;
        if (jpeg.readHeader() && jpeg.setScale(1 + data[size - 1] % 8, &w, &h) && uint64_t(w) * h <= fuzzwic::MaxPixels) {
            std::vector<uint8_t> rows(size_t(w) * h * 4);
            jpeg.decode(rows.data(), size_t(w) * 4);
        }
    }
    return 0;
}
