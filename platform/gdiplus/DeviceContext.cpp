// Drawing state and primitives shared by the EMF and WMF players.
#include "platform/gdiplus/DeviceContext.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainterPathStroker>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/gdiplus/FontMapper.h"
#include "platform/gdiplus/GlyphText.h"
#include "platform/gdiplus/OutputReach.h"

namespace gdiplus {
using namespace gdi;

namespace {

// NaN, infinity or an element beyond 1e12 in size makes a matrix unusable. pageTransform then
// falls back to identity, and setWorldTransform refuses the matrix.
bool finite(const QTransform& t)
{
    const qreal v[] = {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()};
    for (qreal x : v)
        if (!std::isfinite(x) || std::fabs(x) > 1e12)
            return false;
    return true;
}

// Output coordinates as pixel numbers, kept within a range where rounding is defined.
int pixel(double v)
{
    // The comparison is negated so that NaN lands here too: it fails every comparison, and
    // rounding it to an integer has no defined result.
    if (!(v > -1e8))
        return -100000000;
    if (v > 1e8)
        return 100000000;
    return int(std::lround(v));
}


} // namespace

// Rounds each edge by itself, so rectangles that share an edge in the input share it in pixels
// too, with no gap or overlap. A span from 0.4 to 2.6 becomes 0 to 3 and covers pixels 0, 1 and 2.
// A rectangle that rounds to no width or height gives the empty QRect.
QRect pixelRect(const QRectF& r)
{
    int l = pixel(r.left()), t = pixel(r.top()), rr = pixel(r.right()), b = pixel(r.bottom());
    if (rr <= l || b <= t)
        return QRect();
    // QRect built from two points counts the second as inside, hence the minus one on the right
    // and bottom edges.
    return QRect(QPoint(l, t), QPoint(rr - 1, b - 1));
}

namespace {

// A ratio that cannot be formed becomes 1, so a zero extent leaves its axis unscaled instead of
// putting infinity into the page transform.
double safeRatio(double num, double den)
{
    if (den == 0 || !std::isfinite(num) || !std::isfinite(den))
        return 1;
    return num / den;
}

// Parametric angle (degrees, Qt convention) of the point where the ray from the box centre
// through p meets the ellipse inscribed in box.
double ellipseAngle(const QRectF& box, QPointF p)
{
    QPointF c = box.center();
    double rx = box.width() / 2, ry = box.height() / 2;
    // Dividing by the radii turns the ellipse into a unit circle, on which the parametric angle is
    // the plain one. A box with no width or height has a zero radius on that axis, which then adds
    // nothing.
    double dx = rx != 0 ? (p.x() - c.x()) / rx : 0;
    double dy = ry != 0 ? (p.y() - c.y()) / ry : 0;
    if (dx == 0 && dy == 0)
        return 0;
    // The y term is negated because y grows downwards while the angle runs counter-clockwise. In
    // the box 0, 0, 20, 10 the point (10, 0) gives dx 0 and dy -1, so 90 degrees, the top.
    return std::atan2(-dy, dx) * 180.0 / M_PI;
}

} // namespace

// The painter is held by reference and must outlive this object. Its render hints are changed here
// and are not put back. A resolution that is zero, negative or not finite is replaced by 96 dots
// per inch, about 3.78 pixels per millimetre.
DeviceContext::DeviceContext(QPainter& painter, const QTransform& deviceToOutput, QSizeF pixelsPerMm)
    : p_(painter), deviceToOutput_(deviceToOutput), pixelsPerMm_(pixelsPerMm)
{
    if (pixelsPerMm_.width() <= 0 || !std::isfinite(pixelsPerMm_.width()))
        pixelsPerMm_.setWidth(96 / 25.4);
    if (pixelsPerMm_.height() <= 0 || !std::isfinite(pixelsPerMm_.height()))
        pixelsPerMm_.setHeight(96 / 25.4);
    QPaintDevice* dev = painter.device();
    // Without a paint device the surface counts as one pixel; baseClip_ starts as the whole
    // surface.
    outputRect_ = dev ? QRectF(0, 0, dev->width(), dev->height()) : QRectF(0, 0, 1, 1);
    baseClip_ = outputRect_;
    p_.setRenderHint(QPainter::Antialiasing, true);
    p_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p_.setRenderHint(QPainter::TextAntialiasing, true);
}

// ---- mapping ----

QTransform DeviceContext::pageTransform() const
{
    // The scale of 1 stands for MM_TEXT and for a mode without a case below.
    double sx = 1, sy = 1;
    switch (s_.mapMode) {
    // The fixed modes turn a physical unit into pixels, with y negated because their logical y
    // axis points up. Here a unit is 0.1 mm: at 96 dots per inch, 254 units are 25.4 mm and so 96
    // pixels.
    case MM_LOMETRIC: sx = pixelsPerMm_.width() * 0.1; sy = -pixelsPerMm_.height() * 0.1; break;
    case MM_HIMETRIC: sx = pixelsPerMm_.width() * 0.01; sy = -pixelsPerMm_.height() * 0.01; break;
    // A hundredth of an inch is 0.254 mm, which is where this factor comes from; the next mode
    // uses a thousandth.
    case MM_LOENGLISH: sx = pixelsPerMm_.width() * 0.254; sy = -pixelsPerMm_.height() * 0.254; break;
    case MM_HIENGLISH: sx = pixelsPerMm_.width() * 0.0254; sy = -pixelsPerMm_.height() * 0.0254; break;
    case MM_TWIPS: sx = pixelsPerMm_.width() * 25.4 / 1440; sy = -pixelsPerMm_.height() * 25.4 / 1440; break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
        // Only these two modes read the extents. Their signs are kept, so a negative extent
        // mirrors its axis.
        sx = safeRatio(s_.viewportExt.x(), s_.windowExt.x());
        sy = safeRatio(s_.viewportExt.y(), s_.windowExt.y());
        if (s_.mapMode == MM_ISOTROPIC) {
            // The smaller scale is used on both axes while each keeps its own sign. Scales of 2
            // and -0.5 become 0.5 and -0.5.
            double m = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        break;
    default: break;
    }
    // The offsets make the window origin land on the viewport origin: x goes to (x - windowOrg.x)
    // * sx + viewportOrg.x, and y likewise.
    QTransform t(sx, 0, 0, sy, s_.viewportOrg.x() - s_.windowOrg.x() * sx,
                 s_.viewportOrg.y() - s_.windowOrg.y() * sy);
    return finite(t) ? t : QTransform();
}

// A mode outside the known range is ignored and the current one stays.
void DeviceContext::setMapMode(int mode)
{
    if (mode >= MM_TEXT && mode <= MM_ANISOTROPIC)
        s_.mapMode = mode;
}

// An extent with a zero on either axis is ignored as a whole, since pageTransform divides by the
// window extent.
void DeviceContext::setWindowExt(QPointF e)
{
    if (e.x() != 0 && e.y() != 0)
        s_.windowExt = e;
}

void DeviceContext::setViewportExt(QPointF e)
{
    if (e.x() != 0 && e.y() != 0)
        s_.viewportExt = e;
}

// Multiplies the extent by xn / xd and yn / yd: a width of 200 with 1 and 2 becomes 100. One zero
// among the four numbers leaves both axes alone, because a zero denominator cannot be divided by
// and a zero numerator would leave a zero extent.
void DeviceContext::scaleWindowExt(double xn, double xd, double yn, double yd)
{
    if (xd == 0 || yd == 0 || xn == 0 || yn == 0)
        return;
    s_.windowExt = QPointF(s_.windowExt.x() * xn / xd, s_.windowExt.y() * yn / yd);
}

void DeviceContext::scaleViewportExt(double xn, double xd, double yn, double yd)
{
    if (xd == 0 || yd == 0 || xn == 0 || yn == 0)
        return;
    s_.viewportExt = QPointF(s_.viewportExt.x() * xn / xd, s_.viewportExt.y() * yn / yd);
}

// On refusal the earlier world transform stays in force.
bool DeviceContext::setWorldTransform(const QTransform& t)
{
    if (!finite(t))
        return false;
    s_.world = t;
    return true;
}

// In QTransform, a * b applies a first, so mode 2 puts t before the current transform and mode 3
// after it. With a world that adds 10 and a t that doubles, mode 2 takes 1 to 12 and mode 3 takes
// it to 22. Mode 1 resets, mode 4 replaces, and another number changes nothing and returns false.
bool DeviceContext::modifyWorldTransform(const QTransform& t, uint32_t mode)
{
    QTransform w;
    switch (mode) {
    case 1: w = QTransform(); break;
    case 2: w = t * s_.world; break;
    case 3: w = s_.world * t; break;
    case 4: w = t; break;
    default: return false;
    }
    return setWorldTransform(w);
}

// The stack holds at most kMaxSavedStates entries; a save beyond that is not recorded.
void DeviceContext::saveDC()
{
    if (int(saved_.size()) < kMaxSavedStates)
        saved_.push_back(s_);
}

void DeviceContext::restoreDC(int which)
{
    // Negative: relative to the current depth; positive: an absolute save number.
    int depth = int(saved_.size());
    // With three states saved, -1 gives index 2, the newest, and 1 gives index 0, the oldest. Zero
    // and numbers outside the stack are turned away below.
    int target = which < 0 ? depth + which : which - 1;
    if (which == 0 || target < 0 || target >= depth)
        return;
    s_ = saved_[size_t(target)];
    // The restored entry is dropped together with those saved after it, so the same save cannot be
    // restored twice.
    saved_.resize(size_t(target));
    // The painter still carries the clip of the state just left, so the next applyClip has to set
    // it again.
    clipDirty_ = true;
}

// A high byte of 1 marks the low 16 bits as a palette index, with black for an index past the end.
// Otherwise red sits in the lowest byte, then green, then blue: 0x0000FF is pure red.
QColor DeviceContext::colour(uint32_t c) const
{
    if ((c >> 24) == 1) {
        int index = int(c & 0xFFFF);
        if (index < s_.palette.size())
            return QColor::fromRgb(s_.palette[index]);
        return Qt::black;
    }
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// ---- clipping ----

DeviceContext::Clip DeviceContext::clipFromLogicalRect(const QRectF& logical) const
{
    QTransform t = fullTransform();
    Clip c;
    QRectF r = logical.normalized();
    // While the transform only moves and scales, the rectangle stays upright and fits a region of
    // whole pixels. Under rotation or shear it becomes a slanted quadrilateral, which needs a
    // path.
    if (t.type() <= QTransform::TxScale) {
        c.kind = Clip::Rects;
        c.region = QRegion(pixelRect(t.mapRect(r)));
    } else {
        c.kind = Clip::Path;
        c.path.addPolygon(t.map(QPolygonF(r)));
        c.path.closeSubpath();
    }
    return c;
}

// Combines a clip, already in output coordinates, into the current state. Two regions stay a
// region; as soon as either side is a path the result is a path. An unknown mode leaves the clip
// as it was.
void DeviceContext::combineClip(const Clip& other, int mode)
{
    Clip& cur = s_.clip;
    clipDirty_ = true;
    if (mode == RGN_COPY) {
        cur = other;
        return;
    }
    Clip base = cur;
    if (base.kind == Clip::None) {
        // No clip is the whole output surface.
        base.kind = Clip::Rects;
        base.region = QRegion(outputRect_.toAlignedRect().adjusted(-2, -2, 2, 2));
    }
    if (base.kind == Clip::Rects && other.kind == Clip::Rects) {
        switch (mode) {
        case RGN_AND: base.region = base.region.intersected(other.region); break;
        case RGN_OR: base.region = base.region.united(other.region); break;
        case RGN_XOR: base.region = base.region.xored(other.region); break;
        case RGN_DIFF: base.region = base.region.subtracted(other.region); break;
        default: return;
        }
        cur = base;
        return;
    }
    // From here at least one side is a path, so a side held as a region is converted to have both
    // in the same form.
    QPainterPath a = base.kind == Clip::Rects ? QPainterPath() : base.path;
    if (base.kind == Clip::Rects)
        a.addRegion(base.region);
    QPainterPath b = other.kind == Clip::Rects ? QPainterPath() : other.path;
    if (other.kind == Clip::Rects)
        b.addRegion(other.region);
    QPainterPath r;
    switch (mode) {
    case RGN_AND: r = a.intersected(b); break;
    case RGN_OR: r = a.united(b); break;
    // QPainterPath has no exclusive-or, so it is built as the union less the common part.
    case RGN_XOR: r = a.united(b).subtracted(a.intersected(b)); break;
    case RGN_DIFF: r = a.subtracted(b); break;
    default: return;
    }
    cur.kind = Clip::Path;
    cur.path = r;
    // The kind is now Path; emptying the region leaves no stale rectangles beside it.
    cur.region = QRegion();
}

void DeviceContext::intersectClipRect(const QRectF& logical)
{
    combineClip(clipFromLogicalRect(logical), RGN_AND);
}

void DeviceContext::excludeClipRect(const QRectF& logical)
{
    combineClip(clipFromLogicalRect(logical), RGN_DIFF);
}

// A null region with RGN_COPY removes the clip altogether, while with another mode it does
// nothing. A real region is in device units and is mapped through deviceToOutput_ alone, without
// the page or world transform.
void DeviceContext::selectClipRegion(const QRegion* deviceRegion, int mode)
{
    if (!deviceRegion) {
        if (mode == RGN_COPY) {
            s_.clip = Clip();
            clipDirty_ = true;
        }
        return;
    }
    Clip c;
    // Each rectangle of the region is rounded by pixelRect, so neighbours that touch in device
    // units still touch in the output.
    if (deviceToOutput_.type() <= QTransform::TxScale) {
        c.kind = Clip::Rects;
        for (const QRect& r : *deviceRegion)
            c.region += pixelRect(deviceToOutput_.mapRect(QRectF(r)));
    } else {
        c.kind = Clip::Path;
        QPainterPath p;
        p.addRegion(*deviceRegion);
        c.path = deviceToOutput_.map(p);
    }
    combineClip(c, mode);
}

void DeviceContext::offsetClip(QPointF logical)
{
    QTransform page = pageTransform();
    // Subtracting the image of the origin removes the translation and leaves a pure shift. With a
    // scale of 2 and an offset of 100, the shift 5 gives 110 - 100 = 10. The world transform takes
    // no part.
    QPointF d = page.map(logical) - page.map(QPointF(0, 0));
    QPointF o = deviceToOutput_.map(d) - deviceToOutput_.map(QPointF(0, 0));
    // Shifts of 1e7 pixels or more, and NaN through the negated tests, leave the clip where it is.
    if (!(std::fabs(o.x()) < 1e7) || !(std::fabs(o.y()) < 1e7))
        return;
    if (s_.clip.kind == Clip::Rects) {
        QRect b = s_.clip.region.boundingRect();
        int dx = pixel(o.x()), dy = pixel(o.y());
        // Keep the region's coordinates far from the limits of int.
        if (std::abs(int64_t(b.left()) + dx) < 200000000 && std::abs(int64_t(b.right()) + dx) < 200000000
            && std::abs(int64_t(b.top()) + dy) < 200000000 && std::abs(int64_t(b.bottom()) + dy) < 200000000)
            s_.clip.region.translate(dx, dy);
    }
    else if (s_.clip.kind == Clip::Path)
        s_.clip.path.translate(o);
    clipDirty_ = true;
}

void DeviceContext::selectClipPath(int mode)
{
    // path_ was mapped to output coordinates as it was recorded, so it can serve as a clip without
    // a further transform. The path is used up: afterwards it is empty and recording is off.
    Clip c;
    c.kind = Clip::Path;
    c.path = path_;
    c.path.setFillRule(s_.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    combineClip(c, mode);
    path_ = QPainterPath();
    inPath_ = false;
}

// Brings the painter's clip in line with the state, but only after a change; code that alters
// s_.clip must therefore set clipDirty_. It may reset the painter's transform, so callers set
// theirs after this call, not before.
void DeviceContext::applyClip()
{
    if (!clipDirty_)
        return;
    clipDirty_ = false;
    // QPainter reads a clip in its current transform, and these clips are in output coordinates,
    // so the transform has to be identity first.
    p_.resetTransform();
    // Every clip lies within the destination; turning clipping off and on again loses
    // later clips on QPainter, so the base rectangle is always set first.
    p_.setClipRect(baseClip_, Qt::ReplaceClip);
    // The optional base path and the state's clip can only narrow the base rectangle, because both
    // are intersected with it.
    if (!baseClipPath_.isEmpty())
        p_.setClipPath(baseClipPath_, Qt::IntersectClip);
    switch (s_.clip.kind) {
    case Clip::None: break;
    case Clip::Rects: p_.setClipRegion(s_.clip.region, Qt::IntersectClip); break;
    case Clip::Path: p_.setClipPath(s_.clip.path, Qt::IntersectClip); break;
    }
}

// ---- pens and brushes ----

bool DeviceContext::penVisible() const
{
    // R2_NOP leaves the destination as it is, so the stroke can be skipped as with a null pen.
    return (s_.pen.style & PS_STYLE_MASK) != PS_NULL && s_.rop2 != R2_NOP;
}

QPen DeviceContext::qtPen(const QTransform& t) const
{
    const LogPen& lp = s_.pen;
    QPen pen(lp.color);
    // The root of the determinant is the mean scale of the two axes: a transform of 2 by 8 counts
    // as 4.
    double scale = std::sqrt(std::fabs(t.determinant()));
    // A pen thinner than one output pixel becomes a cosmetic hairline. At a scale of 0.25 a width
    // of 1 would be a quarter pixel and turns cosmetic, while a width of 8 covers two pixels and
    // stays geometric. The negated tests send NaN to the cosmetic side.
    bool cosmetic = lp.cosmetic || !(lp.width > 0) || !(lp.width * scale >= 1.0) || !std::isfinite(scale);
    // Wider than any output makes no difference and only costs time; QPen takes widths
    // below 32768 only.
    double width = cosmetic ? 0 : std::min({lp.width, 100000.0 / scale, 32000.0});
    pen.setWidthF(width);
    pen.setCosmetic(cosmetic);
    if (cosmetic) {
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
    } else {
        switch (lp.style & PS_ENDCAP_MASK) {
        case PS_ENDCAP_SQUARE: pen.setCapStyle(Qt::SquareCap); break;
        case PS_ENDCAP_FLAT: pen.setCapStyle(Qt::FlatCap); break;
        default: pen.setCapStyle(Qt::RoundCap); break;
        }
        switch (lp.style & PS_JOIN_MASK) {
        case PS_JOIN_BEVEL: pen.setJoinStyle(Qt::BevelJoin); break;
        case PS_JOIN_MITER:
            pen.setJoinStyle(Qt::MiterJoin);
            pen.setMiterLimit(s_.miterLimit);
            break;
        default: pen.setJoinStyle(Qt::RoundJoin); break;
        }
    }
    // Cosmetic dashes are in device pixels; geometric ones scale with the width.
    QVector<qreal> dashes;
    switch (lp.style & PS_STYLE_MASK) {
    case PS_DASH: dashes = cosmetic ? QVector<qreal>{18, 6} : QVector<qreal>{3, 1}; break;
    case PS_DOT: dashes = cosmetic ? QVector<qreal>{3, 3} : QVector<qreal>{1, 1}; break;
    case PS_DASHDOT: dashes = cosmetic ? QVector<qreal>{9, 6, 3, 6} : QVector<qreal>{3, 1, 1, 1}; break;
    case PS_DASHDOTDOT:
        dashes = cosmetic ? QVector<qreal>{9, 3, 3, 3, 3, 3} : QVector<qreal>{3, 1, 1, 1, 1, 1};
        break;
    case PS_ALTERNATE: dashes = {1, 1}; break;
    case PS_USERSTYLE: {
        // User dashes are lengths, but QPen counts in pen widths, so they are divided by the
        // width: a dash of 10 with a width of 5 becomes 2. The floor of 0.01 keeps an entry from
        // being zero.
        double w = cosmetic || lp.width <= 0 ? 1 : lp.width;
        for (qreal d : lp.userDashes)
            dashes.append(std::max<qreal>(d / w, 0.01));
        // QPen needs dash and gap in pairs, so an odd list gets its last entry once more as the
        // closing gap.
        if (dashes.size() % 2)
            dashes.append(dashes.last());
        break;
    }
    default: break;
    }
    if (!dashes.isEmpty()) {
        if (pen.capStyle() != Qt::FlatCap) {
            // Caps lengthen every dash; take that out of the gaps as GDI does.
            for (int i = 0; i + 1 < dashes.size(); i += 2) {
                // The two caps add half a width each. The pattern 3, 1 becomes 2, 2, which again
                // looks like a dash of 3 and a gap of 1 once the caps are drawn.
                dashes[i] = std::max<qreal>(dashes[i] - 1, 0.01);
                dashes[i + 1] += 1;
            }
        }
        // Setting a pattern also changes the pen's style from solid to custom dashes, which is
        // what strokeOutputPath tests before it counts dashes.
        pen.setDashPattern(dashes);
    }
    return pen;
}

// Turns a logical brush into a Qt brush with the state's present colours. A pattern brush without
// an image, and a style not listed, fall back to the plain colour.
QBrush DeviceContext::qtBrush(const LogBrush& b) const
{
    switch (b.style) {
    case BS_NULL: return QBrush(Qt::NoBrush);
    case BS_HATCHED: {
        // Horizontal lines are the starting value, so they also serve a hatch number that has no
        // case.
        Qt::BrushStyle st = Qt::HorPattern;
        switch (b.hatch) {
        case HS_VERTICAL: st = Qt::VerPattern; break;
        case HS_FDIAGONAL: st = Qt::FDiagPattern; break;
        case HS_BDIAGONAL: st = Qt::BDiagPattern; break;
        case HS_CROSS: st = Qt::CrossPattern; break;
        case HS_DIAGCROSS: st = Qt::DiagCrossPattern; break;
        default: break;
        }
        return QBrush(b.color, st);
    }
    case BS_PATTERN:
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT:
        if (!b.pattern.isNull()) {
            if (b.monochrome)
                return QBrush(recolour(b.pattern));
            return QBrush(b.pattern);
        }
        return QBrush(b.color);
    default: return QBrush(b.color);
    }
}

// Returns a recoloured copy: pixels with a grey value below 128 take the text colour, the others
// the background colour. The conversion to 32 bits comes first because the loop writes whole QRgb
// values into the rows.
QImage DeviceContext::recolour(const QImage& mono) const
{
    QImage out = mono.convertToFormat(QImage::Format_ARGB32);
    QRgb fg = s_.textColor.rgb(), bg = s_.bkColor.rgb();
    for (int y = 0; y < out.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            row[x] = qGray(row[x]) < 128 ? fg : bg;
    }
    return out;
}

// Only R2_XORPEN and R2_NOT need a composition mode of their own. Black and white are done by the
// callers, which change the colour instead. Callers must set SourceOver again after drawing, as
// the later drawing code counts on it.
void DeviceContext::setCompositionForRop2()
{
    switch (s_.rop2) {
    case R2_XORPEN: p_.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case R2_NOT: p_.setCompositionMode(QPainter::RasterOp_NotDestination); break;
    default: p_.setCompositionMode(QPainter::CompositionMode_SourceOver); break;
    }
}

// Takes a path already in output coordinates, which is why the transform is reset rather than set.
// A null brush, R2_NOP and a path that withinOutputReach turns down draw nothing.
void DeviceContext::fillDevicePath(const QPainterPath& outputPath, const LogBrush& brush)
{
    if (brush.style == BS_NULL || s_.rop2 == R2_NOP || !withinOutputReach(outputPath.controlPointRect()))
        return;
    applyClip();
    p_.resetTransform();
    setCompositionForRop2();
    // A Qt hatch paints only its lines, so in OPAQUE mode the background colour has to go
    // underneath first.
    if (brush.style == BS_HATCHED && s_.bkMode == OPAQUE)
        p_.fillPath(outputPath, s_.bkColor);
    QBrush qb = qtBrush(brush);
    if (s_.rop2 == R2_BLACK)
        qb = QBrush(Qt::black);
    else if (s_.rop2 == R2_WHITE)
        qb = QBrush(Qt::white);
    p_.fillPath(outputPath, qb);
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Takes a path in output coordinates and, in the usual case, maps it back to logical ones so that
// the painter's transform shapes the pen along with the line. A transform that cannot be inverted
// draws nothing.
void DeviceContext::strokeOutputPath(const QPainterPath& outputPath)
{
    if (!penVisible() || !withinOutputReach(outputPath.controlPointRect()))
        return;
    QTransform t = fullTransform();
    bool invertible = false;
    QTransform inv = t.inverted(&invertible);
    if (!invertible)
        return;
    applyClip();
    QPen pen = qtPen(t);
    if (s_.rop2 == R2_BLACK)
        pen.setColor(Qt::black);
    else if (s_.rop2 == R2_WHITE)
        pen.setColor(Qt::white);
    // A wide pen strokes in logical units, so that the transform shapes its nib. Qt flattens
    // curves there finely enough for the transform's larger scale, so under a transform far
    // out of proportion the points grow without bound: such a stroke is made on the output
    // with the nib its smaller scale gives.
    const double sx = std::hypot(t.m11(), t.m12()), sy = std::hypot(t.m21(), t.m22());
    QPainterPath stroked = inv.map(outputPath);
    QTransform strokeTransform = t;
    // The stroke moves to the output when one axis is scaled more than kMaxNibStretch times as
    // much as the other, or when a scale is NaN. A cosmetic pen has no nib to distort and keeps
    // the normal way.
    if (!pen.isCosmetic() && !(std::min(sx, sy) * kMaxNibStretch >= std::max(sx, sy))) {
        const double width = pen.widthF() * std::min(sx, sy);
        // The width is now in output pixels; below one pixel the pen becomes a hairline.
        pen.setWidthF(width >= 1 ? width : 0);
        pen.setCosmetic(!(width >= 1));
        stroked = outputPath;
        strokeTransform = QTransform();
    }
    // Above kMaxDashes the line is drawn solid, which bounds the work that tiny dashes on a long
    // line would cause.
    if (pen.style() != Qt::SolidLine && dashCount(stroked, strokeTransform, pen) > kMaxDashes)
        pen.setStyle(Qt::SolidLine);
    setCompositionForRop2();
    p_.setTransform(strokeTransform);
    p_.strokePath(stroked, pen);
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// The common end of the line and shape methods, with three outcomes. While a path is being
// recorded the shape is appended to it; otherwise, when measuring, only the bounds grow; otherwise
// it is painted. Points are mapped before they are recorded, so a later change of transform does
// not move them.
void DeviceContext::drawShape(const QPainterPath& logical, bool fill, bool stroke, bool continuesFigure)
{
    QTransform t = fullTransform();
    if (inPath_) {
        QPainterPath mapped = t.map(logical);
        // A continuing piece starts where the open figure already ends. Its own move-to would
        // begin a new subpath, and the figure could then no longer be closed or joined as one.
        if (continuesFigure && !path_.isEmpty() && mapped.elementCount() > 0) {
            // Join onto the open figure: drop the leading move-to of the piece.
            for (int i = 1; i < mapped.elementCount(); ++i) {
                const QPainterPath::Element& e = mapped.elementAt(i);
                // QPainterPath stores a cubic curve as three elements in a row, two control points
                // and the end point, so three are consumed at once.
                if (e.type == QPainterPath::CurveToElement && i + 2 < mapped.elementCount()) {
                    path_.cubicTo(e, mapped.elementAt(i + 1), mapped.elementAt(i + 2));
                    i += 2;
                } else if (e.type == QPainterPath::MoveToElement) {
                    path_.moveTo(e);
                } else {
                    path_.lineTo(e);
                }
            }
        } else {
            path_.addPath(mapped);
        }
        return;
    }
    QPainterPath out = t.map(logical);
    if (measure_) {
        *measure_ |= out.controlPointRect();
        return;
    }
    out.setFillRule(s_.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    // Filling goes first so that the outline lies on top of it.
    if (fill)
        fillDevicePath(out, s_.brush);
    if (stroke)
        strokeOutputPath(out);
}

// ---- paths ----

void DeviceContext::beginPath()
{
    // Recording starts at the current position, so that a lineTo without a moveTo before it
    // continues from there.
    inPath_ = true;
    path_ = QPainterPath();
    path_.moveTo(fullTransform().map(s_.current));
}

void DeviceContext::abortPath()
{
    inPath_ = false;
    path_ = QPainterPath();
}

void DeviceContext::closeFigure()
{
    if (inPath_)
        path_.closeSubpath();
}

void DeviceContext::fillPath()
{
    // The fill rule is taken from the state at the time of filling, not from when the path was
    // recorded. As with the other painting calls on paths, the path is used up.
    QPainterPath p = path_;
    p.setFillRule(s_.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    fillDevicePath(p, s_.brush);
    abortPath();
}

void DeviceContext::strokePath()
{
    strokeOutputPath(path_);
    abortPath();
}

void DeviceContext::strokeAndFillPath()
{
    QPainterPath p = path_;
    p.setFillRule(s_.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    fillDevicePath(p, s_.brush);
    strokeOutputPath(p);
    abortPath();
}

// Replaces the recorded path by the outline its stroke would have. The stroking is done in logical
// units and the result mapped back, so a stretched mapping distorts the pen as it does in drawing.
// Without an inverse the path stays unchanged, and recording is neither started nor ended here.
void DeviceContext::widenPath()
{
    QTransform t = fullTransform();
    bool ok = false;
    QTransform inv = t.inverted(&ok);
    if (!ok)
        return;
    QPen pen = qtPen(t);
    QPainterPathStroker stroker(pen);
    // A cosmetic pen reports width 0, but the stroker needs a real one. At a scale of 4, one
    // output pixel is 0.25 logical units; the limits keep a tiny scale from giving a huge width.
    if (pen.widthF() <= 0) // one output pixel
        stroker.setWidth(std::min(32000.0, 1.0 / std::max(1e-9, std::sqrt(std::fabs(t.determinant())))));
    path_ = t.map(stroker.createStroke(inv.map(path_)));
}

// ---- lines and shapes ----

void DeviceContext::moveTo(QPointF p)
{
    // The logical position is kept apart from the recorded path, because later lines start from it
    // whether or not a path is being recorded.
    s_.current = p;
    if (inPath_)
        path_.moveTo(fullTransform().map(p));
}

void DeviceContext::lineTo(QPointF p)
{
    QPainterPath path(s_.current);
    path.lineTo(p);
    s_.current = p;
    drawShape(path, false, true, true);
}

// Neither reads nor moves the current position, unlike polylineTo.
void DeviceContext::polyline(const QPolygonF& pts)
{
    if (pts.size() < 2)
        return;
    QPainterPath path;
    path.addPolygon(pts);
    drawShape(path, false, true, false);
}

void DeviceContext::polylineTo(const QPolygonF& pts)
{
    if (pts.isEmpty())
        return;
    QPainterPath path(s_.current);
    for (const QPointF& p : pts)
        path.lineTo(p);
    s_.current = pts.last();
    drawShape(path, false, true, true);
}

// The first point starts the curve and each further three add a piece. With six points there is
// one curve, and the last two points are unused.
void DeviceContext::polyBezier(const QPolygonF& pts)
{
    if (pts.size() < 4)
        return;
    QPainterPath path(pts[0]);
    for (int i = 1; i + 2 < pts.size(); i += 3)
        path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
    drawShape(path, false, true, false);
}

void DeviceContext::polyBezierTo(const QPolygonF& pts)
{
    if (pts.size() < 3)
        return;
    QPainterPath path(s_.current);
    int i = 0;
    for (; i + 2 < pts.size(); i += 3)
        path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
    // The loop leaves i just past the last point used. With seven points it stops at 6, so the
    // position becomes point 5, the end of the second curve.
    s_.current = pts[i - 1];
    drawShape(path, false, true, true);
}

void DeviceContext::polyDraw(const QPolygonF& pts, const QVector<uint8_t>& types)
{
    enum { PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6 };
    QPainterPath path(s_.current);
    QPointF start = s_.current;
    for (int i = 0; i < pts.size() && i < types.size(); ++i) {
        // The lowest bit is the close flag, added to the kind of point: 3 is a line that also
        // closes its figure.
        int t = types[i] & ~PT_CLOSEFIGURE;
        if (t == PT_MOVETO) {
            path.moveTo(pts[i]);
            start = pts[i];
        } else if (t == PT_LINETO) {
            path.lineTo(pts[i]);
        } else if (t == PT_BEZIERTO && i + 2 < pts.size()) {
            path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
            // Moves on to the third point of the curve, whose type carries the close flag and
            // whose place becomes the current position.
            i += 2;
        }
        if (types[i] & PT_CLOSEFIGURE)
            path.closeSubpath();
        s_.current = pts[i];
    }
    Q_UNUSED(start);
    drawShape(path, false, true, true);
}

void DeviceContext::polygon(const QPolygonF& pts)
{
    if (pts.size() < 2)
        return;
    QPainterPath path;
    path.addPolygon(pts);
    path.closeSubpath();
    drawShape(path, true, true, false);
}

// All polygons go into one path, so the fill rule acts across them: under the odd-even rule a
// polygon inside another leaves a hole. Those with fewer than two points are skipped.
void DeviceContext::polyPolygon(const QVector<QPolygonF>& polys)
{
    QPainterPath path;
    for (const QPolygonF& pts : polys) {
        if (pts.size() < 2)
            continue;
        path.addPolygon(pts);
        path.closeSubpath();
    }
    drawShape(path, true, true, false);
}

void DeviceContext::polyPolyline(const QVector<QPolygonF>& polys)
{
    QPainterPath path;
    for (const QPolygonF& pts : polys)
        if (pts.size() >= 2)
            path.addPolygon(pts);
    drawShape(path, false, true, false);
}

void DeviceContext::rectangle(const QRectF& box)
{
    QPainterPath path;
    path.addRect(box.normalized());
    drawShape(path, true, true, false);
}

void DeviceContext::roundRect(const QRectF& box, QSizeF corner)
{
    QPainterPath path;
    QRectF r = box.normalized();
    // The corner size is that of the whole corner ellipse, so it is halved, and capped at half the
    // box. A corner 20 wide gives a radius of 10, or 6 in a box 12 wide.
    double rx = std::min(std::fabs(corner.width()) / 2, r.width() / 2);
    double ry = std::min(std::fabs(corner.height()) / 2, r.height() / 2);
    path.addRoundedRect(r, rx, ry);
    drawShape(path, true, true, false);
}

void DeviceContext::ellipse(const QRectF& box)
{
    QPainterPath path;
    path.addEllipse(box.normalized());
    drawShape(path, true, true, false);
}

QPainterPath DeviceContext::arcPath(const QRectF& rawBox, QPointF start, QPointF end, ArcKind kind) const
{
    QRectF box = rawBox.normalized();
    double a1 = ellipseAngle(box, start);
    double a2 = ellipseAngle(box, end);
    // The direction is meant on the device; a mirroring mapping turns it round.
    bool ccw = s_.arcDirection != AD_CLOCKWISE;
    if (fullTransform().determinant() < 0)
        ccw = !ccw;
    // The loops bring the sweep into the range above 0 up to 360. Going counter-clockwise from 170
    // to -170 gives -340 and then 20 degrees; equal angles give a full turn.
    double sweep = ccw ? a2 - a1 : a1 - a2;
    while (sweep <= 0)
        sweep += 360;
    while (sweep > 360)
        sweep -= 360;
    // Qt takes a negative sweep as clockwise.
    if (!ccw)
        sweep = -sweep;
    QPainterPath path;
    if (kind == ArcKind::Pie)
        path.moveTo(box.center());
    else if (kind == ArcKind::ArcTo)
        path.moveTo(s_.current);
    // This move is made to learn where the arc starts; the path is then built anew below.
    path.arcMoveTo(box, a1);
    QPointF arcStart = path.currentPosition();
    // A pie begins at the centre and ArcTo at the current position, each with a line to the start
    // of the arc. The other kinds begin on the arc itself.
    if (kind == ArcKind::Pie || kind == ArcKind::ArcTo) {
        QPainterPath joined(kind == ArcKind::Pie ? box.center() : s_.current);
        joined.lineTo(arcStart);
        path = joined;
    } else {
        path = QPainterPath(arcStart);
    }
    path.arcTo(box, a1, sweep);
    if (kind == ArcKind::Chord || kind == ArcKind::Pie)
        path.closeSubpath();
    return path;
}

void DeviceContext::arc(const QRectF& box, QPointF start, QPointF end, ArcKind kind)
{
    QPainterPath path = arcPath(box, start, end, kind);
    bool closed = kind == ArcKind::Chord || kind == ArcKind::Pie;
    // Updated only after arcPath has run, because that method reads the old position as the start
    // of the joining line.
    if (kind == ArcKind::ArcTo)
        s_.current = path.currentPosition();
    drawShape(path, closed, true, kind == ArcKind::ArcTo);
}

void DeviceContext::angleArc(QPointF c, double r, double startDeg, double sweepDeg)
{
    if (!std::isfinite(startDeg) || !std::isfinite(sweepDeg) || !std::isfinite(r))
        return;
    QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    QPainterPath path(s_.current);
    QPainterPath probe;
    // The probe path finds the point of the circle at the start angle, so the line from the
    // current position can be drawn to it before the arc.
    probe.arcMoveTo(box, startDeg);
    path.lineTo(probe.currentPosition());
    // The sweep is held to ten full turns in either direction.
    sweepDeg = std::max(-3600.0, std::min(3600.0, sweepDeg));
    path.arcTo(box, startDeg, sweepDeg);
    s_.current = path.currentPosition();
    drawShape(path, false, true, true);
}

void DeviceContext::setPixel(QPointF p, const QColor& c)
{
    applyClip();
    QPointF o = fullTransform().map(p);
    p_.resetTransform();
    // One device pixel is drawn as a square of the matching output size, at least one pixel: a
    // device-to-output scale of 3 gives 3 by 3.
    double s = std::max(1.0, std::sqrt(std::fabs(deviceToOutput_.determinant())));
    p_.fillRect(QRectF(o.x(), o.y(), s, s), c);
}

// ---- regions ----

void DeviceContext::fillRegion(const QRegion& region, const LogBrush& brush)
{
    // Regions are in device units, so only deviceToOutput_ applies; the page and world transforms
    // are left out.
    QPainterPath p;
    p.addRegion(region);
    fillDevicePath(deviceToOutput_.map(p), brush);
}

void DeviceContext::frameRegion(const QRegion& region, const LogBrush& brush, QSizeF stroke)
{
    // The frame is the region minus the region shrunk by the stroke size.
    if (!(std::fabs(stroke.width()) <= 10000) || !(std::fabs(stroke.height()) <= 10000))
        return;
    // A stroke of zero still gives a frame one unit thick.
    int sx = std::max(1, int(std::lround(std::fabs(stroke.width()))));
    int sy = std::max(1, int(std::lround(std::fabs(stroke.height()))));
    QRegion inner = region;
    // A point stays inside only if the points one stroke away on all four sides belong to the
    // region too. For columns 0 to 9 and a stroke of 2 the inner part is 2 to 7, which leaves 0,
    // 1, 8 and 9 as the frame.
    inner &= region.translated(sx, 0);
    inner &= region.translated(-sx, 0);
    inner &= region.translated(0, sy);
    inner &= region.translated(0, -sy);
    fillRegion(region.subtracted(inner), brush);
}

void DeviceContext::invertRegion(const QRegion& region)
{
    QPainterPath p;
    p.addRegion(region);
    applyClip();
    p_.resetTransform();
    // This operation inverts what is already there; the black in the fill below has no influence
    // on the result.
    p_.setCompositionMode(QPainter::RasterOp_NotDestination);
    p_.fillPath(deviceToOutput_.map(p), Qt::black);
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// ---- text ----

bool DeviceContext::textAvailable() const
{
    // Fonts need the GUI application object; without one text is left out.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Places text by working out font size, advances and alignment in output pixels, then draws in a
// frame that is only moved and rotated; the scale of the mapping is already in the font. Lengths
// in dx are logical and are scaled along the baseline.
void DeviceContext::textOut(QPointF ref, const QString& rawText, const QVector<double>& dx,
                            uint32_t options, const QRectF* rect, const QVector<quint32>* glyphs)
{
    QTransform t = fullTransform();
    // Done before the tests for empty text and missing fonts, so a call that has a rectangle but
    // no text still fills it.
    if (rect && (options & ETO_OPAQUE)) {
        applyClip();
        p_.resetTransform();
        p_.fillPath([&] { QPainterPath pp; pp.addPolygon(t.map(QPolygonF(rect->normalized()))); pp.closeSubpath(); return pp; }(),
                    s_.bkColor);
    }
    if (measure_ && !rawText.isEmpty()) {
        // A rough box: the font height above the point and half an em per character.
        double h = std::fabs(s_.font.height ? s_.font.height : 12.0);
        QPointF o = t.map(ref);
        double sy = std::hypot(t.m21(), t.m22()), sx = std::hypot(t.m11(), t.m12());
        *measure_ |= QRectF(o.x(), o.y() - h * sy, rawText.size() * h * 0.5 * sx, 2 * h * sy).normalized();
        return;
    }
    if (rawText.isEmpty() || !textAvailable())
        return;
    if (s_.textAlign & TA_UPDATECP)
        ref = s_.current;

    // These are the lengths in output pixels of one logical unit along x and along y; unlike m11
    // and m22 they stay right under rotation.
    const double scaleX = std::hypot(t.m11(), t.m12());
    const double scaleY = std::hypot(t.m21(), t.m22());
    const double deviceScale = std::sqrt(std::fabs(deviceToOutput_.determinant()));
    const LogFont& lf = s_.font;

    QString text = rawText;
    const bool byGlyph = glyphs != nullptr;
    if (byGlyph && glyphs->size() != text.size())
        return;
    FontMapper::Mapped mapped = FontMapper::map(lf.face, lf.charset, text);
    QFont font(mapped.family);
    font.setStyleStrategy(QFont::PreferAntialias);
    const double dpi = p_.device() ? p_.device()->logicalDpiY() : 96;
    // A negative height gives the em itself, a positive one the cell, and zero a default of 12
    // device units. At a vertical scale of 0.5, a height of -20 gives an em of 10 and a height of
    // 112 gives 50.
    double em;
    if (lf.height < 0)
        em = -lf.height * scaleY;
    else if (lf.height > 0) {
        // A positive height is the cell height (ascent plus descent), about 1.12 em for
        // the common office faces; the substitute font's own metrics would shift it.
        em = lf.height * scaleY / 1.12;
    } else {
        em = 12 * deviceScale;
    }
    // The size must lie above 0.05 and not above 20000 pixels. The negated test also stops NaN,
    // and nothing is drawn.
    if (!(em > 0.05) || !std::isfinite(em) || em > 20000)
        return;
    // Points depend on the device's resolution: 16 pixels at 96 dots per inch are 12 points.
    font.setPointSizeF(em * 72.0 / dpi);
    // Weights are grouped in bands around the hundreds, so 400 is normal and 700 bold; zero or
    // less means no wish and gives normal.
    int w = lf.weight;
    font.setWeight(w <= 0 ? QFont::Normal : w < 150 ? QFont::Thin : w < 250 ? QFont::ExtraLight
                   : w < 350 ? QFont::Light : w < 450 ? QFont::Normal : w < 550 ? QFont::Medium
                   : w < 650 ? QFont::DemiBold : w < 750 ? QFont::Bold : w < 850 ? QFont::ExtraBold
                   : QFont::Black);
    font.setItalic(lf.italic);
    font.setUnderline(lf.underline);
    font.setStrikeOut(lf.strikeOut);
    if (lf.width > 0) {
        // The width is an average character width of the named face; compare it with that
        // face's own average (the substitute's metrics differ), as a share of the em.
        double avg = em * FontMapper::averageWidthRatio(lf.face);
        // With an em of 20 and a ratio of 0.5 the average is 10 pixels, so a requested width of 12
        // stretches the font to 120 percent. Differences of up to 3 percent are left alone.
        double stretch = 100.0 * std::fabs(lf.width) * scaleX / avg;
        if (std::fabs(stretch - 100) > 3)
            font.setStretch(stretch >= 1 && stretch <= 4000 ? int(std::lround(stretch)) : stretch > 4000 ? 4000 : 1);
    }
    // The metrics describe the font as it is at this point, so size, weight and stretch must be
    // set before it. Passing the device gives them in its pixels.
    QFontMetricsF fm(font, p_.device());

    // Glyph numbers are numbers of the selected face's glyphs: drawn from that face at the
    // size asked for, and not at all when the face is not installed here or a number lies
    // outside it.
    QRawFont raw;
    QVector<QPointF> glyphAdvances;
    if (byGlyph) {
        if (!isNamedFace(font, lf.face))
            return;
        raw = QRawFont::fromFont(font);
        if (!raw.isValid())
            return;
        raw.setPixelSize(em);
        if (!glyphsInFace(raw, *glyphs))
            return;
        glyphAdvances = raw.advancesForGlyphIndexes(*glyphs);
        if (glyphAdvances.size() != glyphs->size())
            return;
    }
    auto naturalAdvance = [&](int i) {
        return byGlyph ? glyphAdvances[i].x() : fm.horizontalAdvance(text[i]);
    };

    // Advances along the baseline in output pixels.
    QVector<double> adv;
    // total has to cover exactly what will be drawn, as alignment, background, underline and the
    // new position all follow from it. adv stays empty when the string is measured whole, and the
    // drawing code below takes that as its sign.
    double total = 0;
    if (byGlyph && dx.isEmpty()) {
        // Glyphs have no string to lay out: each moves by its own advance.
        for (int i = 0; i < text.size(); ++i) {
            adv.append(naturalAdvance(i) + s_.textCharExtra * scaleX);
            total += adv.back();
        }
    } else if (!dx.isEmpty()) {
        adv.reserve(text.size());
        for (int i = 0; i < text.size(); ++i) {
            // Characters beyond the end of dx fall back to their natural width.
            double a = i < dx.size() ? dx[i] * scaleX : naturalAdvance(i);
            adv.append(a);
            total += a;
        }
    } else {
        // Measured as one string, so that kerning between characters is counted, as it is when the
        // string is drawn in one piece.
        total = fm.horizontalAdvance(text);
        if (s_.textCharExtra)
            total += s_.textCharExtra * scaleX * text.size();
    }

    // Escapement is in tenths of a degree, counter-clockwise: 900 is text running upwards.
    double angle = lf.escapement / 10.0;
    // A rotating world transform turns the text with it; mirrors and page flips do not.
    QTransform w0 = s_.world;
    if (w0.determinant() > 0 && (w0.m12() != 0 || w0.m21() != 0))
        angle -= std::atan2(w0.m12(), w0.m11()) * 180.0 / M_PI;

    // x and y are the start of the baseline relative to the reference point, within the rotated
    // frame. Top alignment puts the baseline one ascent below the point, bottom alignment one
    // descent above it.
    double x = 0, y = 0;
    switch (s_.textAlign & TA_HMASK) {
    case TA_CENTER: x = -total / 2; break;
    case TA_RIGHT: x = -total; break;
    default: break;
    }
    switch (s_.textAlign & TA_VMASK) {
    case TA_BASELINE: break;
    case TA_BOTTOM: y = -fm.descent(); break;
    default: y = fm.ascent(); break;
    }

    applyClip();
    QPointF origin = t.map(ref);
    QTransform tt;
    tt.translate(origin.x(), origin.y());
    // A positive angle turns clockwise in QTransform because y points down, hence the sign.
    tt.rotate(-angle);
    if (rect && (options & ETO_CLIPPED)) {
        // The extra clip lasts for this call alone. The save comes after applyClip so that the
        // restore at the end returns to the state's clip, and both depend on the same condition.
        p_.save();
        p_.resetTransform();
        QPainterPath clip;
        clip.addPolygon(t.map(QPolygonF(rect->normalized())));
        p_.setClipPath(clip, Qt::IntersectClip);
    }
    p_.setTransform(tt);
    // The background behind the characters is left out when the call asked for an opaque
    // rectangle.
    if (s_.bkMode == OPAQUE && !(options & ETO_OPAQUE))
        p_.fillRect(QRectF(x, y - fm.ascent(), total, fm.ascent() + fm.descent()), s_.bkColor);
    p_.setFont(font);
    p_.setPen(s_.textColor);
    const bool large = drawnFromOutlines(p_, font);
    auto draw = [&](QPointF at, const QString& s) {
        if (large)
            drawGlyphBitmaps(p_, at, s, font, s_.textColor);
        else
            p_.drawText(at, s);
    };
    if (byGlyph) {
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(*glyphs);
        QVector<QPointF> at;
        at.reserve(glyphs->size());
        double pos = x;
        for (int i = 0; i < glyphs->size(); ++i) {
            // Positions are running sums of the advances: 5 and 7 put the first three glyphs at x,
            // x + 5 and x + 12.
            at.append(QPointF(pos, y));
            pos += adv[i];
        }
        run.setPositions(at);
        if (large) {
            drawGlyphRunBitmaps(p_, {run}, QPointF(0, 0), 1, s_.textColor);
        } else {
            p_.drawGlyphRun(QPointF(0, 0), run);
        }
        // The glyph run was given no underline or strike-out, so they are drawn as bars over the
        // full width, at least one pixel thick.
        const double thick = std::max(1.0, fm.lineWidth());
        if (font.underline())
            p_.fillRect(QRectF(x, y + fm.underlinePos(), total, thick), s_.textColor);
        if (font.strikeOut())
            p_.fillRect(QRectF(x, y - fm.strikeOutPos(), total, thick), s_.textColor);
    } else if (adv.isEmpty()) {
        if (s_.textCharExtra) {
            double pos = x;
            double extra = s_.textCharExtra * scaleX;
            for (QChar ch : text) {
                draw(QPointF(pos, y), QString(ch));
                pos += fm.horizontalAdvance(ch) + extra;
            }
        } else {
            draw(QPointF(x, y), text);
        }
    } else {
        double pos = x;
        for (int i = 0; i < text.size(); ++i) {
            // Spaces are not drawn, but their advance still moves the position.
            if (!text[i].isSpace())
                draw(QPointF(pos, y), QString(text[i]));
            pos += adv[i];
        }
    }
    if (rect && (options & ETO_CLIPPED))
        p_.restore();
    if (s_.textAlign & TA_UPDATECP) {
        bool ok = false;
        QTransform inv = t.inverted(&ok);
        if (ok) {
            double rad = angle * M_PI / 180.0;
            // The end lies x + total along the baseline: the full width for left-aligned text,
            // half for centred, and no movement for right-aligned. It is mapped back because the
            // current position is logical; without an inverse the position stays.
            QPointF end = origin + QPointF(std::cos(rad), -std::sin(rad)) * (x + total);
            s_.current = inv.map(end);
        }
    }
    // The clip may have been narrowed and restored above, so the next drawing call sets it afresh.
    clipDirty_ = true;
}

// ---- bitmaps ----

void DeviceContext::bitBlt(const QRectF& dest, const QImage& image, const QRectF& src, uint32_t rop)
{
    QTransform t = fullTransform();
    QPolygonF area = t.map(QPolygonF(dest.normalized()));
    if (measure_) {
        *measure_ |= area.boundingRect();
        return;
    }
    applyClip();
    QPainterPath areaPath;
    areaPath.addPolygon(area);
    areaPath.closeSubpath();
    p_.resetTransform();
    // These operations use no source image, so they come before the test for a null one.
    switch (rop) {
    case BLACKNESS: p_.fillPath(areaPath, Qt::black); return;
    case WHITENESS: p_.fillPath(areaPath, Qt::white); return;
    case DSTINVERT:
        p_.setCompositionMode(QPainter::RasterOp_NotDestination);
        p_.fillPath(areaPath, Qt::black);
        p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    case PATCOPY: fillDevicePath(areaPath, s_.brush); return;
    case PATINVERT:
        p_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p_.fillPath(areaPath, qtBrush(s_.brush));
        p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    default: break;
    }
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return;
    QImage img = image;
    // A monochrome source paints its 0 bits in the text colour and 1 bits in the background.
    if (img.format() == QImage::Format_Mono || img.format() == QImage::Format_MonoLSB)
        img = recolour(img);
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (rop) {
    case SRCAND: mode = QPainter::RasterOp_SourceAndDestination; break;
    case SRCPAINT: mode = QPainter::RasterOp_SourceOrDestination; break;
    case SRCINVERT: mode = QPainter::RasterOp_SourceXorDestination; break;
    // Inverting changes only the local copy, because QImage detaches before it writes.
    case NOTSRCCOPY: img.invertPixels(); break;
    case SRCERASE: mode = QPainter::RasterOp_SourceAndNotDestination; break;
    case NOTSRCERASE: mode = QPainter::RasterOp_NotSourceAndNotDestination; break;
    case MERGEPAINT: mode = QPainter::RasterOp_NotSourceOrDestination; break;
    default: break;
    }
    // The raster operations combine the bits of the pixels, so the source is first brought to a
    // 32-bit premultiplied form.
    if (mode != QPainter::CompositionMode_SourceOver)
        img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Mirrored blits come as negative extents.
    QRectF d = dest;
    QTransform flip;
    // The rectangle is made positive and the mirroring moved into a transform. With left 10 and
    // width -4 it covers 6 to 10, and x goes to 16 - x, which swaps the two edges.
    if (d.width() < 0) {
        flip.translate(d.left() + d.right(), 0);
        flip.scale(-1, 1);
        d = QRectF(d.right(), d.top(), -d.width(), d.height());
    }
    if (d.height() < 0) {
        QTransform f;
        f.translate(0, d.top() + d.bottom());
        f.scale(1, -1);
        flip = f * flip;
        d = QRectF(d.left(), d.bottom(), d.width(), -d.height());
    }
    QRectF s = src.normalized().intersected(QRectF(img.rect()));
    if (s.isEmpty())
        return;
    // The flip is worked out in logical units and so has to come before the mapping to the output.
    p_.setTransform(flip * t);
    p_.setCompositionMode(mode);
    p_.drawImage(d, img, s);
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void DeviceContext::alphaBlend(const QRectF& dest, const QImage& image, const QRectF& src, int constantAlpha)
{
    if (image.isNull())
        return;
    applyClip();
    p_.setTransform(fullTransform());
    // The constant alpha is held to 0 to 255 and acts on top of the image's own alpha; 128 is
    // about half. The opacity belongs to the painter, so it is set back to 1 afterwards.
    p_.setOpacity(std::max(0, std::min(255, constantAlpha)) / 255.0);
    QRectF s = src.normalized().intersected(QRectF(image.rect()));
    if (!s.isEmpty())
        p_.drawImage(dest.normalized(), image, s);
    p_.setOpacity(1);
}

void DeviceContext::transparentBlt(const QRectF& dest, const QImage& image, const QRectF& src, QRgb key)
{
    if (image.isNull())
        return;
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    // Only the colour is compared; alpha is masked out on both sides. A match becomes fully
    // transparent, and since SRCCOPY is drawn with SourceOver in bitBlt, the destination shows
    // through there.
    key &= 0x00FFFFFF;
    for (int y = 0; y < img.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((row[x] & 0x00FFFFFF) == key)
                row[x] = 0;
    }
    bitBlt(dest, img, src, SRCCOPY);
}

void DeviceContext::gradientRect(const QRectF& logical, const QColor& a, const QColor& b, bool vertical)
{
    QTransform t = fullTransform();
    QRectF r = logical.normalized();
    // The gradient is given in logical coordinates and drawn under the full transform, so it turns
    // and stretches with the rectangle.
    QLinearGradient g(r.topLeft(), vertical ? r.bottomLeft() : r.topRight());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    applyClip();
    p_.setTransform(t);
    p_.fillRect(r, QBrush(g));
}

void DeviceContext::gradientTriangle(const QPolygonF& logical, const QColor& a, const QColor& b,
                                     const QColor& c)
{
    // Approximation: a linear blend from the first vertex to the midpoint of the opposite
    // edge, with the two far colours averaged.
    if (logical.size() != 3)
        return;
    QTransform t = fullTransform();
    QPointF mid = (logical[1] + logical[2]) / 2;
    QLinearGradient g(logical[0], mid);
    g.setColorAt(0, a);
    // Each channel is the mean of the two corners, rounded down: 200 and 101 give 150.
    g.setColorAt(1, QColor((b.red() + c.red()) / 2, (b.green() + c.green()) / 2,
                           (b.blue() + c.blue()) / 2, (b.alpha() + c.alpha()) / 2));
    QPainterPath p;
    p.addPolygon(logical);
    p.closeSubpath();
    // The clip comes before the transform, since applyClip may reset the latter.
    applyClip();
    p_.setTransform(t);
    p_.fillPath(p, QBrush(g));
}

} // namespace gdiplus
