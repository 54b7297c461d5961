// The GIF decoder of the imaging layer: frames at their own size, transparency, the
// metadata names the GIF backend reads, the global palette, and damaged files.
#include <gtest/gtest.h>

#include <QImage>

#include "gif_builder.h"
#include "platform/com/com.h"
#include "platform/wic/codec_support.h"
#include "platform/wic/wic.h"

using com::ComPtr;
using com::HRESULT;

namespace {

// Four entries fill a power-of-two table exactly, so giftest::build() adds no padding and the
// global table takes 4 * 3 = 12 bytes. The byte offsets in DamagedFiles count on that, and
// patternFrame() takes its indices modulo 4 to match.
const std::vector<uint32_t> kColors = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

class GifDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // COM comes first because the factory is created on top of it. A failed ASSERT here makes
        // gtest skip the test body, so tests can use factory without checking it.
        ASSERT_TRUE(com::succeeded(com::CoInitialize(nullptr)));
        ASSERT_TRUE(com::succeeded(wic::createImagingFactory(factory)));
    }
    void TearDown() override
    {
        // The fixture's members are destroyed after TearDown(), so without this reset the factory
        // would be released after CoUninitialize().
        factory.reset();
        com::CoUninitialize();
    }

    // Returns the status instead of asserting, because the damaged-file tests expect particular
    // failures.
    HRESULT open(const std::string& bytes, ComPtr<wic::BitmapDecoder>& decoder)
    {
        // The stream gets its own copy of the bytes, so callers may pass a temporary such as
        // good.substr(0, n) and go on using the decoder after it is gone.
        auto stream = wic::createOwningMemoryStream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        return factory->CreateDecoderFromStream(stream.get(), nullptr, wic::WICDecodeMetadataCacheOnDemand,
                                                decoder.put());
    }
    // EXPECT_EQ does not stop the test, so after a failed open the caller still gets the pointer
    // back and has to check it before use where it matters.
    ComPtr<wic::BitmapDecoder> openOk(const std::string& bytes)
    {
        ComPtr<wic::BitmapDecoder> decoder;
        EXPECT_EQ(open(bytes, decoder), com::S_OK);
        return decoder;
    }
    static uint32_t frameCount(wic::BitmapDecoder* decoder)
    {
        // Starts at 0 so that a failing call reads as no frames, not as an undefined number.
        uint32_t n = 0;
        EXPECT_EQ(decoder->GetFrameCount(&n), com::S_OK);
        return n;
    }
    // Frame i through a converter to 32bppPBGRA, the way the backends copy frames; the
    // status of CopyPixels in *status. The image is cleared first.
    QImage pixels(wic::BitmapDecoder* decoder, uint32_t i, HRESULT* status = nullptr)
    {
        ComPtr<wic::FrameDecode> frame;
        ComPtr<wic::FormatConverter> converter;
        // The steps run in order and stop at the first failure. The caller then gets a null image
        // and *status keeps the value it had, which is why DamagedFiles starts its own at E_FAIL.
        if (com::failed(decoder->GetFrame(i, frame.put())) || com::failed(factory->CreateFormatConverter(converter.put()))
            || com::failed(converter->Initialize(frame.get(), wic::GUID_WICPixelFormat32bppPBGRA,
                                                 wic::WICBitmapDitherTypeNone, nullptr, 0.0,
                                                 wic::WICBitmapPaletteTypeCustom)))
            return QImage();
        uint32_t w = 0, h = 0;
        frame->GetSize(&w, &h);
        QImage img(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
        // The filler has alpha 0x12, which is neither opaque nor fully transparent. A pixel that
        // CopyPixels leaves unwritten therefore matches neither a colour nor the blank value 0.
        img.fill(0x12345678u);
        // The null rectangle asks for the whole frame. A failure does not discard the image: it is
        // returned along with the status, so that a test can look at the rows that were decoded
        // before the damage.
        HRESULT hr = converter->CopyPixels(nullptr, uint32_t(img.bytesPerLine()), uint32_t(img.sizeInBytes()), img.bits());
        if (status)
            *status = hr;
        return img;
    }

    ComPtr<wic::ImagingFactory> factory;
};

