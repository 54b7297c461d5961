// libFuzzer target: arbitrary bytes through the imaging factory, so the decoder table picks
// the decoder (JPEG, PNG, TIFF, BMP, GIF) by the first bytes.
#include "fuzz/wic/fuzz_decode.h"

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
    return 0;
}
