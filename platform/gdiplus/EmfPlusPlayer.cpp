// EMF+ record player: objects, graphics state and drawing on QPainter.
#include "platform/gdiplus/EmfPlusPlayer.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRegion>
#include <QPolygonF>
#include <QRadialGradient>
#include <QRawFont>
#include <QTextLayout>
#include <QVector>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "platform/gdiplus/EmfPlusPaint.h"
#include "platform/gdiplus/EmfPlusImage.h"
#include "platform/gdiplus/FontMapper.h"
#include "platform/gdiplus/GlyphText.h"
#include "platform/gdiplus/PlusText.h"
#include "platform/gdiplus/Metafile.h"
#include "platform/gdiplus/OutputReach.h"

namespace gdiplus {

namespace {

constexpr int kObjects = 64;
// Largest bitmap an image object may hold, in pixels.
constexpr int64_t kMaxImagePixels = int64_t(64) << 20;
// Most bytes the pictures of the object table may hold together.
constexpr qint64 kMaxTableImageBytes = qint64(512) << 20;
// Image effects work on the bitmap's own pixels, whatever the size drawn: at most this many
// pixels a drawing, and this many for the whole file; beyond them images are drawn without
// their effect.
constexpr int64_t kMaxEffectPixels = int64_t(16) << 20;
constexpr int64_t kMaxFileEffectPixels = int64_t(128) << 20;
// The most pixels of path gradient renderings a file may take.
constexpr int64_t kMaxFileGradientPixels = int64_t(128) << 20;
// Most nodes a region may combine.
constexpr uint32_t kMaxRegionNodes = 4096;
// The widest QPen we hand Qt (which takes one of 32768 or more as 1 wide), with room for
// an inset pen drawn at twice its width.
constexpr double kMaxPenWidth = 8192;
// Most points a drawing record may hand to the painter.
constexpr uint32_t kMaxPoints = 1u << 22;

// Record flags.
constexpr uint16_t kFlagS = 0x8000; // brush is a colour
constexpr uint16_t kFlagC = 0x4000; // 16-bit integer coordinates
constexpr uint16_t kFlagL = 0x2000; // closed lines / winding fill / effect / append
constexpr uint16_t kFlagP = 0x0800; // relative coordinates
constexpr uint16_t kContinued = 0x8000;

// Object types.
enum ObjType : int { OBrush = 1, OPen, OPath, ORegion, OImage, OFont, OStringFormat,
                     OImageAttributes, OCustomLineCap };

// Brush data flags.
constexpr uint32_t BD_PATH = 0x01, BD_TRANSFORM = 0x02, BD_PRESET = 0x04, BD_BLEND_H = 0x08,
                   BD_BLEND_V = 0x10, BD_FOCUS_SCALES = 0x40, BD_GAMMA = 0x80;

// Pen data flags.
constexpr uint32_t PD_TRANSFORM = 0x1, PD_START_CAP = 0x2, PD_END_CAP = 0x4, PD_JOIN = 0x8,
                   PD_MITER = 0x10, PD_LINE_STYLE = 0x20, PD_DASH_CAP = 0x40,
                   PD_DASH_OFFSET = 0x80, PD_DASHES = 0x100, PD_ALIGNMENT = 0x200,
                   PD_COMPOUND = 0x400, PD_CUSTOM_START = 0x800, PD_CUSTOM_END = 0x1000;

bool finite(double v) { return std::isfinite(v); }
bool finite(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }
bool finite(const QRectF& r) { return finite(r.topLeft()) && std::isfinite(r.width()) && std::isfinite(r.height()); }
bool finite(const QTransform& t)
{
    return finite(t.m11()) && finite(t.m12()) && finite(t.m21()) && finite(t.m22()) && finite(t.dx())
           && finite(t.dy()) && finite(t.m13()) && finite(t.m23()) && finite(t.m33());
}

QColor argb(uint32_t v) { return QColor::fromRgba(QRgb(v)); }

// Device pixels per unit (world, display and pixel units are device pixels).
double unitToPixels(uint32_t unit, double dpi)
{
    switch (unit) {
    case 3: return dpi / 72.0;
    case 4: return dpi;
    case 5: return dpi / 300.0;
    case 6: return dpi / 25.4;
    default: return 1.0;
    }
}

// A cursor over one record's data or one object's bytes.
struct Cursor {
    ByteReader r;
    size_t at = 0;

    bool fits(size_t n) const { return r.has(at, n); }
    uint32_t u32() { uint32_t v = r.u32(at); at += 4; return v; }
    int32_t i32() { return int32_t(u32()); }
    uint16_t u16() { uint16_t v = r.u16(at); at += 2; return v; }
    int16_t i16() { return int16_t(u16()); }
    uint8_t u8() { uint8_t v = r.u8(at); at += 1; return v; }
    float f32() { float v = r.f32(at); at += 4; return v; }
    bool ok() const { return r.ok(); }
    void fail() { r.fail(); }
    size_t left() const { return at <= r.size() ? r.size() - at : 0; }
    QPointF pointF() { float x = f32(); float y = f32(); return QPointF(x, y); }
    QRectF rectF() { float x = f32(), y = f32(), w = f32(), h = f32(); return QRectF(x, y, w, h); }
    QRectF rect(bool compressed)
    {
        if (!compressed)
            return rectF();
        int x = i16(), y = i16(), w = i16(), h = i16();
        return QRectF(x, y, w, h);
    }
    QTransform matrix()
    {
        float m11 = f32(), m12 = f32(), m21 = f32(), m22 = f32(), dx = f32(), dy = f32();
        return QTransform(m11, m12, m21, m22, dx, dy);
    }
    Cursor sub(size_t n)
    {
        Cursor c{r.sub(at, n), 0};
        at += n;
        return c;
    }
};

// One signed relative coordinate: 7 bits in a byte, or 15 bits in two when the top bit is set.
bool relativeValue(Cursor& c, double& out)
{
    if (!c.fits(1))
        return false;
    uint8_t b0 = c.u8();
    if (!(b0 & 0x80)) {
        out = (b0 & 0x40) ? int(b0) - 0x80 : int(b0);
        return true;
    }
    if (!c.fits(1))
        return false;
    uint8_t b1 = c.u8();
    int v = ((b0 & 0x7F) << 8) | b1;
    out = (v & 0x4000) ? v - 0x8000 : v;
    return true;
}

// count points as the flags say: floats, 16-bit integers, or relative steps. Empty when
// they do not fit.
QPolygonF readPoints(Cursor& c, uint32_t count, uint16_t flags)
{
    QPolygonF out;
    if (count > kMaxPoints)
        return out;
    if (flags & kFlagP) {
        // At least one byte per coordinate.
        if (count > c.left() / 2)
            return out;
        out.reserve(int(count));
        QPointF at(0, 0);
        for (uint32_t i = 0; i < count; ++i) {
            double dx, dy;
            if (!relativeValue(c, dx) || !relativeValue(c, dy))
                return QPolygonF();
            at += QPointF(dx, dy);
            out.append(at);
        }
        return out;
    }
    size_t each = (flags & kFlagC) ? 4 : 8;
    if (!c.r.hasArray(c.at, count, each))
        return out;
    out.reserve(int(count));
    for (uint32_t i = 0; i < count; ++i) {
        if (flags & kFlagC) {
            int x = c.i16(), y = c.i16();
            out.append(QPointF(x, y));
        } else {
            out.append(c.pointF());
        }
    }
    return out;
}

bool finitePoints(const QPolygonF& p)
{
    for (const QPointF& q : p)
        if (!finite(q))
            return false;
    return true;
}

// Cardinal spline through pts as cubic Bézier segments; closed joins the last point to
// the first. Only the segments [first, first + segments) are kept.
QPainterPath cardinal(const QPolygonF& pts, double tension, bool closed, int first = 0, int segments = -1)
{
    QPainterPath path;
    const int n = pts.size();
    if (n < 2)
        return path;
    const double k = tension / 3.0;
    auto at = [&](int i) {
        if (closed)
            return pts[((i % n) + n) % n];
        return pts[std::max(0, std::min(n - 1, i))];
    };
    const int total = closed ? n : n - 1;
    if (segments < 0)
        segments = total;
    first = std::max(0, std::min(first, total));
    const int last = std::min(total, first + segments);
    if (first >= last)
        return path;
    path.moveTo(at(first));
    for (int i = first; i < last; ++i) {
        QPointF p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        if (!closed) {
            if (i == 0)
                p0 = p1;
            if (i + 2 > n - 1)
                p3 = p2;
        }
        path.cubicTo(p1 + k * (p2 - p0), p2 - k * (p3 - p1), p2);
    }
    if (closed)
        path.closeSubpath();
    return path;
}

// The parametric angle of an ellipse point that lies in the direction deg (clockwise from
// the x axis, y down), so that the arc ends where GDI+ puts it.
double parametric(const QRectF& box, double deg)
{
    double a = deg * M_PI / 180.0;
    double rx = box.width() / 2, ry = box.height() / 2;
    if (rx == 0 || ry == 0)
        return deg;
    double t = std::atan2(std::sin(a) / ry, std::cos(a) / rx) * 180.0 / M_PI;
    // Keep whole turns of the original angle.
    double turns = std::floor((deg + 180.0) / 360.0);
    t += 360.0 * turns;
    while (t - deg > 180)
        t -= 360;
    while (deg - t > 180)
        t += 360;
    return t;
}

QPainterPath arcPath(const QRectF& box, double start, double sweep, bool pie)
{
    QPainterPath path;
    if (!finite(start) || !finite(sweep))
        return path;
    sweep = std::max(-360.0, std::min(360.0, sweep));
    start = std::fmod(start, 360.0);
    double a = parametric(box, start), b = parametric(box, start + sweep);
    if (std::fabs(sweep) >= 360)
        b = a + sweep;
    else if (sweep > 0 && b < a)
        b += 360;
    else if (sweep < 0 && b > a)
        b -= 360;
    // Qt measures angles counter-clockwise.
    if (pie) {
        path.moveTo(box.center());
        path.arcTo(box, -a, -(b - a));
        path.closeSubpath();
    } else {
        path.arcMoveTo(box, -a);
        path.arcTo(box, -a, -(b - a));
    }
    return path;
}

QImage::Format qtFormat(uint32_t pf)
{
    switch (pf) {
    case 0x0026200A: return QImage::Format_ARGB32;
    case 0x000E200B: return QImage::Format_ARGB32_Premultiplied;
    case 0x00022009: return QImage::Format_RGB32;
    case 0x00021808: return QImage::Format_RGB888; // stored B, G, R: swapped after
    case 0x00021005: return QImage::Format_RGB555;
    case 0x00021006: return QImage::Format_RGB16;
    default: return QImage::Format_Invalid;
    }
}

// A shape drawn at the end of a line: in units of the pen's width, its tip at the origin
// and the line's direction, outwards, along +y.
struct CapShape {
    QPainterPath path;
    bool fill = true;
    bool isSet() const { return !path.isEmpty(); }
};

// What a brush paints that a QBrush cannot hold.
struct BrushExtra {
    // A hatch: its pattern lies on the output's pixels.
    bool hatch = false;
    // A path gradient, drawn from its boundary (the QBrush is its radial stand-in).
    std::shared_ptr<const PathGradient> gradient;
    // A texture that does not repeat: nothing outside this area (world).
    bool clamped = false;
    QPainterPath clampArea;

    bool plain() const { return !hatch && !gradient && !clamped; }
};

struct PenData {
    QPen pen;
    bool valid = false;
    double width = 0;        // world units
    double deviceWidth = -1; // device pixels, for pens measured on the device
    CapShape startCap, endCap;
    // The pen's own transform (its nib's shape), when it has one.
    bool transformed = false;
    QTransform transform;
    // Drawn inside closed figures rather than centred on them.
    bool inset = false;
    // Parallel lines across the width: pairs of places from 0 (one edge) to 1 (the other).
    std::vector<double> compound;
    // What the pen's brush paints beyond its QBrush.
    BrushExtra extra;
    // The ends of dashes: 0 flat, 2 round, 3 triangle (the line's own ends keep its caps).
    int dashCap = 0;
};

// The anchor caps GDI+ draws at line ends.
CapShape anchorCap(uint32_t cap)
{
    CapShape s;
    switch (cap) {
    case 0x11: s.path.addRect(QRectF(-1, -1, 2, 2)); break;          // square anchor
    case 0x12: s.path.addEllipse(QRectF(-1, -1, 2, 2)); break;       // round anchor
    case 0x13: s.path.addPolygon(QPolygonF({{0, 1.5}, {1.5, 0}, {0, -1.5}, {-1.5, 0}})); s.path.closeSubpath(); break;
    case 0x14: s.path.addPolygon(QPolygonF({{0, 0}, {2, -4}, {-2, -4}})); s.path.closeSubpath(); break; // arrow
    default: break;
    }
    return s;
}

struct FontData {
    double emSize = 0;
    uint32_t unit = 0;
    int32_t style = 0;
    QString family;
};

using FormatData = StringFormat;

struct PlusObject {
    int type = 0;
    QBrush brush;
    BrushExtra extra; // what brush paints beyond the QBrush
    PenData pen;
    QPainterPath path;
    QImage image;
    std::shared_ptr<const Metafile> metafile; // a metafile image, played when drawn
    double metafileUnit = 1; // pixels of the metafile's bounds per unit of a source rectangle
    FontData font;
    FormatData format;
    ImageAttributes attributes;
};

struct GraphicsState {
    QTransform world;
    QTransform containerWorld; // what SetWorldTransform is relative to
    uint32_t pageUnit = 2;
    double pageScale = 1;
    bool clipped = false;
    QPainterPath clip; // device pixels
    bool containerClipped = false;
    QPainterPath containerClip;
    bool antialias = false;
    uint32_t textHint = 0;
    bool sourceCopy = false;
    uint32_t interpolation = 0;
    uint32_t pixelOffset = 0;
    QPoint renderingOrigin;          // device pixels: where hatch patterns start
    uint32_t compositingQuality = 0; // kept: QPainter blends one way only
    uint32_t textContrast = 0;       // kept: Qt's text drawing takes no gamma
    QVector<QRgb> palette;           // a terminal server's palette
};

struct Saved {
    uint32_t index;
    bool container;
    GraphicsState state;
};

// A boolean operation of two areas (1 and, 2 or, 3 xor, 4 a less b, 5 b less a). Operands
// without area, and an intersection of areas apart, are answered here: Qt's clipper fails
// on them when its result has no points.
bool noArea(const QPainterPath& p)
{
    const QRectF r = p.controlPointRect();
    return p.isEmpty() || !(r.width() > 1e-6) || !(r.height() > 1e-6);
}

QPainterPath combined(const QPainterPath& a, const QPainterPath& b, int op)
{
    const bool ea = noArea(a), eb = noArea(b);
    if (!ea && !eb && !a.controlPointRect().intersects(b.controlPointRect())) {
        // Apart: nothing in common, and nothing to take away.
        switch (op) {
        case 1: return QPainterPath();
        case 4: return a;
        case 5: return b;
        default: break;
        }
    }
    if (ea || eb) {
        switch (op) {
        case 1: return QPainterPath();
        case 2: case 3: return ea ? b : a;
        case 4: return ea ? QPainterPath() : a;
        default: return eb ? QPainterPath() : b;
        }
    }
    switch (op) {
    case 1: return a.intersected(b);
    case 2: return a.united(b);
    case 3: return a.united(b).subtracted(a.intersected(b));
    case 4: return a.subtracted(b);
    default: return b.subtracted(a);
    }
}

// Guards how deep metafile images play inside each other on this thread.
thread_local int tNesting = 0;

} // namespace

struct EmfPlusPlayer::Impl {
    QPainter& p;
    QTransform deviceToOutput;
    QRectF baseClip;
    size_t maxObjectBytes;
    double dpiX = 96, dpiY = 96;
    std::array<PlusObject, kObjects> objects;
    GraphicsState s;
    std::vector<Saved> saved;
    bool inGetDC = false;
    bool ended = false;
    // The brush object brushFor gave last, for fill to draw what a QBrush cannot.
    const PlusObject* brushSource = nullptr;
    // The world area of the line being stroked, with its width (for brushes rendered for it).
    QRectF strokeArea;
    // Pixels path gradients may still be rendered in, for the whole file: each fill, line or
    // string in one renders it anew. Past that they are drawn with their radial stand-in.
    int64_t gradientPixelsLeft = kMaxFileGradientPixels;
    bool clipDirty = true, hintsDirty = true;
    // The clip last set on the painter, in device pixels.
    bool clipOnPainter = false, appliedClipped = false;
    QPainterPath appliedClip;
    // An area (output pixels) within baseClip that nothing is drawn outside of, when the
    // picture is drawn into a shape other than that rectangle.
    QPainterPath basePath;
    // The image effect of the last SerializableObject record, for images drawn with the
    // effect flag.
    ImageEffect effect;
    bool hasEffect = false;
    int64_t effectPixelsLeft = kMaxFileEffectPixels;
    // An object that arrives in pieces.
    QByteArray pending;
    uint32_t pendingTotal = 0;
    int pendingId = -1;
    uint16_t pendingFlags = 0;

