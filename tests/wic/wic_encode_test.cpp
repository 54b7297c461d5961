// Encoders of the imaging layer: the layout each answers for a requested pixel format,
// round trips through our decoders and Qt's readers, palettes, and the call order.
#include <gtest/gtest.h>

#include <QImageReader>
#include <QTemporaryDir>

#include "tests/wic/wic_test_util.h"

using namespace wic;

namespace {

// The result of one encode run. hr starts as a failure, so a value that was never filled in cannot
// pass for success; answered holds the pixel format the encoder settled on, which may differ from
// the requested one.
struct Encoded {
    com::HRESULT hr = com::E_FAIL;
    Guid answered{};
};

// Encodes rows (the requested layout) through the layer; palette when given.
Encoded encode(const Guid& container, const QString& path, uint32_t w, uint32_t h, const Guid& requested,
               const QByteArray& rows, uint32_t stride, const std::vector<uint32_t>& palette = {})
{
    // The steps below form a chain: each runs only while hr is still a success, so the first
    // failing code passes through the rest unchanged and is what the caller sees. Tests rely on
    // this to check for one exact error.
    Encoded e;
    com::ComPtr<ImagingFactory> f;
    com::ComPtr<Stream> s;
    com::ComPtr<BitmapEncoder> enc;
    com::ComPtr<FrameEncode> frame;
    com::ComPtr<PropertyBag> bag;
    com::HRESULT hr = createImagingFactory(f);
    if (com::succeeded(hr))
        hr = f->CreateStream(s.put());
    if (com::succeeded(hr))
        hr = s->InitializeFromFilename(reinterpret_cast<const char16_t*>(path.utf16()), GENERIC_WRITE);
    if (com::succeeded(hr))
        hr = f->CreateEncoder(container, nullptr, enc.put());
    if (com::succeeded(hr))
        hr = enc->Initialize(s.get(), WICBitmapEncoderNoCache);
    // The property bag created with the frame is handed back to the frame's Initialize unchanged,
    // so the encoder's default options apply.
    if (com::succeeded(hr))
        hr = enc->CreateNewFrame(frame.put(), bag.put());
    if (com::succeeded(hr))
        hr = frame->Initialize(bag.get());
    if (com::succeeded(hr))
        hr = frame->SetSize(w, h);
    // SetPixelFormat takes the wish and returns the answer through the same variable, so it must
    // hold the requested format before the call. The rows are not converted here; callers pass
    // layouts that the container accepts or can drop alpha from.
    e.answered = requested;
    if (com::succeeded(hr))
        hr = frame->SetPixelFormat(&e.answered);
    // An empty palette means that none is set, which is how a test provokes the missing palette
    // error. It must be set before the rows are written, since indexed rows have no colours
    // without it.
    if (com::succeeded(hr) && !palette.empty()) {
        com::ComPtr<Palette> p;
        hr = f->CreatePalette(p.put());
        if (com::succeeded(hr))
            hr = p->InitializeCustom(palette.data(), uint32_t(palette.size()));
        if (com::succeeded(hr))
            hr = frame->SetPalette(p.get());
    }
    // All h rows go in one call, so rows must hold at least h * stride bytes.
    if (com::succeeded(hr))
        hr = frame->WritePixels(h, stride, uint32_t(rows.size()), reinterpret_cast<const uint8_t*>(rows.constData()));
    // The frame is committed before the encoder: a frame with missing rows is refused at its own
    // Commit, and the file is finished by the encoder's.
    if (com::succeeded(hr))
        hr = frame->Commit();
    if (com::succeeded(hr))
        hr = enc->Commit();
    e.hr = hr;
    return e;
}

// The containers that can be written, shared by the loops below. GIF is left out because the
// factory has no encoder for it, which is checked separately.
const Guid* const containers[] = {&GUID_ContainerFormatBmp, &GUID_ContainerFormatPng, &GUID_ContainerFormatJpeg,
                                  &GUID_ContainerFormatTiff};

} // namespace

