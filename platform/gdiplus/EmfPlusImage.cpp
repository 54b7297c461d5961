// Bitmap pixel formats, image attributes and image effects of the EMF+ player.
#include "platform/gdiplus/EmfPlusImage.h"

#include "platform/gdiplus/EmfPlusPaint.h"

#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace gdiplus {

using sys::ByteReader;

namespace {

// The value is assembled byte by byte, so the pointer needs no alignment and the host's byte order
// does not matter.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Rounds to the nearest integer, halves upwards: 127.5 gives 128. The argument order matters,
// because std::max(0.0, v) yields 0 for a NaN, which therefore never reaches lround.
uint8_t clamp8(double v) { return uint8_t(std::lround(std::min(255.0, std::max(0.0, v)))); }
int32_t clampRange(int32_t v, int32_t lo, int32_t hi) { return std::min(hi, std::max(lo, v)); }

} // namespace

// Returns false for a pixel format not listed here, leaving out untouched, or when the image
// cannot be allocated, leaving out null. The loops read w pixels from each of h rows without
// testing bounds, so the caller must have matched width, height and stride to the data.
bool decodeWidePixels(uint32_t pf, const uint8_t* bits, int w, int h, int stride, QImage& out)
{
    QImage::Format qf;
    switch (pf) {
    // The grey and 48-bit formats have no alpha, but qRgb sets it to 255, so they can share the
    // straight ARGB32 target.
    case 0x00061007: case 0x00101004: case 0x0010300C: case 0x0034400D: qf = QImage::Format_ARGB32; break;
    case 0x001A400E: qf = QImage::Format_ARGB32_Premultiplied; break;
    default: return false;
    }
    out = QImage(w, h, qf);
    if (out.isNull())
        return false;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = bits + size_t(y) * size_t(stride);
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            switch (pf) {
            case 0x00061007: { // A1 R5 G5 B5
                const uint16_t v = le16(row + 2 * x);
                // Repeats the top bits in the low ones so that the full range is reached: 31 gives
                // 248 | 7 = 255 and 16 gives 128 | 4 = 132. A plain shift would stop at 248.
                auto five = [](int c) { return (c << 3) | (c >> 2); };
                line[x] = qRgba(five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31), (v & 0x8000) ? 255 : 0);
                break;
            }
            case 0x00101004: { // 16-bit grey
                const int g = le16(row + 2 * x) >> 8;
                line[x] = qRgb(g, g, g);
                break;
            }
            case 0x0010300C: { // B, G, R, 16 bits each
                const uint8_t* px = row + 6 * x;
                line[x] = qRgb(le16(px + 4) >> 8, le16(px + 2) >> 8, le16(px) >> 8);
                break;
            }
            default: { // B, G, R, A, 16 bits each
                const uint8_t* px = row + 8 * x;
                // The high byte of each channel is kept, without rounding: 0x80FF becomes 0x80.
                int a = le16(px + 6) >> 8, r = le16(px + 4) >> 8, g = le16(px + 2) >> 8, b = le16(px) >> 8;
                if (pf == 0x001A400E) { // premultiplied: no colour above its alpha
                    r = std::min(r, a);
                    g = std::min(g, a);
                    b = std::min(b, a);
                }
                line[x] = qRgba(r, g, b, a);
                break;
            }
            }
        }
    }
    return true;
}

// Offsets 0, 4 and 20 hold nothing used here. The fields are read first and one ok() test covers
// them, so out is written only when the reads succeeded.
bool ImageAttributes::parse(const ByteReader& bytes, ImageAttributes& out)
{
    ByteReader r = bytes;
    // Version, reserved, wrap mode, clamp colour, object clamp, reserved.
    const uint32_t wrap = r.u32(8), clamp = r.u32(12), objectClamp = r.u32(16);
    if (!r.ok())
        return false;
    // A mode above Clamp is taken as Clamp rather than refused.
    out.wrap = wrap <= Clamp ? wrap : Clamp;
    // fromRgba keeps the alpha of the stored colour; constructing a QColor directly from a QRgb
    // would make it opaque.
    out.clampColor = QColor::fromRgba(QRgb(clamp));
    out.clampToBitmap = objectClamp == 1;
    return true;
}

