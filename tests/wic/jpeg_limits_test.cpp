// The decoding limits of the imaging layer against files that claim more than they hold: a
// JPEG's scans, blocks and coefficient memory (for our decoder and for Qt's reader, which
// gets the marker check), and whether the data of a PNG, TIFF or BMP can fill its claim.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include "platform/system/limits.h"
#include "platform/wic/claimed_size.h"
#include "platform/wic/jpeg_limits.h"
#include "platform/wic/messages.h"
#include "tests/common/hostile_files.h"
#include "tests/wic/wic_test_util.h"

namespace {

const uint8_t* bytesOf(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

QByteArray plainJpeg(int w, int h, testenv::JpegSettings s = {})
{
    const std::vector<uint8_t> v = testenv::encodeJpegRows(w, h, s, [&](int y, uint8_t* row) {
        for (int x = 0; x < w * (s.space == JCS_GRAYSCALE ? 1 : 3); ++x)
            row[x] = uint8_t(x * 7 + y * 3);
    });
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

} // namespace

TEST(JpegLimits, ScansAreCountedAsTheDecoderMeetsThem)
{
    testenv::JpegSettings progressive;
    progressive.progressive = true;
    testenv::JpegSettings restarts;
    restarts.restartRows = 1;
    QByteArray withThumbnail = plainJpeg(64, 48);
    // An APP segment holding another JPEG's markers is skipped by its length.
    const QByteArray inner = plainJpeg(16, 16, progressive);
    QByteArray app("\xFF\xE1\0\0", 4);
    qToBigEndian(quint16(inner.size() + 2), app.data() + 2);
    withThumbnail.insert(2, app + inner);
    // Cut inside the data of the second scan.
    const QByteArray bomb = testenv::scanBombJpeg(64, 64, 3000);
    const testenv::JpegParts parts = testenv::splitJpeg(bomb);
    const QByteArray cut = bomb.left(2 + parts.head.size() + parts.scans[0].size() + parts.scans[1].size() - 1);
    const struct {
        const char* name;
        QByteArray bytes;
        int scans;
    } rows[] = {
        {"baseline", plainJpeg(64, 48), 1},
        {"baseline with restart markers", plainJpeg(64, 48, restarts), 1},
        {"progressive colour", plainJpeg(64, 48, progressive), 10},
        {"APP segment with a JPEG inside", withThumbnail, 1},
        {"3000 scans, counted to one past the limit", bomb, platformlimits::JpegMaxScans + 1},
        {"cut inside the second scan", cut, 2},
    };
    for (const auto& r : rows)
        EXPECT_EQ(wic::countJpegScans(bytesOf(r.bytes), size_t(r.bytes.size()), platformlimits::JpegMaxScans), r.scans)
            << r.name;
}

TEST(JpegLimits, FilesOverALimitAreRefusedWithTheReason)
{
    using wic::JpegLimit;
    const struct {
        const char* name;
        QByteArray bytes;
        JpegLimit refused;
        const char* reason;
    } rows[] = {
        {"progressive within every limit", testenv::scanBombJpeg(512, 512, 400), JpegLimit::None, ""},
        {"3000 scans", testenv::scanBombJpeg(512, 512, 3000), JpegLimit::Scans, "more than 500 scans"},
        {"16x16 frame claiming 16384x32768", testenv::scanBombJpeg(16, 16, 10, 16384, 32768), JpegLimit::Blocks,
         "the 16384x32768 frame claims 12582912 blocks"},
        // Grey, 14 M blocks: the padding lets the data carry them, the coefficients need 1.7 GiB.
        {"30000x30000 progressive", testenv::scanBombJpeg(16, 16, 6, 30000, 30000, true, 1800000), JpegLimit::Memory,
         "working-memory limit"},
        {"no JPEG", QByteArray("\xFF\xD8\xFF\xE0 not really", 16), JpegLimit::Header, ""},
    };
    for (const auto& r : rows) {
        const wic::JpegLimitCheck c = wic::checkJpegLimits(bytesOf(r.bytes), size_t(r.bytes.size()));
        EXPECT_EQ(int(c.refused), int(r.refused)) << r.name << ": " << c.reason;
        EXPECT_NE(c.reason.find(r.reason), std::string::npos) << r.name << ": " << c.reason;
    }
}

// The imaging layer's own decoder keeps the same limits: a bomb fails in well under the
// time its scans would take, with the limit in its last message; the file within the limits
// decodes.
TEST(JpegLimits, TheDecoderStopsAtTheLimits)
{
    const struct {
        const char* name;
        QByteArray bytes;
        const char* message; // null: decodes
    } rows[] = {
        {"400 scans", testenv::scanBombJpeg(512, 512, 400), nullptr},
        {"3000 scans", testenv::scanBombJpeg(512, 512, 3000), "libjpeg: more than 500 scans, the scan limit"},
        {"inflated frame", testenv::scanBombJpeg(16, 16, 10, 16384, 32768), "more than the"},
    };
    wictest::ComScope com;
    QTemporaryDir dir;
    for (const auto& r : rows) {
        const QString path = dir.path() + "/f.jpg";
        ASSERT_TRUE(wictest::writeBytes(path, r.bytes));
        wic::MessageLog log;
        com::HRESULT hr = com::S_OK;
        const QImage image = wictest::decodeFile(path, &hr);
        if (!r.message) {
            EXPECT_EQ(image.size(), QSize(512, 512)) << r.name;
            continue;
        }
        EXPECT_TRUE(image.isNull()) << r.name;
        ASSERT_FALSE(log.messages().empty()) << r.name;
        EXPECT_NE(log.messages().back().find(r.message), std::string::npos) << r.name << ": " << log.messages().back();
    }
}

TEST(ClaimedSize, DataMustBeAbleToFillTheClaimedFrame)
{
    QByteArray rle("BM", 2); // an RLE8 BMP of 60000 x 60000 in 64 bytes
    rle.append(QByteArray(52, '\0')).append(QByteArray(10, '\0'));
    auto le32 = [&](int at, uint32_t v) { qToLittleEndian(v, rle.data() + at); };
    le32(10, 54), le32(14, 40), le32(18, 60000), le32(22, 60000);
    rle[26] = 1, rle[28] = 8, le32(30, 1);
    const struct {
        const char* name;
        QByteArray bytes;
        bool fills;
    } rows[] = {
        {"PNG claiming 32767x65535 grey", testenv::claimingPng(32767, 65535), false},
        {"PNG claiming 32767x65535 RGB", testenv::claimingPng(32767, 65535, 2), false},
        {"PNG of 12000x10000 one-bit rows", wictest::hugeMonoPng(12000, 10000), true},
        {"TIFF claiming 32767x16384 in a Deflate strip", testenv::claimingTiff(32767, 16384, 3), false},
        {"TIFF of 20x10 grey", wictest::greyTiff({{20, 10, 9}}), true},
        {"TIFF page 2 that is not there", wictest::greyTiff({{20, 10, 9}}), false},
        {"run-length BMP", rle, false},
        {"not a picture", QByteArray(64, 'x'), false},
    };
    for (const auto& r : rows) {
        const uint32_t frame = QByteArray(r.name).contains("page 2") ? 1 : 0;
        EXPECT_EQ(wic::dataCanFillFrame(bytesOf(r.bytes), size_t(r.bytes.size()), frame), r.fills) << r.name;
    }
}
