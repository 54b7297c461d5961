// JPEG files without restart markers decode in bands on several threads: byte for byte what
// one libjpeg-turbo decode gives (4:2:0, 4:2:2, 4:4:4, grey, qualities 50 to 100, odd sizes,
// fitted Huffman tables that lack the DC categories a band's first MCU needs, DCT scales,
// every corpus JPEG of at least a megapixel and each of them re-encoded without restart
// markers); the row starts found by the threads agree with libjpeg-turbo's own coefficient
// read; whatever the bands cannot take, damaged data included, is refused and left to the
// one decode.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <random>
#include <vector>

#include "platform/wic/codec_support.h"
#include "platform/wic/jpeg_entropy.h"
#include "platform/wic/jpeg_scaled.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/jpeg_encode.h"
#include "tests/common/quiet_jpeg.h"
#include "tests/wic/wic_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A photo-like picture: gradients, edges and noise, in RGB (or grey when grey).
Bytes encode(int w, int h, testenv::JpegSettings s, uint32_t seed = 1, int flat = -1)
{
    std::mt19937 rng(seed + uint32_t(w * 7 + h));
    const bool grey = s.space == JCS_GRAYSCALE;
    return testenv::encodeJpegRows(w, h, s, [&](int y, uint8_t* out) {
        for (int x = 0; x < w; ++x) {
            const int n = int(rng() % 20);
            int v[3] = {(x * 255 / w + n) & 255, (y * 255 / h + n) & 255, (((x ^ y) / 8) * 37 + n) & 255};
            if (flat >= 0) // mid-grey at the top, slowly up to `flat`: large DC values, tiny differences
                v[0] = v[1] = v[2] = 128 + (flat - 128) * y / h + int(rng() % 3);
            if (grey)
                out[x] = uint8_t(v[0]);
            else
                for (int c = 0; c < 3; ++c)
                    out[x * 3 + c] = uint8_t(v[c]);
        }
    });
}

// The quiet libjpeg error handling of the peer decode, for the coefficient copies below too.
using QuietError = testenv::quietjpeg::Error;
using testenv::quietjpeg::exitJump;
using testenv::quietjpeg::noteWarning;

// One libjpeg-turbo decode at scale num/8; empty when it fails or warns.
Bytes reference(const Bytes& jpg, J_COLOR_SPACE space, unsigned num, uint32_t* w, uint32_t* h)
{
    Bytes out;
    testenv::quietJpegDecode(jpg.data(), jpg.size(), space, num, &out, w, h);
    return out;
}

// The banded decode; false when it refuses. `out` is w x h x 4, filled with a pattern first.
bool banded(const Bytes& jpg, J_COLOR_SPACE space, unsigned num, uint32_t w, uint32_t h, unsigned threads, Bytes* out)
{
    out->assign(size_t(w) * h * 4, 0xA5);
    return wic::decodeJpegScanBands(jpg.data(), jpg.size(), space, num, w * 4, out->data(), threads);
}

// The file re-encoded from its coefficients without restart markers (jpegtran -restart 0),
// with fitted Huffman tables when optimize.
Bytes withoutRestarts(const Bytes& jpg, bool optimize)
{
    jpeg_decompress_struct d;
    jpeg_compress_struct c;
    QuietError err{};
    d.err = jpeg_std_error(&err.pub);
    c.err = d.err;
    err.pub.error_exit = exitJump;
    err.pub.emit_message = noteWarning;
    jpeg_create_decompress(&d);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    Bytes out;
    if (setjmp(err.jump) == 0) {
        jpeg_mem_src(&d, jpg.data(), (unsigned long)jpg.size());
        jpeg_read_header(&d, TRUE);
        jvirt_barray_ptr* coef = jpeg_read_coefficients(&d);
        jpeg_mem_dest(&c, &mem, &size);
        jpeg_copy_critical_parameters(&d, &c);
        c.restart_interval = 0;
        c.restart_in_rows = 0;
        c.optimize_coding = optimize ? TRUE : FALSE;
        jpeg_write_coefficients(&c, coef);
        jpeg_finish_compress(&c);
        jpeg_finish_decompress(&d);
        out.assign(mem, mem + size);
    }
    jpeg_destroy_compress(&c);
    jpeg_destroy_decompress(&d);
    std::free(mem);
    return out;
}