TEST(WicEncode, AnsweredPixelFormats)
{
    wictest::ComScope com;
    com::ComPtr<ImagingFactory> f;
    ASSERT_EQ(createImagingFactory(f), com::S_OK);
    // requested -> answer of BMP/PNG/TIFF, answer of JPEG
    struct Row {
        const Guid* requested;
        const Guid* lossless;
        const Guid* jpeg;
    } rows[] = {
        {&GUID_WICPixelFormat24bppRGB, &GUID_WICPixelFormat24bppBGR, &GUID_WICPixelFormat24bppBGR},
        {&GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat32bppBGR},
        {&GUID_WICPixelFormat32bppPBGRA, &GUID_WICPixelFormat32bppPBGRA, &GUID_WICPixelFormat32bppBGR},
        {&GUID_WICPixelFormat8bppIndexed, &GUID_WICPixelFormat8bppIndexed, &GUID_WICPixelFormat8bppIndexed},
        {&GUID_WICPixelFormat8bppGray, &GUID_WICPixelFormat8bppGray, &GUID_WICPixelFormat8bppGray},
        {&GUID_WICPixelFormat8bppAlpha, &GUID_WICPixelFormat8bppGray, &GUID_WICPixelFormat8bppGray},
        {&GUID_WICPixelFormat64bppRGBA, &GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat24bppBGR},
    };
    for (const Guid* c : containers) {
        for (const Row& r : rows) {
            com::ComPtr<BitmapEncoder> enc;
            com::ComPtr<Stream> s;
            com::ComPtr<FrameEncode> frame;
            ASSERT_EQ(f->CreateEncoder(*c, nullptr, enc.put()), com::S_OK);
            ASSERT_EQ(f->CreateStream(s.put()), com::S_OK);
            // A tiny buffer is enough because the test stops after the format question: no size is
            // set, no row is written and nothing is committed.
            std::vector<uint8_t> sink(16);
            ASSERT_EQ(s->InitializeFromMemory(sink.data(), 16), com::S_OK);
            ASSERT_EQ(enc->Initialize(s.get(), WICBitmapEncoderNoCache), com::S_OK);
            ASSERT_EQ(enc->CreateNewFrame(frame.put(), nullptr), com::S_OK);
            ASSERT_EQ(frame->Initialize(nullptr), com::S_OK);
            // A copy, since the call overwrites its argument and the table row is needed again for
            // the next container.
            Guid g = *r.requested;
            ASSERT_EQ(frame->SetPixelFormat(&g), com::S_OK);
            const Guid& want = *c == GUID_ContainerFormatJpeg ? *r.jpeg : *r.lossless;
            EXPECT_EQ(g, want) << formatName(*c) << " " << formatName(*r.requested) << " answered " << formatName(g);
        }
    }
    com::ComPtr<BitmapEncoder> gif;
    EXPECT_EQ(f->CreateEncoder(GUID_ContainerFormatGif, nullptr, gif.put()), WINCODEC_ERR_COMPONENTNOTFOUND);
}