    using Handler = void (Impl::*)(uint16_t flags, Cursor& c);
    static const std::array<Handler, LastType - Header + 1>& table();

    Impl(QPainter& painter, const QTransform& d2o, const QRectF& base, size_t maxBytes)
        : p(painter), deviceToOutput(d2o), baseClip(base), maxObjectBytes(maxBytes)
    {
    }

    // ---- mapping ----
    QTransform page() const
    {
        double k = s.pageScale;
        return QTransform::fromScale(k * unitToPixels(s.pageUnit, dpiX), k * unitToPixels(s.pageUnit, dpiY));
    }
    QTransform full() const { return s.world * page() * deviceToOutput * pixelGrid(); }
    // GDI+ puts pixel centres on whole coordinates unless the pixel offset mode is half or
    // high quality; Qt's lie halfway between: unless so, drawing moves half a pixel. (A
    // 64th less: Qt's aliased fills round an edge exactly on a pixel centre up, GDI+ takes
    // that pixel in.)
    QTransform pixelGrid() const
    {
        constexpr double kHalf = 0.5 - 1.0 / 64;
        return s.pixelOffset == 2 || s.pixelOffset == 4 ? QTransform() : QTransform::fromTranslate(kHalf, kHalf);
    }

    // ---- painter state ----
    // The painter's clip is set again only when it changes: rasterising a clip path costs
    // more than most drawing records.
    void prepare(const QTransform& t)
    {
        if (clipDirty) {
            clipDirty = false;
            if (!clipOnPainter || s.clipped != appliedClipped || (s.clipped && !samePath(s.clip, appliedClip))) {
                p.resetTransform();
                p.setClipRect(baseClip, Qt::ReplaceClip);
                if (!basePath.isEmpty())
                    p.setClipPath(basePath, Qt::IntersectClip);
                if (s.clipped) {
                    const QPainterPath out = nearOutput(deviceToOutput.map(s.clip));
                    QRectF box;
                    if (isRect(out, box))
                        p.setClipRect(box, Qt::IntersectClip);
                    else
                        p.setClipPath(out, Qt::IntersectClip);
                }
                clipOnPainter = true;
                appliedClipped = s.clipped;
                appliedClip = s.clip;
            }
        }
        if (hintsDirty) {
            hintsDirty = false;
            p.setRenderHint(QPainter::Antialiasing, s.antialias);
            p.setRenderHint(QPainter::TextAntialiasing, s.textHint != 1 && s.textHint != 2);
            p.setRenderHint(QPainter::SmoothPixmapTransform, s.interpolation != 5);
            p.setCompositionMode(s.sourceCopy ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
        }
        p.setTransform(t);
    }
    // A clip area on the output, cut to the output's surroundings when it reaches far past
    // them: the rasteriser's fixed-point coordinates do not reach that far.
    QPainterPath nearOutput(const QPainterPath& out) const
    {
        const QRectF ob = out.controlPointRect();
        if (std::max({std::fabs(ob.left()), std::fabs(ob.right()), std::fabs(ob.top()), std::fabs(ob.bottom())}) <= 1 << 22)
            return out;
        QPainterPath window;
        window.addRect(baseClip.adjusted(-16, -16, 16, 16));
        return combined(out, window, 1);
    }
    // Exactly the same elements (QPainterPath's own comparison allows for a share of the
    // path's size, which is large for clips cut out of the infinite region).
    static bool samePath(const QPainterPath& a, const QPainterPath& b)
    {
        if (a.elementCount() != b.elementCount() || a.fillRule() != b.fillRule())
            return false;
        for (int i = 0; i < a.elementCount(); ++i) {
            const QPainterPath::Element &x = a.elementAt(i), &y = b.elementAt(i);
            if (x.type != y.type || x.x != y.x || x.y != y.y)
                return false;
        }
        return true;
    }
    // Whether a path is one axis-aligned rectangle, and which.
    static bool isRect(const QPainterPath& path, QRectF& out)
    {
        const int n = path.elementCount();
        if (n < 4 || n > 5 || !path.elementAt(0).isMoveTo())
            return false;
        out = path.controlPointRect();
        for (int i = 0; i < n; ++i) {
            const QPainterPath::Element& e = path.elementAt(i);
            if ((i > 0 && !e.isLineTo()) || (e.x != out.left() && e.x != out.right()) || (e.y != out.top() && e.y != out.bottom()))
                return false;
        }
        // Four corners in turn: each step changes one coordinate.
        for (int i = 1; i < n; ++i) {
            const QPainterPath::Element &a = path.elementAt(i - 1), &b = path.elementAt(i);
            if (a.x != b.x && a.y != b.y)
                return false;
        }
        return true;
    }
    void hintsChanged() { hintsDirty = true; }
    void clipChanged() { clipDirty = true; }
    void stateChanged() { hintsDirty = clipDirty = true; }
    // Something else drew on the painter: nothing on it can be trusted.
    void painterTouched()
    {
        stateChanged();
        clipOnPainter = false;
    }

    // Whether a shape in world units lands within the range the painter can handle.
    bool drawable(const QRectF& worldBounds, const QTransform& t) const
    {
        if (!finite(worldBounds) || !finite(t))
            return false;
        QRectF o = t.mapRect(worldBounds);
        return withinOutputReach(o);
    }

    // The object in slot id when it is of the given type, else none.
    const PlusObject* objectAs(uint32_t id, int type) const
    {
        return id < uint32_t(kObjects) && objects[id].type == type ? &objects[id] : nullptr;
    }

    // ---- brushes and pens ----
    bool brushFor(uint16_t flags, uint32_t id, QBrush& out)
    {
        if (flags & kFlagS) {
            out = QBrush(argb(id));
            return true;
        }
        const PlusObject* o = objectAs(id, OBrush);
        if (!o)
            return false;
        out = o->brush;
        brushSource = o;
        return true;
    }

    // The brush object brush came from, when it is the one brushFor gave last; brushFor's
    // answer is taken once only.
    const PlusObject* takeBrushSource(const QBrush& brush)
    {
        const PlusObject* source = brushSource && brushSource->brush == brush ? brushSource : nullptr;
        brushSource = nullptr;
        return source;
    }

    void fill(const QPainterPath& path, const QBrush& brush)
    {
        const PlusObject* source = takeBrushSource(brush);
        if (path.isEmpty() || brush.style() == Qt::NoBrush)
            return;
        const QTransform t = full();
        if (!drawable(path.controlPointRect(), t))
            return;
        prepare(t);
        p.setPen(Qt::NoPen);
        const BrushExtra none;
        const BrushExtra& extra = source ? source->extra : none;
        if (extra.gradient) {
            fillPathGradient(path, *extra.gradient, t, brush);
            return;
        }
        if (extra.clamped && !clipToOnce(extra.clampArea, t))
            return;
        p.setBrush(extra.hatch ? onOutputPixels(brush, t) : brush);
        p.drawPath(path);
        if (extra.clamped)
            p.restore();
    }

    // A texture shown once: the painter saved and clipped to the copy's area (world), false
    // (and nothing saved) when none of it shows. The caller restores the painter.
    bool clipToOnce(const QPainterPath& area, const QTransform& t)
    {
        const QPainterPath mapped = t.map(area);
        if (!finite(mapped.controlPointRect()))
            return false;
        const QPainterPath out = nearOutput(mapped);
        if (noArea(out))
            return false;
        p.save();
        p.resetTransform();
        p.setClipPath(out, Qt::IntersectClip);
        p.setTransform(t);
        return true;
    }

    // A hatch pattern lies on the output's pixels, whatever the transforms, and starts at
    // the rendering origin.
    QBrush onOutputPixels(QBrush brush, const QTransform& t) const
    {
        bool invertible = false;
        const QTransform back = t.inverted(&invertible);
        if (!invertible)
            return brush;
        const QPointF origin = deviceToOutput.map(QPointF(s.renderingOrigin));
        if (!finite(origin) || std::fabs(origin.x()) > kMaxOutputPixels || std::fabs(origin.y()) > kMaxOutputPixels)
            return brush;
        brush.setTransform(QTransform::fromTranslate(std::round(origin.x()), std::round(origin.y())) * back);
        return brush;
    }

    // A path gradient as a brush for the painter's transform painterT, rendered for the
    // output pixels of area (the part that shows of what is drawn); t maps world to output.
    // No brush when nothing shows; standIn once the file's gradients took their pixels.
    QBrush pathGradientBrush(const PathGradient& g, const QTransform& t, QRectF area, const QTransform& painterT,
                             const QBrush& standIn)
    {
        // Only what shows: the shape within the output and the clip.
        // (Intersected before rounding: the clip may reach far past what an int holds.)
        area = area.intersected(baseClip);
        if (s.clipped)
            area = area.intersected(deviceToOutput.map(s.clip).controlPointRect().adjusted(-1, -1, 1, 1));
        if (!finite(area))
            return QBrush();
        const QRect pixels = area.toAlignedRect();
        if (pixels.isEmpty())
            return QBrush();
        const int64_t cost = std::min(int64_t(pixels.width()) * pixels.height(), PathGradient::kMaxPixels);
        if (cost > gradientPixelsLeft)
            return standIn;
        gradientPixelsLeft -= cost;
        QTransform imageToOutput;
        const QImage img = g.render(g.transform * t, pixels, imageToOutput);
        bool invertible = false;
        const QTransform back = painterT.inverted(&invertible);
        if (img.isNull() || !invertible)
            return QBrush();
        QBrush brush(img);
        brush.setTransform(imageToOutput * back);
        return brush;
    }

    // A path gradient, rendered for the output pixels the shape covers.
    void fillPathGradient(const QPainterPath& path, const PathGradient& g, const QTransform& t, const QBrush& standIn)
    {
        const QBrush brush = pathGradientBrush(g, t, t.mapRect(path.controlPointRect()), t, standIn);
        if (brush.style() == Qt::NoBrush)
            return;
        p.setBrush(brush);
        p.drawPath(path);
    }

    // What a pen paints with on a painter whose transform is painterT (t: world to
    // output), for a line within worldArea: hatches on the output's pixels, a path gradient
    // rendered for that area, any other brush as it is.
    QBrush penPaint(const PenData& pd, const QBrush& brush, const QTransform& painterT, const QTransform& t,
                    const QRectF& worldArea)
    {
        if (pd.extra.hatch)
            return onOutputPixels(brush, painterT);
        if (pd.extra.gradient) {
            const QBrush g = pathGradientBrush(*pd.extra.gradient, t, t.mapRect(worldArea), painterT, brush);
            return g.style() == Qt::NoBrush ? QBrush(Qt::transparent) : g;
        }
        return brush;
    }

    void stroke(const QPainterPath& path, uint32_t penId)
    {
        const PlusObject* penObject = objectAs(penId, OPen);
        if (path.isEmpty() || !penObject)
            return;
        const PenData& pd = penObject->pen;
        const QTransform t = full();
        QPen pen = pd.pen;
        double width = pd.width;
        if (pd.deviceWidth > 0) {
            const double k = std::sqrt(std::fabs(worldToDevice().determinant()));
            width = k > 0 ? std::min(pd.deviceWidth / k, 1e6) : 0;
            if (!finite(width))
                width = 0;
            pen.setWidthF(std::min(width, kMaxPenWidth));
        }
        // A pen transform widens the nib by up to its largest stretch; inset pens are drawn
        // at twice their width.
        const QTransform& m = pd.transform;
        const double stretch = pd.transformed ? std::max(std::fabs(m.m11()) + std::fabs(m.m21()), std::fabs(m.m12()) + std::fabs(m.m22())) : 1.0;
        const double grow = std::max(1.0, width * stretch * (pd.inset ? 2 : 1));
        QRectF bounds = path.controlPointRect().adjusted(-grow, -grow, grow, grow);
        if (!drawable(bounds, t))
            return;
        // An outline too long for its dashes would be cut into more of them than any picture
        // shows: it is drawn solid.
        if (pen.style() != Qt::SolidLine && dashCount(path, t, pen) > kMaxDashes)
            pen.setStyle(Qt::SolidLine);
        prepare(t);
        p.setBrush(Qt::NoBrush);
        if (pd.extra.clamped && !clipToOnce(pd.extra.clampArea, t))
            return;
        strokeArea = bounds;
        // Lines drawn by Qt's own dashes end every dash as the line.
        QPen shapedPen = pen;
        if (pd.dashCap == 2 && pen.style() != Qt::SolidLine)
            shapedPen.setCapStyle(Qt::RoundCap);
        if (width > kMaxPenWidth) {
            // Wider than a QPen may be: drawn in a space scaled down by as much.
            PenData scaled = pd;
            const double k = width / kMaxPenWidth;
            scaled.transform = QTransform::fromScale(k, k) * (pd.transformed ? pd.transform : QTransform());
            scaled.transformed = true;
            strokeShaped(path, scaled, shapedPen, t, kMaxPenWidth);
        } else if (width > 0 && (pd.transformed || pd.inset || !pd.compound.empty())) {
            strokeShaped(path, pd, shapedPen, t, width);
        } else if (!(width > 0 && pd.dashCap != 0 && pen.style() != Qt::SolidLine && strokeDashCapped(path, pd, pen, t, width))) {
            pen = shapedPen;
            pen.setBrush(penPaint(pd, pen.brush(), t, t, bounds));
            p.setPen(pen);
            p.drawPath(path);
        }
        drawCaps(path, pd, t, width);
        if (pd.extra.clamped)
            p.restore();
    }

    // A dashed line whose dashes end otherwise than the line: cut into dashes here (Qt's
    // pens end every dash as the line), the line's ends with the pen's cap, the others with
    // the dash cap. False, with nothing drawn, when the line cannot be cut.
    bool strokeDashCapped(const QPainterPath& path, const PenData& pd, QPen pen, const QTransform& t, double width)
    {
        bool invertible = false;
        const QTransform back = t.inverted(&invertible);
        if (!invertible)
            return false;
        QList<QPolygonF> figures = path.toSubpathPolygons(t);
        for (QPolygonF& f : figures)
            f = back.map(f);
        QVector<qreal> pattern = pen.dashPattern();
        for (qreal& v : pattern)
            v *= width;
        // Half an output pixel, so that a cap and its dash meet without a seam.
        const double overlap = 0.5 / std::max(1e-12, std::sqrt(std::fabs(t.determinant())));
        // Round inner ends are Qt's round caps; triangles are shapes of their own.
        const bool qtRound = pd.dashCap == 2;
        DashedLine cut;
        if (!cutDashes(figures, pattern, pen.dashOffset() * width, width, pd.dashCap, !qtRound, overlap, int64_t(kMaxDashes), cut))
            return false;
        const QBrush paint = penPaint(pd, pen.brush(), t, t, strokeArea);
        pen.setStyle(Qt::SolidLine);
        pen.setBrush(paint);
        const Qt::PenCapStyle lineCap = pen.capStyle();
        pen.setCapStyle(qtRound ? Qt::RoundCap : Qt::FlatCap);
        p.setPen(pen);
        p.drawPath(cut.inner);
        pen.setCapStyle(lineCap);
        p.setPen(pen);
        p.drawPath(cut.atEnds);
        p.setPen(Qt::NoPen);
        p.setBrush(paint);
        p.drawPath(cut.caps);
        p.setBrush(Qt::NoBrush);
        return true;
    }

    // A pen with a transform, inset alignment or compound lines. Inset: closed figures are
    // drawn at twice the width with only their inside kept; open ones as usual.
    void strokeShaped(const QPainterPath& path, const PenData& pd, const QPen& pen, const QTransform& t, double width)
    {
        if (!pd.inset) {
            strokeBands(path, pd, pen, t, width, pd.compound);
            return;
        }
        QPainterPath closed, open;
        splitFigures(path, closed, open);
        if (!closed.isEmpty()) {
            // The compound's places measured inwards from the outline, on either side of
            // the doubled line: the clip keeps the inner one.
            std::vector<double> bands;
            for (size_t i = 0; i + 1 < pd.compound.size(); i += 2) {
                const double a = pd.compound[i], b = pd.compound[i + 1];
                bands.insert(bands.end(), {0.5 + a / 2, 0.5 + b / 2, 0.5 - b / 2, 0.5 - a / 2});
            }
            p.save();
            p.setClipPath(closed, Qt::IntersectClip);
            strokeBands(closed, pd, pen, t, width * 2, bands);
            p.restore();
        }
        if (!open.isEmpty())
            strokeBands(open, pd, pen, t, width, pd.compound);
    }

    // The closed and the open figures of a path.
    static void splitFigures(const QPainterPath& path, QPainterPath& closed, QPainterPath& open)
    {
        closed.setFillRule(path.fillRule());
        const int n = path.elementCount();
        for (int start = 0; start < n;) {
            int end = start + 1;
            while (end < n && !path.elementAt(end).isMoveTo())
                ++end;
            const QPointF first(path.elementAt(start)), last(path.elementAt(end - 1));
            QPainterPath& to = end - start > 2 && first == last ? closed : open;
            to.moveTo(first);
            for (int i = start + 1; i < end; ++i) {
                const QPainterPath::Element& e = path.elementAt(i);
                if (e.isCurveTo() && i + 2 < end) {
                    to.cubicTo(QPointF(e), QPointF(path.elementAt(i + 1)), QPointF(path.elementAt(i + 2)));
                    i += 2;
                } else {
                    to.lineTo(QPointF(e));
                }
            }
            if (&to == &closed)
                closed.closeSubpath();
            start = end;
        }
    }

    // The line at the given width, in the pen's own space (where its nib is round or
    // square) when it has a transform, as parallel lines when bands (pairs of places
    // across the width) are given. The painter's transform is t again afterwards.
    void strokeBands(const QPainterPath& path, const PenData& pd, const QPen& pen, const QTransform& t, double width,
                     const std::vector<double>& bands)
    {
        QTransform view = t;
        QPainterPath shaped = path;
        if (pd.transformed) {
            shaped = pd.transform.inverted().map(path);
            view = pd.transform * t;
        }
        p.setTransform(view);
        QPen whole = pen;
        whole.setWidthF(width);
        whole.setBrush(penPaint(pd, pen.brush(), view, t, strokeArea));
        if (bands.empty()) {
            p.setPen(whole);
            p.drawPath(shaped);
        }
        for (size_t i = 0; i + 1 < bands.size(); i += 2) {
            const double a = bands[i], b = bands[i + 1], bandWidth = (b - a) * width;
            if (!(bandWidth > 0))
                continue;
            const double offset = ((a + b) / 2 - 0.5) * width;
            const QPainterPath line = offset == 0 ? shaped : offsetFigures(shaped, offset, pen.miterLimit(), view, 1 << 20);
            if (line.isEmpty())
                continue;
            QPen band = whole;
            band.setWidthF(bandWidth);
            if (whole.style() != Qt::SolidLine) {
                // Dashes are measured in the whole pen's width.
                QVector<qreal> dashes = whole.dashPattern();
                for (qreal& v : dashes)
                    v *= width / bandWidth;
                band.setDashPattern(dashes);
                band.setDashOffset(whole.dashOffset() * width / bandWidth);
            }
            p.setPen(band);
            p.drawPath(line);
        }
        p.setTransform(t);
    }


    // Anchors and custom caps at the open ends of a path's figures.
    void drawCaps(const QPainterPath& path, const PenData& pd, const QTransform& t, double width)
    {
        if (!pd.startCap.isSet() && !pd.endCap.isSet())
            return;
        // A pen thinner than a pixel still has caps a pixel wide.
        const double w = std::max(width, 1.0 / std::max(1e-9, std::sqrt(std::fabs(t.determinant()))));
        auto cap = [&](const CapShape& shape, QPointF tip, QPointF from) {
            QPointF dir = tip - from;
            double len = std::hypot(dir.x(), dir.y());
            if (!shape.isSet() || !(len > 0))
                return;
            dir /= len;
            const QPointF n(-dir.y(), dir.x());
            const QTransform place(w * n.x(), w * n.y(), w * dir.x(), w * dir.y(), tip.x(), tip.y());
            const QPainterPath placed = place.map(shape.path);
            const QBrush paint = penPaint(pd, pd.pen.brush(), t, t, placed.controlPointRect().adjusted(-w, -w, w, w));
            if (shape.fill) {
                p.setPen(Qt::NoPen);
                p.setBrush(paint);
            } else {
                QPen outline = pd.pen;
                outline.setStyle(Qt::SolidLine);
                outline.setBrush(paint);
                p.setPen(outline);
                p.setBrush(Qt::NoBrush);
            }
            p.drawPath(placed);
        };
        // Walk the figures: each starts with a move; caps go on open ones, pointing along
        // the last step that moves.
        int figureStart = -1;
        for (int i = 0; i <= path.elementCount(); ++i) {
            const bool boundary = i == path.elementCount() || path.elementAt(i).isMoveTo();
            if (boundary && figureStart >= 0 && i - figureStart >= 2) {
                auto point = [&](int k) { return QPointF(path.elementAt(k).x, path.elementAt(k).y); };
                const QPointF a = point(figureStart), z = point(i - 1);
                if (a != z) {
                    int k = figureStart + 1;
                    while (k < i - 1 && point(k) == a)
                        ++k;
                    cap(pd.startCap, a, point(k));
                    k = i - 2;
                    while (k > figureStart && point(k) == z)
                        --k;
                    cap(pd.endCap, z, point(k));
                }
            }
            if (boundary)
                figureStart = i;
        }
    }

    // A custom line cap: a fill or line path of its own, or an adjustable arrow.
    bool parseCustomCap(Cursor c, CapShape& out)
    {
        c.u32(); // version
        const uint32_t type = c.u32();
        if (type == 1) {
            const double width = c.f32(), height = c.f32(), inset = c.f32();
            const uint32_t filled = c.u32();
            if (!c.ok() || !finite(width) || !finite(height) || !finite(inset) || std::fabs(width) > 1000
                || std::fabs(height) > 1000 || std::fabs(inset) > 1000)
                return false;
            out.path = QPainterPath();
            out.path.moveTo(0, 0);
            out.path.lineTo(width / 2, -height);
            if (inset != 0)
                out.path.lineTo(0, -height + inset);
            out.path.lineTo(-width / 2, -height);
            if (filled)
                out.path.closeSubpath();
            out.fill = filled != 0;
            return true;
        }
        if (type != 0)
            return false;
        const uint32_t flags = c.u32();
        c.at += 4 * 7 + 16; // base cap and inset, stroke caps, join, miter, width scale, hot spots
        for (uint32_t which : {1u, 2u}) {
            if (!(flags & which))
                continue;
            const uint32_t size = c.u32();
            if (!c.ok() || !c.fits(size))
                return false;
            Cursor pc = c.sub(size);
            QPainterPath shape;
            if (!parsePath(pc, shape) || shape.controlPointRect().width() > 1000 || shape.controlPointRect().height() > 1000)
                return false;
            out.path = shape;
            out.fill = which == 1;
            return true;
        }
        return false;
    }

    // ---- object parsing ----
    static void blend(QGradient& g, Cursor& c, uint32_t flags, QColor a, QColor b)
    {
        if (flags & BD_PRESET) {
            uint32_t n = c.u32();
            if (n >= 2 && n <= 4096 && c.r.hasArray(c.at, n, 8)) {
                QGradientStops stops;
                std::vector<double> pos(n);
                for (uint32_t i = 0; i < n; ++i)
                    pos[i] = c.f32();
                for (uint32_t i = 0; i < n; ++i) {
                    QColor col = argb(c.u32());
                    if (finite(pos[i]))
                        stops.append({std::max(0.0, std::min(1.0, pos[i])), col});
                }
                std::stable_sort(stops.begin(), stops.end(), [](const QGradientStop& x, const QGradientStop& y) { return x.first < y.first; });
                if (stops.size() >= 2)
                    g.setStops(stops);
            }
        } else if (flags & (BD_BLEND_H | BD_BLEND_V)) {
            uint32_t n = c.u32();
            if (n >= 2 && n <= 4096 && c.r.hasArray(c.at, n, 8)) {
                std::vector<double> pos(n), fac(n);
                for (uint32_t i = 0; i < n; ++i)
                    pos[i] = c.f32();
                for (uint32_t i = 0; i < n; ++i)
                    fac[i] = c.f32();
                QGradientStops stops;
                for (uint32_t i = 0; i < n; ++i) {
                    if (!finite(pos[i]) || !finite(fac[i]))
                        continue;
                    double f = std::max(0.0, std::min(1.0, fac[i]));
                    QColor col = QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * f, a.greenF() + (b.greenF() - a.greenF()) * f,
                                                  a.blueF() + (b.blueF() - a.blueF()) * f, a.alphaF() + (b.alphaF() - a.alphaF()) * f);
                    stops.append({std::max(0.0, std::min(1.0, pos[i])), col});
                }
                std::stable_sort(stops.begin(), stops.end(), [](const QGradientStop& x, const QGradientStop& y) { return x.first < y.first; });
                if (stops.size() >= 2)
                    g.setStops(stops);
            }
        }
    }

