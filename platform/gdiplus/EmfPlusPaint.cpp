// Hatch patterns, path gradients, linear-light colour ramps and offset lines.
#include "platform/gdiplus/EmfPlusPaint.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace gdiplus {

namespace {

// Each pattern as 8 rows, the top bit the leftmost pixel.
using Rows = std::array<uint8_t, 8>;
// The index is the style number, so the empty entries 6 to 17 have to keep their places;
// hatchPattern answers those styles from its threshold matrix and does not read them here. Within
// a row, pixel x is bit 7 - x, so 0x80 sets x = 0 and 0x01 sets x = 7.
constexpr Rows kHatches[] = {
    {0xFF, 0, 0, 0, 0, 0, 0, 0},                             // 0 horizontal
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},        // 1 vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},        // 2 forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},        // 3 backward diagonal
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},        // 4 cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},        // 5 diagonal cross
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},           // 6-17 percentages (below)
    {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11},        // 18 light downward diagonal
    {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88},        // 19 light upward diagonal
    {0xCC, 0x66, 0x33, 0x99, 0xCC, 0x66, 0x33, 0x99},        // 20 dark downward diagonal
    {0x33, 0x66, 0xCC, 0x99, 0x33, 0x66, 0xCC, 0x99},        // 21 dark upward diagonal
    {0xE0, 0x70, 0x38, 0x1C, 0x0E, 0x07, 0x83, 0xC1},        // 22 wide downward diagonal
    {0x07, 0x0E, 0x1C, 0x38, 0x70, 0xE0, 0xC1, 0x83},        // 23 wide upward diagonal
    {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88},        // 24 light vertical
    {0xFF, 0, 0, 0, 0xFF, 0, 0, 0},                          // 25 light horizontal
    {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},        // 26 narrow vertical
    {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0},                    // 27 narrow horizontal
    {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC},        // 28 dark vertical
    {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0},                    // 29 dark horizontal
    {0x88, 0x44, 0x22, 0x11, 0, 0, 0, 0},                    // 30 dashed downward diagonal
    {0x11, 0x22, 0x44, 0x88, 0, 0, 0, 0},                    // 31 dashed upward diagonal
    {0xF0, 0, 0, 0, 0x0F, 0, 0, 0},                          // 32 dashed horizontal
    {0x80, 0x80, 0x80, 0x80, 0x08, 0x08, 0x08, 0x08},        // 33 dashed vertical
    {0x80, 0x08, 0x40, 0x02, 0x10, 0x01, 0x20, 0x04},        // 34 small confetti
    {0xB1, 0x30, 0x03, 0x1B, 0xD8, 0xC0, 0x0C, 0x8D},        // 35 large confetti
    {0x81, 0x42, 0x24, 0x18, 0x81, 0x42, 0x24, 0x18},        // 36 zigzag
    {0x00, 0x18, 0xA4, 0x03, 0x00, 0x18, 0xA4, 0x03},        // 37 wave
    {0x01, 0x02, 0x04, 0x08, 0x18, 0x24, 0x42, 0x81},        // 38 diagonal brick
    {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08},        // 39 horizontal brick
    {0x88, 0x54, 0x22, 0x45, 0x88, 0x14, 0x22, 0x51},        // 40 weave
    {0xAA, 0x55, 0xAA, 0x55, 0xF0, 0xF0, 0xF0, 0xF0},        // 41 plaid
    {0x00, 0x10, 0x08, 0x10, 0x00, 0x01, 0x80, 0x01},        // 42 divot
    {0xAA, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00},        // 43 dotted grid
    {0x80, 0x00, 0x22, 0x00, 0x08, 0x00, 0x22, 0x00},        // 44 dotted diamond
    {0x03, 0x84, 0x48, 0x30, 0x0C, 0x02, 0x01, 0x01},        // 45 shingle
    {0xFF, 0x66, 0xFF, 0x99, 0xFF, 0x66, 0xFF, 0x99},        // 46 trellis
    {0x77, 0x89, 0x8F, 0x8F, 0x77, 0x98, 0xF8, 0xF8},        // 47 sphere
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},        // 48 small grid
    {0xCC, 0xCC, 0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33},        // 49 small checker board
    {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F},        // 50 large checker board
    {0x41, 0x22, 0x14, 0x08, 0x14, 0x22, 0x41, 0x80},        // 51 outlined diamond
    {0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10, 0x00},        // 52 solid diamond
};
constexpr uint32_t kHatchCount = sizeof kHatches / sizeof kHatches[0];
static_assert(kHatchCount == 53, "hatch styles 0-52");

