// Helpers of the imaging-layer tests: a COM scope, decoding a file or bytes through the
// layer into a QImage, and a writer of small uncompressed grey multi-page TIFF files (each
// page filled with its own grey value) so paging tests know which page they see, and of
// huge 1-bit PNG files that are small on disk.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QVector>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <zlib.h>

#include "codec/base/WicCodec.h"
#include "platform/wic/wic.h"
#include "tests/common/fresh_machine.h"

namespace wictest {

struct ComScope {
    com::HRESULT hr = com::CoInitialize(nullptr);
    ~ComScope()
    {
        if (com::succeeded(hr))
            com::CoUninitialize();
    }
};

// Frame `index` of the file converted to 32bppPBGRA; null and `status` set on failure.
inline QImage decodeFile(const QString& path, com::HRESULT* status = nullptr, uint32_t index = 0)
{
    com::ComPtr<wic::ImagingFactory> factory;
    com::ComPtr<wic::BitmapDecoder> decoder;
    com::ComPtr<wic::FrameDecode> frame;
    com::ComPtr<wic::FormatConverter> conv;
    com::HRESULT hr = wic::createImagingFactory(factory);
    if (com::succeeded(hr))
        hr = factory->CreateDecoderFromFilename(reinterpret_cast<const char16_t*>(path.utf16()), nullptr,
                                                wic::GENERIC_READ, wic::WICDecodeMetadataCacheOnDemand,
                                                decoder.put());
    if (com::succeeded(hr))
        hr = decoder->GetFrame(index, frame.put());
    if (com::succeeded(hr))
        hr = factory->CreateFormatConverter(conv.put());
    if (com::succeeded(hr))
        hr = conv->Initialize(frame.get(), wic::GUID_WICPixelFormat32bppPBGRA, wic::WICBitmapDitherTypeNone,
                              nullptr, 0.0, wic::WICBitmapPaletteTypeCustom);
    QImage out;
    if (com::succeeded(hr)) {
        out = wicCopyToImage(conv.get(), &hr);
        if (out.isNull() && com::succeeded(hr))
            hr = com::E_FAIL;
    }
    if (status)
        *status = hr;
    return out;
}

inline void put16(QByteArray& b, uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
inline void put32(QByteArray& b, uint32_t v)
{
    put16(b, uint16_t(v & 0xFFFF));
    put16(b, uint16_t(v >> 16));
}

struct TiffPage {
    uint32_t width;
    uint32_t height;
    uint8_t grey;
    bool dataMissing = false; // strip offset points past the end of the file
};

// Little-endian baseline TIFF, 8-bit grey, one uncompressed strip per page.
inline QByteArray greyTiff(const QVector<TiffPage>& pages)
{
    QByteArray b("II*\0", 4);
    put32(b, 0); // patched below
    int linkAt = 4; // where the offset of the next directory goes
    for (const TiffPage& p : pages) {
        const uint32_t dataAt = uint32_t(b.size());
        if (!p.dataMissing)
            b.append(QByteArray(int(p.width * p.height), char(p.grey)));
        if (b.size() & 1)
            b.append('\0');
        const uint32_t ifd = uint32_t(b.size());
        uint32_t v = ifd;
        std::memcpy(b.data() + linkAt, &v, 4);
        struct Tag {
            uint16_t tag, type;
            uint32_t value;
        };
        const Tag tags[] = {
            {256, 4, p.width}, {257, 4, p.height}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
            {273, 4, p.dataMissing ? 0x7FFFFFF0u : dataAt}, {277, 3, 1}, {278, 4, p.height},
            {279, 4, p.width * p.height},
        };
        put16(b, uint16_t(sizeof tags / sizeof tags[0]));
        for (const Tag& t : tags) {
            put16(b, t.tag);
            put16(b, t.type);
            put32(b, 1);
            if (t.type == 3) {
                put16(b, uint16_t(t.value));
                put16(b, 0);
            } else {
                put32(b, t.value);
            }
        }
        linkAt = b.size();
        put32(b, 0);
    }
    return b;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Largest difference of any channel between two images of the same size (as ARGB32
// premultiplied); 256 when the sizes differ.
inline int maxDiff(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 256;
    QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    for (int r = 0; r < x.height(); ++r) {
        const uchar* p = x.constScanLine(r);
        const uchar* q = y.constScanLine(r);
        for (int i = 0; i < x.width() * 4; ++i)
            worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
    }
    return worst;
}

inline void appendPngChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    QByteArray body = QByteArray(type, 4) + data;
    const uint32_t len = uint32_t(data.size());
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    for (int s = 24; s >= 0; s -= 8)
        png.append(char((len >> s) & 0xFF));
    png.append(body);
    for (int s = 24; s >= 0; s -= 8)
        png.append(char((crc >> s) & 0xFF));
}

// A 1-bit grey PNG of width x height, all black: huge in pixels, small on disk.
inline QByteArray hugeMonoPng(uint32_t width, uint32_t height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8)
            ihdr.append(char((v >> s) & 0xFF));
    ihdr.append(char(1)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    appendPngChunk(png, "IHDR", ihdr);
    const uLong raw = uLong((width + 7) / 8 + 1) * height;
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    QByteArray buf(1 << 16, '\0');
    uLong left = raw;
    int flush = Z_NO_FLUSH;
    do {
        if (z.avail_in == 0 && left) {
            const uInt n = uInt(std::min<uLong>(left, uLong(zeros.size())));
            z.next_in = reinterpret_cast<Bytef*>(zeros.data());
            z.avail_in = n;
            left -= n;
        }
        flush = left ? Z_NO_FLUSH : Z_FINISH;
        z.next_out = reinterpret_cast<Bytef*>(buf.data());
        z.avail_out = uInt(buf.size());
        deflate(&z, flush);
        out.append(buf.constData(), buf.size() - int(z.avail_out));
    } while (!(flush == Z_FINISH && z.avail_out != 0));
    deflateEnd(&z);
    appendPngChunk(png, "IDAT", out);
    appendPngChunk(png, "IEND", QByteArray());
    return png;
}

// `bytes` as the file `name` in a new temporary folder.
inline QString writeFixture(const std::string& name, const QByteArray& bytes)
{
    const QString path = QString::fromStdString(testenv::makeTempDir("fixture") + "/" + name);
    return writeBytes(path, bytes) ? path : QString();
}

// A TIFF file of n 16 x 12 pages, page i filled with grey i * 4; the pages in `missing` point
// their pixels past the end of the file.
inline QString pagedTiff(int n, std::initializer_list<int> missing)
{
    QVector<TiffPage> pages;
    for (int i = 0; i < n; ++i)
        pages.append({16, 12, uint8_t(i * 4), std::find(missing.begin(), missing.end(), i) != missing.end()});
    return writeFixture("paged.tif", greyTiff(pages));
}

} // namespace wictest