    // How a linear gradient goes on past its rectangle: tiles repeat it, tiles flipped
    // across its direction (flip x for one along x, flip y for one along y) mirror it,
    // tiles flipped only the other way repeat it unchanged; clamp holds the end colours.
    static QGradient::Spread spread(int32_t wrap, bool vertical)
    {
        switch (wrap) {
        case 0: return QGradient::RepeatSpread;
        case 1: return vertical ? QGradient::RepeatSpread : QGradient::ReflectSpread;
        case 2: return vertical ? QGradient::ReflectSpread : QGradient::RepeatSpread;
        case 3: return QGradient::ReflectSpread;
        default: return QGradient::PadSpread;
        }
    }

    // extra, when given, learns what the QBrush cannot hold (hatch, path gradient).
    bool parseBrush(Cursor& c, QBrush& out, BrushExtra* extra = nullptr)
    {
        c.u32(); // version
        uint32_t type = c.u32();
        switch (type) {
        case 0: out = QBrush(argb(c.u32())); break;
        case 1: {
            uint32_t style = c.u32();
            QColor fore = argb(c.u32()), back = argb(c.u32());
            out = QBrush(hatchPattern(style, fore, back));
            if (extra)
                extra->hatch = true;
            break;
        }
        case 2: {
            uint32_t flags = c.u32();
            const int32_t wrap = c.i32();
            QTransform m;
            if (flags & BD_TRANSFORM)
                m = c.matrix();
            QImage img;
            std::shared_ptr<const Metafile> meta;
            double unit = 1;
            if (!parseImage(c, img, meta, unit) || img.isNull())
                return false;
            if (!finite(m) || !m.isInvertible())
                m = QTransform();
            // One image pixel a unit of brush space; flipped tiles are the image beside its
            // mirror image, scaled back to the image's size when it had to be made smaller.
            const QImage tile = wrappedTexture(img, wrap, kMaxImagePixels);
            if (tile.isNull())
                return false;
            const int kx = wrap == 1 || wrap == 3 ? 2 : 1, ky = wrap == 2 || wrap == 3 ? 2 : 1;
            const QTransform scale = QTransform::fromScale(double(kx) * img.width() / tile.width(),
                                                           double(ky) * img.height() / tile.height());
            out = QBrush(tile);
            if (!scale.isIdentity() || !m.isIdentity())
                out.setTransform(scale * m);
            if (extra && (wrap < 0 || wrap > 3)) {
                extra->clamped = true;
                extra->clampArea = QPainterPath();
                extra->clampArea.addPolygon(m.map(QPolygonF(QRectF(0, 0, img.width(), img.height()))));
                extra->clampArea.closeSubpath();
            }
            break;
        }
        case 3: return parsePathGradient(c, out, extra);
        case 4: {
            uint32_t flags = c.u32();
            int32_t wrap = c.i32();
            QRectF rect = c.rectF();
            QColor a = argb(c.u32()), b = argb(c.u32());
            c.u32(), c.u32();
            QTransform m;
            if (flags & BD_TRANSFORM)
                m = c.matrix();
            if (!c.ok() || !finite(rect))
                return false;
            QLinearGradient g(rect.topLeft(), rect.topRight());
            g.setColorAt(0, a);
            g.setColorAt(1, b);
            blend(g, c, flags, a, b);
            const bool vertical = flags & BD_BLEND_V && !(flags & BD_BLEND_H);
            if (vertical) {
                g.setStart(rect.topLeft());
                g.setFinalStop(rect.bottomLeft());
            }
            if (flags & BD_GAMMA)
                g.setStops(linearLightStops(g.stops()));
            g.setSpread(spread(wrap, vertical));
            out = QBrush(g);
            if (finite(m) && m.isInvertible())
                out.setTransform(m);
            break;
        }
        default: return false;
        }
        return c.ok();
    }