// Linear light from an 8-bit sRGB-like value (gamma 2.2), and back from 0..1.
struct GammaTables {
    std::array<float, 256> toLinear;
    // One entry more than 4096, because channel() looks up round(v * 4096) and a full 1.0 lands on
    // index 4096.
    std::array<uint8_t, 4097> fromLinear;
    GammaTables()
    {
        for (int i = 0; i < 256; ++i)
            toLinear[size_t(i)] = float(std::pow(i / 255.0, 2.2));
        for (int i = 0; i <= 4096; ++i)
            fromLinear[size_t(i)] = uint8_t(std::lround(255.0 * std::pow(i / 4096.0, 1 / 2.2)));
    }
};
const GammaTables& gammaTables()
{
    // Built on the first call that needs gamma and only read after that; the language makes this
    // initialisation happen once even with several threads.
    static const GammaTables t;
    return t;
}

// A colour as four floats, non-premultiplied; in linear light when gamma.
struct Rgba {
    float r, g, b, a;
};
// Takes a straight colour, not a premultiplied one. Alpha is coverage rather than light, so it is
// divided by 255 in both modes.
Rgba decode(QRgb c, bool gamma)
{
    if (gamma) {
        const auto& t = gammaTables().toLinear;
        return {t[size_t(qRed(c))], t[size_t(qGreen(c))], t[size_t(qBlue(c))], qAlpha(c) / 255.f};
    }
    return {qRed(c) / 255.f, qGreen(c) / 255.f, qBlue(c) / 255.f, qAlpha(c) / 255.f};
}
// Gives x at k = 0 and y at k = 1. Nothing is clamped here; channel() does that when the result is
// turned back into bytes.
Rgba mix(const Rgba& x, const Rgba& y, float k)
{
    return {x.r + (y.r - x.r) * k, x.g + (y.g - x.g) * k, x.b + (y.b - x.b) * k, x.a + (y.a - x.a) * k};
}
uint8_t channel(float v, bool gamma)
{
    // Clamping first keeps the table index below within 0 to 4096 and the rounded byte within 0 to
    // 255.
    v = std::max(0.f, std::min(1.f, v));
    if (gamma)
        return gammaTables().fromLinear[size_t(std::lround(v * 4096.f))];
    return uint8_t(std::lround(v * 255.f));
}
// The channels are gamma-encoded first and premultiplied afterwards, since the premultiplied
// format holds encoded values. Alpha passes false because decode() left it linear, so gamma must
// be the same flag that decoded the colour.
QRgb encodePremultiplied(const Rgba& c, bool gamma)
{
    return qPremultiply(qRgba(channel(c.r, gamma), channel(c.g, gamma), channel(c.b, gamma), channel(c.a, false)));
}

// A monotonic stand-in for the angle of (x, y), from 0 to 4, cheaper than atan2.
double pseudoAngle(double x, double y)
{
    // The sum is zero only at the origin, which has no direction and would otherwise divide by
    // zero.
    const double sum = std::fabs(x) + std::fabs(y);
    if (sum == 0)
        return 0;
    const double p = y / sum;
    // The axes come out at whole numbers: (1, 0) gives 0, (0, 1) gives 1, (-1, 0) gives 2 and (0,
    // -1) gives 3. Just below the positive x axis the value nears 4 and can round to it, which is
    // why Fan limits its bucket numbers.
    if (x < 0)
        return 2 - p;
    if (y < 0)
        return 4 + p;
    return p;
}

// The triangles from the centre to each boundary edge, found by the angle around the
// centre.
class Fan {
public:
    // The range 0 to 4 is cut into equal buckets, 16 to a quadrant, so a lookup tests only the
    // triangles whose angles reach into its bucket.
    static constexpr int kBuckets = 64;

