// JPEG files with restart markers decode on several threads: byte for byte what one
// libjpeg-turbo decode gives, for chroma subsampling 4:2:0, 4:2:2 and 4:4:4, restart
// intervals of one and of two MCU rows and of a few MCUs, heights that end inside an MCU row. Damage in the data keeps its single-threaded result.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <jpeglib.h>
#include <random>

#include "platform/wic/codec_support.h"
#include "tests/common/jpeg_encode.h"
#include "tests/common/quiet_jpeg.h"
#include "tests/wic/wic_test_util.h"

namespace {

// A photo-like picture encoded with the given sampling and restart settings.
std::vector<uint8_t> encode(int w, int h, int hSamp, int vSamp, int restartRows, int restartMcus)
{
    std::mt19937 rng(uint32_t(w * 31 + h));
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            const int n = int(rng() % 24);
            p[0] = uint8_t((x * 255 / w + n) & 255);
            p[1] = uint8_t((y * 255 / h + n) & 255);
            p[2] = uint8_t(((x ^ y) / 8 + n) & 255);
        }
    testenv::JpegSettings settings;
    settings.quality = 88;
    settings.hSamp = hSamp;
    settings.vSamp = vSamp;
    settings.restartRows = restartRows;
    settings.restartMcus = restartMcus;
    return testenv::encodeJpeg(rgb.data(), size_t(w) * 3, w, h, settings);
}

// A picture's size, its chroma sampling and its restart interval (in MCU rows, or else in MCUs).
struct Layout {
    const char* name;
    int w, h, hs, vs, rows, mcus;
};

// Each layout encoded, written to `path` and decoded through the reader: byte for byte what
// one decode by libjpeg gives.
void expectOneDecode(const QString& path, const std::vector<Layout>& layouts)
{
    for (const Layout& r : layouts) {
        const std::vector<uint8_t> jpg = encode(r.w, r.h, r.hs, r.vs, r.rows, r.mcus);
        ASSERT_TRUE(wictest::writeBytes(path, QByteArray(reinterpret_cast<const char*>(jpg.data()), int(jpg.size()))));
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> peer;
        ASSERT_TRUE(testenv::quietJpegDecode(jpg.data(), jpg.size(), JCS_EXT_BGRA, 8, &peer, &w, &h)) << r.name;
        const QImage ours = wictest::decodeFile(path);
        ASSERT_EQ(ours.size(), QSize(int(w), int(h))) << r.name;
        int differing = 0;
        for (uint32_t y = 0; y < h; ++y)
            differing += std::memcmp(ours.constScanLine(y), &peer[size_t(y) * w * 4], size_t(w) * 4) != 0;
        EXPECT_EQ(differing, 0) << r.name;
    }
}

TEST(JpegBands, IdenticalToOneDecode)
{
    wictest::ComScope com;
    QTemporaryDir dir;
    expectOneDecode(dir.filePath("band.jpg"), {
        {"4:2:0, restart every MCU row", 1601, 1203, 2, 2, 1, 0},
        {"4:2:2, every 2 MCU rows", 1280, 1037, 2, 1, 2, 0},
        {"4:4:4, every MCU row", 1100, 997, 1, 1, 1, 0},
        {"4:2:0, interval of 7 MCUs (every 7th row begins one)", 1600, 1200, 2, 2, 0, 7},
        {"4:2:0, interval of a row and a half", 1600, 1201, 2, 2, 0, 150},
        {"4:2:0, interval of 4 MCUs", 3648, 1368, 2, 2, 0, 4},
    });
}

// With the threshold lowered, pictures far below a megapixel take the banded decode too (as
// the fuzz target runs it): still byte for byte one decode, down to two bands of 8 MCU rows.
TEST(JpegBands, SmallPicturesBelowALoweredThreshold)
{
    wictest::ComScope com;
    QTemporaryDir dir;
    wic::setBandDecodeMinPixels(1);
    expectOneDecode(dir.filePath("small.jpg"), {
        {"4:2:0, 17 MCU rows", 16, 264, 2, 2, 1, 0},
        {"4:4:4, 16 MCU rows ending inside the last", 40, 127, 1, 1, 1, 0},
        {"4:2:2, interval of 3 MCUs", 100, 300, 2, 1, 0, 3},
    });
    wic::setBandDecodeMinPixels(0);
    EXPECT_EQ(wic::bandDecodeMinPixels(), uint64_t(1) << 20);
}

// A byte changed inside the entropy data of band 3: every band must decode cleanly for the
// threaded result to stand, so the picture is what the single-threaded decode makes of it.
TEST(JpegBands, DamageKeepsTheSingleThreadedResult)
{
    wictest::ComScope com;
    QTemporaryDir dir;
    std::vector<uint8_t> jpg = encode(1600, 1200, 2, 2, 1, 0);
    jpg[jpg.size() / 2] ^= 0x5A;
    jpg[jpg.size() / 2 + 1] = 0x00;
    const QString path = dir.filePath("damaged.jpg");
    ASSERT_TRUE(wictest::writeBytes(path, QByteArray(reinterpret_cast<const char*>(jpg.data()), int(jpg.size()))));
    com::HRESULT hr = com::S_OK;
    const QImage ours = wictest::decodeFile(path, &hr);
    // The single-threaded decode through the layer's own path: a rectangle one pixel
    // narrower, which is never banded.
    QImage part;
    {
        com::ComPtr<wic::ImagingFactory> f;
        wic::createImagingFactory(f);
        com::ComPtr<wic::BitmapDecoder> d;
        ASSERT_TRUE(com::succeeded(f->CreateDecoderFromFilename(reinterpret_cast<const char16_t*>(path.utf16()), nullptr,
                                                                wic::GENERIC_READ, wic::WICDecodeMetadataCacheOnDemand,
                                                                d.put())));
        com::ComPtr<wic::FrameDecode> fr;
        ASSERT_TRUE(com::succeeded(d->GetFrame(0, fr.put())));
        com::ComPtr<wic::FormatConverter> c;
        f->CreateFormatConverter(c.put());
        c->Initialize(fr.get(), wic::GUID_WICPixelFormat32bppPBGRA, wic::WICBitmapDitherTypeNone, nullptr, 0,
                      wic::WICBitmapPaletteTypeCustom);
        part = QImage(1599, 1200, QImage::Format_ARGB32_Premultiplied);
        wic::WICRect rect{0, 0, 1599, 1200};
        const com::HRESULT phr = c->CopyPixels(&rect, uint32_t(part.bytesPerLine()), uint32_t(part.sizeInBytes()), part.bits());
        EXPECT_EQ(com::succeeded(phr), com::succeeded(hr));
    }
    if (com::succeeded(hr)) {
        for (int y = 0; y < 1200; ++y)
            ASSERT_EQ(std::memcmp(ours.constScanLine(y), part.constScanLine(y), 1599 * 4), 0) << y;
    }
}

} // namespace