    // Most boundary points a path gradient is drawn with: more are thinned out.
    static constexpr int kMaxGradientBoundary = 4096;

    // A path gradient: its boundary (points, or the first figure of a path, curves
    // flattened), centre, colours, transform, blend and focus scales. Fills, pens and text
    // draw it from extra's gradient; the QBrush, a radial stand-in, names the brush (and
    // draws where no extra is kept).
    bool parsePathGradient(Cursor& c, QBrush& out, BrushExtra* extra)
    {
        const uint32_t flags = c.u32();
        const int32_t wrap = c.i32();
        const QRgb centre = c.u32();
        const QPointF cp = c.pointF();
        const uint32_t nSurround = c.u32();
        if (!c.ok() || nSurround > c.left() / 4)
            return false;
        std::vector<QRgb> surround;
        surround.reserve(nSurround);
        for (uint32_t i = 0; i < nSurround; ++i)
            surround.push_back(c.u32());
        // Each boundary point with its place among the stored points, which the surround
        // colours follow (the last colour goes on to the points beyond it).
        QPolygonF boundary;
        std::vector<double> place;
        if (flags & BD_PATH) {
            const uint32_t size = c.u32();
            if (!c.ok() || !c.fits(size))
                return false;
            Cursor pc = c.sub(size);
            QPainterPath path;
            if (!parsePath(pc, path))
                return false;
            for (int i = 0; i < path.elementCount(); ++i) {
                const QPainterPath::Element& e = path.elementAt(i);
                if (e.isMoveTo() && i > 0)
                    break; // the first figure only
                if (e.isCurveTo() && i > 0 && i + 2 < path.elementCount()) {
                    const QPointF p0 = boundary.isEmpty() ? QPointF(e) : boundary.back();
                    const QPointF c1(e), c2(path.elementAt(i + 1)), p3(path.elementAt(i + 2));
                    for (int k = 1; k <= 8; ++k) {
                        const double u = k / 8.0, v = 1 - u;
                        boundary.append(v * v * v * p0 + 3 * v * v * u * c1 + 3 * v * u * u * c2 + u * u * u * p3);
                        place.push_back(i - 1 + 3 * u);
                    }
                    i += 2;
                    continue;
                }
                boundary.append(QPointF(e));
                place.push_back(i);
            }
            // A closed figure's last point repeats its first.
            if (boundary.size() > 3 && boundary.front() == boundary.back()) {
                boundary.removeLast();
                place.pop_back();
            }
        } else {
            const uint32_t n = c.u32();
            boundary = readPoints(c, n, 0);
            for (int i = 0; i < boundary.size(); ++i)
                place.push_back(i);
        }
        QTransform m;
        if (flags & BD_TRANSFORM)
            m = c.matrix();
        auto gradient = std::make_shared<PathGradient>();
        if (flags & (BD_PRESET | BD_BLEND_H)) {
            const uint32_t n = c.u32();
            if (!c.ok() || n > 4096 || !c.r.hasArray(c.at, n, 8))
                return false;
            std::vector<double> pos(n), value(n);
            for (uint32_t i = 0; i < n; ++i)
                pos[i] = c.f32();
            for (uint32_t i = 0; i < n; ++i)
                value[i] = (flags & BD_PRESET) ? double(c.u32()) : c.f32();
            for (uint32_t i = 0; i < n; ++i) {
                if (!finite(pos[i]) || !finite(value[i]))
                    continue;
                const double at = std::max(0.0, std::min(1.0, pos[i]));
                if (flags & BD_PRESET)
                    gradient->preset.append({at, argb(uint32_t(value[i]))});
                else
                    gradient->blend.push_back({at, value[i]});
            }
            std::stable_sort(gradient->preset.begin(), gradient->preset.end(),
                             [](const QGradientStop& x, const QGradientStop& y) { return x.first < y.first; });
            std::stable_sort(gradient->blend.begin(), gradient->blend.end(),
                             [](const std::pair<double, double>& x, const std::pair<double, double>& y) { return x.first < y.first; });
            if (gradient->preset.size() < 2)
                gradient->preset.clear();
        }
        if (flags & BD_FOCUS_SCALES) {
            const uint32_t n = c.u32();
            const double fx = c.f32(), fy = c.f32();
            if (c.ok() && n == 2 && finite(fx) && finite(fy) && fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1) {
                gradient->focusX = fx;
                gradient->focusY = fy;
            }
        }
        if (!c.ok() || boundary.size() < 3 || !finitePoints(boundary) || !finite(cp) || !finite(boundary.boundingRect()))
            return false;
        // Thinned out to a bounded cost per pixel.
        if (boundary.size() > kMaxGradientBoundary) {
            const int step = (boundary.size() + kMaxGradientBoundary - 1) / kMaxGradientBoundary;
            QPolygonF fewer;
            std::vector<double> fewerPlace;
            for (int i = 0; i < boundary.size(); i += step) {
                fewer.append(boundary[i]);
                fewerPlace.push_back(place[size_t(i)]);
            }
            boundary = fewer;
            place = fewerPlace;
        }
        auto colourAt = [&](double at) {
            if (surround.empty())
                return centre;
            const size_t last = surround.size() - 1;
            const size_t i = std::min(last, size_t(std::max(0.0, std::floor(at))));
            const size_t j = std::min(last, i + 1);
            const double k = at - std::floor(at);
            const QColor a = argb(surround[i]), b = argb(surround[j]);
            return qRgba(int(std::lround(a.red() + (b.red() - a.red()) * k)), int(std::lround(a.green() + (b.green() - a.green()) * k)),
                         int(std::lround(a.blue() + (b.blue() - a.blue()) * k)), int(std::lround(a.alpha() + (b.alpha() - a.alpha()) * k)));
        };
        gradient->boundary = boundary;
        for (double at : place)
            gradient->colours.push_back(colourAt(at));
        gradient->centre = cp;
        gradient->centreColour = centre;
        gradient->gamma = flags & BD_GAMMA;
        gradient->wrap = wrap;
        if (finite(m) && m.isInvertible())
            gradient->transform = m;

        // The stand-in: an ellipse through the bounding box.
        const QRectF box = boundary.boundingRect();
        const double rx = std::max({std::fabs(box.right() - cp.x()), std::fabs(cp.x() - box.left()), box.width() / 2});
        const double ry = std::max({std::fabs(box.bottom() - cp.y()), std::fabs(cp.y() - box.top()), box.height() / 2});
        const QColor edge = surround.empty() ? argb(centre) : argb(surround.front());
        if (!(rx > 0) || !(ry > 0)) {
            out = QBrush(argb(centre));
        } else {
            QRadialGradient g(QPointF(0, 0), 1);
            g.setColorAt(0, argb(centre));
            g.setColorAt(1, edge);
            out = QBrush(g);
            out.setTransform(QTransform::fromScale(rx, ry) * QTransform::fromTranslate(cp.x(), cp.y()) * gradient->transform);
        }
        if (extra)
            extra->gradient = std::move(gradient);
        return true;
    }

    bool parsePen(Cursor& c, PenData& out)
    {
        c.u32(); // version
        c.u32(); // type
        uint32_t flags = c.u32();
        uint32_t unit = c.u32();
        double width = c.f32();
        if (!c.ok() || !finite(width))
            return false;
        width = std::min(std::fabs(width), 1e6);
        // A width in any unit but world units is a width on the device.
        if (unit != 0)
            out.deviceWidth = width * unitToPixels(unit, dpiX);
        QPen pen;
        pen.setWidthF(std::min(width, kMaxPenWidth));
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        auto cap = [](int32_t v) {
            switch (v & 0xFF) {
            case 1: case 0x11: return Qt::SquareCap;
            case 2: case 0x12: return Qt::RoundCap;
            default: return Qt::FlatCap;
            }
        };
        if (flags & PD_TRANSFORM) {
            const QTransform m = c.matrix();
            // Only the nib's shape: a move of it changes nothing.
            const QTransform shape(m.m11(), m.m12(), m.m21(), m.m22(), 0, 0);
            if (finite(shape) && shape.isInvertible() && !shape.isIdentity() && std::fabs(shape.determinant()) > 1e-12) {
                out.transformed = true;
                out.transform = shape;
            }
        }
        if (flags & PD_START_CAP) {
            const uint32_t v = c.u32();
            pen.setCapStyle(cap(int32_t(v)));
            out.startCap = anchorCap(v);
        }
        if (flags & PD_END_CAP)
            out.endCap = anchorCap(c.u32());
        if (flags & PD_JOIN) {
            uint32_t j = c.u32();
            pen.setJoinStyle(j == 1 ? Qt::BevelJoin : j == 2 ? Qt::RoundJoin : j == 3 ? Qt::SvgMiterJoin : Qt::MiterJoin);
        }
        if (flags & PD_MITER) {
            double m = c.f32();
            if (finite(m) && m >= 1 && m < 1000)
                pen.setMiterLimit(m);
        }
        int32_t style = 0;
        if (flags & PD_LINE_STYLE)
            style = c.i32();
        if (flags & PD_DASH_CAP) {
            const int32_t dc = c.i32();
            if (dc == 2 || dc == 3)
                out.dashCap = dc;
        }
        double dashOffset = 0;
        if (flags & PD_DASH_OFFSET)
            dashOffset = c.f32();
        QVector<qreal> dashes;
        if (flags & PD_DASHES) {
            uint32_t n = c.u32();
            if (n > c.left() / 4)
                return false;
            for (uint32_t i = 0; i < n; ++i) {
                double v = c.f32();
                if (finite(v) && v > 0 && v < 1e4)
                    dashes.append(v);
            }
        }
        if (flags & PD_ALIGNMENT)
            out.inset = c.i32() == 1;
        if (flags & PD_COMPOUND) {
            uint32_t n = c.u32();
            if (n > c.left() / 4)
                return false;
            // Pairs of places from 0 to 1 in order; anything else draws the plain line.
            std::vector<double> places;
            bool sound = n >= 2 && n % 2 == 0 && n <= 64;
            for (uint32_t i = 0; i < n; ++i) {
                const double v = c.f32();
                sound = sound && finite(v) && v >= 0 && v <= 1 && (places.empty() || v >= places.back());
                places.push_back(v);
            }
            if (sound)
                out.compound = places;
        }
        for (uint32_t f : {PD_CUSTOM_START, PD_CUSTOM_END})
            if (flags & f) {
                uint32_t n = c.u32();
                if (!c.fits(n))
                    return false;
                CapShape shape;
                if (parseCustomCap(c.sub(n), shape))
                    (f == PD_CUSTOM_START ? out.startCap : out.endCap) = shape;
            }
        QBrush brush(Qt::black);
        if (!parseBrush(c, brush, &out.extra))
            return false;
        switch (style) {
        case 1: pen.setStyle(Qt::DashLine); break;
        case 2: pen.setStyle(Qt::DotLine); break;
        case 3: pen.setStyle(Qt::DashDotLine); break;
        case 4: pen.setStyle(Qt::DashDotDotLine); break;
        case 5:
            if (dashes.size() >= 2 && dashes.size() % 2 == 0)
                pen.setDashPattern(dashes);
            break;
        default: break;
        }
        // GDI+ dashes are flat-ended; Qt's square caps would fill the gaps.
        if (pen.style() != Qt::SolidLine && pen.capStyle() == Qt::SquareCap)
            pen.setCapStyle(Qt::FlatCap);
        if (finite(dashOffset) && std::fabs(dashOffset) < 1e4)
            pen.setDashOffset(dashOffset);
        pen.setBrush(brush);
        if (width <= 0)
            pen.setWidthF(0); // one device pixel
        out.pen = pen;
        out.width = width;
        out.valid = true;
        return true;
    }

