// The imaging layer's objects: factory creation and COM, streams, CopyPixels argument
// checks, pull-based frames, the converter's layouts and palettes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <QImage>
#include <QTemporaryDir>

#include "platform/wic/byte_scan.h"
#include "platform/wic/codec_support.h"
#include "tests/wic/wic_test_util.h"

using namespace wic;

namespace {

// Goes through a real file because the path has no extension and the format has to be named. The
// temporary directory is removed on return, so the returned bytes are the only copy left. Quality
// 100 keeps the JPEG case as close to the source as that codec gets.
QByteArray encodedBytes(const QImage& image, const char* format)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/x";
    image.save(path, format, 100);
    return wictest::readBytes(path);
}

// Keep the byte array alive and unchanged while the decoder or its frames are in use: a memory
// stream works on the caller's buffer in place. The local stream reference ends on return. Pass a
// status only where the failure code matters; otherwise a null decoder is the sign of failure.
com::ComPtr<BitmapDecoder> decoderOver(ImagingFactory* f, QByteArray& bytes, com::HRESULT* status = nullptr)
{
    com::ComPtr<Stream> s;
    com::ComPtr<BitmapDecoder> d;
    com::HRESULT hr = wicDecoderFromMemory(f, reinterpret_cast<const uint8_t*>(bytes.constData()),
                                           uint32_t(bytes.size()), s, d);
    if (status)
        *status = hr;
    return d;
}

} // namespace

TEST(WicFactory, NeedsComOnTheCallingThread)
{
    com::ComPtr<ImagingFactory> f;
    // Holds only if no earlier test left COM initialised on this thread, so a test that needs COM
    // must balance it through a scope object.
    EXPECT_EQ(createImagingFactory(f), com::CO_E_NOTINITIALIZED);
    EXPECT_FALSE(f);
    {
        wictest::ComScope com;
        EXPECT_EQ(createImagingFactory(f), com::S_OK);
        EXPECT_TRUE(f);
        void* p = nullptr;
        // The two failures come from different steps. A container format GUID names no registered
        // class, so the lookup fails; below, the class exists but GUID_NULL is no interface it
        // offers. Neither call may touch p, which the one check after them covers.
        EXPECT_EQ(CoCreateInstance(GUID_ContainerFormatPng, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, &p),
                  REGDB_E_CLASSNOTREG);
        EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, GUID_NULL, &p),
                  com::E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
    // After the last CoUninitialize the thread is uninitialised again.
    com::ComPtr<ImagingFactory> g;
    EXPECT_EQ(createImagingFactory(g), com::CO_E_NOTINITIALIZED);
}

TEST(WicFactory, DecoderErrors)
{
    wictest::ComScope com;
    com::ComPtr<ImagingFactory> f;
    ASSERT_EQ(createImagingFactory(f), com::S_OK);
    QTemporaryDir dir;
    com::ComPtr<BitmapDecoder> d;
    // The directory exists and the file was never written, so the status can only be about the
    // file itself.
    const QString missing = dir.path() + "/missing.png";
    EXPECT_EQ(f->CreateDecoderFromFilename(reinterpret_cast<const char16_t*>(missing.utf16()), nullptr, GENERIC_READ,
                                           WICDecodeMetadataCacheOnDemand, d.put()),
              WIC_E_FILE_NOT_FOUND);
    // The rows separate two stages: bytes that match no signature find no decoder, while a
    // matching signature with nothing usable behind it is a bad header. Two letters are enough to
    // pick the BMP decoder. Lengths are given where needed, since the TIFF bytes contain zeros
    // that would end a C string early; its first directory offset, 8, points exactly at the end of
    // the data.
    struct Row {
        const char* name;
        QByteArray bytes;
        com::HRESULT status;
    } rows[] = {
        {"empty", QByteArray(), WINCODEC_ERR_COMPONENTNOTFOUND},
        {"text", QByteArray("hello, world"), WINCODEC_ERR_COMPONENTNOTFOUND},
        {"png signature only", QByteArray("\x89PNG\r\n\x1a\n", 8), WINCODEC_ERR_BADHEADER},
        {"jpeg markers only", QByteArray("\xFF\xD8\xFF\xE0", 4), WINCODEC_ERR_BADHEADER},
        {"tiff header only", QByteArray("II*\0\x08\0\0\0", 8), WINCODEC_ERR_BADHEADER},
        {"bmp magic only", QByteArray("BM"), WINCODEC_ERR_BADHEADER},
    };
    for (Row& r : rows) {
        // Starts as success, which no row expects, so a status that is never written fails the
        // comparison.
        com::HRESULT hr = com::S_OK;
        com::ComPtr<BitmapDecoder> dec = decoderOver(f.get(), r.bytes, &hr);
        EXPECT_EQ(hr, r.status) << r.name << " " << statusText(hr);
        EXPECT_FALSE(dec) << r.name;
    }
}