TEST(WicEncode, RoundTripsThroughOurDecodersAndQt)
{
    wictest::ComScope com;
    QTemporaryDir dir;
    const uint32_t w = 7, h = 5;
    QImage src(int(w), int(h), QImage::Format_ARGB32);
    // Row 0 is fully transparent, row 1 half transparent and the rest opaque, so one picture
    // covers the three alpha cases. The colours do not wrap: x * 36 ends at 216 and y * 60 at 240.
    for (int y = 0; y < int(h); ++y)
        for (int x = 0; x < int(w); ++x)
            src.setPixel(x, y, qRgba(x * 36, y * 60, 200, y == 0 ? 0 : y == 1 ? 128 : 255));
    // At 4 bytes per pixel a row is 28 bytes with no padding, so the image memory can be passed on
    // as it is with stride w * 4.
    QByteArray bgra(reinterpret_cast<const char*>(src.constBits()), int(src.sizeInBytes()));
    QImage pm = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QByteArray pbgra(reinterpret_cast<const char*>(pm.constBits()), int(pm.sizeInBytes()));

    for (const Guid* c : containers) {
        const bool jpeg = *c == GUID_ContainerFormatJpeg;
        for (bool premultiplied : {false, true}) {
            // Both passes write to the same path; the straight file is decoded and compared before
            // the premultiplied one replaces it.
            const QString path = dir.path() + "/rt." + formatName(*c);
            Encoded e = encode(*c, path, w, h, premultiplied ? GUID_WICPixelFormat32bppPBGRA : GUID_WICPixelFormat32bppBGRA,
                               premultiplied ? pbgra : bgra, w * 4);
            ASSERT_EQ(e.hr, com::S_OK) << formatName(*c) << " " << statusText(e.hr);
            QImage ours = wictest::decodeFile(path);
            QImage qt = QImageReader(path).read();
            ASSERT_FALSE(ours.isNull()) << formatName(*c);
            ASSERT_FALSE(qt.isNull()) << formatName(*c);
            if (jpeg) {
                // Alpha is dropped: opaque pixels, colours of the premultiplied or straight rows.
                EXPECT_EQ(qAlpha(ours.pixel(0, 0)), 255);
                // Column 3 has red 3 * 36 = 108. Row 4 is opaque, so straight and premultiplied
                // input agree on it and one expected value serves both passes; the margin of 12 is
                // for JPEG loss.
                EXPECT_NEAR(qRed(ours.pixel(3, 4)), 108, 12);
                EXPECT_LE(wictest::maxDiff(ours, qt), 2);
            } else {
                // Straight and premultiplied input give the same file; a round trip through
                // premultiplied bytes may lose a step in half-transparent pixels.
                EXPECT_LE(wictest::maxDiff(ours, pm), premultiplied ? 1 : 0) << formatName(*c);
                // Qt reads the same file as a second opinion: an error shared by our encoder and
                // our decoder would cancel out in the check above, but not here.
                EXPECT_LE(wictest::maxDiff(qt, pm), premultiplied ? 1 : 0) << formatName(*c);
            }
        }
    }
}

TEST(WicEncode, IndexedNeedsAPaletteGreyDoesNot)
{
    wictest::ComScope com;
    QTemporaryDir dir;
    // The explicit length is essential: the data begins with a zero byte, and without it the array
    // would end there and be empty. The second row starts at byte 4, with index 2.
    const QByteArray idx("\0\1\1\0\2\2\1\0", 8); // 4 x 2, stride 4
    // Opaque black, opaque red and half-transparent blue. Pixel (1, 0) has index 1 and must be
    // red; pixel (0, 1) has index 2 and carries the alpha of 0x80.
    const std::vector<uint32_t> pal = {0xFF000000u, 0xFFFF0000u, 0x800000FFu};
    for (const Guid* c : containers) {
        const QString path = dir.path() + "/i." + formatName(*c);
        // The same call is made without and then with a palette, so the palette is the one
        // difference between the failure and the success.
        EXPECT_EQ(encode(*c, path, 4, 2, GUID_WICPixelFormat8bppIndexed, idx, 4).hr, WINCODEC_ERR_PALETTEUNAVAILABLE)
            << formatName(*c);
        ASSERT_EQ(encode(*c, path, 4, 2, GUID_WICPixelFormat8bppIndexed, idx, 4, pal).hr, com::S_OK) << formatName(*c);
        QImage back = wictest::decodeFile(path);
        ASSERT_EQ(back.size(), QSize(4, 2)) << formatName(*c);
        if (*c == GUID_ContainerFormatJpeg) { // chroma is subsampled: only "reddish"
            // JPEG cannot return the exact red from so small a picture, so red merely has to
            // exceed green by more than 40. The exact checks and the grey part below are skipped
            // for it.
            EXPECT_GT(qRed(back.pixel(1, 0)), qGreen(back.pixel(1, 0)) + 40);
            continue;
        }
        EXPECT_EQ(back.pixel(1, 0), 0xFFFF0000u) << formatName(*c);
        // Palette alpha survives where the container has it (PNG's tRNS).
        if (*c == GUID_ContainerFormatPng) {
            EXPECT_EQ(qAlpha(back.pixel(0, 1)), 0x80);
        }

        // The same bytes are now read as grey levels, with no palette given: byte 4 has the value
        // 2 and must come back as the colour (2, 2, 2), not as palette entry 2.
        ASSERT_EQ(encode(*c, path, 4, 2, GUID_WICPixelFormat8bppGray, idx, 4).hr, com::S_OK) << formatName(*c);
        EXPECT_EQ(wictest::decodeFile(path).pixel(0, 1), qRgb(2, 2, 2)) << formatName(*c);
    }
}