    // The points and point types of a path object.
    bool parsePath(Cursor& c, QPainterPath& out)
    {
        c.u32(); // version
        uint32_t count = c.u32();
        uint32_t flags = c.u32();
        if (!c.ok())
            return false;
        QPolygonF pts = readPoints(c, count, uint16_t(flags & (kFlagC | kFlagP)));
        if (pts.size() != int(count) || !finitePoints(pts))
            return false;
        std::vector<uint8_t> types;
        types.reserve(count);
        if (flags & 0x1000) { // run-length encoded types
            while (types.size() < count) {
                if (!c.fits(2))
                    return false;
                uint8_t head = c.u8(), type = c.u8();
                uint32_t run = head & 0x3F;
                if (head & 0x80)
                    type = uint8_t((type & ~0x07) | 3);
                for (uint32_t i = 0; i < run && types.size() < count; ++i)
                    types.push_back(type);
            }
        } else {
            if (!c.fits(count))
                return false;
            for (uint32_t i = 0; i < count; ++i)
                types.push_back(c.u8());
        }
        out = QPainterPath();
        out.setFillRule(Qt::OddEvenFill);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t t = types[i] & 0x07;
            if (t == 0 || i == 0) {
                out.moveTo(pts[int(i)]);
            } else if (t == 3 && i + 2 < count) {
                out.cubicTo(pts[int(i)], pts[int(i) + 1], pts[int(i) + 2]);
                i += 2;
                if (types[i] & 0x80)
                    out.closeSubpath();
                continue;
            } else {
                out.lineTo(pts[int(i)]);
            }
            if (types[i] & 0x80)
                out.closeSubpath();
        }
        return true;
    }

    // A region: a tree of nodes written depth first, read here without recursion.
    bool parseRegion(Cursor& c, QPainterPath& out)
    {
        c.u32(); // version
        uint32_t nodes = c.u32();
        if (!c.ok() || nodes > kMaxRegionNodes)
            return false;
        const QRectF infinite(-4194304, -4194304, 8388608, 8388608);
        struct Pending {
            uint32_t op;
            int have; // operands read so far
            QPainterPath left;
        };
        std::vector<Pending> stack;
        uint32_t read = 0;
        for (;;) {
            if (++read > nodes + 1 || !c.fits(4))
                return false;
            uint32_t type = c.u32();
            if (type >= 1 && type <= 5) {
                stack.push_back({type, 0, QPainterPath()});
                continue;
            }
            QPainterPath leaf;
            switch (type) {
            case 0x10000000: {
                QRectF r = c.rectF();
                if (!finite(r))
                    return false;
                leaf.addRect(r.normalized());
                break;
            }
            case 0x10000001: {
                uint32_t size = c.u32();
                if (!c.fits(size))
                    return false;
                Cursor pc = c.sub(size);
                if (!parsePath(pc, leaf))
                    return false;
                leaf = leaf.simplified();
                break;
            }
            case 0x10000002: break;
            case 0x10000003: leaf.addRect(infinite); break;
            default: return false;
            }
            // The clipper takes coordinates of a sensible size only.
            const QRectF lb = leaf.controlPointRect();
            if (!finite(lb) || std::fabs(lb.left()) > 1e8 || std::fabs(lb.right()) > 1e8 || std::fabs(lb.top()) > 1e8
                || std::fabs(lb.bottom()) > 1e8)
                return false;
            // Fold the finished operand into the operations waiting for it.
            for (;;) {
                if (stack.empty()) {
                    out = leaf;
                    return c.ok();
                }
                Pending& top = stack.back();
                if (top.have == 0) {
                    top.left = leaf;
                    top.have = 1;
                    break;
                }
                leaf = combined(top.left, leaf, int(top.op));
                stack.pop_back();
            }
        }
    }