TEST(WicStream, MemoryAndFileStreams)
{
    wictest::ComScope com;
    com::ComPtr<ImagingFactory> f;
    ASSERT_EQ(createImagingFactory(f), com::S_OK);
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    com::ComPtr<Stream> s;
    ASSERT_EQ(f->CreateStream(s.put()), com::S_OK);
    uint8_t out[16] = {};
    uint32_t got = 99;
    EXPECT_EQ(s->Read(out, 4, &got), WINCODEC_ERR_WRONGSTATE);
    ASSERT_EQ(s->InitializeFromMemory(buf, sizeof buf), com::S_OK);
    // A stream takes its source once; a second initialisation is refused even with the same
    // buffer.
    EXPECT_EQ(s->InitializeFromMemory(buf, sizeof buf), WINCODEC_ERR_WRONGSTATE);
    uint64_t pos = 0;
    // Position 6 of 8 leaves two bytes, so asking for four delivers 7 and 8 and reports S_FALSE
    // rather than an error.
    EXPECT_EQ(s->Seek(6, STREAM_SEEK_SET, &pos), com::S_OK);
    EXPECT_EQ(s->Read(out, 4, &got), com::S_FALSE); // short read at the end
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(out[0], 7);
    // Nine back from the end of eight bytes would be position -1. Two back is position 6, and the
    // write after it fills bytes 6 and 7, which leaves the position at the end, where a fixed
    // buffer has no room for one more byte.
    EXPECT_EQ(s->Seek(-9, STREAM_SEEK_END, &pos), com::E_INVALIDARG);
    EXPECT_EQ(s->Seek(-2, STREAM_SEEK_END, &pos), com::S_OK);
    EXPECT_EQ(s->Write("ab", 2, &got), com::S_OK);
    EXPECT_EQ(buf[6], 'a'); // in place, not a copy
    EXPECT_EQ(s->Write("c", 1, &got), WINCODEC_ERR_INSUFFICIENTBUFFER);

    QTemporaryDir dir;
    const QString path = dir.path() + "/s.bin";
    com::ComPtr<Stream> w;
    ASSERT_EQ(f->CreateStream(w.put()), com::S_OK);
    ASSERT_EQ(w->InitializeFromFilename(reinterpret_cast<const char16_t*>(path.utf16()), GENERIC_WRITE), com::S_OK);
    EXPECT_EQ(w->Write("xyz", 3, &got), com::S_OK);
    // Releasing the last reference closes the file, so the bytes are on disk before they are read
    // back.
    w.reset();
    EXPECT_EQ(wictest::readBytes(path), QByteArray("xyz"));
    com::ComPtr<Stream> r;
    ASSERT_EQ(f->CreateStream(r.put()), com::S_OK);
    ASSERT_EQ(r->InitializeFromFilename(reinterpret_cast<const char16_t*>(path.utf16()), GENERIC_READ), com::S_OK);
    EXPECT_EQ(r->Write("q", 1, &got), com::E_ACCESSDENIED);
    // Also shows that the refused write left the file at its three bytes.
    uint64_t size = 0;
    EXPECT_EQ(r->GetSize(&size), com::S_OK);
    EXPECT_EQ(size, 3u);
}