// Only a flipping mode needs a new picture, in which the bitmap is joined by its mirror images.
// Other modes return the bitmap as it is, whatever its size. A null result means the tile was
// refused, so callers must test for it.
QImage wrapTile(const QImage& bitmap, uint32_t wrap)
{
    const bool fx = wrap == ImageAttributes::TileFlipX || wrap == ImageAttributes::TileFlipXY;
    const bool fy = wrap == ImageAttributes::TileFlipY || wrap == ImageAttributes::TileFlipXY;
    if (!fx && !fy)
        return bitmap;
    // Too large a tile is refused here, never made smaller.
    constexpr int64_t kMaxTilePixels = int64_t(16) << 20;
    // The limit applies to the flipped tile: 2048 x 2048 flipped both ways is exactly 16777216
    // pixels and passes, one more column does not. Widening to 64 bits before the first
    // multiplication keeps the product from overflowing.
    if (int64_t(bitmap.width()) * bitmap.height() * (fx ? 2 : 1) * (fy ? 2 : 1) > kMaxTilePixels)
        return QImage();
    return wrappedTexture(bitmap, int(wrap), kMaxTilePixels);
}

// ---- effects ----

namespace {

struct Guid {
    uint8_t bytes[16];
};

// A GUID in its curly-brace text form, as stored: the first three groups little-endian.
Guid guidOf(const char* text)
{
    // Setting bit 0x20 turns an upper-case letter into lower case, so both are accepted. Nothing
    // is validated: the text must hold 32 hex digits, with dashes only between pairs, or raw would
    // be left partly unset.
    auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    uint8_t raw[16];
    int n = 0;
    for (const char* p = text; *p && n < 16; ++p) {
        if (*p == '-')
            continue;
        raw[n++] = uint8_t(hex(p[0]) << 4 | hex(p[1]));
        // The second step of the pair; the loop's own increment makes the first.
        ++p;
    }
    Guid g{};
    // Positions in the text for each stored byte. A first group written 633C80A4 is stored as A4
    // 80 3C 63, while the last eight bytes keep their order.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i)
        g.bytes[i] = raw[order[i]];
    return g;
}

// The size is a minimum that parse checks before it reads the block; longer blocks are accepted. A
// new effect needs a row here, a larger array count, and a case in both parse and apply.
struct KnownEffect {
    ImageEffect::Kind kind;
    Guid guid;
    uint32_t size; // bytes of the parameter block (red-eye: its fixed part)
};

const std::array<KnownEffect, 11>& knownEffects()
{
    static const std::array<KnownEffect, 11> known = {{
        {ImageEffect::Blur, guidOf("633C80A4-1843-482B-9EF2-BE2834C5FDD4"), 8},
        {ImageEffect::BrightnessContrast, guidOf("D3A1DBE1-8EC4-4C17-9F4C-EA97AD1C343D"), 8},
        {ImageEffect::ColorBalance, guidOf("537E597D-251E-48DA-9664-29CA496B70F8"), 12},
        {ImageEffect::ColorCurve, guidOf("DD6A0022-58E4-4A67-9D9B-D48EB881A53D"), 12},
        {ImageEffect::ColorLookupTable, guidOf("A7CE72A9-0F7F-40D7-B3CC-D0C02D5C3212"), 1024},
        {ImageEffect::ColorMatrix, guidOf("718F2615-7933-40E3-A511-5F68FE14DD74"), 100},
        {ImageEffect::HueSaturationLightness, guidOf("8B2DD6C3-EB07-4D87-A5F0-7108E26A9C5F"), 12},
        {ImageEffect::Levels, guidOf("99C354EC-2A31-4F3A-8C34-17A803B33A25"), 12},
        {ImageEffect::RedEyeCorrection, guidOf("74D29D05-69A4-4266-9549-3CC52836B632"), 4},
        {ImageEffect::Sharpen, guidOf("63CBF3EE-C526-402C-8F71-62C540BF5142"), 8},
        {ImageEffect::Tint, guidOf("1077AF00-2848-4441-9489-44AD4C2D7A2C"), 8},
    }};
    return known;
}

// Most red-eye areas one block may list.
constexpr uint32_t kMaxRedEyeAreas = 4096;

// Contrast as a slope about mid grey: -100 flattens to grey, 100 is a hard threshold.
double contrastSlope(int32_t contrast)
{
    // Both branches meet at slope 1 for contrast 0; -50 gives 0.5 and 50 gives 2. The floor of 0.5
    // keeps the divisor above zero, so 100 gives a slope of 200, steep enough to send values on
    // either side of 127.5 to black or white.
    return contrast <= 0 ? (100.0 + contrast) / 100.0 : 100.0 / std::max(0.5, 100.0 - contrast);
}

using Lut = std::array<uint8_t, 256>;

Lut identityLut()
{
    Lut t;
    for (int v = 0; v < 256; ++v)
        t[size_t(v)] = uint8_t(v);
    return t;
}

// A push towards white (k > 0) or black (k < 0), k in [-1, 1].
uint8_t pushed(int v, double k) { return clamp8(k >= 0 ? v + k * (255 - v) : v * (1 + k)); }

// Applies per-channel tables to straight ARGB pixels.
void applyLuts(QImage& img, const Lut& r, const Lut& g, const Lut& b, const Lut* a = nullptr)
{
    // The image must already be 32-bit with straight alpha, since the tables are indexed by
    // unmultiplied colours. Without an alpha table the pixel's alpha is kept.
    for (int y = 0; y < img.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = line[x];
            line[x] = qRgba(r[size_t(qRed(c))], g[size_t(qGreen(c))], b[size_t(qBlue(c))], a ? (*a)[size_t(qAlpha(c))] : qAlpha(c));
        }
    }
}

