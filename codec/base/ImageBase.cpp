// Base-class defaults of the backend interface and the helpers every backend shares.
#include "codec/base/ImageBase.h"

#include <QPainter>
#include <QTransform>
#include <emmintrin.h>
#include <thread>
#include <vector>

#include "codec/base/WicCodec.h"
#include "platform/system/environment.h"
#include "codec/base/ImageFormats.h"

ImageBase::~ImageBase() = default;

bool ImageBase::appendFrameData(const uchar*, int, int, unsigned int)
{
    return false;
}

int ImageBase::frameDelay(int)
{
    return 0;
}

bool ImageBase::crop(const QRect&)
{
    return false;
}

bool ImageBase::resize(int, int, int)
{
    return false;
}

void ImageBase::setImage(const QImage&) {}

bool ImageBase::exportTo(const ImageFormat* target, const QString& path)
{
    if (!target)
        return false;
    QImage picture = image(0, 0, 0);
    // Every JPEG id, not only jpg: the encoder has no alpha and would turn it black.
    if ((target->is(ImageFormat::Bmp) || target->isJpegFamily()) && !picture.isNull())
        picture = flattenedOnWhite(picture);
    if (target->is(ImageFormat::Jpg) || target->is(ImageFormat::Xbm) || target->is(ImageFormat::Xpm))
        return picture.save(path, target->writerName().constData(), 100);
    return wicEncode(picture, target->id, path, 1.0);
}

QImage ImageBase::flattenedOnWhite(const QImage& picture)
{
    QImage flat(picture.size(), QImage::Format_RGB32);
    if (flat.isNull())
        return flat;
    flat.fill(0xFFFFFFFFu);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, picture);
    }
    flat.setDotsPerMeterX(picture.dotsPerMeterX());
    flat.setDotsPerMeterY(picture.dotsPerMeterY());
    return flat;
}

int ImageBase::orientationAngle(int orientation)
{
    switch (orientation) {
    case 3:
    case 4:
        return 180;
    case 5:
    case 6:
        return 90;
    case 7:
    case 8:
        return -90;
    default:
        return 0;
    }
}