TEST(WicFrame, SizeFirstAndCopyPixelsChecksItsArguments)
{
    wictest::ComScope com;
    com::ComPtr<ImagingFactory> f;
    ASSERT_EQ(createImagingFactory(f), com::S_OK);
    // Red encodes the column and green the row, so a shifted or transposed copy shows up in the
    // values. Alpha stays 255, so premultiplying changes nothing.
    QImage src(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            src.setPixel(x, y, qRgba(x * 50, y * 100, 7, 255));
    // Every decoder, so each one's direct path into the caller's rows is checked.
    for (const char* fmt : {"PNG", "JPEG", "BMP", "TIFF"}) {
        QByteArray bytes = encodedBytes(src, fmt);
        com::ComPtr<BitmapDecoder> dec = decoderOver(f.get(), bytes);
        ASSERT_TRUE(dec) << fmt;
        uint32_t count = 0;
        EXPECT_EQ(dec->GetFrameCount(&count), com::S_OK);
        EXPECT_EQ(count, 1u);
        com::ComPtr<FrameDecode> frame;
        // Frame indexes start at 0, so 1 is already one past the end of a single-frame file.
        EXPECT_EQ(dec->GetFrame(1, frame.put()), WINCODEC_ERR_FRAMEMISSING);
        ASSERT_EQ(dec->GetFrame(0, frame.put()), com::S_OK);
        uint32_t w = 0, h = 0;
        ASSERT_EQ(frame->GetSize(&w, &h), com::S_OK);
        EXPECT_EQ(w, 5u);
        EXPECT_EQ(h, 3u);
        com::ComPtr<FormatConverter> conv;
        ASSERT_EQ(f->CreateFormatConverter(conv.put()), com::S_OK);
        ASSERT_EQ(conv->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom),
                  com::S_OK);

        std::vector<uint8_t> buf(64, 0xEE);
        // At 4 bytes a pixel, the stride must be at least width * 4 and the size at least (height
        // - 1) * stride + width * 4. For 3 x 2 pixels, stride 11 is below 12, and size 23 is below
        // 12 + 12 = 24. With stride 16 the minimum is 16 + 12 = 28, as the last row needs no
        // padding.
        struct Row {
            const char* name;
            WICRect rect;
            uint32_t stride, size;
            com::HRESULT status;
        } rows[] = {
            {"outside right", {3, 0, 3, 1}, 12, 12, com::E_INVALIDARG},
            {"negative", {-1, 0, 2, 1}, 8, 8, com::E_INVALIDARG},
            {"empty", {0, 0, 0, 1}, 8, 8, com::E_INVALIDARG},
            {"short stride", {0, 0, 3, 2}, 11, 64, com::E_INVALIDARG},
            {"short buffer", {0, 0, 3, 2}, 12, 23, com::E_INVALIDARG},
            {"narrow from the left", {0, 1, 2, 2}, 8, 16, com::S_OK},
            {"exact buffer", {1, 1, 3, 2}, 16, 28, com::S_OK},
        };
        // Keep the 3 x 2 copy as the last row: the pixel checks after the loop read what it left
        // in the buffer.
        for (const Row& r : rows) {
            std::fill(buf.begin(), buf.end(), 0xEE);
            EXPECT_EQ(conv->CopyPixels(&r.rect, r.stride, r.size, buf.data()), r.status) << fmt << " " << r.name;
            // Only bytes from the stated size onward are checked; what a refused call does inside
            // that size is not.
            for (size_t i = r.size; i < buf.size(); ++i)
                ASSERT_EQ(buf[i], 0xEE) << fmt << " " << r.name << " wrote past the buffer at " << i;
        }
        // The last row copied pixels (1,1)..(3,2): pixel (2,2) is red 100, green 200.
        const int tolerance = std::string(fmt) == "JPEG" ? 40 : 0;
        // Second row at offset 16, second pixel at 4, red third in BGRA order: byte 22. JPEG is
        // lossy, so only it gets a tolerance.
        EXPECT_NEAR(buf[16 + 4 * 1 + 2], 100, tolerance) << fmt;
        EXPECT_NEAR(buf[16 + 4 * 1 + 1], 200, tolerance) << fmt;
    }
}

TEST(WicConverter, LayoutsAndPalettes)
{
    // One converter for every source layout: indexed rows through their palette, grey,
    // 16-bit 565, 24-bit RGB, straight alpha to premultiplied.
    const uint32_t pal[2] = {0x80FF0000u, 0xFF00FF00u};
    // Palette entries are 0xAARRGGBB with straight alpha, so half-transparent red becomes 0, 0,
    // 128, 128. Byte 0x40 is bits 0, 1, 0..., giving indexes 0 and 1. Byte 0x15 is indexes 1 and
    // 5, and 5 lies past the two entries, so it becomes opaque black. The 565 words are
    // little-endian: 0x001F is blue, 0xF800 red. Straight alpha scales 200 * 128 / 255 to 100.
    struct Row {
        const char* name;
        const Guid* format;
        std::vector<uint8_t> src;
        // Counted in pixels, not bytes, so an indexed row can start in the middle of a byte.
        uint32_t first;
        std::vector<uint8_t> expect; // two BGRA pixels, premultiplied
    } rows[] = {
        {"1bpp indexed", &GUID_WICPixelFormat1bppIndexed, {0x40}, 0, {0, 0, 128, 128, 0, 255, 0, 255}},
        {"1bpp from pixel 1", &GUID_WICPixelFormat1bppIndexed, {0x40}, 1, {0, 255, 0, 255, 0, 0, 128, 128}},
        {"4bpp beyond palette", &GUID_WICPixelFormat4bppIndexed, {0x15}, 0, {0, 255, 0, 255, 0, 0, 0, 255}},
        {"8bpp grey", &GUID_WICPixelFormat8bppGray, {0, 200}, 0, {0, 0, 0, 255, 200, 200, 200, 255}},
        {"565", &GUID_WICPixelFormat16bppBGR565, {0x1F, 0x00, 0x00, 0xF8}, 0, {255, 0, 0, 255, 0, 0, 255, 255}},
        {"24 RGB", &GUID_WICPixelFormat24bppRGB, {1, 2, 3, 4, 5, 6}, 0, {3, 2, 1, 255, 6, 5, 4, 255}},
        {"straight alpha", &GUID_WICPixelFormat32bppBGRA, {200, 100, 50, 128, 9, 9, 9, 0}, 0,
         {100, 50, 25, 128, 0, 0, 0, 0}},
        {"cmyk", &GUID_WICPixelFormat32bppCMYK, {0, 255, 255, 0, 0, 0, 0, 255}, 0, {0, 0, 255, 255, 0, 0, 0, 255}},
    };
    for (const Row& r : rows) {
        uint8_t out[8] = {};
        ASSERT_TRUE(convertRow(*r.format, r.src.data(), r.first, 2, pal, 2, GUID_WICPixelFormat32bppPBGRA, out))
            << r.name;
        EXPECT_EQ(std::vector<uint8_t>(out, out + 8), r.expect) << r.name;
    }
    uint8_t out[8];
    // False means there is no conversion for this pair, even though source and target are the same
    // layout; callers have to check the result.
    EXPECT_FALSE(convertRow(GUID_WICPixelFormat24bppBGR, out, 0, 1, nullptr, 0, GUID_WICPixelFormat24bppBGR, out));
}