// Three running box sums in each direction, edges repeated: close to a Gaussian, at a cost
// independent of the radius. Works on premultiplied pixels so that transparent ones do not
// darken their neighbours.
QImage boxBlurred(const QImage& straight, double radius)
{
    // The result stays premultiplied on both return paths, so callers convert it back before
    // treating its channels as straight.
    QImage img = straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Each box reaches half pixels to either side: radius 10 gives 3, a window of 7. Radii below
    // 1.5 round to 0 and blur nothing.
    const int half = int(std::lround(radius / 3.0));
    if (half <= 0 || img.isNull())
        return img;
    // Sized for the longer side because the same two buffers serve the rows and, after the quarter
    // turn, the columns.
    std::vector<QRgb> in(size_t(std::max(img.width(), img.height()))), outLine(in.size());
    auto blurLine = [&](int n) {
        const int window = 2 * half + 1;
        // Division by the window is done as a multiplication by 2^32 / window, rounded up. With
        // window 7 this is 613566757, and a full sum of 1785 gives exactly 255; rounded down it
        // would give 254 and darken white a little.
        const uint64_t inverse = ((uint64_t(1) << 32) + uint64_t(window) - 1) / uint64_t(window);
        auto mean = [inverse](uint32_t sum) { return int((sum * inverse) >> 32); };
        for (int pass = 0; pass < 3; ++pass) {
            uint32_t sum[4] = {0, 0, 0, 0};
            auto add = [&](QRgb c, int sign) {
                // A negative sign wraps modulo 2^32, which subtracts correctly in unsigned
                // arithmetic. A sum cannot end below zero, as each value removed was added
                // earlier.
                sum[0] += uint32_t(sign * qAlpha(c));
                sum[1] += uint32_t(sign * qRed(c));
                sum[2] += uint32_t(sign * qGreen(c));
                sum[3] += uint32_t(sign * qBlue(c));
            };
            auto at = [&](int i) { return in[size_t(std::min(n - 1, std::max(0, i)))]; };
            for (int i = -half; i <= half; ++i)
                add(at(i), 1);
            for (int i = 0; i < n; ++i) {
                outLine[size_t(i)] = qRgba(mean(sum[1]), mean(sum[2]), mean(sum[3]), mean(sum[0]));
                // Slides the window on by one after writing pixel i. With half = 1 at i = 0, pixel
                // 2 enters and index -1 leaves, which at() maps to pixel 0, just as when it was
                // added. Output goes to a second buffer because the leaving pixels must still have
                // their old values.
                add(at(i + half + 1), 1);
                add(at(i - half), -1);
            }
            // Makes this pass the input of the next, and leaves the final result in the buffer
            // blurRows copies from.
            std::copy(outLine.begin(), outLine.begin() + n, in.begin());
        }
    };
    auto blurRows = [&](QImage& im) {
        for (int y = 0; y < im.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(im.scanLine(y));
            std::copy(line, line + im.width(), in.begin());
            blurLine(im.width());
            std::copy(in.begin(), in.begin() + im.width(), line);
        }
    };
    // Columns as the rows of the picture turned a quarter: memory is read in order.
    blurRows(img);
    img = img.transformed(QTransform().rotate(90));
    blurRows(img);
    img = img.transformed(QTransform().rotate(-90));
    return img;
}