bool ImageBase::orientationSwaps(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

QSize ImageBase::orientedSize(const QSize& size, int orientation)
{
    return orientationSwaps(orientation) ? size.transposed() : size;
}

namespace {

// 4 x 4 pixels: rows a, b, c, d in, columns out (a[j], b[j], c[j], d[j]) in r0..r3.
inline void transpose4(__m128i a, __m128i b, __m128i c, __m128i d, __m128i* r)
{
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    r[0] = _mm_unpacklo_epi64(ab0, cd0);
    r[1] = _mm_unpackhi_epi64(ab0, cd0);
    r[2] = _mm_unpacklo_epi64(ab1, cd1);
    r[3] = _mm_unpackhi_epi64(ab1, cd1);
}

inline __m128i load(const quint32* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(quint32* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// A right-angle turn of a 32-bit picture, straight into a frame whose pages are populated up
// front (a new 48 MB image would otherwise fault in 4 KiB at a time on the first write).
// 4 x 4 blocks are turned in registers. Angle 90 is clockwise.
QImage rotate32(const QImage& src, int angle)
{
    const int w = src.width(), h = src.height();
    const bool swap = angle != 180;
    QImage out = wicAllocateFrame(swap ? h : w, swap ? w : h);
    if (out.isNull() || !out.reinterpretAsFormat(src.format()))
        return QImage();
    const auto* s = reinterpret_cast<const quint32*>(src.constBits());
    auto* d = reinterpret_cast<quint32*>(out.bits());
    const qsizetype ss = src.bytesPerLine() / 4, ds = out.bytesPerLine() / 4;
    auto S = [&](int x, int y) { return s[y * ss + x]; };

    // Large pictures are turned on a few threads, each on its own band of output rows.
    const unsigned threads = qint64(w) * h >= (1 << 20) ? qBound(1u, sys::usableCores(), 4u) : 1u;
    auto turnBand = [&](unsigned band) {
        if (angle == 180) {   // out(x, y) = src(w - 1 - x, h - 1 - y)
            const int y0 = int(qint64(h) * band / threads), y1 = int(qint64(h) * (band + 1) / threads);
            for (int y = y0; y < y1; ++y) {
                const quint32* row = s + (h - 1 - y) * ss;
                quint32* line = d + y * ds;
                int x = 0;
                for (; x + 4 <= w; x += 4)
                    store(line + x, _mm_shuffle_epi32(load(row + w - 4 - x), 0x1B));
                for (; x < w; ++x)
                    line[x] = row[w - 1 - x];
            }
            return;
        }
        // Source blocks of 4 x 4 at (c, r); out(x, y) = src(y, h - 1 - x) for +90,
        // src(w - 1 - y, x) for -90: source columns [c0, c1) are output rows of one band.
        // Per tile, a band of 4 source columns is walked down the tile's rows: the 4 rows
        // written are sequential and the source lines read stay in L1 for the next bands.
        constexpr int T = 512;
        const int w4 = w & ~3, h4 = h & ~3;
        const int c0 = int(qint64(w4 / 4) * band / threads) * 4, c1 = int(qint64(w4 / 4) * (band + 1) / threads) * 4;
        for (int tc = c0; tc < c1; tc += T) {
            for (int tr = 0; tr < h4; tr += T) {
                for (int c = tc; c < qMin(tc + T, c1); c += 4) {
                    for (int r = tr; r < qMin(tr + T, h4); r += 4) {
                        const quint32* p = s + r * ss;
                        __m128i t[4];
                        if (angle == 90) {
                            transpose4(load(p + 3 * ss + c), load(p + 2 * ss + c), load(p + ss + c), load(p + c), t);
                            for (int j = 0; j < 4; ++j)
                                store(d + (c + j) * ds + (h - 4 - r), t[j]);
                        } else {
                            transpose4(load(p + c), load(p + ss + c), load(p + 2 * ss + c), load(p + 3 * ss + c), t);
                            for (int j = 0; j < 4; ++j)
                                store(d + (w - 1 - c - j) * ds + r, t[j]);
                        }
                    }
                }
            }
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (unsigned b = 1; b < threads; ++b)
            helpers.emplace_back(turnBand, b);
    } catch (...) {
        for (std::thread& t : helpers)
            t.join();
        helpers.clear();
        for (unsigned b = 1; b < threads; ++b)
            turnBand(b);
    }
    turnBand(0);
    for (std::thread& t : helpers)
        t.join();
    if (angle != 180) {
        const int w4 = w & ~3, h4 = h & ~3;
        // The last w % 4 columns and h % 4 rows of the source.
        auto put = [&](int x, int y) {
            if (angle == 90)
                d[x * ds + (h - 1 - y)] = S(x, y);
            else
                d[(w - 1 - x) * ds + y] = S(x, y);
        };
        for (int y = 0; y < h; ++y)
            for (int x = w4; x < w; ++x)
                put(x, y);
        for (int y = h4; y < h; ++y)
            for (int x = 0; x < w4; ++x)
                put(x, y);
    }
    out.setDotsPerMeterX(src.dotsPerMeterX());
    out.setDotsPerMeterY(src.dotsPerMeterY());
    out.setDevicePixelRatio(src.devicePixelRatio());
    for (const QString& key : src.textKeys())
        out.setText(key, src.text(key));
    return out;
}

} // namespace

QImage ImageBase::rotated(const QImage& image, int orientation, bool smooth)
{
    const int angle = orientationAngle(orientation);
    if (angle == 0 || image.isNull())
        return image;
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: {
        // A right angle moves pixels without resampling, so smooth or not is the same picture.
        QImage out = rotate32(image, angle);
        if (!out.isNull())
            return out;
        break;
    }
    default:
        break;
    }
    QTransform m;
    m.rotate(angle);
    return image.transformed(m, smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
}

int ImageBase::stride32(int width)
{
    return int((qint64(width) * 4 + 3) & ~qint64(3));
}