    // The format of a compressed bitmap's bytes, by their signature; null for any other.
    static const char* compressedKind(const uint8_t* b, size_t n)
    {
        auto starts = [&](std::initializer_list<uint8_t> sig) {
            return n >= sig.size() && std::equal(sig.begin(), sig.end(), b);
        };
        if (starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}))
            return "PNG";
        if (starts({0xFF, 0xD8, 0xFF}))
            return "JPEG";
        if (starts({'G', 'I', 'F', '8'}))
            return "GIF";
        if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}))
            return "TIFF";
        if (starts({'B', 'M'}))
            return "BMP";
        return nullptr;
    }

    bool parseBitmap(Cursor& c, QImage& out)
    {
        int32_t w = c.i32(), h = c.i32(), stride = c.i32();
        uint32_t format = c.u32();
        uint32_t type = c.u32();
        if (!c.ok())
            return false;
        if (type == 1) { // a whole PNG, JPEG, GIF, TIFF or BMP file; the size fields may be 0
            // Read by those five readers alone: a reader of another format found by guessing
            // may not know the size before it allocates.
            const char* kind = compressedKind(c.r.data() + c.at, c.left());
            if (!kind)
                return false;
            QByteArray bytes(reinterpret_cast<const char*>(c.r.data() + c.at), int(c.left()));
            QBuffer buf(&bytes);
            buf.open(QIODevice::ReadOnly);
            QImageReader reader(&buf, kind);
            QSize size = reader.size();
            if (!size.isValid() || int64_t(size.width()) * size.height() > kMaxImagePixels)
                return false;
            out = reader.read();
            return !out.isNull();
        }
        if (type != 0 || w <= 0 || h <= 0 || int64_t(w) * h > kMaxImagePixels)
            return false;
        QVector<QRgb> palette;
        if (format & 0x00010000) { // indexed: a palette first
            c.u32(); // palette flags
            uint32_t n = c.u32();
            if (n > 256 || !c.r.hasArray(c.at, n, 4))
                return false;
            for (uint32_t i = 0; i < n; ++i)
                palette.append(c.u32());
        }
        const int bpp = int((format >> 8) & 0xFF);
        if (bpp <= 0 || stride <= 0 || int64_t(stride) * 8 < int64_t(w) * bpp)
            return false;
        if (!c.r.hasArray(c.at, size_t(h), size_t(stride)))
            return false;
        const uint8_t* bits = c.r.data() + c.at;
        if (format & 0x00010000) {
            if (bpp != 1 && bpp != 4 && bpp != 8)
                return false;
            out = QImage(w, h, QImage::Format_ARGB32);
            if (out.isNull())
                return false;
            for (int y = 0; y < h; ++y) {
                const uint8_t* row = bits + size_t(y) * size_t(stride);
                QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
                for (int x = 0; x < w; ++x) {
                    int i = bpp == 8 ? row[x] : bpp == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF : (row[x / 8] >> (7 - x % 8)) & 1;
                    line[x] = i < palette.size() ? palette[i] : qRgb(0, 0, 0);
                }
            }
            return true;
        }
        QImage::Format qf = qtFormat(format);
        if (qf == QImage::Format_Invalid)
            return decodeWidePixels(format, bits, w, h, stride, out);
        QImage view(bits, w, h, stride, qf);
        out = qf == QImage::Format_RGB888 ? view.rgbSwapped() : view.copy();
        return !out.isNull();
    }

    // An image object: a bitmap decoded now, or a metafile kept to be played when drawn.
    bool parseImage(Cursor& c, QImage& image, std::shared_ptr<const Metafile>& metafile, double& metaUnit)
    {
        c.u32(); // version
        uint32_t type = c.u32();
        if (type == 1)
            return parseBitmap(c, image);
        if (type != 2)
            return false;
        const uint32_t metaType = c.u32();
        uint32_t size = c.u32();
        if (!c.ok() || !c.fits(size))
            return false;
        QByteArray meta(reinterpret_cast<const char*>(c.r.data() + c.at), int(size));
        // GDI+ writes the 22-byte placeable header padded to 24 bytes.
        auto wmfHeaderAt = [&meta](int at) {
            ByteReader m(reinterpret_cast<const uint8_t*>(meta.constData()), size_t(meta.size()));
            const uint16_t kind = m.u16(size_t(at)), words = m.u16(size_t(at) + 2), version = m.u16(size_t(at) + 4);
            return m.ok() && (kind == 1 || kind == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
        };
        if (metaType == 2 && !wmfHeaderAt(22) && wmfHeaderAt(24))
            meta.remove(22, 2);
        // Source rectangles measure a placeable WMF in its own units, our bounds in pixels.
        metaUnit = 1;
        if (meta.size() >= 16 && uint8_t(meta[0]) == 0xD7 && uint8_t(meta[1]) == 0xCD && uint8_t(meta[2]) == 0xC6
            && uint8_t(meta[3]) == 0x9A) {
            const int inch = uint8_t(meta[14]) | (uint8_t(meta[15]) << 8);
            metaUnit = 96.0 / (inch ? inch : 1440);
        }
        std::unique_ptr<Metafile> m;
        if (Metafile::parse(meta, m) != Metafile::Ok)
            return false;
        metafile = std::move(m);
        return true;
    }

    static qint64 pictureBytes(const PlusObject& o)
    {
        return o.image.sizeInBytes() + o.brush.textureImage().sizeInBytes() + (o.metafile ? o.metafile->data().size() : 0);
    }

    void defineObject(int id, int type, Cursor c)
    {
        PlusObject o;
        o.type = type;
        bool ok = false;
        switch (type) {
        case OBrush: ok = parseBrush(c, o.brush, &o.extra); break;
        case OPen: ok = parsePen(c, o.pen); break;
        case OPath: ok = parsePath(c, o.path); break;
        case ORegion: ok = parseRegion(c, o.path); break;
        case OImage: ok = parseImage(c, o.image, o.metafile, o.metafileUnit); break;
        case OFont: {
            c.u32();
            o.font.emSize = c.f32();
            o.font.unit = c.u32();
            o.font.style = c.i32();
            c.u32();
            uint32_t n = c.u32();
            if (!c.ok() || !c.r.hasArray(c.at, n, 2) || n > 256)
                break;
            for (uint32_t i = 0; i < n; ++i)
                o.font.family.append(QChar(c.u16()));
            ok = finite(o.font.emSize) && o.font.emSize > 0;
            break;
        }
        case OStringFormat: {
            c.u32(); // version
            o.format.flags = c.u32();
            c.u32(); // language
            o.format.align = c.u32();
            o.format.lineAlign = c.u32();
            ok = c.ok();
            // The rest may be missing: alignment alone is kept then.
            if (!ok || !c.fits(40))
                break;
            c.u32(), c.u32(); // digit substitution and its language
            o.format.firstTabOffset = c.f32();
            o.format.hotkeyPrefix = c.i32();
            o.format.leadingMargin = c.f32();
            o.format.trailingMargin = c.f32();
            o.format.tracking = c.f32();
            o.format.trimming = c.i32();
            const int32_t tabs = c.i32();
            c.i32(); // character ranges (for measuring only)
            if (tabs > 0 && uint32_t(tabs) <= c.left() / 4) {
                const int n = std::min(int(tabs), int(StringFormat::kMaxTabStops));
                for (int i = 0; i < n; ++i)
                    o.format.tabStops.append(c.f32());
                for (float v : o.format.tabStops)
                    if (!finite(v))
                        o.format.tabStops.clear();
            }
            ok = c.ok();
            break;
        }
        case OImageAttributes: ok = ImageAttributes::parse(c.sub(c.left()).r, o.attributes); break;
        case OCustomLineCap: ok = true; break;
        default: break;
        }
        // The decoded pictures of the whole table stay within a budget.
        if (ok && (type == OImage || type == OBrush)) {
            objects[size_t(id)] = PlusObject();
            qint64 held = pictureBytes(o);
            for (const PlusObject& other : objects)
                held += pictureBytes(other);
            ok = held <= kMaxTableImageBytes;
        }
        objects[size_t(id)] = ok ? o : PlusObject();
    }

    // ---- records ----
    void object(uint16_t flags, Cursor& c)
    {
        const int id = flags & 0xFF, type = (flags >> 8) & 0x7F;
        if (flags & kContinued) {
            uint32_t total = c.u32();
            if (!c.ok())
                return;
            if (pendingId != id || (pendingFlags & 0x7FFF) != (flags & 0x7FFF)) {
                pending.clear();
                pendingId = id;
                pendingFlags = flags;
                pendingTotal = total;
                if (total > maxObjectBytes) {
                    pendingId = -1;
                    return;
                }
                pending.reserve(int(std::min<size_t>(total, 1 << 20)));
            }
            appendPiece(c);
            if (size_t(pending.size()) >= pendingTotal)
                finishPending();
            return;
        }
        if (pendingId == id && !pending.isEmpty() && (pendingFlags & 0x7FFF) == flags) {
            // The last piece carries no continuation flag.
            appendPiece(c);
            finishPending();
            return;
        }
        pendingId = -1;
        pending.clear();
        if (id >= kObjects)
            return;
        defineObject(id, type, Cursor{c.r.sub(c.at, c.left()), 0});
    }

    // The rest of a record's data onto the object arriving in pieces, up to its total.
    void appendPiece(const Cursor& c)
    {
        const size_t n = std::min(size_t(pendingTotal) - size_t(pending.size()), c.left());
        pending.append(reinterpret_cast<const char*>(c.r.data() + c.at), int(n));
    }

    void finishPending()
    {
        const int id = pendingId, type = (pendingFlags >> 8) & 0x7F;
        QByteArray data;
        data.swap(pending);
        pendingId = -1;
        if (id < 0 || id >= kObjects)
            return;
        defineObject(id, type, Cursor{ByteReader(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())), 0});
    }

    void header(uint16_t, Cursor& c)
    {
        c.u32(); // version
        c.u32(); // flags
        uint32_t dx = c.u32(), dy = c.u32();
        if (c.ok() && dx >= 1 && dx <= 100000 && dy >= 1 && dy <= 100000) {
            dpiX = dx;
            dpiY = dy;
        }
    }
    void endOfFile(uint16_t, Cursor&) { ended = true; }

    // ---- multi-format sections ----
    // A bracket holds the same picture in several sections, best first; each section
    // holds EMF+ records, so the first is played and the others are skipped to the end.
    static constexpr int kMaxMultiFormatDepth = 64;
    int multiDepth = 0, skipFrom = 0;
    void multiFormatStart(uint16_t, Cursor&)
    {
        if (multiDepth < kMaxMultiFormatDepth)
            ++multiDepth;
    }
    void multiFormatSection(uint16_t, Cursor&)
    {
        if (multiDepth > 0 && skipFrom == 0)
            skipFrom = multiDepth;
    }
    void multiFormatEnd(uint16_t, Cursor&)
    {
        if (multiDepth == 0)
            return;
        if (skipFrom == multiDepth)
            skipFrom = 0;
        --multiDepth;
    }
    bool skipped(uint16_t type) const
    {
        return skipFrom != 0 && type != MultiFormatStart && type != MultiFormatSection && type != MultiFormatEnd
               && type != EndOfFile;
    }

    // ---- terminal-server records ----
    // The whole graphics state in one record.
    void setTSGraphics(uint16_t flags, Cursor& c)
    {
        const uint8_t smoothing = c.u8(), hint = c.u8(), compositing = c.u8(), quality = c.u8();
        const int16_t ox = c.i16(), oy = c.i16();
        const uint16_t contrast = c.u16();
        const uint8_t filter = c.u8(), offset = c.u8();
        const QTransform worldToDevice = c.matrix();
        if (!c.ok() || !finite(worldToDevice))
            return;
        QVector<QRgb> palette;
        if (flags & 0x1) { // a palette follows
            c.u32(); // palette style
            const uint32_t n = c.u32();
            if (!c.ok() || n > 256 || n > c.left() / 4)
                return;
            palette.reserve(int(n));
            for (uint32_t i = 0; i < n; ++i)
                palette.append(c.u32());
        }
        // Smoothing: high quality and the two anti-alias modes smooth.
        s.antialias = smoothing == 2 || smoothing == 4 || smoothing == 5;
        s.textHint = hint;
        s.sourceCopy = compositing == 1;
        s.compositingQuality = quality;
        s.renderingOrigin = QPoint(ox, oy);
        s.textContrast = contrast;
        // A point filter scales images as nearest neighbour does; the others smooth.
        s.interpolation = filter == 1 ? 5 : 2;
        s.pixelOffset = offset;
        s.palette = palette;
        // The world maps onto the device as the record says, through the page transform.
        bool invertible = false;
        const QTransform pageInverse = page().inverted(&invertible);
        if (invertible && finite(pageInverse))
            s.world = worldToDevice * pageInverse;
        stateChanged();
    }
    // The clip as rectangles on the device, each 8 bytes, or packed as differences.
    void setTSClip(uint16_t flags, Cursor& c)
    {
        const bool packed = flags & 0x8000;
        const uint32_t n = flags & 0x7FFF;
        if (n == 0) {
            resetClip(flags, c);
            return;
        }
        if (n > c.left() / (packed ? 4 : 8))
            return;
        // One packed value: 7 signed bits in a byte with its top bit set, else 15 in two.
        auto value = [&c]() -> int {
            const uint8_t b0 = c.u8();
            if (b0 & 0x80) {
                int v = b0 & 0x7F;
                return v & 0x40 ? v - 0x80 : v;
            }
            int v = ((b0 & 0x7F) << 8) | c.u8();
            return v & 0x4000 ? v - 0x8000 : v;
        };
        QRegion area;
        int left = 0, top = 0, right = 0, bottom = 0;
        for (uint32_t i = 0; i < n && c.ok(); ++i) {
            if (packed) {
                // Each corner from the previous rectangle's; the bottom from this top.
                left += value();
                top += value();
                right += value();
                bottom = top + value();
            } else {
                left = c.i16(), top = c.i16(), right = c.i16(), bottom = c.i16();
            }
            if (c.ok() && right > left && bottom > top)
                area += QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
        }
        if (!c.ok())
            return;
        QPainterPath path;
        path.addRegion(area);
        combineClip(path, 0);
    }
    void setTextContrast(uint16_t flags, Cursor&) { s.textContrast = flags & 0x0FFF; }
    void getDCRecord(uint16_t, Cursor&) { inGetDC = true; }
    void ignore(uint16_t, Cursor&) {}

    void clear(uint16_t, Cursor& c)
    {
        QColor col = argb(c.u32());
        if (!c.ok())
            return;
        prepare(QTransform());
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(baseClip, col);
        stateChanged();
    }

    void fillRects(uint16_t flags, Cursor& c)
    {
        QBrush b;
        uint32_t id = c.u32(), n = c.u32();
        if (!c.ok() || !brushFor(flags, id, b) || !c.r.hasArray(c.at, n, (flags & kFlagC) ? 8 : 16))
            return;
        QPainterPath path;
        for (uint32_t i = 0; i < n; ++i) {
            QRectF r = c.rect(flags & kFlagC);
            if (finite(r))
                path.addRect(r.normalized());
        }
        path.setFillRule(Qt::WindingFill);
        fill(path, b);
    }

    void drawRects(uint16_t flags, Cursor& c)
    {
        uint32_t n = c.u32();
        if (!c.ok() || !c.r.hasArray(c.at, n, (flags & kFlagC) ? 8 : 16))
            return;
        QPainterPath path;
        for (uint32_t i = 0; i < n; ++i) {
            QRectF r = c.rect(flags & kFlagC);
            if (finite(r))
                path.addRect(r);
        }
        stroke(path, flags & 0xFF);
    }

    void fillPolygon(uint16_t flags, Cursor& c)
    {
        QBrush b;
        uint32_t id = c.u32(), n = c.u32();
        if (!c.ok() || !brushFor(flags, id, b))
            return;
        QPolygonF pts = readPoints(c, n, flags);
        if (pts.size() < 2 || !finitePoints(pts))
            return;
        QPainterPath path;
        path.addPolygon(pts);
        path.closeSubpath();
        path.setFillRule(Qt::OddEvenFill);
        fill(path, b);
    }

    void drawLines(uint16_t flags, Cursor& c)
    {
        uint32_t n = c.u32();
        QPolygonF pts = readPoints(c, n, flags);
        if (pts.size() < 2 || !finitePoints(pts))
            return;
        QPainterPath path;
        path.addPolygon(pts);
        if (flags & kFlagL)
            path.closeSubpath();
        stroke(path, flags & 0xFF);
    }

    void fillEllipse(uint16_t flags, Cursor& c)
    {
        QBrush b;
        uint32_t id = c.u32();
        QRectF r = c.rect(flags & kFlagC);
        if (!c.ok() || !finite(r) || !brushFor(flags, id, b))
            return;
        QPainterPath path;
        path.addEllipse(r);
        fill(path, b);
    }

    void drawEllipse(uint16_t flags, Cursor& c)
    {
        QRectF r = c.rect(flags & kFlagC);
        if (!c.ok() || !finite(r))
            return;
        QPainterPath path;
        path.addEllipse(r);
        stroke(path, flags & 0xFF);
    }

    void fillPie(uint16_t flags, Cursor& c)
    {
        QBrush b;
        uint32_t id = c.u32();
        double start = c.f32(), sweep = c.f32();
        QRectF r = c.rect(flags & kFlagC);
        if (!c.ok() || !finite(r) || !brushFor(flags, id, b))
            return;
        fill(arcPath(r, start, sweep, true), b);
    }

    void drawPieOrArc(uint16_t flags, Cursor& c, bool pie)
    {
        double start = c.f32(), sweep = c.f32();
        QRectF r = c.rect(flags & kFlagC);
        if (!c.ok() || !finite(r))
            return;
        stroke(arcPath(r, start, sweep, pie), flags & 0xFF);
    }
    void drawPie(uint16_t flags, Cursor& c) { drawPieOrArc(flags, c, true); }
    void drawArc(uint16_t flags, Cursor& c) { drawPieOrArc(flags, c, false); }

    const QPainterPath* pathObject(uint32_t id, int type) const
    {
        const PlusObject* o = objectAs(id, type);
        return o ? &o->path : nullptr;
    }

    // Fills the region or path object the flags name.
    void fillObject(uint16_t flags, Cursor& c, int type)
    {
        QBrush b;
        uint32_t id = c.u32();
        const QPainterPath* path = pathObject(flags & 0xFF, type);
        if (c.ok() && path && brushFor(flags, id, b))
            fill(*path, b);
    }
    void fillRegion(uint16_t flags, Cursor& c) { fillObject(flags, c, ORegion); }
    void fillPath(uint16_t flags, Cursor& c) { fillObject(flags, c, OPath); }

    void drawPath(uint16_t flags, Cursor& c)
    {
        uint32_t pen = c.u32();
        const QPainterPath* path = pathObject(flags & 0xFF, OPath);
        if (c.ok() && path)
            stroke(*path, pen);
    }

    void fillClosedCurve(uint16_t flags, Cursor& c)
    {
        QBrush b;
        uint32_t id = c.u32();
        double tension = c.f32();
        uint32_t n = c.u32();
        if (!c.ok() || !finite(tension) || !brushFor(flags, id, b))
            return;
        QPolygonF pts = readPoints(c, n, flags & ~kFlagL);
        if (pts.size() < 3 || !finitePoints(pts))
            return;
        QPainterPath path = cardinal(pts, tension, true);
        path.setFillRule((flags & kFlagL) ? Qt::WindingFill : Qt::OddEvenFill);
        fill(path, b);
    }

    void drawClosedCurve(uint16_t flags, Cursor& c)
    {
        double tension = c.f32();
        uint32_t n = c.u32();
        QPolygonF pts = readPoints(c, n, flags);
        if (!c.ok() || !finite(tension) || pts.size() < 3 || !finitePoints(pts))
            return;
        stroke(cardinal(pts, tension, true), flags & 0xFF);
    }

    void drawCurve(uint16_t flags, Cursor& c)
    {
        double tension = c.f32();
        uint32_t offset = c.u32(), segments = c.u32(), n = c.u32();
        QPolygonF pts = readPoints(c, n, flags & kFlagC);
        if (!c.ok() || !finite(tension) || pts.size() < 2 || !finitePoints(pts))
            return;
        stroke(cardinal(pts, tension, false, int(std::min<uint32_t>(offset, n)), int(std::min<uint32_t>(segments, n))),
               flags & 0xFF);
    }

    void drawBeziers(uint16_t flags, Cursor& c)
    {
        uint32_t n = c.u32();
        QPolygonF pts = readPoints(c, n, flags);
        if (pts.size() < 4 || !finitePoints(pts))
            return;
        QPainterPath path;
        path.moveTo(pts[0]);
        for (int i = 1; i + 2 < pts.size(); i += 3)
            path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
        stroke(path, flags & 0xFF);
    }

    // Draws image object id into the parallelogram of three world points, its source
    // rectangle filled beyond the bitmap as the image attributes object attrId says.
    void drawImageInto(uint32_t id, const QRectF& src, const QPointF& p0, const QPointF& p1, const QPointF& p2,
                       uint32_t attrId = 0xFF, const ImageEffect* fx = nullptr)
    {
        const PlusObject* image = objectAs(id, OImage);
        if (!image || !finite(src))
            return;
        const PlusObject& o = *image;
        if (src.width() == 0 || src.height() == 0)
            return;
        // The unit rectangle onto the parallelogram.
        QTransform para(p1.x() - p0.x(), p1.y() - p0.y(), p2.x() - p0.x(), p2.y() - p0.y(), p0.x(), p0.y());
        QTransform t = para * full();
        if (!drawable(QRectF(0, 0, 1, 1), t))
            return;
        // The source rectangle onto the parallelogram.
        const QTransform fromSource = QTransform::fromTranslate(-src.x(), -src.y())
                                      * QTransform::fromScale(1.0 / src.width(), 1.0 / src.height()) * t;
        if (!o.image.isNull()) {
            const PlusObject* a = objectAs(attrId, OImageAttributes);
            const ImageAttributes* attributes = a ? &a->attributes : nullptr;
            drawBitmap(o.image, src, fromSource, attributes, fx);
            return;
        }
        if (!o.metafile || tNesting >= kMaxNesting)
            return;
        // The nested picture stays inside the parallelogram and inside whatever clips this one.
        QPainterPath area;
        area.addPolygon(t.map(QPolygonF(QRectF(0, 0, 1, 1))));
        area.closeSubpath();
        QPainterPath clip;
        clip.addRect(baseClip);
        if (!basePath.isEmpty())
            clip = combined(clip, basePath, 1);
        if (s.clipped)
            clip = combined(clip, deviceToOutput.map(s.clip), 1);
        clip = combined(clip, area, 1);
        QRectF box;
        const bool rect = isRect(clip, box);
        if (!rect)
            box = clip.boundingRect();
        if (box.isEmpty())
            return;
        prepare(QTransform());
        ++tNesting;
        p.save();
        o.metafile->play(p, fromSource, src, box, rect ? QPainterPath() : clip);
        p.restore();
        --tNesting;
        painterTouched();
    }

    // The part of bitmap (which may reach beyond it) as straight ARGB, transparent beyond
    // the bitmap.
    static QImage transparentlyPadded(const QImage& bitmap, const QRect& part)
    {
        QImage out(part.size(), QImage::Format_ARGB32);
        if (out.isNull())
            return out;
        out.fill(Qt::transparent);
        const QRect inside = part.intersected(bitmap.rect());
        if (!inside.isEmpty()) {
            QPainter q(&out);
            q.setCompositionMode(QPainter::CompositionMode_Source);
            q.drawImage(inside.topLeft() - part.topLeft(), bitmap, inside);
        }
        return out;
    }

    // Draws the part src of a bitmap through fromSource (bitmap pixels to the output).
    void drawBitmap(const QImage& bitmap, const QRectF& src, const QTransform& fromSource,
                    const ImageAttributes* attributes, const ImageEffect* fx)
    {
        const bool tiled = attributes && attributes->wrap != ImageAttributes::Clamp;
        QImage img = bitmap;
        QPointF origin;
        // A blur that expands the edge draws its soft edges beyond the source rectangle, as
        // far as its radius, the bitmap's own edges fading into transparency.
        double grow = 0;
        if (fx) {
            // Only the part drawn is worked on, with a margin for effects that take in
            // their neighbours; a tiled bitmap is worked on whole.
            QRect part = img.rect();
            const bool expands = !tiled && fx->kind == ImageEffect::Blur && fx->expandEdge && fx->radius > 0;
            if (!tiled) {
                const int margin = int(std::ceil(std::max(fx->radius, 3.0f))) + 1;
                const QRect reach = expands ? img.rect().adjusted(-margin, -margin, margin, margin) : img.rect();
                part = src.normalized().intersected(QRectF(img.rect())).toAlignedRect();
                part = part.isEmpty() ? QRect() : part.adjusted(-margin, -margin, margin, margin).intersected(reach);
            }
            const int64_t pixels = int64_t(part.width()) * part.height();
            if (!part.isEmpty() && pixels <= kMaxEffectPixels && pixels <= effectPixelsLeft) {
                effectPixelsLeft -= pixels;
                img = expands ? transparentlyPadded(bitmap, part) : bitmap.copy(part);
                fx->apply(img, part.topLeft());
                origin = part.topLeft();
                grow = expands ? fx->radius : 0;
            }
        }
        // Drawn in bitmap pixels through fromSource, a source rectangle of negative size
        // mirrors by itself.
        const QRectF sr = src.normalized().adjusted(-grow, -grow, grow, grow).translated(-origin);
        prepare(QTransform::fromTranslate(origin.x(), origin.y()) * fromSource);
        if (tiled) {
            QImage tile = wrapTile(img, attributes->wrap);
            p.fillRect(sr, QBrush(tile.isNull() ? img : tile));
            return;
        }
        // Clamped: what lies beyond the bitmap takes the clamp colour (by default none).
        const QRectF inside = sr.intersected(QRectF(img.rect()));
        if (attributes && attributes->clampColor.alpha() > 0) {
            const QColor& cc = attributes->clampColor;
            if (inside.isEmpty()) {
                p.fillRect(sr, cc);
            } else {
                p.fillRect(QRectF(QPointF(sr.left(), sr.top()), QPointF(sr.right(), inside.top())), cc);
                p.fillRect(QRectF(QPointF(sr.left(), inside.bottom()), QPointF(sr.right(), sr.bottom())), cc);
                p.fillRect(QRectF(QPointF(sr.left(), inside.top()), QPointF(inside.left(), inside.bottom())), cc);
                p.fillRect(QRectF(QPointF(inside.right(), inside.top()), QPointF(sr.right(), inside.bottom())), cc);
            }
        }
        if (inside.isEmpty())
            return;
        if (attributes && attributes->clampToBitmap && inside != QRectF(img.rect())) {
            // Clamped to the bitmap: smoothing at the source rectangle's edges takes in the
            // pixels beyond them (the painter on its own stops at the source rectangle).
            const QRectF wider = inside.adjusted(-1, -1, 1, 1).intersected(QRectF(img.rect()));
            p.save();
            p.setClipRect(inside, Qt::IntersectClip);
            p.drawImage(wider, img, wider);
            p.restore();
        } else {
            p.drawImage(inside, img, inside);
        }
    }

    void drawImage(uint16_t flags, Cursor& c)
    {
        const uint32_t attributes = c.u32();
        c.i32(); // source unit (pixels)
        QRectF src = c.rectF();
        QRectF dst = c.rect(flags & kFlagC);
        if (!c.ok() || !finite(dst))
            return;
        drawImageInto(flags & 0xFF, imageSource(flags & 0xFF, src), dst.topLeft(), dst.topRight(), dst.bottomLeft(), attributes);
    }

    void drawImagePoints(uint16_t flags, Cursor& c)
    {
        const uint32_t attributes = c.u32();
        c.i32();
        QRectF src = c.rectF();
        uint32_t n = c.u32();
        if (n != 3)
            return;
        QPolygonF pts = readPoints(c, 3, flags & (kFlagC | kFlagP));
        if (!c.ok() || pts.size() != 3 || !finitePoints(pts))
            return;
        // The effect flag: the last image effect applies.
        const ImageEffect* fx = (flags & kFlagL) && hasEffect ? &effect : nullptr;
        drawImageInto(flags & 0xFF, imageSource(flags & 0xFF, src), pts[0], pts[1], pts[2], attributes, fx);
    }

    // An image effect's parameters, for the images drawn after it with the effect flag.
    void serializableObject(uint16_t, Cursor& c)
    {
        uint8_t guid[16];
        for (uint8_t& g : guid)
            g = c.u8();
        const uint32_t size = c.u32();
        if (!c.ok() || !c.fits(size))
            return;
        ImageEffect e;
        hasEffect = ImageEffect::parse(guid, c.sub(size).r, e);
        effect = hasEffect ? e : ImageEffect();
    }

    // Metafile images measure their source rectangle from their own bounds.
    QRectF imageSource(uint32_t id, const QRectF& src) const
    {
        const PlusObject* o = objectAs(id, OImage);
        if (o && o->metafile) {
            const double k = o->metafileUnit;
            return QRectF(src.x() * k, src.y() * k, src.width() * k, src.height() * k)
                .translated(o->metafile->bounds().topLeft());
        }
        return src;
    }

    // The Qt font for a font object, its size in world units; t maps those to the output.
    bool qtFont(uint32_t id, const QTransform& t, QFont& out, QString& text)
    {
        const PlusObject* fontObject = objectAs(id, OFont);
        if (!fontObject)
            return false;
        const FontData& f = fontObject->font;
        double em = f.emSize;
        // A size in any unit but world units is a size on the device, taken back through
        // the page transform.
        if (f.unit != 0)
            em = em * unitToPixels(f.unit, dpiY) / (unitToPixels(s.pageUnit, dpiY) * s.pageScale);
        if (!finite(em) || em <= 0 || em > 1e6)
            return false;
        // Glyphs far too large or too small for the rasteriser are not drawn, nor glyphs
        // stretched or sheared out of all proportion: the glyph cache sizes its bitmaps by
        // the transform's area, not by its longest axis, and fails on such glyphs.
        const double sx = std::hypot(t.m11(), t.m12()), sy = std::hypot(t.m21(), t.m22());
        const double area = std::fabs(t.m11() * t.m22() - t.m12() * t.m21());
        const double onOutput = em * std::max(sx, sy);
        if (!finite(onOutput) || onOutput > 20000 || onOutput < 0.05 || !(sx * sy <= 8 * area)
            || std::max(sx, sy) > 8 * std::min(sx, sy))
            return false;
        FontMapper::Mapped mapped = FontMapper::map(f.family, 1, text);
        out = QFont(mapped.family);
        out.setStyleStrategy(QFont::PreferAntialias);
        const double dpi = p.device() ? p.device()->logicalDpiY() : 96;
        out.setPointSizeF(em * 72.0 / dpi);
        out.setBold(f.style & 1);
        out.setItalic(f.style & 2);
        out.setUnderline(f.style & 4);
        out.setStrikeOut(f.style & 8);
        return true;
    }

    // The factor from world units to output pixels (over an area): text is laid out at the
    // size it has on the output, so that glyphs sized in small world units keep their shapes.
    static double outputScale(const QTransform& t)
    {
        const double k = std::sqrt(std::fabs(t.m11() * t.m22() - t.m12() * t.m21()));
        return finite(k) && k > 1e-9 && k < 1e9 ? k : 0;
    }
    static QFont scaledFont(const QFont& font, double k)
    {
        QFont f = font;
        f.setPointSizeF(font.pointSizeF() * k);
        return f;
    }
    // The glyph runs of one line of text whose baseline starts at `baseline`.
    QList<QGlyphRun> lineRuns(const QString& str, const QFont& font, QPointF baseline) const
    {
        QTextLayout l(str, font, p.device());
        l.beginLayout();
        QTextLine line = l.createLine();
        if (line.isValid())
            line.setPosition(QPointF(0, 0));
        l.endLayout();
        QList<QGlyphRun> runs;
        if (!line.isValid())
            return runs;
        const QPointF shift = baseline - QPointF(0, line.ascent());
        for (QGlyphRun run : line.glyphRuns()) {
            QVector<QPointF> pos = run.positions();
            for (QPointF& q : pos)
                q += shift;
            run.setPositions(pos);
            runs.append(run);
        }
        return runs;
    }

    // Glyph runs on the painter's transform in the brush b gave by brushFor (t: world to
    // output): a path gradient rendered for the glyphs' area, a hatch on the output's
    // pixels, a texture shown once only within its copy.
    void drawRunsWith(const QList<QGlyphRun>& runs, const QBrush& b, const QTransform& t)
    {
        const PlusObject* source = takeBrushSource(b);
        if (!source || source->extra.plain()) {
            drawGlyphRuns(p, runs, b);
            return;
        }
        const QTransform painterT = p.transform();
        QBrush paint = b;
        const BrushExtra& extra = source->extra;
        if (extra.gradient) {
            QRectF area;
            for (const QGlyphRun& run : runs)
                area |= run.boundingRect();
            // The glyphs' edges and underlines may reach a little past their boxes.
            paint = pathGradientBrush(*extra.gradient, t, painterT.mapRect(area).adjusted(-2, -2, 2, 2), painterT, b);
            if (paint.style() == Qt::NoBrush)
                return;
        } else if (extra.hatch) {
            paint = onOutputPixels(b, painterT);
        }
        if (extra.clamped) {
            if (!clipToOnce(extra.clampArea, t))
                return;
            p.setTransform(painterT);
        }
        drawGlyphRuns(p, runs, paint);
        if (extra.clamped)
            p.restore();
    }

    void drawString(uint16_t flags, Cursor& c)
    {
        QBrush b;
        uint32_t brushId = c.u32(), formatId = c.u32(), n = c.u32();
        QRectF rect = c.rectF();
        if (!c.ok() || !finite(rect) || !brushFor(flags, brushId, b) || !c.r.hasArray(c.at, n, 2))
            return;
        QString text;
        text.reserve(int(n));
        for (uint32_t i = 0; i < n; ++i)
            text.append(QChar(c.u16()));
        QFont font;
        const QTransform t = full();
        if (!qtFont(flags & 0xFF, t, font, text) || text.isEmpty())
            return;
        FormatData fmt;
        if (const PlusObject* f = objectAs(formatId, OStringFormat))
            fmt = f->format;
        const bool noRect = rect.width() <= 0 || rect.height() <= 0;
        QRectF bounds = noRect ? QRectF(rect.topLeft(), QSizeF(1, 1)) : rect;
        const double k = outputScale(t);
        if (!drawable(bounds, t) || k == 0)
            return;
        const QRectF r(rect.x() * k, rect.y() * k, std::max(0.0, rect.width()) * k, std::max(0.0, rect.height()) * k);
        // Tab stops are world lengths too.
        fmt.firstTabOffset *= float(k);
        for (float& stop : fmt.tabStops)
            stop *= float(k);
        const StringLayout laid = layoutString(text, scaledFont(font, k), r, fmt, p.device());
        prepare(t);
        const QTransform tk = QTransform::fromScale(1 / k, 1 / k) * t;
        if (laid.clip) {
            p.save();
            p.setTransform(tk);
            p.setClipRect(r, Qt::IntersectClip);
        }
        p.setTransform(laid.placement * tk);
        drawRunsWith(laid.runs, b, t);
        if (laid.clip)
            p.restore();
    }

    void drawDriverString(uint16_t flags, Cursor& c)
    {
        QBrush b;
        uint32_t brushId = c.u32(), options = c.u32(), matrixPresent = c.u32(), n = c.u32();
        if (!c.ok() || !brushFor(flags, brushId, b) || n == 0 || n > c.left() / 10)
            return;
        QVector<quint32> glyphs(static_cast<int>(n));
        for (uint32_t i = 0; i < n; ++i)
            glyphs[int(i)] = c.u16();
        QVector<QPointF> pos(static_cast<int>(n));
        for (uint32_t i = 0; i < n; ++i)
            pos[int(i)] = c.pointF();
        QTransform m;
        if (matrixPresent)
            m = c.matrix();
        if (!c.ok() || !finite(m))
            return;
        for (const QPointF& q : pos)
            if (!finite(q))
                return;
        QString text;
        if (options & 1)
            for (quint32 g : glyphs)
                text.append(QChar(ushort(g)));
        QFont font;
        QString probe = text;
        const QTransform t = m * full();
        if (!qtFont(flags & 0xFF, t, font, probe))
            return;
        const double k = outputScale(t);
        if (!drawable(QPolygonF(pos).boundingRect(), t) || k == 0)
            return;
        const QFont big = scaledFont(font, k);
        // Positions are given per character, except when only the first is real: the
        // others follow by the glyphs' advances, or, for vertical text, each a line's height
        // below the last. Limiting sub-pixel glyphs only saves a glyph cache memory.
        const bool realized = options & 4, vertical = options & 2;
        QList<QGlyphRun> runs;
        if (options & 1) {
            if (realized && vertical) {
                const double step = QFontMetricsF(big, p.device()).height();
                for (int i = 0; i < probe.size(); ++i)
                    runs += lineRuns(QString(probe[i]), big, pos[0] * k + QPointF(0, i * step));
            } else if (realized) {
                runs = lineRuns(probe, big, pos[0] * k);
            } else {
                for (int i = 0; i < probe.size() && i < pos.size(); ++i)
                    runs += lineRuns(QString(probe[i]), big, pos[i] * k);
            }
        } else {
            // Glyph numbers belong to the named face: drawn only when that face is here.
            const FontData& fd = objects[flags & 0xFF].font;
            if (!isNamedFace(font, fd.family))
                return;
            QRawFont raw = QRawFont::fromFont(big);
            const double dpi = p.device() ? p.device()->logicalDpiY() : 96;
            if (!raw.isValid())
                return;
            raw.setPixelSize(big.pointSizeF() * dpi / 72);
            if (!glyphsInFace(raw, glyphs))
                return;
            QVector<QPointF> at(pos.size());
            if (realized && vertical) {
                const double step = raw.ascent() + raw.descent();
                for (int i = 0; i < at.size(); ++i)
                    at[i] = pos[0] * k + QPointF(0, i * step);
            } else if (realized) {
                const QVector<QPointF> adv = raw.advancesForGlyphIndexes(glyphs);
                QPointF q = pos[0] * k;
                for (int i = 0; i < at.size(); ++i) {
                    at[i] = q;
                    if (i < adv.size())
                        q += adv[i];
                }
            } else {
                for (int i = 0; i < at.size(); ++i)
                    at[i] = pos[i] * k;
            }
            QGlyphRun run;
            run.setRawFont(raw);
            run.setGlyphIndexes(glyphs);
            run.setPositions(at);
            runs.append(run);
        }
        prepare(t);
        p.setTransform(QTransform::fromScale(1 / k, 1 / k) * t);
        drawRunsWith(runs, b, t);
    }

    void setAntiAlias(uint16_t flags, Cursor&) { s.antialias = flags & 1; hintsChanged(); }
    void setTextHint(uint16_t flags, Cursor&) { s.textHint = flags & 0xFF; hintsChanged(); }
    void setInterpolation(uint16_t flags, Cursor&) { s.interpolation = flags & 0xFF; hintsChanged(); }
    void setPixelOffset(uint16_t flags, Cursor&) { s.pixelOffset = flags & 0xFF; }
    void setRenderingOrigin(uint16_t, Cursor& c)
    {
        const int32_t x = c.i32(), y = c.i32();
        if (c.ok())
            s.renderingOrigin = QPoint(x, y);
    }
    // Kept only: QPainter blends one way, whatever the quality asked for.
    void setCompositingQuality(uint16_t flags, Cursor&) { s.compositingQuality = flags & 0xFF; }
    void setCompositing(uint16_t flags, Cursor&) { s.sourceCopy = (flags & 0xFF) == 1; hintsChanged(); }

    // ---- save stack and containers ----
    void push(uint32_t index, bool container)
    {
        if (saved.size() >= 4096)
            saved.erase(saved.begin());
        saved.push_back({index, container, s});
    }
    void pop(uint32_t index, bool container)
    {
        for (size_t i = saved.size(); i-- > 0;) {
            if (saved[i].index == index && saved[i].container == container) {
                s = saved[i].state;
                saved.resize(i);
                stateChanged();
                return;
            }
        }
    }
    void save(uint16_t, Cursor& c) { uint32_t i = c.u32(); if (c.ok()) push(i, false); }
    void restore(uint16_t, Cursor& c) { uint32_t i = c.u32(); if (c.ok()) pop(i, false); }
    void endContainer(uint16_t, Cursor& c) { uint32_t i = c.u32(); if (c.ok()) pop(i, true); }
    void beginContainerNoParams(uint16_t, Cursor& c)
    {
        uint32_t i = c.u32();
        if (!c.ok())
            return;
        push(i, true);
        enterContainer(QTransform());
    }
    void beginContainer(uint16_t flags, Cursor& c)
    {
        QRectF dst = c.rectF(), src = c.rectF();
        uint32_t i = c.u32();
        if (!c.ok())
            return;
        push(i, true);
        QTransform m;
        double k = unitToPixels(flags & 0xFF, dpiX) / unitToPixels(s.pageUnit, dpiX);
        src = QRectF(src.x() * k, src.y() * k, src.width() * k, src.height() * k);
        if (finite(dst) && finite(src) && src.width() != 0 && src.height() != 0)
            m = QTransform::fromTranslate(-src.x(), -src.y())
                * QTransform::fromScale(dst.width() / src.width(), dst.height() / src.height())
                * QTransform::fromTranslate(dst.x(), dst.y());
        enterContainer(finite(m) ? m : QTransform());
    }
    void enterContainer(const QTransform& m)
    {
        s.world = m * s.world;
        s.containerWorld = s.world;
        s.containerClipped = s.clipped;
        s.containerClip = s.clip;
        stateChanged();
    }

    // ---- transforms ----
    void setWorld(const QTransform& t)
    {
        if (finite(t) && !(std::fabs(t.determinant()) < 1e-20)) {
            s.world = t;
        }
    }
    void setWorldTransform(uint16_t, Cursor& c)
    {
        QTransform m = c.matrix();
        if (c.ok())
            setWorld(m * s.containerWorld);
    }
    void resetWorldTransform(uint16_t, Cursor&) { setWorld(s.containerWorld); }
    void combine(uint16_t flags, const QTransform& m)
    {
        setWorld((flags & kFlagL) ? s.world * m : m * s.world);
    }
    void multiplyWorldTransform(uint16_t flags, Cursor& c)
    {
        QTransform m = c.matrix();
        if (c.ok())
            combine(flags, m);
    }
    void translateWorldTransform(uint16_t flags, Cursor& c)
    {
        double x = c.f32(), y = c.f32();
        if (c.ok())
            combine(flags, QTransform::fromTranslate(x, y));
    }
    void scaleWorldTransform(uint16_t flags, Cursor& c)
    {
        double x = c.f32(), y = c.f32();
        if (c.ok())
            combine(flags, QTransform::fromScale(x, y));
    }
    void rotateWorldTransform(uint16_t flags, Cursor& c)
    {
        double a = c.f32();
        if (c.ok() && finite(a))
            combine(flags, QTransform().rotate(std::fmod(a, 360.0)));
    }
    void setPageTransform(uint16_t flags, Cursor& c)
    {
        double scale = c.f32();
        if (!c.ok() || !finite(scale) || scale <= 0 || scale > 1e6)
            return;
        s.pageUnit = flags & 0xFF;
        s.pageScale = scale;
    }

    // ---- clipping (kept in device pixels) ----
    void combineClip(const QPainterPath& device, int mode)
    {
        // A clip far outside any output is left out: the clipper cannot take it.
        const QRectF b = device.controlPointRect();
        if (!finite(b) || std::fabs(b.left()) > 1e8 || std::fabs(b.right()) > 1e8 || std::fabs(b.top()) > 1e8
            || std::fabs(b.bottom()) > 1e8)
            return;
        const QRectF everything(-4194304, -4194304, 8388608, 8388608);
        QPainterPath current;
        if (s.clipped)
            current = s.clip;
        else
            current.addRect(everything);
        if (mode < 0 || mode > 5)
            return;
        QPainterPath next = mode == 0 ? device : combined(current, device, mode);
        // Within a container every clip stays inside the container's.
        if (s.containerClipped)
            next = combined(next, s.containerClip, 1);
        s.clipped = true;
        s.clip = next;
        clipChanged();
    }
    QTransform worldToDevice() const { return s.world * page(); }
    void resetClip(uint16_t, Cursor&)
    {
        s.clipped = s.containerClipped;
        s.clip = s.containerClip;
        clipChanged();
    }
    void setClipRect(uint16_t flags, Cursor& c)
    {
        QRectF r = c.rectF();
        if (!c.ok() || !finite(r) || !finite(worldToDevice()))
            return;
        QPainterPath path;
        path.addRect(r.normalized());
        combineClip(worldToDevice().map(path), (flags >> 8) & 0xF);
    }
    // Combines the clip with the path or region object the flags name.
    void clipWithObject(uint16_t flags, int type)
    {
        if (const QPainterPath* path = pathObject(flags & 0xFF, type))
            combineClip(worldToDevice().map(*path), (flags >> 8) & 0xF);
    }
    void setClipPath(uint16_t flags, Cursor&) { clipWithObject(flags, OPath); }
    void setClipRegion(uint16_t flags, Cursor&) { clipWithObject(flags, ORegion); }
    void offsetClip(uint16_t, Cursor& c)
    {
        double dx = c.f32(), dy = c.f32();
        if (!c.ok() || !s.clipped || !finite(dx) || !finite(dy))
            return;
        QPointF delta = worldToDevice().map(QPointF(dx, dy)) - worldToDevice().map(QPointF(0, 0));
        if (finite(delta)) {
            s.clip.translate(delta);
            clipChanged();
        }
    }
    void strokeFillPath(uint16_t flags, Cursor& c)
    {
        // Fills with the pen's brush and strokes with the pen.
        uint32_t pen = c.u32();
        const QPainterPath* path = pathObject(flags & 0xFF, OPath);
        const PlusObject* penObject = objectAs(pen, OPen);
        if (!c.ok() || !path || !penObject)
            return;
        const PenData& pd = penObject->pen;
        PlusObject facts;
        facts.brush = pd.pen.brush();
        facts.extra = pd.extra;
        brushSource = &facts;
        fill(*path, facts.brush);
        brushSource = nullptr;
        stroke(*path, pen);
    }

    void record(uint16_t type, uint16_t flags, Cursor& c)
    {
        if (type < Header || type > LastType || skipped(type))
            return;
        Handler h = table()[size_t(type - Header)];
        if (h)
            (this->*h)(flags, c);
    }
};