// A pattern that makes row and column mistakes visible: index (x + 2y) % 4.
giftest::Frame patternFrame(int left, int top, int w, int h)
{
    // Row 0 reads 0 1 2 3, row 1 reads 2 3 0 1, and row 2 is like row 0 again. Neighbouring rows
    // differ at each pixel, so swapped interlace rows show up, and a row at least four pixels wide
    // holds all four indices.
    giftest::Frame f = giftest::solidFrame(left, top, w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.indices[size_t(y) * w + x] = uint8_t((x + 2 * y) % 4);
    return f;
}

uint32_t expectedPixel(const giftest::Frame& f, const std::vector<uint32_t>& table, int x, int y)
{
    const uint8_t idx = f.indices[size_t(y) * f.width + x];
    // The transparent index is tested before the table, since it wins even where the table has no
    // such entry. With the default of -1 nothing matches, as idx is 0 to 255.
    if (int(idx) == f.transparent)
        return 0;
    // An index beyond the table is opaque black: index 2 in a table of two colours gives
    // 0xFF000000.
    return idx < table.size() ? 0xFF000000u | table[idx] : 0xFF000000u;
}

// Compares the frame at its own size. Only the first `rows` rows must hold the frame's colours and
// those below must be transparent; a negative value means all rows. A failed ASSERT leaves this
// helper, not the calling test.
void expectFramePixels(const QImage& img, const giftest::Frame& f, const std::vector<uint32_t>& table,
                       int rows = -1)
{
    ASSERT_EQ(img.size(), QSize(f.width, f.height));
    if (rows < 0)
        rows = f.height;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const uint32_t want = y < rows ? expectedPixel(f, table, x, y) : 0;
            ASSERT_EQ(img.pixel(x, y), want) << "pixel " << x << "," << y;
        }
}

// The variant is the return value so that a test can read a field of it directly; the status goes
// out through hr, which must not be null.
com::PropVariant query(wic::MetadataQueryReader* reader, const char16_t* name, HRESULT* hr)
{
    com::PropVariant v;
    *hr = reader->GetMetadataByName(name, &v);
    return v;
}