    explicit Fan(const PathGradient& g)
    {
        const int n = g.boundary.size();
        buckets_.resize(kBuckets);
        for (int i = 0; i < n; ++i) {
            // Points are taken relative to the centre, and the modulo joins the last boundary
            // point to the first, so the boundary need not repeat its first point.
            const QPointF a = g.boundary[i] - g.centre, b = g.boundary[(i + 1) % n] - g.centre;
            const double det = a.x() * b.y() - a.y() * b.x();
            // An edge in line with the centre, or of no length, makes a triangle without area
            // whose determinant cannot be inverted. Written as a negated comparison, the test
            // drops NaN too.
            if (!(std::fabs(det) > 1e-12))
                continue;
            const int index = int(tris_.size());
            // The boundary index i is stored because skipped edges make positions in tris_ differ
            // from edge numbers, and render() picks its colours by edge number.
            tris_.push_back({a.x(), a.y(), b.x(), b.y(), 1 / det, i});
            double lo = pseudoAngle(a.x(), a.y()), hi = pseudoAngle(b.x(), b.y());
            // A negative determinant means the edge runs towards smaller angles; swapping makes lo
            // to hi the increasing way across the triangle whichever way the boundary winds.
            if (det < 0)
                std::swap(lo, hi);
            int from = std::min(kBuckets - 1, int(lo * kBuckets / 4)), to = std::min(kBuckets - 1, int(hi * kBuckets / 4));
            // The walk wraps past the last bucket, so an edge from bucket 62 to bucket 1 enters
            // 62, 63, 0 and 1. Testing for the end after the push lets a triangle within one
            // bucket be entered once.
            for (int k = from;; k = (k + 1) % kBuckets) {
                buckets_[size_t(k)].push_back(index);
                if (k == to)
                    break;
            }
        }
    }

    // Where q (relative to the centre) lies: the edge it looks at, how far out from the
    // centre (0) towards that edge (1) and where along the edge (0 to 1). False when no
    // edge faces it.
    bool locate(double qx, double qy, int& edge, double& t, double& s) const
    {
        // At the centre itself no edge is faced, so edge 0 stands in with t = 0.
        if (qx == 0 && qy == 0) {
            edge = 0;
            t = s = 0;
            return !tris_.empty();
        }
        const int k = std::min(kBuckets - 1, int(pseudoAngle(qx, qy) * kBuckets / 4));
        bool found = false;
        for (int index : buckets_[size_t(k)]) {
            const Tri& tr = tris_[size_t(index)];
            // Solves q = u * a + v * b. With a = (10, 0), b = (0, 10) and q = (2, 3), u is 0.2 and
            // v is 0.3, so t = 0.5 (halfway out) and s = 0.3 / 0.5 = 0.6 along the edge.
            const double u = (qx * tr.by - qy * tr.bx) * tr.invDet, v = (tr.ax * qy - tr.ay * qx) * tr.invDet;
            // The small tolerance keeps a point on the spoke shared by two triangles from being
            // missed by both through rounding.
            if (u < -1e-9 || v < -1e-9)
                continue;
            const double tt = u + v;
            // Where several edges lie in the same direction, as in a concave shape, the smallest t
            // belongs to the one farthest from the centre, and that one is taken.
            if (!found || tt < t) {
                found = true;
                t = tt;
                s = tt > 0 ? std::max(0.0, std::min(1.0, v / tt)) : 0;
                edge = tr.edge;
            }
        }
        return found;
    }

private:
    struct Tri {
        // Both corners are relative to the centre; invDet is one over the determinant of a and b,
        // kept so that locate() does not divide by it for each point.
        double ax, ay, bx, by, invDet;
        int edge;
    };
    std::vector<Tri> tris_;
    // Each bucket lists indices into tris_; a triangle spanning several buckets is listed in each.
    std::vector<std::vector<int>> buckets_;
};

// Brings v into the cell starting at origin; size must be positive. With origin 0 and size 10, 17
// lies in cell 1 and becomes 7, or 3 when flipped.
double wrapped(double v, double origin, double size, bool flip)
{
    const double k = std::floor((v - origin) / size);
    double r = v - origin - k * size;
    // Odd cells are the mirrored ones. The absolute value is needed because fmod keeps the sign,
    // so cell -1 would give -1 and not match.
    if (flip && std::fmod(std::fabs(k), 2.0) == 1.0)
        r = size - r;
    return origin + r;
}

