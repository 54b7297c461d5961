// How far from the output and how finely the metafile players draw.
#pragma once

#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QTransform>

#include <cmath>
#include <limits>

namespace gdiplus {

// Shapes reaching beyond this many output pixels are not drawn: nothing of them would show
// beside a picture within the pixel limit, and flattening, stroking or dashing such shapes
// costs time and memory without bound.
constexpr double kMaxOutputPixels = double(1 << 24);

// Whether a shape with these bounds on the output is finite and within reach.
inline bool withinOutputReach(const QRectF& o)
{
    return std::isfinite(o.left()) && std::isfinite(o.right()) && std::isfinite(o.top())
           && std::isfinite(o.bottom()) && std::fabs(o.left()) < kMaxOutputPixels
           && std::fabs(o.right()) < kMaxOutputPixels && std::fabs(o.top()) < kMaxOutputPixels
           && std::fabs(o.bottom()) < kMaxOutputPixels;
}

// A pen's nib may be stretched this many times more one way than the other by the
// transform it is drawn through.
constexpr double kMaxNibStretch = 10000;

// A dashed outline cut into more dashes than this is drawn solid: no picture shows them
// apart, and cutting and filling each costs time and memory without bound.
constexpr double kMaxDashes = 200000;

// About how many dashes pen cuts path into, path being in the coordinates that t maps onto
// the output (its control polygon is at least as long as the path): a cosmetic pen dashes
// on the output, a wide one in the path's own units.
inline double dashCount(const QPainterPath& path, const QTransform& t, const QPen& pen)
{
    const bool cosmetic = pen.isCosmetic() || !(pen.widthF() > 0);
    double length = 0;
    QPointF last;
    for (int i = 0; i < path.elementCount(); ++i) {
        QPointF at(path.elementAt(i).x, path.elementAt(i).y);
        if (cosmetic)
            at = t.map(at);
        if (i > 0 && !path.elementAt(i).isMoveTo())
            length += std::hypot(at.x() - last.x(), at.y() - last.y());
        last = at;
    }
    double period = 0;
    for (qreal v : pen.dashPattern())
        period += v;
    period *= cosmetic ? 1.0 : pen.widthF();
    if (!(period > 0) || !std::isfinite(length))
        return std::numeric_limits<double>::infinity();
    return length / period;
}

} // namespace gdiplus