TEST_F(GifDecoderTest, MetadataNamesAndTypes)
{
    giftest::Gif g;
    g.width = 20;
    g.height = 10;
    g.globalTable = kColors;
    g.background = 2;
    giftest::Frame a = patternFrame(3, 4, 5, 6);
    // Left, top, width, height and delay are 3, 4, 5, 6 and 7, all different, so a name that is
    // answered from the wrong field cannot pass.
    a.delay = 7;
    a.disposal = 2;
    a.transparent = 1;
    giftest::Frame b = patternFrame(0, 0, 20, 10);
    b.control = false;
    g.frames = {a, b};
    auto decoder = openOk(giftest::build(g));
    ASSERT_TRUE(decoder);
    ASSERT_EQ(frameCount(decoder.get()), 2u);

    // Names under /logscrdesc are asked of the decoder's reader, those under /imgdesc and
    // /grctlext of each frame's own reader.
    ComPtr<wic::MetadataQueryReader> screen;
    ASSERT_EQ(decoder->GetMetadataQueryReader(screen.put()), com::S_OK);
    HRESULT hr;
    com::PropVariant v = query(screen.get(), u"/logscrdesc/GlobalColorTableFlag", &hr);
    EXPECT_EQ(hr, com::S_OK);
    EXPECT_EQ(v.vt, com::VT_BOOL);
    EXPECT_TRUE(v.boolVal);
    v = query(screen.get(), u"/logscrdesc/BackgroundColorIndex", &hr);
    EXPECT_EQ(v.vt, com::VT_UI1);
    EXPECT_EQ(v.bVal, 2);
    v = query(screen.get(), u"/logscrdesc/Width", &hr);
    EXPECT_EQ(v.vt, com::VT_UI2);
    EXPECT_EQ(v.uiVal, 20);

    // vt is both the expected type and the key to the variant member that holds the value: uiVal
    // for VT_UI2, bVal for VT_UI1.
    struct Row {
        const char16_t* name;
        uint16_t vt;
        unsigned frame0;
    };
    const Row rows[] = {
        {u"/imgdesc/Left", com::VT_UI2, 3},      {u"/imgdesc/Top", com::VT_UI2, 4},
        {u"/imgdesc/Width", com::VT_UI2, 5},     {u"/imgdesc/Height", com::VT_UI2, 6},
        {u"/grctlext/Delay", com::VT_UI2, 7},    {u"/grctlext/Disposal", com::VT_UI1, 2},
        {u"/grctlext/TransparentColorIndex", com::VT_UI1, 1},
    };
    ComPtr<wic::FrameDecode> f0, f1;
    ASSERT_EQ(decoder->GetFrame(0, f0.put()), com::S_OK);
    ASSERT_EQ(decoder->GetFrame(1, f1.put()), com::S_OK);
    ComPtr<wic::MetadataQueryReader> r0, r1;
    ASSERT_EQ(f0->GetMetadataQueryReader(r0.put()), com::S_OK);
    ASSERT_EQ(f1->GetMetadataQueryReader(r1.put()), com::S_OK);
    for (const Row& row : rows) {
        v = query(r0.get(), row.name, &hr);
        EXPECT_EQ(hr, com::S_OK);
        EXPECT_EQ(v.vt, row.vt);
        EXPECT_EQ(row.vt == com::VT_UI2 ? unsigned(v.uiVal) : unsigned(v.bVal), row.frame0);
    }
    // Frame 1 has no graphic control extension: its names are not found, the descriptor's are.
    query(r1.get(), u"/grctlext/Delay", &hr);
    // A missing extension has to be reported as not found, not as a delay of 0, so that a caller
    // can tell the two apart.
    EXPECT_EQ(hr, wic::WINCODEC_ERR_PROPERTYNOTFOUND);
    query(r1.get(), u"/grctlext/Disposal", &hr);
    EXPECT_EQ(hr, wic::WINCODEC_ERR_PROPERTYNOTFOUND);
    v = query(r1.get(), u"/imgdesc/Width", &hr);
    EXPECT_EQ(v.uiVal, 20);

    ComPtr<wic::Palette> palette;
    ASSERT_EQ(factory->CreatePalette(palette.put()), com::S_OK);
    ASSERT_EQ(decoder->CopyPalette(palette.get()), com::S_OK);
    const std::vector<uint32_t> colors = wic::paletteColors(palette.get());
    // The palette has as many entries as the stored table, here 4, and each colour comes back with
    // alpha 0xFF.
    ASSERT_EQ(colors.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(colors[i], 0xFF000000u | kColors[i]);
}

TEST_F(GifDecoderTest, NoGlobalTableNoPalette)
{
    giftest::Gif g;
    g.width = g.height = 4;
    giftest::Frame f = patternFrame(0, 0, 4, 4);
    f.localTable = kColors;
    g.frames = {f};
    auto decoder = openOk(giftest::build(g));
    ComPtr<wic::Palette> palette;
    ASSERT_EQ(factory->CreatePalette(palette.put()), com::S_OK);
    // The decoder's palette stands for the global table alone; the frame's local table does not
    // stand in for it.
    EXPECT_EQ(decoder->CopyPalette(palette.get()), wic::WINCODEC_ERR_PALETTEUNAVAILABLE);
    ComPtr<wic::MetadataQueryReader> screen;
    ASSERT_EQ(decoder->GetMetadataQueryReader(screen.put()), com::S_OK);
    HRESULT hr;
    com::PropVariant v = query(screen.get(), u"/logscrdesc/GlobalColorTableFlag", &hr);
    // The flag is still present when there is no table, with the value false.
    EXPECT_EQ(v.vt, com::VT_BOOL);
    EXPECT_FALSE(v.boolVal);
    // The local table colours the frame.
    expectFramePixels(pixels(decoder.get(), 0), f, kColors);
}

// Frames come at their own size, in file order, with the transparent index fully
// transparent; sequential and interlaced storage give the same pixels, and so do literal
// and compressed data.
TEST_F(GifDecoderTest, FramesAtOwnSize)
{
    const std::vector<uint32_t> local = {0x102030, 0x405060};
    for (bool compress : {false, true})
    for (bool interlaced : {false, true}) {
        // Interlaced passes start at rows 0, 4, 2 and 1, so the heights decide which passes have
        // rows. Height 1 uses just the first pass, height 3 stores rows 0, 2, 1, height 5 is the
        // smallest listed with rows in all four, and heights 9 and 17 give the first pass a second
        // and a third row.
        for (int h : {1, 2, 3, 5, 8, 9, 17}) {
            SCOPED_TRACE(testing::Message() << "compressed " << compress << " interlaced " << interlaced
                                            << " height " << h);
            giftest::Gif g;
            g.compress = compress;
            g.width = 40;
            g.height = 40;
            g.globalTable = kColors;
            giftest::Frame a = patternFrame(0, 0, 40, 40);
            giftest::Frame b = patternFrame(7, 9, 6, h);
            b.transparent = 3;
            b.interlaced = interlaced;
            // Row 0 of this 3-pixel-wide pattern is 0 1 2, so even at height 1 an index beyond the
            // two-colour table is exercised.
            giftest::Frame c = patternFrame(1, 1, 3, h);
            c.localTable = local; // indices 2 and 3 lie beyond it
            c.interlaced = interlaced;
            g.frames = {a, b, c};
            auto decoder = openOk(giftest::build(g));
            ASSERT_EQ(frameCount(decoder.get()), 3u);
            expectFramePixels(pixels(decoder.get(), 0), a, kColors);
            expectFramePixels(pixels(decoder.get(), 1), b, kColors);
            expectFramePixels(pixels(decoder.get(), 2), c, local);
            // Decoding again, out of order, gives the same frame.
            expectFramePixels(pixels(decoder.get(), 1), b, kColors);
        }
    }
}

// A frame big and varied enough to fill the code table several times.
TEST_F(GifDecoderTest, CompressedNoise)
{
    // The writer hands out codes 258 to 4094 before it sends a clear code, which takes 3837 new
    // entries. One flat colour would never get there: its runs grow by a pixel per code, so 60000
    // pixels need only about 346 codes.
    giftest::Gif g;
    g.compress = true;
    g.width = 300;
    g.height = 200;
    g.globalTable = kColors;
    giftest::Frame f = giftest::solidFrame(0, 0, 300, 200, 0);
    uint32_t state = 12345;
    for (uint8_t& px : f.indices) {
        // The fixed seed gives the same picture on each run, and the unsigned arithmetic wraps by
        // definition. Bits 16 and 17 are taken because the lowest two bits of such a generator
        // repeat every four steps.
        state = state * 1103515245u + 12345u;
        px = uint8_t((state >> 16) % 4);
    }
    g.frames = {f};
    auto decoder = openOk(giftest::build(g));
    ASSERT_EQ(frameCount(decoder.get()), 1u);
    expectFramePixels(pixels(decoder.get(), 0), f, kColors);
}

// A rectangle of the native indices: only the asked rows and columns, at the caller's stride.
TEST_F(GifDecoderTest, IndexRectangle)
{
    for (bool interlaced : {false, true}) {
        giftest::Gif g;
        g.width = g.height = 16;
        g.globalTable = kColors;
        giftest::Frame f = patternFrame(0, 0, 16, 16);
        // Overwrites the pattern so that a pixel's value tells its position. The rectangle below
        // covers positions 83 to 169, all under 251, so no value occurs twice in it. The values
        // exceed the four-colour table, which does not matter because raw indices are copied.
        for (size_t i = 0; i < f.indices.size(); ++i)
            f.indices[i] = uint8_t(i % 251);
        f.interlaced = interlaced;
        g.frames = {f};
        auto decoder = openOk(giftest::build(g));
        ComPtr<wic::FrameDecode> frame;
        ASSERT_EQ(decoder->GetFrame(0, frame.put()), com::S_OK);
        wic::Guid format;
        ASSERT_EQ(frame->GetPixelFormat(&format), com::S_OK);
        EXPECT_TRUE(format == wic::GUID_WICPixelFormat8bppIndexed);
        // Column 3, row 5, 7 wide and 6 high: the first byte expected is index 5 * 16 + 3 = 83.
        const wic::WICRect r{3, 5, 7, 6};
        // The stride of 10 leaves three spare bytes after each row of 7. 0xEE is 238, above any
        // index in the rectangle, so a write into the spare bytes cannot go unnoticed.
        std::vector<uint8_t> buf(size_t(10) * 6, 0xEE);
        ASSERT_EQ(frame->CopyPixels(&r, 10, uint32_t(buf.size()), buf.data()), com::S_OK);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(buf[size_t(y) * 10 + x], f.indices[size_t(y + 5) * 16 + x + 3]) << x << "," << y;
            EXPECT_EQ(buf[size_t(y) * 10 + 8], 0xEE); // beyond the row: untouched
        }
        // Columns 10 to 16 go one past the last column, 15. Such a rectangle is refused, not
        // clipped.
        const wic::WICRect outside{10, 10, 7, 1};
        EXPECT_EQ(frame->CopyPixels(&outside, 10, uint32_t(buf.size()), buf.data()), com::E_INVALIDARG);
    }
}