// The SIMD pair search answers what a byte loop answers, at every length and position
// (vector boundaries included), with the first byte everywhere and the pair rare.
TEST(WicByteScan, FindsTheFirstPairAsAByteLoopDoes)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(3);
    for (size_t size = 0; size < 400; ++size) {
        for (int round = 0; round < 4; ++round) {
            std::vector<uint8_t> bytes(size);
            for (uint8_t& b : bytes)
                b = rng() % 2 ? 0xFF : (rng() % 16 == 0 ? 0xE1 : 0x00);
            // Not found is reported as the size, so an empty input answers 0.
            size_t expected = size;
            // Written as i + 1 < size because size - 1 would wrap around for an empty input.
            for (size_t i = 0; i + 1 < size; ++i)
                if (bytes[i] == 0xFF && bytes[i + 1] == 0xE1) {
                    expected = i;
                    break;
                }
            ASSERT_EQ(wic::findBytePair(bytes.data(), size, 0xFF, 0xE1), expected) << size << " round " << round;
        }
    }
    // A large input without the pair in its first MiB is searched in pieces on threads: the
    // first pair wins wherever the pieces are cut (for any thread count up to 8), and a pair
    // across the front's end or a cut is found.
    const size_t mib = size_t(1) << 20, big = 24 * mib, rest = big - mib;
    std::vector<uint8_t> bytes(big);
    // Every third byte is the first byte of the pair and the others are 0 to 6, so the background
    // is full of false starts but holds no pair.
    for (size_t i = 0; i < big; ++i)
        bytes[i] = i % 3 == 0 ? 0xFF : uint8_t(i % 7);
    std::vector<size_t> at = {0, mib - 2, mib - 1, mib, mib + 1, big - 2};
    for (size_t threads = 2; threads <= 8; ++threads) {
        // Rounded up, so the pieces cover the whole rest: 23 MiB over 3 threads gives 8039083
        // bytes. The loop below tries positions from two before each cut to one after it; the one
        // just before puts the pair across the cut.
        const size_t piece = (rest + threads - 1) / threads;
        for (size_t t = 1; t < threads; ++t)
            for (size_t d : {0, 1, 2, 3})
                at.push_back(mib + t * piece + d - 2);
    }
    EXPECT_EQ(wic::findBytePair(bytes.data(), big, 0xFF, 0xE1), big) << "none";
    for (size_t p : at) {
        // A fresh copy for each position, so pairs from earlier rounds cannot answer for this one.
        std::vector<uint8_t> with = bytes;
        with[p] = 0xFF;
        with[p + 1] = 0xE1;
        if (p + 5 * mib + 1 < big) { // a later pair in a later piece does not win
            with[p + 5 * mib] = 0xFF;
            with[p + 5 * mib + 1] = 0xE1;
        }
        ASSERT_EQ(wic::findBytePair(with.data(), big, 0xFF, 0xE1), p) << p;
    }
    // The first byte is the last one in the buffer, so a search must not read past the end to look
    // for its partner.
    const uint8_t tail[] = {0x01, 0xFF};
    EXPECT_EQ(wic::findBytePair(tail, 2, 0xFF, 0xE1), 2u) << "a first byte at the very end is no pair";
    EXPECT_EQ(wic::findBytePair(nullptr, 0, 0xFF, 0xE1), 0u);
}