const std::array<EmfPlusPlayer::Impl::Handler, EmfPlusPlayer::LastType - EmfPlusPlayer::Header + 1>&
EmfPlusPlayer::Impl::table()
{
    struct Row {
        uint16_t type;
        Handler handler;
    };
    // One row per record type; types without a row are skipped.
    static const Row rows[] = {
        {Header, &Impl::header},
        {EndOfFile, &Impl::endOfFile},
        {GetDC, &Impl::getDCRecord},
        {Object, &Impl::object},
        {Clear, &Impl::clear},
        {FillRects, &Impl::fillRects},
        {DrawRects, &Impl::drawRects},
        {FillPolygon, &Impl::fillPolygon},
        {DrawLines, &Impl::drawLines},
        {FillEllipse, &Impl::fillEllipse},
        {DrawEllipse, &Impl::drawEllipse},
        {FillPie, &Impl::fillPie},
        {DrawPie, &Impl::drawPie},
        {DrawArc, &Impl::drawArc},
        {FillRegion, &Impl::fillRegion},
        {FillPath, &Impl::fillPath},
        {DrawPath, &Impl::drawPath},
        {FillClosedCurve, &Impl::fillClosedCurve},
        {DrawClosedCurve, &Impl::drawClosedCurve},
        {DrawCurve, &Impl::drawCurve},
        {DrawBeziers, &Impl::drawBeziers},
        {DrawImage, &Impl::drawImage},
        {DrawImagePoints, &Impl::drawImagePoints},
        {DrawString, &Impl::drawString},
        {SetAntiAliasMode, &Impl::setAntiAlias},
        {SetTextRenderingHint, &Impl::setTextHint},
        {SetInterpolationMode, &Impl::setInterpolation},
        {SetPixelOffsetMode, &Impl::setPixelOffset},
        {SetRenderingOrigin, &Impl::setRenderingOrigin},
        {SetCompositingQuality, &Impl::setCompositingQuality},
        {SetCompositingMode, &Impl::setCompositing},
        {Save, &Impl::save},
        {Restore, &Impl::restore},
        {BeginContainer, &Impl::beginContainer},
        {BeginContainerNoParams, &Impl::beginContainerNoParams},
        {EndContainer, &Impl::endContainer},
        {SetWorldTransform, &Impl::setWorldTransform},
        {ResetWorldTransform, &Impl::resetWorldTransform},
        {MultiplyWorldTransform, &Impl::multiplyWorldTransform},
        {TranslateWorldTransform, &Impl::translateWorldTransform},
        {ScaleWorldTransform, &Impl::scaleWorldTransform},
        {RotateWorldTransform, &Impl::rotateWorldTransform},
        {SetPageTransform, &Impl::setPageTransform},
        {ResetClip, &Impl::resetClip},
        {SetClipRect, &Impl::setClipRect},
        {SetClipPath, &Impl::setClipPath},
        {SetClipRegion, &Impl::setClipRegion},
        {OffsetClip, &Impl::offsetClip},
        {DrawDriverString, &Impl::drawDriverString},
        {StrokeFillPath, &Impl::strokeFillPath},
        {MultiFormatStart, &Impl::multiFormatStart},
        {MultiFormatSection, &Impl::multiFormatSection},
        {MultiFormatEnd, &Impl::multiFormatEnd},
        {SetTSGraphics, &Impl::setTSGraphics},
        {SetTSClip, &Impl::setTSClip},
        {SetTextContrast, &Impl::setTextContrast},
        {SerializableObject, &Impl::serializableObject},
        // Comments change nothing drawn here.
    };
    static const std::array<Handler, LastType - Header + 1> table = [] {
        std::array<Handler, LastType - Header + 1> t{};
        for (const Row& r : rows)
            t[size_t(r.type - Header)] = r.handler;
        return t;
    }();
    return table;
}