// The offsets of the data sub-blocks (their length bytes) of the image data at `at`.
std::vector<size_t> blockOffsets(const std::string& bytes, size_t at)
{
    // `at` must be the first length byte, just after the code size byte. The walk ends at the zero
    // terminator or at the end of the bytes.
    std::vector<size_t> out;
    while (at < bytes.size() && bytes[at] != 0) {
        out.push_back(at);
        // The cast matters where char is signed: a full block's length of 255 would read as -1,
        // the step would be 0 and the loop would never end.
        at += 1 + uint8_t(bytes[at]);
    }
    return out;
}

// Damaged files end in a result: a failure status, or the frames and rows that could be
// read, the rest transparent.
TEST_F(GifDecoderTest, DamagedFiles)
{
    // The 1600 pixels are written as literal 9-bit codes. With 16 clear codes and the end code
    // that makes 1617 codes or 1820 bytes: seven blocks of 255 and a last one of 35.
    giftest::Gif g;
    g.width = 40;
    g.height = 40;
    g.globalTable = kColors;
    giftest::Frame f = patternFrame(0, 0, 40, 40);
    f.transparent = 3;
    g.frames = {f};
    const std::string good = giftest::build(g);
    const size_t header = 13 + 12;                // signature, screen, global table
    // Comes to 25 + 19 = 44, the first length byte, so dataStart - 1 is the code size byte.
    const size_t dataStart = header + 8 + 10 + 1; // control extension, descriptor, code size
    const std::vector<size_t> blocks = blockOffsets(good, dataStart);
    ASSERT_GE(blocks.size(), 5u);

    std::string bigCodeSize = good;
    bigCodeSize[dataStart - 1] = char(12);
    // Drops the terminator and the trailer, so that the file stops right after the last block's 35
    // bytes of data.
    std::string lyingBlock = good.substr(0, good.size() - 2);
    lyingBlock[blocks.back()] = char(255); // the last block claims more than the file has
    std::string earlyEnd;                  // the end code after 10 of the 40 rows
    {
        giftest::Gif g2 = g;
        g2.frames[0].height = 10;
        g2.frames[0].indices.resize(400);
        earlyEnd = giftest::build(g2);
        // Byte 7 of the descriptor is the low byte of the height, whose high byte is already 0.
        // The header now promises 40 rows while the data holds 400 pixels, or 10 rows.
        earlyEnd[header + 8 + 7] = char(40);
    }

    const int partial = -1; // some rows, not all
    // When open is a failure the remaining fields are not looked at, and with frames at 0 neither
    // are rows and copyOk.
    struct Case {
        const char* name;
        std::string bytes;
        HRESULT open;
        int frames;
        int rows;    // leading rows of frame 0 decoded
        bool copyOk; // CopyPixels reports success
    };
    // Damage up to the end of the global table fails the open: a wrong signature as an unknown
    // component, a cut header as a bad one. Later damage still opens and shows up as fewer frames
    // or as a failing copy. Leaving out the terminator and trailer costs nothing, since all the
    // pixels are there.
    const Case cases[] = {
        {"not a GIF", "PNG is not GIF at all", wic::WINCODEC_ERR_COMPONENTNOTFOUND, 0, 0, false},
        {"signature only", good.substr(0, 6), wic::WINCODEC_ERR_BADHEADER, 0, 0, false},
        {"global table cut", good.substr(0, 20), wic::WINCODEC_ERR_BADHEADER, 0, 0, false},
        {"no image", good.substr(0, header) + ";", com::S_OK, 0, 0, false},
        {"descriptor cut", good.substr(0, header + 8 + 5), com::S_OK, 0, 0, false},
        {"code size above 8", bigCodeSize, com::S_OK, 0, 0, false},
        {"complete", good, com::S_OK, 1, 40, true},
        {"no terminator, no trailer", good.substr(0, good.size() - 2), com::S_OK, 1, 40, true},
        {"cut inside a block", good.substr(0, blocks[3] + 100), com::S_OK, 1, partial, false},
        {"cut after a block", good.substr(0, blocks[3]), com::S_OK, 1, partial, false},
        {"block longer than the file", lyingBlock, com::S_OK, 1, partial, false},
        {"end code before the last pixel", earlyEnd, com::S_OK, 1, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<wic::BitmapDecoder> decoder;
        ASSERT_EQ(open(c.bytes, decoder), c.open);
        if (com::failed(c.open))
            continue;
        ASSERT_EQ(frameCount(decoder.get()), uint32_t(c.frames));
        if (c.frames == 0) {
            ComPtr<wic::FrameDecode> frame;
            EXPECT_EQ(decoder->GetFrame(0, frame.put()), wic::WINCODEC_ERR_FRAMEMISSING);
            continue;
        }
        // Stays a failure if pixels() gives up before it reaches CopyPixels.
        HRESULT hr = com::E_FAIL;
        const QImage img = pixels(decoder.get(), 0, &hr);
        EXPECT_EQ(com::succeeded(hr), c.copyOk) << wic::statusText(hr);
        // Rows are decoded from the top; every row after them is transparent, never left over.
        int decodedRows = 0;
        // Each row must be entirely right or entirely blank. It cannot be both, as 40 pixels of
        // the pattern include opaque colours.
        for (int y = 0; y < 40; ++y) {
            bool decoded = true, blank = true;
            for (int x = 0; x < 40; ++x) {
                const uint32_t px = img.pixel(x, y);
                decoded = decoded && px == expectedPixel(f, kColors, x, y);
                blank = blank && px == 0;
            }
            // decodedRows equals y only while all rows above were decoded, so a good row after a
            // gap fails too. So does a half-read one: three whole blocks hold 680 codes, 673 of
            // them pixels, which is 16 rows and 33 pixels, and row 16 must then be blank.
            if (decoded && decodedRows == y)
                ++decodedRows;
            else
                ASSERT_TRUE(blank) << "row " << y;
        }
        // How much of a cut block gets used is left to the decoder, so these cases set bounds
        // instead of an exact count.
        if (c.rows == partial) {
            EXPECT_GT(decodedRows, 0);
            EXPECT_LT(decodedRows, 40);
        } else {
            EXPECT_EQ(decodedRows, c.rows);
        }
    }
}

// Every prefix of a two-frame file opens or fails cleanly, never finds more frames than
// the whole file has, and gives pixels for every frame it counts.
TEST_F(GifDecoderTest, EveryPrefix)
{
    giftest::Gif g;
    g.width = g.height = 12;
    g.globalTable = kColors;
    giftest::Frame a = patternFrame(0, 0, 12, 12);
    giftest::Frame b = patternFrame(2, 2, 5, 7);
    b.interlaced = true;
    g.frames = {a, b};
    const std::string good = giftest::build(g);
    // Runs from the empty file to the complete one, 276 bytes, so each boundary between header,
    // tables, descriptors and blocks is cut once.
    for (size_t n = 0; n <= good.size(); ++n) {
        ComPtr<wic::BitmapDecoder> decoder;
        if (com::failed(open(good.substr(0, n), decoder)))
            continue;
        const uint32_t count = frameCount(decoder.get());
        ASSERT_LE(count, 2u) << n;
        // The copy status is not checked, because a cut frame may report failure. With sizes above
        // zero, a null image means that getting or converting the frame failed.
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_FALSE(pixels(decoder.get(), i).isNull()) << n;
    }
}

// Frames outside the logical screen, frames without any colour table, empty frames.
TEST_F(GifDecoderTest, OddGeometryAndTables)
{
    giftest::Gif g;
    g.width = 4;
    g.height = 4;
    // 60000 does not fit a signed 16-bit number, where it would turn into -5536, so this also
    // checks that positions are read as unsigned. The frame keeps its size of 5 x 2 although the
    // screen is 4 x 4.
    giftest::Frame outside = patternFrame(60000, 3, 5, 2);
    outside.transparent = 2;
    giftest::Frame empty = giftest::solidFrame(0, 0, 0, 3, 0);
    g.frames = {outside, empty};
    auto decoder = openOk(giftest::build(g));
    ASSERT_EQ(frameCount(decoder.get()), 2u);

    ComPtr<wic::FrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, frame.put()), com::S_OK);
    ComPtr<wic::MetadataQueryReader> reader;
    ASSERT_EQ(frame->GetMetadataQueryReader(reader.put()), com::S_OK);
    HRESULT hr;
    EXPECT_EQ(query(reader.get(), u"/imgdesc/Left", &hr).uiVal, 60000);
    // No table at all: opaque black, but the transparent index stays transparent.
    expectFramePixels(pixels(decoder.get(), 0), outside, {});

    frame.reset();
    ASSERT_EQ(decoder->GetFrame(1, frame.put()), com::S_OK);
    // The starting values differ from the expected 0 and 3, so a GetSize() that leaves them alone
    // is caught.
    uint32_t w = 1, h = 0;
    ASSERT_EQ(frame->GetSize(&w, &h), com::S_OK);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 3u);
    // A frame without pixels is counted and reports its size, but copying from it is an invalid
    // argument, not an empty success.
    uint8_t byte = 0;
    EXPECT_EQ(frame->CopyPixels(nullptr, 1, 1, &byte), com::E_INVALIDARG);
}

} // namespace