TEST(WicEncode, CallOrderAndRowCounts)
{
    wictest::ComScope com;
    com::ComPtr<ImagingFactory> f;
    ASSERT_EQ(createImagingFactory(f), com::S_OK);
    com::ComPtr<BitmapEncoder> enc;
    ASSERT_EQ(f->CreateEncoder(GUID_ContainerFormatPng, nullptr, enc.put()), com::S_OK);
    com::ComPtr<FrameEncode> frame;
    // The refused call must leave the encoder usable, because the same object is initialised and
    // asked for a frame again below.
    EXPECT_EQ(enc->CreateNewFrame(frame.put(), nullptr), WINCODEC_ERR_WRONGSTATE); // no stream yet
    com::ComPtr<Stream> s;
    ASSERT_EQ(f->CreateStream(s.put()), com::S_OK);
    std::vector<uint8_t> sink(4096);
    ASSERT_EQ(s->InitializeFromMemory(sink.data(), uint32_t(sink.size())), com::S_OK);
    ASSERT_EQ(enc->Initialize(s.get(), WICBitmapEncoderNoCache), com::S_OK);
    ASSERT_EQ(enc->CreateNewFrame(frame.put(), nullptr), com::S_OK);
    // Two rows of four 3-byte pixels, 24 bytes in all. One row is therefore 12 bytes, the smallest
    // valid stride in the calls below.
    const uint8_t px[3 * 4 * 2] = {};
    EXPECT_EQ(frame->WritePixels(1, 12, 12, px), WINCODEC_ERR_WRONGSTATE); // not initialised
    ASSERT_EQ(frame->Initialize(nullptr), com::S_OK);
    ASSERT_EQ(frame->SetSize(4, 2), com::S_OK);
    Guid g = GUID_WICPixelFormat24bppBGR;
    ASSERT_EQ(frame->SetPixelFormat(&g), com::S_OK);
    // Refused writes must not count as rows. After this short stride and the short buffer on the
    // next line (23 of 24 bytes), the frame still needs exactly two rows.
    EXPECT_EQ(frame->WritePixels(1, 11, 12, px), com::E_INVALIDARG);   // short stride
    EXPECT_EQ(frame->WritePixels(2, 12, 23, px), com::E_INVALIDARG);   // short buffer
    ASSERT_EQ(frame->WritePixels(1, 12, 12, px), com::S_OK);
    // A refused Commit must not close the frame: one of two rows is written, and the missing one
    // can still follow.
    EXPECT_EQ(frame->Commit(), WINCODEC_ERR_WRONGSTATE);                 // a row missing
    // One row is already in, so two more would make three in a picture of two. The call is refused
    // as a whole, without taking the row that would fit; that is why the single row after it is
    // still accepted.
    EXPECT_EQ(frame->WritePixels(2, 12, 24, px), WINCODEC_ERR_CODECTOOMANYSCANLINES);
    ASSERT_EQ(frame->WritePixels(1, 12, 12, px), com::S_OK);
    ASSERT_EQ(frame->Commit(), com::S_OK);
    com::ComPtr<FrameEncode> second;
    // PNG holds one picture, so a second frame is refused even though the first is complete. The
    // encoder can still be committed afterwards.
    EXPECT_EQ(enc->CreateNewFrame(second.put(), nullptr), WINCODEC_ERR_UNSUPPORTEDOPERATION);
    EXPECT_EQ(enc->Commit(), com::S_OK);
    // A PNG signature starts with the byte 0x89 followed by the letters PNG, so a P at index 1
    // shows that the output really reached the memory buffer.
    EXPECT_EQ(sink[1], 'P');
}