Bytes readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return Bytes(b.begin(), b.end());
}

// Every corpus JPEG of at least a megapixel, with its path.
std::vector<std::pair<QString, Bytes>> corpusPhotos()
{
    std::vector<std::pair<QString, Bytes>> out;
    QDirIterator it(QString::fromStdString(testenv::corpusDir()), {"*.jpg", "*.jpeg", "*.JPG"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        Bytes jpg = readFile(path);
        wic::jpegscan::Scan scan;
        jpeg_decompress_struct c;
        QuietError err{};
        c.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = exitJump;
        err.pub.emit_message = noteWarning;
        jpeg_create_decompress(&c);
        uint64_t pixels = 0;
        if (setjmp(err.jump) == 0) {
            jpeg_mem_src(&c, jpg.data(), (unsigned long)jpg.size());
            jpeg_read_header(&c, TRUE);
            pixels = uint64_t(c.image_width) * c.image_height;
        }
        jpeg_destroy_decompress(&c);
        if (pixels >= (uint64_t(1) << 20))
            out.emplace_back(path, std::move(jpg));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// True when the file is a clean restart-free single-scan baseline file, which must band.
bool bandable(const Bytes& jpg)
{
    wic::jpegscan::Scan scan;
    return wic::jpegscan::parseScan(jpg.data(), jpg.size(), &scan) && !scan.restartInterval;
}

// Expects the banded decode to take the file and give one decode's bytes.
void expectIdentical(const Bytes& jpg, J_COLOR_SPACE space, unsigned num, unsigned threads, const std::string& what)
{
    uint32_t w = 0, h = 0;
    const Bytes peer = reference(jpg, space, num, &w, &h);
    ASSERT_FALSE(peer.empty()) << what;
    Bytes ours;
    ASSERT_TRUE(banded(jpg, space, num, w, h, threads, &ours)) << what;
    size_t differing = 0;
    for (uint32_t y = 0; y < h; ++y)
        differing += std::memcmp(&ours[size_t(y) * w * 4], &peer[size_t(y) * w * 4], size_t(w) * 4) != 0;
    EXPECT_EQ(differing, 0u) << what << ": rows differing of " << h;
}

class ScanBands : public ::testing::Test {
protected:
    void TearDown() override { wic::setBandDecodeMinPixels(0); }
};

TEST_F(ScanBands, IdenticalToOneDecode)
{
    struct Row {
        const char* name;
        int w, h, hs, vs, quality;
        J_COLOR_SPACE space;
        bool optimize;
        unsigned threads;
    } rows[] = {
        {"4:2:0 q90", 1600, 1200, 2, 2, 90, JCS_YCbCr, false, 6},
        {"4:2:0 q50, odd size", 1601, 1203, 2, 2, 50, JCS_YCbCr, false, 4},
        {"4:2:2 q75, odd size", 1283, 1037, 2, 1, 75, JCS_YCbCr, false, 3},
        {"4:4:4 q97", 1100, 997, 1, 1, 97, JCS_YCbCr, false, 6},
        {"4:4:4 q100", 1031, 1029, 1, 1, 100, JCS_YCbCr, false, 2},
        {"grey q85", 1207, 905, 0, 0, 85, JCS_GRAYSCALE, false, 5},
        {"4:2:0 fitted tables", 1440, 1080, 2, 2, 92, JCS_YCbCr, true, 6},
        {"grey fitted tables", 1250, 1003, 0, 0, 60, JCS_GRAYSCALE, true, 6},
        {"RGB stored, 4:4:4", 1024, 1024, 1, 1, 80, JCS_RGB, false, 6},
    };
    for (const Row& r : rows) {
        testenv::JpegSettings s;
        s.quality = r.quality;
        s.hSamp = r.hs;
        s.vSamp = r.vs;
        s.space = r.space;
        s.optimize = r.optimize;
        const Bytes jpg = encode(r.w, r.h, s);
        expectIdentical(jpg, JCS_EXT_BGRA, 8, r.threads, r.name);
    }
}

// Fitted tables of a picture that brightens slowly from mid-grey hold only the small
// categories of its DC differences; a band's first MCU needs the large ones of the
// absolute values.
TEST_F(ScanBands, DcCategoriesTheTablesLack)
{
    testenv::JpegSettings s;
    s.quality = 95;
    s.optimize = true;
    const Bytes jpg = encode(1536, 1024, s, 3, 240);
    wic::jpegscan::Scan scan;
    ASSERT_TRUE(wic::jpegscan::parseScan(jpg.data(), jpg.size(), &scan));
    const wic::jpegscan::HuffTable& luma = scan.dc[scan.dcTable[0]];
    EXPECT_EQ(std::count(luma.vals, luma.vals + luma.count, 9), 0) << "the fixture's table has category 9";
    expectIdentical(jpg, JCS_EXT_BGRA, 8, 6, "slow gradient");
    expectIdentical(jpg, JCS_EXT_BGRX, 1, 6, "slow gradient at 1/8");
}

// The screen-size decode: each DCT scale in BGRX, through the band decoder and through the
// scaled reader that shows huge pictures.
TEST_F(ScanBands, DctScales)
{
    testenv::JpegSettings s;
    s.quality = 90;
    const Bytes jpg = encode(2013, 1517, s);
    for (unsigned num : {1u, 2u, 3u, 4u, 5u, 8u})
        expectIdentical(jpg, JCS_EXT_BGRX, num, 6, "scale " + std::to_string(num) + "/8");
    // Two threads do not pay at a reduced scale.
    uint32_t w = 0, h = 0;
    reference(jpg, JCS_EXT_BGRX, 1, &w, &h);
    Bytes ours;
    EXPECT_FALSE(banded(jpg, JCS_EXT_BGRX, 1, w, h, 2, &ours));
    // The scaled reader, on whatever threads this machine gives it.
    wic::ScaledJpeg reader(jpg.data(), jpg.size());
    ASSERT_TRUE(reader.readHeader());
    ASSERT_TRUE(reader.setScale(1, &w, &h));
    std::vector<uint8_t> rows(size_t(w) * h * 4);
    ASSERT_TRUE(reader.decode(rows.data(), size_t(w) * 4));
    EXPECT_TRUE(rows == reference(jpg, JCS_EXT_BGRX, 1, &w, &h));
}

TEST_F(ScanBands, CorpusPhotosAndTheirRestartFreeCopies)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const auto photos = corpusPhotos();
    EXPECT_GE(photos.size(), 26u);
    int banded = 0;
    for (const auto& [path, jpg] : photos) {
        const std::string name = QFileInfo(path).fileName().toStdString();
        uint32_t w = 0, h = 0;
        const bool clean = !reference(jpg, JCS_EXT_BGRA, 8, &w, &h).empty();
        if (clean && bandable(jpg)) {
            expectIdentical(jpg, JCS_EXT_BGRA, 8, 6, name);
            ++banded;
        }
        for (bool optimize : {false, true}) {
            const Bytes copy = withoutRestarts(jpg, optimize);
            if (!clean || copy.empty())
                continue;
            expectIdentical(copy, JCS_EXT_BGRA, 8, 6, name + (optimize ? " re-encoded, fitted" : " re-encoded"));
        }
    }
    EXPECT_GE(banded, 24);
}

// The DC predictors at every MCU-row start against libjpeg-turbo's coefficient read (the DC
// of each component's last block before the row), and the bit positions against a walk on
// one thread.
TEST_F(ScanBands, RowStartsAgreeWithTheCoefficientRead)
{
    std::vector<std::pair<std::string, Bytes>> files;
    for (auto& [path, jpg] : corpusPhotos())
        if (bandable(jpg))
            files.emplace_back(QFileInfo(path).fileName().toStdString(), jpg);
    testenv::JpegSettings s;
    s.hSamp = 2;
    s.vSamp = 1;
    files.emplace_back("4:2:2 odd", encode(999, 777, s));
    s.space = JCS_GRAYSCALE;
    s.optimize = true;
    files.emplace_back("grey fitted", encode(811, 613, s));
    ASSERT_GE(files.size(), 20u);
    for (const auto& [name, jpg] : files) {
        wic::jpegscan::Scan scan;
        ASSERT_TRUE(wic::jpegscan::parseScan(jpg.data(), jpg.size(), &scan)) << name;
        wic::jpegscan::Unstuffed data;
        ASSERT_TRUE(wic::jpegscan::unstuff(jpg.data(), scan, 6, &data)) << name;
        std::vector<wic::jpegscan::McuStart> rows, serial;
        ASSERT_TRUE(wic::jpegscan::findRowStarts(scan, data, 6, &rows)) << name;
        ASSERT_TRUE(wic::jpegscan::findRowStarts(scan, data, 1, &serial)) << name;
        ASSERT_EQ(rows.size(), size_t(scan.mcuRows) + 1) << name;

        jpeg_decompress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_decompress(&c);
        jpeg_mem_src(&c, jpg.data(), (unsigned long)jpg.size());
        jpeg_read_header(&c, TRUE);
        jvirt_barray_ptr* coef = jpeg_read_coefficients(&c);
        ASSERT_EQ(c.MCU_rows_in_scan, scan.mcuRows) << name;
        int wrongDc = 0, wrongBit = 0;
        for (uint32_t r = 0; r <= scan.mcuRows; ++r) {
            wrongBit += rows[r].bit != serial[r].bit;
            for (int ci = 0; ci < c.num_components; ++ci) {
                int32_t expected = 0;
                if (r > 0) {
                    // The component's last block of the MCU before the row: the last block
                    // column of the row above, its lowest block row.
                    const jpeg_component_info& comp = c.comp_info[ci];
                    const JDIMENSION v = c.comps_in_scan == 1 ? 1 : JDIMENSION(comp.v_samp_factor);
                    const JDIMENSION hB = c.comps_in_scan == 1 ? 1 : JDIMENSION(comp.h_samp_factor);
                    const JDIMENSION blockRow = r * v - 1;
                    const JDIMENSION blockCol = (c.comps_in_scan == 1 ? comp.width_in_blocks : scan.mcusPerRow * hB) - 1;
                    JBLOCKARRAY b = c.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&c), coef[ci], blockRow, 1,
                                                              FALSE);
                    expected = b[0][blockCol][0];
                }
                wrongDc += rows[r].dc[ci] != expected;
            }
        }
        jpeg_abort_decompress(&c);
        jpeg_destroy_decompress(&c);
        EXPECT_EQ(wrongDc, 0) << name;
        EXPECT_EQ(wrongBit, 0) << name;
    }
}

