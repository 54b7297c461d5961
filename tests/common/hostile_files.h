// Small files whose headers claim far more than their data holds, built in memory: a PNG
// or a TIFF claiming a huge picture over a token of image data, a JPEG with a patched frame
// size, and a progressive JPEG whose scans repeat into the thousands.
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstdint>
#include <vector>

#include <zlib.h>

#include "tests/common/jpeg_encode.h"

namespace testenv {

inline QByteArray pngChunkOf(const char* type, const QByteArray& data)
{
    QByteArray c(4, '\0');
    qToBigEndian(quint32(data.size()), c.data());
    const QByteArray body = QByteArray(type, 4) + data;
    c.append(body);
    QByteArray crc(4, '\0');
    qToBigEndian(quint32(::crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc.data());
    return c + crc;
}

// A PNG whose header claims width x height pixels (colorType 0 grey, 2 RGB; 8 bits) over a
// token of image data.
inline QByteArray claimingPng(quint32 width, quint32 height, int colorType = 0)
{
    QByteArray ihdr(13, '\0');
    qToBigEndian(width, ihdr.data());
    qToBigEndian(height, ihdr.data() + 4);
    ihdr[8] = 8;
    ihdr[9] = char(colorType);
    const QByteArray idat = QByteArray::fromHex("789c6300000001000100");
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunkOf("IHDR", ihdr) + pngChunkOf("IDAT", idat) +
           pngChunkOf("IEND", QByteArray());
}

// A little-endian TIFF of one page claiming width x height 8-bit grey (samples 1) or RGB
// (samples 3) pixels in one Deflate strip of a few hundred bytes.
inline QByteArray claimingTiff(quint32 width, quint32 height, int samples = 1)
{
    const QByteArray strip = qCompress(QByteArray(1 << 16, '\0'), 9).mid(4);
    QByteArray b("II*\0", 4);
    QByteArray v(4, '\0');
    auto put16 = [&](quint16 x) {
        qToLittleEndian(x, v.data());
        b.append(v.constData(), 2);
    };
    auto put32 = [&](quint32 x) {
        qToLittleEndian(x, v.data());
        b.append(v.constData(), 4);
    };
    put32(quint32(8 + strip.size() + (strip.size() & 1)));
    b.append(strip);
    if (b.size() & 1)
        b.append('\0');
    const struct {
        quint16 tag, type;
        quint32 value;
    } tags[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},      {259, 3, 8 /* Deflate */},
                {262, 3, samples == 3 ? 2u : 1u}, {273, 4, 8},  {277, 3, quint32(samples)},
                {278, 4, height}, {279, 4, quint32(strip.size())}};
    put16(quint16(sizeof tags / sizeof tags[0]));
    for (const auto& t : tags) {
        put16(t.tag);
        put16(t.type);
        put32(1);
        if (t.type == 3) {
            put16(quint16(t.value));
            put16(0);
        } else {
            put32(t.value);
        }
    }
    put32(0);
    return b;
}

// The marker segments and scans of a JPEG, as they follow its start-of-image marker.
struct JpegParts {
    QByteArray head; // every segment before the first scan
    // Each start-of-scan segment with its entropy-coded data, after the tables written
    // between it and the scan before.
    std::vector<QByteArray> scans;
};

inline JpegParts splitJpeg(const QByteArray& d)
{
    JpegParts parts;
    QByteArray pending;
    int i = 2;
    while (i + 4 <= d.size() && uchar(d[i]) == 0xFF && uchar(d[i + 1]) != 0xD9) {
        const uchar marker = uchar(d[i + 1]);
        int end = i + 2 + qFromBigEndian<quint16>(d.constData() + i + 2);
        if (marker == 0xDA) {
            while (end + 1 < d.size() &&
                   !(uchar(d[end]) == 0xFF && uchar(d[end + 1]) != 0 && (uchar(d[end + 1]) & 0xF8) != 0xD0))
                ++end;
            parts.scans.push_back(pending + d.mid(i, end - i));
            pending.clear();
        } else {
            (parts.scans.empty() ? parts.head : pending).append(d.mid(i, end - i));
        }
        i = end;
    }
    return parts;
}

// A progressive picture of one flat colour (grey when `grey`) whose AC scans are repeated
// until the file has `scans` scans; with a frame size of claimWidth x claimHeight when those
// are not 0, and a comment segment of `padding` bytes in front of the scans.
inline QByteArray scanBombJpeg(int width, int height, int scans, int claimWidth = 0, int claimHeight = 0,
                               bool grey = false, int padding = 0)
{
    JpegSettings s;
    s.progressive = true;
    if (grey)
        s.space = JCS_GRAYSCALE;
    const std::vector<uint8_t> plain = encodeJpegRows(width, height, s, [&](int, uint8_t* row) {
        std::memset(row, 90, size_t(width) * (grey ? 1 : 3));
    });
    JpegParts parts = splitJpeg(QByteArray(reinterpret_cast<const char*>(plain.data()), int(plain.size())));
    QByteArray out("\xFF\xD8", 2);
    QByteArray head = parts.head;
    if (claimWidth > 0 && claimHeight > 0) {
        const int sof = head.indexOf(QByteArray("\xFF\xC2", 2));
        qToBigEndian(quint16(claimHeight), head.data() + sof + 5);
        qToBigEndian(quint16(claimWidth), head.data() + sof + 7);
    }
    out.append(head);
    for (int left = padding; left > 0; left -= 65533) {
        const int n = std::min(left, 65533);
        QByteArray com("\xFF\xFE\0\0", 4);
        qToBigEndian(quint16(n + 2), com.data() + 2);
        out.append(com).append(QByteArray(n, 'x'));
    }
    for (int n = 0; n < scans; ++n)
        out.append(n < int(parts.scans.size()) ? parts.scans[size_t(n)]
                                               : parts.scans[1 + size_t(n - 1) % (parts.scans.size() - 1)]);
    return out.append("\xFF\xD9", 2);
}

} // namespace testenv
