// libFuzzer target: arbitrary bytes straight into each of the imaging layer's small readers
// (ICO, TGA, PCX, XBM, plain PBM), past their sniffers, so every reader sees every input.
#include "fuzz/wic/fuzz_decode.h"
#include "platform/wic/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Create = com::HRESULT (*)(const wic::DecoderSource&, wic::BitmapDecoder**);
    static const Create readers[] = {wic::createIcoDecoder, wic::createTgaDecoder, wic::createPcxDecoder,
                                     wic::createXbmDecoder, wic::createPbmDecoder};
    com::CoInitialize(nullptr);
    {
        com::ComPtr<wic::ImagingFactory> factory;
        wic::createImagingFactory(factory);
        wic::DecoderSource src;
        // Exactly the input's bytes, so a read past the end is caught.
        src.stream = wic::createOwningMemoryStream(std::vector<uint8_t>(data, data + size));
        uint64_t n = 0;
        src.stream->GetView(&src.data, &n);
        src.size = size_t(n);
        for (Create create : readers) {
            com::ComPtr<wic::BitmapDecoder> decoder;
            if (com::succeeded(create(src, decoder.put())))
                fuzzwic::exercise(factory.get(), decoder.get());
        }
    }
    com::CoUninitialize();
    return 0;
}