// Hue, saturation and lightness of a colour, each in [0, 1) or [0, 1], and back.
void toHsl(double r, double g, double b, double& hh, double& s, double& l)
{
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    l = (mx + mn) / 2;
    // Grey has no hue, and returning here also keeps the divisions below from dividing by zero.
    if (mx == mn) {
        hh = s = 0;
        return;
    }
    const double d = mx - mn;
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    // The largest channel picks the sector of the colour circle, counted in sixths. Adding 6 when
    // green is below blue keeps the hue from going negative: (1, 0, 0.5) gives -0.5 + 6 = 5.5, and
    // 5.5 / 6 is about 0.917.
    if (mx == r)
        hh = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
        hh = (b - r) / d + 2;
    else
        hh = (r - g) / d + 4;
    hh /= 6;
}

void fromHsl(double hh, double s, double l, double& r, double& g, double& b)
{
    if (s <= 0) {
        r = g = b = l;
        return;
    }
    auto channel = [](double p, double q, double t) {
        // Wraps the hue into [0, 1), so callers may pass one that was shifted past either end.
        t -= std::floor(t);
        if (t < 1.0 / 6)
            return p + (q - p) * 6 * t;
        if (t < 0.5)
            return q;
        if (t < 2.0 / 3)
            return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    // q and p are the highest and lowest channel levels, with l midway between them. Full
    // saturation at l = 0.5 gives 1 and 0.
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
    r = channel(p, q, hh + 1.0 / 3);
    g = channel(p, q, hh);
    b = channel(p, q, hh - 1.0 / 3);
}

// The weights add up to 1, so a grey has its own level as brightness; the tint relies on this.
double luma(double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

// The table of one colour curve adjustment at an intensity.
Lut curveLut(int32_t adjustment, int32_t i)
{
    Lut t;
    for (int v = 0; v < 256; ++v) {
        const double x = v / 255.0;
        double o = v;
        switch (adjustment) {
        // An intensity of 128 doubles the value, and -128 halves it. Density below is the same
        // curve with the sign reversed.
        case 0: o = v * std::pow(2.0, i / 128.0); break;  // exposure
        case 1: o = v * std::pow(2.0, -i / 128.0); break; // density
        case 2: o = (v - 127.5) * contrastSlope(i) + 127.5; break;
        case 3: o = v + i / 100.0 * 128 * x * x; break;             // highlights
        // The squared weight leaves black alone and grows towards white: at 100, 128 becomes 160
        // and 255 is clamped. Shadows mirror this, lifting 0 to 128 and leaving 255 unchanged.
        case 4: o = v + i / 100.0 * 128 * (1 - x) * (1 - x); break; // shadows
        // A gamma curve that fixes both ends: at 100 the exponent is 0.5 and 64 becomes 128, at
        // -100 it is 2.
        case 5: o = 255 * std::pow(x, std::pow(2.0, -i / 100.0)); break; // midtones
        // The intensity is the level that becomes white; the floor of 1 avoids dividing by zero.
        case 6: o = v * 255.0 / std::max(1, i); break;                    // white saturation
        // The intensity is the level that becomes black, and the rest is stretched to 255: at 100,
        // 177 becomes 127. At 255 the divisor would be zero, so that case is separate and keeps
        // only 255 white.
        case 7: o = i >= 255 ? (v >= 255 ? 255 : 0) : (v - i) * 255.0 / (255 - i); break; // black saturation
        default: break;
        }
        t[size_t(v)] = clamp8(o);
    }
    return t;
}

} // namespace

bool ImageEffect::parse(const uint8_t guid[16], const ByteReader& block, ImageEffect& out)
{
    const KnownEffect* known = nullptr;
    for (const KnownEffect& k : knownEffects())
        if (std::memcmp(k.guid.bytes, guid, 16) == 0)
            known = &k;
    // An unknown identifier or a short block is refused before anything is read. The lookup
    // table's memcpy depends on this test for its 1024 bytes.
    if (!known || !block.has(0, known->size))
        return false;
    ByteReader r = block;
    ImageEffect e;
    e.kind = known->kind;
    // Values outside their documented ranges are brought into them.
    switch (e.kind) {
    case Blur:
        e.radius = r.f32(0);
        e.expandEdge = r.u32(4) != 0;
        // Tested before clamping, which would otherwise turn a NaN into 0 and positive infinity
        // into 255 instead of refusing the block.
        if (!std::isfinite(e.radius))
            return false;
        e.radius = std::min(255.0f, std::max(0.0f, e.radius));
        break;
    case Sharpen:
        e.radius = r.f32(0);
        e.amount = r.f32(4);
        if (!std::isfinite(e.radius) || !std::isfinite(e.amount))
            return false;
        e.radius = std::min(255.0f, std::max(0.0f, e.radius));
        e.amount = std::min(100.0f, std::max(0.0f, e.amount));
        break;
    case Tint:
        e.a = clampRange(r.i32(0), -180, 180);
        e.b = clampRange(r.i32(4), -100, 100);
        break;
    case HueSaturationLightness:
        e.a = clampRange(r.i32(0), -180, 180);
        e.b = clampRange(r.i32(4), -100, 100);
        e.c = clampRange(r.i32(8), -100, 100);
        break;
    case BrightnessContrast:
        e.a = clampRange(r.i32(0), -255, 255);
        e.b = clampRange(r.i32(4), -100, 100);
        break;
    case Levels: // highlight, midtone, shadow
        e.a = clampRange(r.i32(0), 0, 100);
        e.b = clampRange(r.i32(4), -100, 100);
        e.c = clampRange(r.i32(8), 0, 100);
        break;
    case ColorBalance:
        e.a = clampRange(r.i32(0), -100, 100);
        e.b = clampRange(r.i32(4), -100, 100);
        e.c = clampRange(r.i32(8), -100, 100);
        break;
    case ColorCurve: { // adjustment, channel, intensity
        e.a = int32_t(r.u32(0));
        e.b = int32_t(r.u32(4));
        // Adjustment and channel are selectors, so a bad one is refused, not moved to a neighbour.
        // Numbers too large for int32_t turn negative and fail here too.
        if (e.a < 0 || e.a > 7 || e.b < 0 || e.b > 3)
            return false;
        const bool saturation = e.a == 6 || e.a == 7;
        const bool exposure = e.a == 0 || e.a == 1;
        // The range depends on the adjustment: an intensity of 300 becomes 255 for 0, 1, 6 and 7,
        // but 100 for the others.
        e.c = clampRange(r.i32(8), saturation ? 0 : exposure ? -255 : -100, saturation || exposure ? 255 : 100);
        break;
    }
    case ColorLookupTable:
        std::memcpy(e.lut, block.data(), 1024);
        break;
    case ColorMatrix:
        for (int i = 0; i < 25; ++i) {
            const float v = r.f32(size_t(4 * i));
            if (!std::isfinite(v))
                return false;
            // The floats are stored row by row: number 7, at byte 28, goes to row 1, column 2.
            e.matrix[i / 5][i % 5] = v;
        }
        break;
    case RedEyeCorrection: {
        const int32_t n = r.i32(0);
        // The sign is tested before the cast to unsigned. The limit and the array test come before
        // the loop, so a false count cannot make it run or allocate without bound.
        if (n < 0 || uint32_t(n) > kMaxRedEyeAreas || !block.hasArray(4, size_t(n), 16))
            return false;
        for (int32_t i = 0; i < n; ++i) {
            const size_t at = 4 + 16 * size_t(i);
            const int32_t left = r.i32(at), top = r.i32(at + 4), right = r.i32(at + 8), bottom = r.i32(at + 12);
            // Stored right and bottom edges are exclusive, while QRect's corner points are
            // inclusive, hence the -1: 10 to 20 covers columns 10 to 19. Empty or inverted areas
            // are dropped, so the list may be shorter than the count.
            if (right > left && bottom > top)
                e.areas.append(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
        }
        break;
    }
    case None: return false;
    }
    if (!r.ok())
        return false;
    // The only write to the caller's object, so a refused block leaves it as it was.
    out = e;
    return true;
}

// Changes the picture in place, reading a, b and c as parse stored them for this kind. origin is
// the position of the picture's top left pixel in the coordinates of the red-eye areas; other
// effects ignore it.
void ImageEffect::apply(QImage& img, QPoint origin) const
{
    if (kind == None || img.isNull())
        return;
    const QImage::Format original = img.format();
    img = img.convertToFormat(QImage::Format_ARGB32);
    const Lut id = identityLut();
    switch (kind) {
    case Blur:
        img = boxBlurred(img, radius).convertToFormat(QImage::Format_ARGB32);
        break;
    case Sharpen: {
        // Unsharp masking: the difference from a blurred copy, amount per cent of it added.
        const QImage soft = boxBlurred(img, std::max(3.0f, radius)).convertToFormat(QImage::Format_ARGB32);
        // The blur above uses a radius of at least 3, since a smaller one could round to no blur
        // and leave no difference to add. At amount 50, a value of 200 over a blurred 180 becomes
        // 210; flat areas stay unchanged.
        const double k = amount / 100.0;
        for (int y = 0; y < img.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            const QRgb* s = reinterpret_cast<const QRgb*>(soft.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const QRgb v = line[x], d = s[x];
                line[x] = qRgba(clamp8(qRed(v) + k * (qRed(v) - qRed(d))), clamp8(qGreen(v) + k * (qGreen(v) - qGreen(d))),
                                clamp8(qBlue(v) + k * (qBlue(v) - qBlue(d))), qAlpha(v));
            }
        }
        break;
    }
    case BrightnessContrast: {
        Lut t;
        // Brightness is added after the slope and so is not scaled by it: contrast 50 and
        // brightness 10 take 100 to 82.5, stored as 83.
        const double slope = contrastSlope(b);
        for (int v = 0; v < 256; ++v)
            t[size_t(v)] = clamp8((v - 127.5) * slope + 127.5 + a);
        applyLuts(img, t, t, t);
        break;
    }
    case Levels: {
        Lut t;
        // Per cent become levels: shadow 20 and highlight 80 stretch 51..204 to the full range. hi
        // stays at least one level above lo, so crossed settings give a steep step instead of a
        // division by zero.
        const double lo = c * 2.55, hi = std::max(lo + 1, a * 2.55);
        // A positive midtone gives an exponent below 1 and brightens; the ends of the range do not
        // move.
        const double gamma = std::pow(2.0, -b / 100.0);
        for (int v = 0; v < 256; ++v) {
            const double x = std::min(1.0, std::max(0.0, (v - lo) / (hi - lo)));
            t[size_t(v)] = clamp8(255 * std::pow(x, gamma));
        }
        applyLuts(img, t, t, t);
        break;
    }
    case ColorBalance: {
        Lut tr, tg, tb;
        for (int v = 0; v < 256; ++v) {
            // At 50 a value of 100 goes halfway to 255 and becomes 178; at -50 it becomes 50.
            tr[size_t(v)] = pushed(v, a / 100.0);
            tg[size_t(v)] = pushed(v, b / 100.0);
            tb[size_t(v)] = pushed(v, c / 100.0);
        }
        applyLuts(img, tr, tg, tb);
        break;
    }
    case ColorCurve: {
        const Lut t = curveLut(a, c);
        // Channel 0 selects the three colours together, 1 red, 2 green and 3 blue; unselected ones
        // pass through the identity table.
        applyLuts(img, b == 0 || b == 1 ? t : id, b == 0 || b == 2 ? t : id, b == 0 || b == 3 ? t : id);
        break;
    }
    case ColorLookupTable: {
        Lut tb, tg, tr, ta;
        // The block stores its tables in the order blue, green, red, alpha, unlike the argument
        // order of applyLuts.
        std::copy(lut[0], lut[0] + 256, tb.begin());
        std::copy(lut[1], lut[1] + 256, tg.begin());
        std::copy(lut[2], lut[2] + 256, tr.begin());
        std::copy(lut[3], lut[3] + 256, ta.begin());
        applyLuts(img, tr, tg, tb, &ta);
        break;
    }
    case ColorMatrix:
        // Colours as rows (r, g, b, a, 1) times the matrix, in units of full intensity.
        for (int y = 0; y < img.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                // The constant fifth input makes the last row an offset: 0.2 in its first column
                // adds 51 to red. The matrix's fifth column is not used.
                const double in[5] = {qRed(line[x]) / 255.0, qGreen(line[x]) / 255.0, qBlue(line[x]) / 255.0, qAlpha(line[x]) / 255.0, 1};
                double o[4];
                for (int j = 0; j < 4; ++j) {
                    o[j] = 0;
                    for (int i = 0; i < 5; ++i)
                        o[j] += in[i] * matrix[i][j];
                }
                line[x] = qRgba(clamp8(o[0] * 255), clamp8(o[1] * 255), clamp8(o[2] * 255), clamp8(o[3] * 255));
            }
        }
        break;
    case Tint:
    case HueSaturationLightness: {
        double tr = 0, tg = 0, tbl = 0;
        const double k = b / 100.0;
        // The tint's colour, fully saturated: its hue 0 is blue and turns clockwise (60 cyan,
        // 120 green, -120 red, 180 yellow); a negative amount tints to the opposite hue.
        if (kind == Tint)
            fromHsl(std::fmod(240.0 - (k >= 0 ? a : a + 180) + 720.0, 360.0) / 360.0, 1, 0.5, tr, tg, tbl);
        // Subtracting the tint's own brightness lets it be moved to each pixel's brightness.
        // Halfway to red, a grey of 0.5 becomes about (0.85, 0.35, 0.35), whose luma is still 0.5;
        // clamping can change it for stronger tints.
        const double tl = luma(tr, tg, tbl);
        for (int y = 0; y < img.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                double r = qRed(line[x]) / 255.0, g = qGreen(line[x]) / 255.0, bl = qBlue(line[x]) / 255.0;
                if (kind == Tint) {
                    // Towards the tint's colour at the pixel's own brightness.
                    const double l = luma(r, g, bl), m = std::fabs(k);
                    r += m * (l + tr - tl - r);
                    g += m * (l + tg - tl - g);
                    bl += m * (l + tbl - tl - bl);
                } else {
                    double hh, s, l;
                    toHsl(r, g, bl, hh, s, l);
                    // Not wrapped here because fromHsl does it.
                    hh += a / 360.0;
                    // Capped at 1, since a higher saturation would push channels out of range;
                    // -100 turns the pixel grey.
                    s = std::min(1.0, s * (1 + k));
                    const double kl = c / 100.0;
                    // Moves lightness a share of the way to white or black: at 50, 0.4 becomes
                    // 0.7.
                    l = kl >= 0 ? l + (1 - l) * kl : l * (1 + kl);
                    fromHsl(hh, s, l, r, g, bl);
                }
                line[x] = qRgba(clamp8(r * 255), clamp8(g * 255), clamp8(bl * 255), qAlpha(line[x]));
            }
        }
        break;
    }
    case RedEyeCorrection:
        // Within each area, pixels where red stands out take the mean of green and blue.
        for (const QRect& area : areas) {
            // Moves the area into the picture's own pixels and cuts it to the picture. With no
            // overlap the rectangle is empty, its bottom lies above its top, and the loops do not
            // run.
            const QRect r = area.translated(-origin).intersected(img.rect());
            for (int y = r.top(); y <= r.bottom(); ++y) {
                QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = r.left(); x <= r.right(); ++x) {
                    const int cr = qRed(line[x]), cg = qGreen(line[x]), cb = qBlue(line[x]);
                    // Red must exceed 64 and be more than one and a half times the larger of the
                    // others. (200, 80, 60) passes and gets red 70; (150, 100, 60) is exactly at
                    // the limit and stays.
                    if (cr > 64 && 2 * cr > 3 * std::max(cg, cb))
                        line[x] = qRgba((cg + cb) / 2, cg, cb, qAlpha(line[x]));
                }
            }
        }
        break;
    case None: break;
    }
    // Only a premultiplied picture gets its format back; one that came in another format leaves as
    // ARGB32.
    if (original == QImage::Format_ARGB32_Premultiplied)
        img = img.convertToFormat(original);
}

} // namespace gdiplus