// A DC table of fitted codes topped up with copies of one symbol to the last free code
// (the all-ones code, which libjpeg leaves free): no room for a category a band needs.
Bytes fillDcCodeSpace(Bytes jpg)
{
    for (size_t pos = 2; pos + 4 < jpg.size();) {
        const unsigned m = jpg[pos + 1], len = unsigned(jpg[pos + 2] << 8 | jpg[pos + 3]);
        if (m == 0xDA)
            break;
        if (m == 0xC4 && (jpg[pos + 4] >> 4) == 0) {
            const size_t seg = pos + 4;
            uint8_t bits[17] = {};
            unsigned count = 0, maxLen = 0;
            for (int l = 1; l <= 16; ++l) {
                bits[l] = jpg[seg + size_t(l)];
                count += bits[l];
                if (bits[l])
                    maxLen = unsigned(l);
            }
            uint32_t used = 0;
            for (int l = 1; l <= 16; ++l)
                used += uint32_t(bits[l]) << (16 - l);
            // Free slots of the longest length, then one code of each longer length: all
            // but the all-ones code of 16 bits.
            const uint32_t unit = 1u << (16 - maxLen);
            std::vector<std::pair<unsigned, unsigned>> add; // (length, how many)
            add.push_back({maxLen, (65536 - used) / unit - 1});
            for (unsigned l = maxLen + 1; l <= 16; ++l)
                add.push_back({l, 1});
            Bytes vals(jpg.begin() + long(seg + 17), jpg.begin() + long(seg + 17 + count));
            Bytes newVals;
            unsigned at = 0, added = 0;
            for (unsigned l = 1; l <= 16; ++l) {
                newVals.insert(newVals.end(), vals.begin() + at, vals.begin() + at + bits[l]);
                at += bits[l];
                for (auto [al, n] : add)
                    if (al == l) {
                        newVals.insert(newVals.end(), n, 0);
                        bits[l] = uint8_t(bits[l] + n);
                        added += n;
                    }
            }
            Bytes dht = {0xFF, 0xC4, 0, 0, jpg[seg]};
            dht.insert(dht.end(), bits + 1, bits + 17);
            dht.insert(dht.end(), newVals.begin(), newVals.end());
            dht[2] = uint8_t((dht.size() - 2) >> 8);
            dht[3] = uint8_t(dht.size() - 2);
            jpg.erase(jpg.begin() + long(pos), jpg.begin() + long(pos + 2 + len));
            jpg.insert(jpg.begin() + long(pos), dht.begin(), dht.end());
            pos += dht.size();
            continue;
        }
        pos += 2 + len;
    }
    return jpg;
}