// Clear pixels next to painted ones take the colour of one of them (the first found left,
// right, above or below).
void growByOnePixel(QImage& img)
{
    // Neighbours are read from an untouched copy; reading img itself would let a colour just
    // filled in spread on across the clear area.
    const QImage src = img.copy();
    const int w = img.width(), h = img.height();
    for (int y = 0; y < h; ++y) {
        const QRgb* above = y > 0 ? reinterpret_cast<const QRgb*>(src.constScanLine(y - 1)) : nullptr;
        const QRgb* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        const QRgb* below = y + 1 < h ? reinterpret_cast<const QRgb*>(src.constScanLine(y + 1)) : nullptr;
        QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Works on 32-bit premultiplied pixels, where a clear pixel is all zero, so any
            // non-zero value counts as painted.
            if (row[x])
                continue;
            if (x > 0 && row[x - 1])
                out[x] = row[x - 1];
            else if (x + 1 < w && row[x + 1])
                out[x] = row[x + 1];
            else if (above && above[x])
                out[x] = above[x];
            else if (below && below[x])
                out[x] = below[x];
        }
    }
}

} // namespace

QImage hatchPattern(uint32_t style, QColor fore, QColor back)
{
    // Ordered-dither thresholds, each of 0 to 63 once. A higher percentage keeps the pixels of a
    // lower one and adds more, spread evenly over the tile.
    static const int bayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42}, {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41}, {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    static const int percent[12] = {5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90};
    QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
    const QRgb f = qPremultiply(fore.rgba()), b = qPremultiply(back.rgba());
    for (int y = 0; y < 8; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(tile.scanLine(y));
        for (int x = 0; x < 8; ++x) {
            bool on;
            // The share is turned into a count of the 64 pixels, rounded down: style 6 (5%) gives
            // 3, so thresholds 0, 1 and 2 are set; style 12 (50%) gives 32, half the tile. A style
            // beyond the table falls through to a one-pixel checkerboard.
            if (style >= 6 && style <= 17)
                on = bayer[y][x] < percent[style - 6] * 64 / 100;
            else if (style < kHatchCount)
                on = (kHatches[style][size_t(y)] >> (7 - x)) & 1;
            else
                on = ((x + y) & 1) == 0;
            line[x] = on ? f : b;
        }
    }
    return tile;
}

