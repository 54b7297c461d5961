// Painting helpers of the EMF+ player that QPainter has no brush or pen for: hatch
// patterns, path gradients drawn from their boundary, colour ramps interpolated in linear
// light, and lines offset sideways from a path (for compound pens).
#pragma once

#include <QColor>
#include <QGradient>
#include <QImage>
#include <QPainterPath>
#include <QPolygonF>
#include <QRect>
#include <QTransform>

#include <cstdint>
#include <vector>

namespace gdiplus {

// The 8 x 8 pattern of a hatch style (0-52) in its two colours; an unknown style is a 50 %
// pattern.
QImage hatchPattern(uint32_t style, QColor fore, QColor back);

// Stops that, interpolated as Qt does (in gamma-encoded sRGB), follow the given stops
// interpolated in linear light (gamma 2.2).
QGradientStops linearLightStops(const QGradientStops& stops);

// A gradient that runs from a centre point out to a closed boundary: each boundary point
// has its own colour, colours between two boundary points are blended along the edge, and
// from the edge to the centre along the line to it. Coordinates are in brush space.
struct PathGradient {
    QPolygonF boundary;             // at least 3 points, not closed
    std::vector<QRgb> colours;      // one per boundary point
    QPointF centre;
    QRgb centreColour = 0;
    // Inside the boundary scaled by these about the centre, the centre colour holds.
    double focusX = 0, focusY = 0;
    // How much of the centre colour a point has by its place from the boundary (0) to the
    // centre (1): blend factors, or preset colours that replace both colours. Empty: linear.
    std::vector<std::pair<double, double>> blend;
    QGradientStops preset;
    bool gamma = false;
    // 0 tile, 1 flip x, 2 flip y, 3 flip both (the boundary's bounding box repeats over the
    // plane); 4 clamp (nothing outside the boundary).
    int wrap = 4;
    QTransform transform; // brush space to world

    // The most pixels one rendering takes; a larger area is rendered coarser and scaled.
    static constexpr int64_t kMaxPixels = int64_t(4) << 20;

    // Renders the part of the gradient that falls on the output pixels of area, with
    // brushToOutput mapping brush space onto the output. imageToOutput receives where the
    // image's pixels go. Null when nothing can be drawn.
    QImage render(const QTransform& brushToOutput, const QRect& area, QTransform& imageToOutput) const;
};

// The tile a texture brush repeats for its wrap mode: the image itself (tile, and clamp,
// which shows it once), or the image beside its mirror image across x (flip x), y (flip
// y) or both, at twice the size. A tile that would pass maxPixels is made of the image
// scaled down first. Null for a null image.
QImage wrappedTexture(const QImage& image, int wrap, int64_t maxPixels);

// A dashed line cut by hand, for dash ends shaped otherwise than the line's own ends.
struct DashedLine {
    QPainterPath inner;   // dashes with neither end at an open figure's end (open subpaths)
    QPainterPath atEnds;  // dashes with an end at an open figure's start or end
    QPainterPath caps;    // the shapes at dash ends, to fill (one orientation throughout)
};

// Cuts figures (flattened; closed when their last point is their first) by pattern (on and
// off lengths, from offset into it, in the figures' units) into dashes of a line width wide.
// dashCap 2 puts half discs on the dash ends, 3 triangles half the width long; inner ends
// of inner dashes get them only when innerCaps (else the caller draws those with its own
// caps). Each shape reaches back by overlap into its dash, so that no seam shows. False,
// with nothing cut, when there would be more than maxDashes dashes.
bool cutDashes(const QList<QPolygonF>& figures, const QVector<qreal>& pattern, double offset, double width,
               int dashCap, bool innerCaps, double overlap, int64_t maxDashes, DashedLine& out);

// path's figures moved sideways by distance (to the left of their direction, in path
// units): each flattened edge offset along its normal, corners joined with a miter up to
// miterLimit times the distance, beyond that bevelled. Curves are flattened as they look
// through view (path to output). Empty when it would take more than maxPoints points.
QPainterPath offsetFigures(const QPainterPath& path, double distance, double miterLimit, const QTransform& view,
                           int maxPoints);

} // namespace gdiplus