// What the bands refuse: each of these decodes on one thread as before.
TEST_F(ScanBands, RefusedFiles)
{
    wic::setBandDecodeMinPixels(1);
    auto make = [](auto change) {
        testenv::JpegSettings s;
        s.quality = 80;
        change(s);
        return encode(320, 256, s);
    };
    const Bytes plain = make([](testenv::JpegSettings&) {});
    Bytes cut = plain;
    cut.resize(cut.size() * 2 / 3);
    cut.insert(cut.end(), {0xFF, 0xD9});
    Bytes junkAtEnd = plain;
    junkAtEnd.insert(junkAtEnd.end() - 2, {0x12, 0x34});
    Bytes secondScanMarker = plain; // a DNL-like marker after the data instead of the end
    secondScanMarker.insert(secondScanMarker.end() - 2, {0xFF, 0xDC, 0x00, 0x04, 0x01, 0x00});
    // Over a megabyte, so that the end of the data is looked for in parts.
    testenv::JpegSettings fine;
    fine.quality = 100;
    fine.hSamp = fine.vSamp = 1;
    Bytes bigWithMarker = encode(1200, 1000, fine);
    EXPECT_GT(bigWithMarker.size(), size_t(1) << 20);
    expectIdentical(bigWithMarker, JCS_EXT_BGRA, 8, 6, "a megabyte and more");
    bigWithMarker.insert(bigWithMarker.end() - 2, {0xFF, 0xDC, 0x00, 0x04, 0x01, 0x00});
    testenv::JpegSettings flat;
    flat.quality = 95;
    flat.optimize = true;
    struct Row {
        const char* name;
        Bytes jpg;
    } rows[] = {
        {"progressive", make([](testenv::JpegSettings& s) { s.progressive = true; })},
        {"arithmetic", make([](testenv::JpegSettings& s) { s.arithmetic = true; })},
        {"restart markers", make([](testenv::JpegSettings& s) { s.restartRows = 1; })},
        {"cut inside the data", cut},
        {"bytes between the data and the end", junkAtEnd},
        {"another marker after the data", secondScanMarker},
        {"another marker after a megabyte of data", bigWithMarker},
        {"too few MCU rows for two bands", encode(320, 120, testenv::JpegSettings())},
        {"DC table without free codes", fillDcCodeSpace(encode(512, 512, flat, 3, 240))},
    };
    for (const Row& r : rows) {
        uint32_t w = 0, h = 0;
        reference(r.jpg, JCS_EXT_BGRA, 8, &w, &h);
        Bytes ours;
        EXPECT_FALSE(banded(r.jpg, JCS_EXT_BGRA, 8, std::max(w, 1u), std::max(h, 1u), 6, &ours)) << r.name;
    }
    // The filled table still reads: only the bands refuse it.
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(reference(rows[8].jpg, JCS_EXT_BGRA, 8, &w, &h).empty());
    // Below the default threshold nothing is banded.
    wic::setBandDecodeMinPixels(0);
    Bytes ours;
    EXPECT_FALSE(banded(plain, JCS_EXT_BGRA, 8, 320, 256, 6, &ours));
}

