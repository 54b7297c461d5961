// libFuzzer target: arbitrary bytes as a BMP file, straight into the BMP decoder.
#include "fuzz/wic/fuzz_decode.h"
#include "platform/wic/formats.h"

// Wraps a copy of the input in a memory stream, points the decoder source at the stream's view,
// and exercises the decoder if creation succeeds. The inner scope releases every COM pointer
// before CoUninitialize runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    com::CoInitialize(nullptr);
    {
        com::ComPtr<wic::ImagingFactory> factory;
        wic::createImagingFactory(factory);
        wic::DecoderSource src;
        src.stream = wic::createOwningMemoryStream(std::vector<uint8_t>(data, data + size));
        uint64_t n = 0;
        src.stream->GetView(&src.data, &n);
        src.size = size_t(n);
        com::ComPtr<wic::BitmapDecoder> decoder;
        if (com::succeeded(wic::createBmpDecoder(src, decoder.put())))
            fuzzwic::exercise(factory.get(), decoder.get());
    }
    com::CoUninitialize();
    return 0;
}