EmfPlusPlayer::EmfPlusPlayer(QPainter& painter, const QTransform& deviceToOutput, const QRectF& baseClip,
                             size_t maxObjectBytes)
    : d(new Impl(painter, deviceToOutput, baseClip, maxObjectBytes))
{
}

EmfPlusPlayer::~EmfPlusPlayer() = default;

ByteReader EmfPlusPlayer::recordsOf(ByteReader commentData)
{
    // The comment's data: its size, then the "EMF+" identifier and the records.
    uint32_t size = commentData.u32(0);
    if (!commentData.ok() || size < 4 || !commentData.has(4, size) || commentData.u32(4) != 0x2B464D45u)
        return ByteReader();
    return commentData.sub(8, size - 4);
}

bool EmfPlusPlayer::beginsWithHeader(ByteReader records)
{
    return records.size() >= 12 && records.u16(0) == Header;
}

void EmfPlusPlayer::play(ByteReader records)
{
    size_t off = 0;
    while (records.has(off, 12) && !d->ended) {
        const uint16_t type = records.u16(off), flags = records.u16(off + 2);
        const uint32_t size = records.u32(off + 4), dataSize = records.u32(off + 8);
        if (size < 12 || !records.has(off, size) || dataSize > size - 12)
            return; // the rest of this comment cannot be trusted
        d->inGetDC = false;
        // Pieces of an object must follow each other.
        if (type != Object && d->pendingId >= 0) {
            d->pendingId = -1;
            d->pending.clear();
        }
        Cursor c{records.sub(off + 12, dataSize), 0};
        d->record(type, flags, c);
        off += size;
    }
}

bool EmfPlusPlayer::getDC() const { return d->inGetDC; }
void EmfPlusPlayer::painterChanged() { d->painterTouched(); }
void EmfPlusPlayer::setBaseClipPath(const QPainterPath& area)
{
    d->basePath = area;
    d->painterTouched();
}
bool EmfPlusPlayer::ended() const { return d->ended; }

} // namespace gdiplus