QImage wrappedTexture(const QImage& image, int wrap, int64_t maxPixels)
{
    if (image.isNull())
        return QImage();
    const bool flipX = wrap == 1 || wrap == 3, flipY = wrap == 2 || wrap == 3;
    // Without mirroring, the image goes back as it is: neither its format nor its size changes,
    // and maxPixels is not applied.
    if (!flipX && !flipY)
        return image;
    const int kx = flipX ? 2 : 1, ky = flipY ? 2 : 1;
    QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Counted in double, as the product of the sides could overflow an int.
    const double pixels = double(src.width()) * src.height() * kx * ky;
    if (pixels > double(maxPixels)) {
        // Both sides shrink by the square root so that the area meets the limit. A 4000 x 3000
        // image mirrored both ways makes 48 million pixels; with a limit of 12 million, k is 0.5
        // and the tile is 4000 x 3000 again.
        const double k = std::sqrt(double(maxPixels) / pixels);
        src = src.scaled(std::max(1, int(src.width() * k)), std::max(1, int(src.height() * k)), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
    }
    const int w = src.width(), h = src.height();
    QImage tile(w * kx, h * ky, QImage::Format_ARGB32_Premultiplied);
    if (tile.isNull())
        return QImage();
    for (int y = 0; y < tile.height(); ++y) {
        // Rows past h count back from the bottom: with h = 4, row 4 reads 3 and row 7 reads 0. The
        // edge row thus appears twice at the seam, as the edge column does with flipX.
        const int sy = y < h ? y : 2 * h - 1 - y;
        const QRgb* from = reinterpret_cast<const QRgb*>(src.constScanLine(sy));
        QRgb* to = reinterpret_cast<QRgb*>(tile.scanLine(y));
        std::copy(from, from + w, to);
        if (flipX)
            std::reverse_copy(from, from + w, to + w);
    }
    return tile;
}

// Replaces each span by 16 shorter ones whose ends are mixed in linear light, so a painter that
// blends the stored values directly stays close to the linear-light ramp. Three stops become 1 + 2
// * 16 = 33; fewer than two are returned unchanged.
QGradientStops linearLightStops(const QGradientStops& stops)
{
    constexpr int kSteps = 16;
    if (stops.size() < 2)
        return stops;
    QGradientStops out;
    out.reserve(stops.size() * kSteps);
    out.append(stops.front());
    for (int i = 1; i < stops.size(); ++i) {
        const QGradientStop &a = stops[i - 1], &b = stops[i];
        const Rgba x = decode(a.second.rgba(), true), y = decode(b.second.rgba(), true);
        for (int k = 1; k <= kSteps; ++k) {
            const double at = a.first + (b.first - a.first) * k / kSteps;
            // Halfway from black to white, the linear 0.5 encodes to 186 rather than the 128 of a
            // direct blend.
            const Rgba c = mix(x, y, float(k) / kSteps);
            out.append({at, QColor::fromRgba(qRgba(channel(c.r, true), channel(c.g, true), channel(c.b, true), channel(c.a, false)))});
        }
    }
    return out;
}

// Paints the gradient over area into an image of its own and sets imageToOutput to place it. Each
// pixel is mapped back to brush space, located in the fan and coloured from ramps prepared
// beforehand. On the early null returns imageToOutput is left as it was.
QImage PathGradient::render(const QTransform& brushToOutput, const QRect& area, QTransform& imageToOutput) const
{
    const int n = boundary.size();
    // Colours are looked up by boundary index, so there must be exactly one for each point.
    if (n < 3 || int(colours.size()) != n || area.isEmpty() || !brushToOutput.isInvertible())
        return QImage();
    bool invertible = false;
    const QTransform toBrush = brushToOutput.inverted(&invertible);
    if (!invertible)
        return QImage();
    // Coarser than the output when the area is large.
    const double pixels = double(area.width()) * area.height();
    const double k = pixels > double(kMaxPixels) ? std::sqrt(double(kMaxPixels) / pixels) : 1.0;
    const int w = std::max(1, int(std::ceil(area.width() * k))), h = std::max(1, int(std::ceil(area.height() * k)));
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        return QImage();
    img.fill(Qt::transparent);
    // Scales first, then moves: with k = 0.5 and area starting at (100, 50), image point (10, 10)
    // lands on (120, 70).
    imageToOutput = QTransform::fromScale(1 / k, 1 / k) * QTransform::fromTranslate(area.x(), area.y());
    const QTransform imageToBrush = imageToOutput * toBrush;

    const Fan fan(*this);
    // The inner shape needs both scales above zero, as they are divided by below, and at least one
    // under 1.
    const bool focused = focusX > 0 && focusY > 0 && (focusX < 1 || focusY < 1);
    // The inner shape is the boundary scaled about the centre, so the same fan serves it once the
    // point is divided by the focus scales.
    const Fan* inner = focused ? &fan : nullptr;
    std::vector<Rgba> edgeColours(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        edgeColours[size_t(i)] = decode(colours[size_t(i)], gamma);
    const Rgba centreC = decode(centreColour, gamma);
    // What a place from the boundary (0) to the centre (1) gives, in 256 steps.
    constexpr int kRamp = 256;
    // The share of the centre colour for each step. Without a blend it equals the position; with
    // one it is interpolated between the blend's entries, which the search expects in rising
    // order.
    std::vector<float> factor(kRamp);
    std::vector<Rgba> presetRamp;
    for (int i = 0; i < kRamp; ++i) {
        const double f = double(i) / (kRamp - 1);
        double v = f;
        if (!blend.empty()) {
            // Positions before the first entry keep its value; the last line of the loop does the
            // same for positions past the final entry.
            v = blend.front().second;
            for (size_t j = 1; j < blend.size(); ++j) {
                const auto &a = blend[j - 1], &b = blend[j];
                if (f >= a.first && f <= b.first) {
                    v = b.first > a.first ? a.second + (b.second - a.second) * (f - a.first) / (b.first - a.first) : b.second;
                    break;
                }
                if (f > b.first)
                    v = b.second;
            }
        }
        factor[size_t(i)] = float(std::max(0.0, std::min(1.0, v)));
    }
    // When this ramp is filled, the pixel loop uses it alone and ignores the blend factors, the
    // boundary colours and the centre colour.
    if (preset.size() >= 2) {
        presetRamp.resize(kRamp);
        for (int i = 0; i < kRamp; ++i) {
            const double f = double(i) / (kRamp - 1);
            int j = 1;
            // Stops at the first preset at or beyond f, or at the last one, so j - 1 and j are
            // both valid entries.
            while (j < preset.size() - 1 && preset[j].first < f)
                ++j;
            const QGradientStop &a = preset[j - 1], &b = preset[j];
            const double span = b.first - a.first;
            // Two presets at one position make a hard step instead of a division by zero;
            // positions outside the presets take the nearest one's colour.
            const double at = span > 0 ? std::max(0.0, std::min(1.0, (f - a.first) / span)) : (f < b.first ? 0.0 : 1.0);
            presetRamp[size_t(i)] = mix(decode(a.second.rgba(), gamma), decode(b.second.rgba(), gamma), float(at));
        }
    }
    const QRectF box = boundary.boundingRect();
    // Wrap modes 0 to 3 repeat the boundary's bounding box, and an empty box would make wrapped()
    // divide by zero. Otherwise, points outside the boundary stay clear.
    const bool tiles = wrap >= 0 && wrap <= 3 && box.width() > 0 && box.height() > 0;
    const bool flipX = wrap == 1 || wrap == 3, flipY = wrap == 2 || wrap == 3;
    const double cx = centre.x(), cy = centre.y();

    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        // Samples at pixel centres. Only two points of the row are mapped; the others follow by
        // adding step, which holds as long as the mapping is affine.
        const QPointF start = imageToBrush.map(QPointF(0.5, y + 0.5));
        const QPointF step = imageToBrush.map(QPointF(1.5, y + 0.5)) - start;
        for (int x = 0; x < w; ++x) {
            double qx = start.x() + step.x() * x, qy = start.y() + step.y() * x;
            if (tiles) {
                qx = wrapped(qx, box.left(), box.width(), flipX);
                qy = wrapped(qy, box.top(), box.height(), flipY);
            }
            qx -= cx;
            qy -= cy;
            int edge = 0;
            double t = 0, s = 0;
            // Outside the boundary, or where no edge faces the point, the pixel keeps the
            // transparent fill.
            if (!fan.locate(qx, qy, edge, t, s) || t > 1 + 1e-9)
                continue;
            double f = 1 - std::min(1.0, t);
            if (inner) {
                // Inside the inner shape the position is 1; between it and the boundary it falls
                // to 0 in proportion to the distance. With both scales 0.5 and t = 0.75, tIn is
                // 1.5 and f = 1.5 * 0.25 / 0.75 = 0.5.
                int e2 = 0;
                double tIn = 0, s2 = 0;
                if (inner->locate(qx / focusX, qy / focusY, e2, tIn, s2))
                    f = tIn <= 1 ? 1.0 : tIn * (1 - t) / (tIn - t);
            }
            const size_t r = size_t(std::lround(std::max(0.0, std::min(1.0, f)) * (kRamp - 1)));
            Rgba c;
            if (!presetRamp.empty()) {
                c = presetRamp[r];
            } else {
                // First along the edge between its two end colours, then from there towards the
                // centre by the blended factor.
                const Rgba onEdge = mix(edgeColours[size_t(edge)], edgeColours[size_t((edge + 1) % n)], float(s));
                c = mix(onEdge, centreC, factor[r]);
            }
            line[x] = encodePremultiplied(c, gamma);
        }
    }
    // Pixels of the shape's smoothed edge whose centres fall just outside the boundary take
    // their neighbour's colour, so the edge is not left ragged.
    if (wrap == 4)
        growByOnePixel(img);
    return img;
}

namespace {

// The shape a dash end gets at end, the dash running along dir (unit) towards it.
void addDashCap(QPainterPath& caps, QPointF end, QPointF dir, double width, int dashCap, double overlap)
{
    // With width 4, end (10, 0) and dir (1, 0), r is 2: the triangle runs through (10, 2), (12, 0)
    // and (10, -2), and the round cap passes through the same three points as a 16-sided half
    // circle.
    const double r = width / 2;
    const QPointF n(-dir.y(), dir.x());
    // The shape reaches back into the dash by overlap, so that the two cover each other where they
    // join.
    const QPointF back = end - dir * overlap;
    QPolygonF shape;
    shape.append(back + n * r);
    if (dashCap == 3) {
        shape.append(end + n * r);
        shape.append(end + dir * r);
        shape.append(end - n * r);
    } else {
        constexpr int kSteps = 16;
        for (int k = 0; k <= kSteps; ++k) {
            const double a = M_PI / 2 - M_PI * k / kSteps; // from the left side round to the right
            shape.append(end + dir * (r * std::cos(a)) + n * (r * std::sin(a)));
        }
    }
    shape.append(back - n * r);
    caps.addPolygon(shape);
    caps.closeSubpath();
}

} // namespace

// Walks each figure along its length, switching between dash and gap as pattern entries run out;
// even entries are dashes, odd ones gaps. Pattern, offset, width and overlap are in the figures'
// own units. On false, out holds no dashes.
bool cutDashes(const QList<QPolygonF>& figures, const QVector<qreal>& pattern, double offset, double width,
               int dashCap, bool innerCaps, double overlap, int64_t maxDashes, DashedLine& out)
{
    out = DashedLine();
    out.caps.setFillRule(Qt::WindingFill);
    double period = 0;
    for (qreal v : pattern)
        period += v;
    // An even count is needed because on and off follow the parity of the entry, which must still
    // hold when the pattern starts again.
    if (pattern.size() < 2 || pattern.size() % 2 || !(period > 0) || !std::isfinite(period) || !std::isfinite(offset)
        || !(width > 0) || !std::isfinite(width))
        return false;
    // Single zero entries are allowed; the positive period ensures that the loops over the pattern
    // still advance.
    for (qreal v : pattern)
        if (!(v >= 0))
            return false;
    // How many dashes, before cutting any.
    double length = 0;
    for (const QPolygonF& f : figures)
        for (int i = 1; i < f.size(); ++i)
            length += std::hypot(f[i].x() - f[i - 1].x(), f[i].y() - f[i - 1].y());
    // An upper estimate made in double: length 100 with period 10 and one dash per period counts
    // 11, plus one for each figure. A tiny period on a long line is refused here before it can use
    // up time or memory.
    if (!std::isfinite(length) || (length / period + 1) * (pattern.size() / 2) + figures.size() > double(maxDashes))
        return false;
    const bool caps = dashCap == 2 || dashCap == 3;
    // Brings the offset into one period, negative ones too: -3 with period 10 becomes 7.
    const double start = offset - std::floor(offset / period) * period;
    for (const QPolygonF& f : figures) {
        if (f.size() < 2)
            continue;
        const bool open = f.front() != f.back();
        // The place in the pattern: which entry, and how far into it.
        int entry = 0;
        double into = start;
        // Every figure begins the pattern afresh. With pattern {6, 4} and start 7, the first entry
        // is used up and the figure begins 1 into the gap.
        while (into >= pattern[entry] && pattern[entry] >= 0) {
            into -= pattern[entry];
            entry = (entry + 1) % pattern.size();
        }
        QPolygonF dash;
        bool dashAtStart = false;
        QPointF dashStartDir;
        auto finish = [&](bool atEnd, QPointF endDir) {
            // A lone point is a dash that began exactly where the figure ended. A zero-length dash
            // entry is different: it adds its point twice, so it passes and can still get its
            // caps.
            if (dash.size() < 2) {
                dash.clear();
                return;
            }
            // Dashes touching an open figure's ends go to a path of their own. Their end at the
            // figure's end gets no dash cap here, while their other end gets one even when
            // innerCaps is false.
            const bool touches = open && (dashAtStart || atEnd);
            QPainterPath& to = touches ? out.atEnds : out.inner;
            to.moveTo(dash.front());
            for (int i = 1; i < dash.size(); ++i)
                to.lineTo(dash[i]);
            if (caps) {
                const bool startInner = !(open && dashAtStart), endInner = !(open && atEnd);
                // The start cap faces away from the dash, hence the reversed direction.
                if (startInner && (innerCaps || touches))
                    addDashCap(out.caps, dash.front(), -dashStartDir, width, dashCap, overlap);
                if (endInner && (innerCaps || touches))
                    addDashCap(out.caps, dash.back(), endDir, width, dashCap, overlap);
            }
            dash.clear();
        };
        bool on = entry % 2 == 0;
        if (on) {
            dash.append(f[0]);
            dashAtStart = true;
        }
        QPointF lastDir(1, 0);
        for (int i = 1; i < f.size(); ++i) {
            const QPointF a = f[i - 1], b = f[i];
            const double seg = std::hypot(b.x() - a.x(), b.y() - a.y());
            // A repeated point has no direction and would divide by zero.
            if (!(seg > 0))
                continue;
            const QPointF dir = (b - a) / seg;
            // With only its start known, the dash takes its direction from the segment it really
            // runs along; one begun exactly at a corner would otherwise keep the direction of the
            // segment before.
            if (on && dash.size() == 1)
                dashStartDir = dir;
            lastDir = dir;
            double at = 0;
            // Cuts at each entry that ends within this segment. With pattern {6, 4}, into 0 and a
            // segment of 25, the cuts fall at 6, 10, 16 and 20, and 5 is carried over as the start
            // of the next dash.
            while (pattern[entry] - into <= seg - at) {
                at += pattern[entry] - into;
                into = 0;
                entry = (entry + 1) % pattern.size();
                const QPointF q = a + dir * at;
                if (on) {
                    dash.append(q);
                    finish(false, dir);
                } else {
                    dash.append(q);
                    dashAtStart = false;
                    dashStartDir = dir;
                }
                on = !on;
            }
            // Carrying the rest over lets the pattern run on round the corner; the corner itself
            // is added to an open dash so that it bends there.
            into += seg - at;
            if (on && (dash.isEmpty() || dash.back() != b))
                dash.append(b);
        }
        // A dash still running when the figure ends is finished there and marked as touching the
        // end.
        if (on)
            finish(true, lastDir);
    }
    return true;
}

// Moves each figure sideways by distance, a negative one to the other side. The result is empty
// when view cannot be inverted or the flattened path has more than maxPoints points.
QPainterPath offsetFigures(const QPainterPath& path, double distance, double miterLimit, const QTransform& view,
                           int maxPoints)
{
    QPainterPath out;
    bool invertible = false;
    const QTransform back = view.inverted(&invertible);
    if (!invertible)
        return out;
    // Curves are flattened in view coordinates, so their fineness suits the size shown, then
    // mapped back so that distance applies in the path's own units.
    const QList<QPolygonF> figures = path.toSubpathPolygons(view);
    int total = 0;
    for (const QPolygonF& f : figures)
        total += f.size();
    if (total > maxPoints)
        return out;
    // A miter limit below 1 counts as 1, since even a straight join moves its point by the full
    // distance.
    const double limit = std::max(1.0, miterLimit) * std::fabs(distance);
    for (const QPolygonF& viewed : figures) {
        QPolygonF pts;
        pts.reserve(viewed.size());
        for (const QPointF& q : viewed) {
            const QPointF at = back.map(q);
            // Dropping repeated points, and below the closing one, leaves no edge of zero length
            // to divide by when the normals are made.
            if (pts.isEmpty() || at != pts.back())
                pts.append(at);
        }
        bool closed = pts.size() > 2 && pts.front() == pts.back();
        if (closed)
            pts.removeLast();
        const int n = pts.size();
        if (n < 2)
            continue;
        const int edges = closed ? n : n - 1;
        std::vector<QPointF> normals(static_cast<size_t>(edges));
        for (int i = 0; i < edges; ++i) {
            const QPointF d = pts[(i + 1) % n] - pts[i];
            const double len = std::hypot(d.x(), d.y());
            // An edge running along (1, 0) gets the normal (0, -1), so a positive distance moves
            // it towards smaller y.
            normals[size_t(i)] = QPointF(d.y() / len, -d.x() / len);
        }
        QPolygonF moved;
        for (int i = 0; i < n; ++i) {
            const bool hasIn = closed || i > 0, hasOut = closed || i < n - 1;
            if (!hasIn || !hasOut) {
                // The end of an open figure has one edge only and moves straight along that edge's
                // normal.
                moved.append(pts[i] + distance * normals[size_t(hasOut ? i : i - 1)]);
                continue;
            }
            const QPointF a = normals[size_t((i - 1 + edges) % edges)], b = normals[size_t(i % edges)];
            const double cosine = a.x() * b.x() + a.y() * b.y();
            // The point where both moved edges meet. For normals (0, -1) and (1, 0) and distance 2
            // the cosine is 0 and the miter is (2, -2), about 2.83 long. When the edges double
            // back the divisor nears zero, so the next test checks that before using the result.
            const QPointF miter = (a + b) * (distance / (1 + cosine));
            if (1 + cosine > 1e-9 && std::hypot(miter.x(), miter.y()) <= limit) {
                moved.append(pts[i] + miter);
            } else {
                // Too sharp a corner is cut off: each edge's moved end is added and the line
                // between them forms the bevel.
                moved.append(pts[i] + distance * a);
                moved.append(pts[i] + distance * b);
            }
        }
        out.moveTo(moved.front());
        for (int i = 1; i < moved.size(); ++i)
            out.lineTo(moved[i]);
        if (closed)
            out.closeSubpath();
    }
    return out;
}

} // namespace gdiplus