// Damaged data: a refusal, or exactly what a clean decode of the same bytes gives.
TEST_F(ScanBands, DamagedDataIsRefusedOrIdentical)
{
    wic::setBandDecodeMinPixels(1);
    testenv::JpegSettings s;
    s.quality = 85;
    const Bytes good = encode(256, 384, s);
    wic::jpegscan::Scan scan;
    ASSERT_TRUE(wic::jpegscan::parseScan(good.data(), good.size(), &scan));
    std::mt19937 rng(11);
    int taken = 0;
    for (int round = 0; round < 400; ++round) {
        Bytes bad = good;
        const int changes = 1 + int(rng() % 3);
        for (int k = 0; k < changes; ++k) {
            const size_t at = scan.scanStart + rng() % (scan.scanEnd - scan.scanStart);
            bad[at] = uint8_t(rng());
        }
        uint32_t w = 0, h = 0;
        const Bytes peer = reference(bad, JCS_EXT_BGRA, 8, &w, &h);
        Bytes ours;
        if (!banded(bad, JCS_EXT_BGRA, 8, 256, 384, 6, &ours))
            continue;
        ++taken;
        ASSERT_FALSE(peer.empty()) << "round " << round << ": banded a file libjpeg-turbo warns about";
        ASSERT_TRUE(ours == peer) << "round " << round;
    }
    EXPECT_GT(taken, 0); // some changes keep a valid stream (a value's bits), and those band
}

// Through the imaging layer: a restart-free photo decodes to the bytes of one decode, and a
// rectangle of it (never banded) agrees.
TEST_F(ScanBands, ThroughTheImagingLayer)
{
    wictest::ComScope com;
    QTemporaryDir dir;
    testenv::JpegSettings s;
    s.quality = 90;
    const Bytes jpg = encode(1500, 1000, s);
    const QString path = dir.filePath("photo.jpg");
    ASSERT_TRUE(wictest::writeBytes(path, QByteArray(reinterpret_cast<const char*>(jpg.data()), int(jpg.size()))));
    uint32_t w = 0, h = 0;
    const Bytes peer = reference(jpg, JCS_EXT_BGRA, 8, &w, &h);
    const QImage ours = wictest::decodeFile(path);
    ASSERT_EQ(ours.size(), QSize(int(w), int(h)));
    int differing = 0;
    for (uint32_t y = 0; y < h; ++y)
        differing += std::memcmp(ours.constScanLine(int(y)), &peer[size_t(y) * w * 4], size_t(w) * 4) != 0;
    EXPECT_EQ(differing, 0);
}

} // namespace
