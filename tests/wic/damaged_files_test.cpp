// One runner for damaged files: every row is a file made in place (a good file cut off or
// overwritten with junk, or a lying header written by hand). The imaging layer decodes none of
// them; rows that say so are refused as bad data or a bad header; through the codec, whatever
// a fallback reader makes of the file, there is at most its one picture and nothing crashes.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

#include "codec/ImageWrapper.h"
#include "tests/wic/wic_test_util.h"

using namespace wic;

namespace {

struct Row {
    std::string name;
    const char* suffix;
    std::function<QByteArray()> bytes;
    bool badDataOrHeader = false; // refused with WINCODEC_ERR_BADSTREAMDATA or _BADHEADER
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// A 48 x 32 gradient saved by Qt in `format`.
QByteArray goodFile(const char* format)
{
    QImage src(48, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            src.setPixel(x, y, qRgba(x * 5, y * 7, 90, 255));
    QTemporaryDir dir;
    const QString path = dir.path() + "/good";
    EXPECT_TRUE(src.save(path, format)) << format;
    return wictest::readBytes(path);
}

// The good file with `keep` bytes kept (negative: that many removed from the end) and four
// bytes of junk at `corruptAt` (-1: none).
std::function<QByteArray()> damaged(const char* format, int keep, int corruptAt)
{
    return [=] {
        QByteArray bytes = goodFile(format);
        if (keep > 0)
            bytes = bytes.left(keep);
        else if (keep < 0)
            bytes.chop(-keep);
        if (corruptAt >= 0)
            for (int i = 0; i < 4; ++i)
                bytes[corruptAt + i] = char(0x5A + i);
        return bytes;
    };
}

// The good file cut to `percent` of its size, or to its size less 20 bytes (percent 0).
std::function<QByteArray()> cut(const char* format, int percent)
{
    return [=] {
        const QByteArray all = goodFile(format);
        return all.left(percent ? all.size() * percent / 100 : all.size() - 20);
    };
}

std::function<QByteArray()> bytes(QByteArray b)
{
    return [b] { return b; };
}

QByteArray tgaHeader(char type, uint16_t width, uint16_t height, char bits)
{
    QByteArray t(18, '\0');
    t[2] = type;
    t[12] = char(width & 0xFF), t[13] = char(width >> 8), t[14] = char(height & 0xFF), t[15] = char(height >> 8);
    t[16] = bits;
    return t;
}

std::vector<Row> rows()
{
    QByteArray ico("\0\0\1\0\1\0", 6);
    ico += QByteArray("\x10\x10\0\0\1\0\x20\0", 8) + QByteArray("\x40\0\0\0\x16\0\0\0", 8);
    ico += QByteArray("\x28\0\0\0\x10\0\0\0\x20\0\0\0\1\0\x20\0", 16) + QByteArray(24, '\0'); // no pixels
    return {
        {"jpeg_header_only", "jpg", damaged("JPEG", 20, -1)},
        {"jpeg_less_2000_bytes", "jpg", damaged("JPEG", -2000, -1)},
        {"jpeg_bad_marker", "jpg", damaged("JPEG", 0, 2)},
        // A JPEG cut in its scan data shows what it holds (an incomplete picture); cut in its
        // header it is refused.
        {"jpeg_cut_at_40_bytes", "jpg", damaged("JPEG", 40, -1)},
        {"jpeg_cut_at_100_bytes", "jpg", damaged("JPEG", 100, -1)},
        {"png_signature_only", "png", damaged("PNG", 8, -1)},
        {"png_less_3000_bytes", "png", damaged("PNG", -3000, -1)},
        {"png_bad_ihdr_crc", "png", damaged("PNG", 0, 29)},
        {"png_half", "png", cut("PNG", 50)},
        {"png_less_20_bytes", "png", cut("PNG", 0)},
        {"tiff_header_only", "tif", damaged("TIFF", 8, -1)},
        {"tiff_less_500_bytes", "tif", damaged("TIFF", -500, -1)},
        {"tiff_bad_ifd_offset", "tif", damaged("TIFF", 0, 4)},
        {"bmp_header_only", "bmp", damaged("BMP", 20, -1)},
        {"bmp_less_2000_bytes", "bmp", damaged("BMP", -2000, -1)},
        {"bmp_bad_header_size", "bmp", damaged("BMP", 0, 14)},
        {"bmp_half", "bmp", cut("BMP", 50)},
        {"bmp_less_20_bytes", "bmp", cut("BMP", 0)},
        // Cut-off and lying headers, refused before any pixel buffer of the claimed size exists.
        {"tga_rle_40000_squared_in_three_packets", "tga",
         bytes(tgaHeader(10, 40000, 40000, 32) + QByteArray(15, '\xff')), true},
        {"tga_raw_short_of_its_pixels", "tga", bytes(tgaHeader(2, 4, 4, 24) + QByteArray(40, '\x10')), true},
        {"tga_rle_ending_early", "tga", bytes(tgaHeader(10, 4, 4, 24) + QByteArray("\x83\x01\x02\x03", 4)), true},
        {"ico_without_pixels", "ico", bytes(ico), true},
        {"xbm_claiming_65535_rows", "xbm",
         bytes("#define a_width 16\n#define a_height 65535\nstatic char a_bits[] = { 0x00 };\n"), true},
        {"xbm_values_ending_early", "xbm",
         bytes("#define a_width 16\n#define a_height 2\nstatic char a_bits[] = { 0x01, 0x02, 0x03 };\n"), true},
        {"xbm_without_height", "xbm", bytes("#define a_width 16\nstatic char a_bits[] = { 0x01, 0x02 };\n"), true},
        {"pbm_claiming_more_bits_than_bytes", "pbm", bytes("P1\n4000 4000\n0101"), true},
        {"pbm_with_a_foreign_character", "pbm", bytes("P1\n2 2\n01x1"), true},
        {"pbm_with_zero_width", "pbm", bytes("P1\n0 2\n"), true},
    };
}

class DamagedFiles : public ::testing::TestWithParam<Row> {};

} // namespace

// The files the rows damage decode whole.
TEST(DamagedFiles, TheirGoodFilesDecode)
{
    wictest::ComScope com;
    for (const char* format : {"JPEG", "PNG", "TIFF", "BMP"}) {
        QTemporaryDir dir;
        const QString path = dir.path() + "/good";
        ASSERT_TRUE(wictest::writeBytes(path, goodFile(format)));
        EXPECT_EQ(wictest::decodeFile(path).size(), QSize(48, 32)) << format;
    }
}

TEST_P(DamagedFiles, DecodeToNothing)
{
    const Row& row = GetParam();
    QTemporaryDir dir;
    const QString path = dir.path() + "/" + QString::fromStdString(row.name) + "." + row.suffix;
    ASSERT_TRUE(wictest::writeBytes(path, row.bytes()));
    {
        wictest::ComScope com;
        com::HRESULT hr = com::S_OK;
        EXPECT_TRUE(wictest::decodeFile(path, &hr).isNull()) << "the imaging layer must refuse it";
        EXPECT_TRUE(com::failed(hr)) << statusText(hr);
        if (row.badDataOrHeader) {
            EXPECT_TRUE(hr == WINCODEC_ERR_BADSTREAMDATA || hr == WINCODEC_ERR_BADHEADER) << statusText(hr);
        }
    }
    // Whatever a fallback reader made of it: at most its one picture, never the attempt's too.
    auto w = ImageWrapper::create(path, true);
    EXPECT_LE(w->frameCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, DamagedFiles, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& param) { return param.param.name; });
