// The drawing state both metafile players share: mapping (world transform, window and
// viewport, mapping mode), selected pen, brush and font, colours and modes, clipping,
// the path under construction, saved states, and the primitives that paint on QPainter.
// Coordinates handed in are logical; the reference device's space maps onto the output
// through deviceToOutput.
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QTransform>
#include <QVector>

#include <vector>

#include "platform/gdiplus/GdiTypes.h"

namespace gdiplus {

// The pixels covered by r (output coordinates), clamped to a range where rounding is
// defined; an empty rectangle when r covers none.
QRect pixelRect(const QRectF& r);

class DeviceContext {
public:
    // The deepest save stack kept; further SaveDC calls are ignored.
    static constexpr int kMaxSavedStates = 1024;

    struct Clip {
        enum Kind { None, Rects, Path };
        Kind kind = None;
        QRegion region;    // output pixels
        QPainterPath path; // output pixels
    };

    struct State {
        int mapMode = gdi::MM_TEXT;
        QPointF windowOrg{0, 0}, windowExt{1, 1}, viewportOrg{0, 0}, viewportExt{1, 1};
        QTransform world;
        LogPen pen;
        LogBrush brush;
        LogFont font;
        QColor textColor = Qt::black;
        QColor bkColor = Qt::white;
        int bkMode = gdi::OPAQUE;
        uint32_t textAlign = 0;
        int polyFillMode = gdi::ALTERNATE;
        int rop2 = gdi::R2_COPYPEN;
        int arcDirection = gdi::AD_COUNTERCLOCKWISE;
        double miterLimit = 10;
        int textCharExtra = 0;
        QPointF current; // logical
        Clip clip;
        QVector<QRgb> palette;
    };

    // pixelsPerMm: resolution of the reference device, for the fixed mapping modes.
    DeviceContext(QPainter& painter, const QTransform& deviceToOutput, QSizeF pixelsPerMm);

    State& st() { return s_; }
    // Instead of painting, collect the output-space bounds of everything drawn into acc.
    void setMeasure(QRectF* acc) { measure_ = acc; }
    // The destination rectangle nothing is drawn outside of (output pixels).
    // A path, when not empty, narrows it to the shape the picture is drawn into.
    void setBaseClip(const QRectF& r, const QPainterPath& path = QPainterPath())
    {
        baseClip_ = r;
        baseClipPath_ = path;
        clipDirty_ = true;
    }
    const QRectF& baseClip() const { return baseClip_; }
    const QPainterPath& baseClipPath() const { return baseClipPath_; }
    QPainter& painter() { return p_; }
    // Another player drew on the painter: its clip and hints must be set again.
    void painterChanged()
    {
        clipDirty_ = true;
        p_.setRenderHint(QPainter::Antialiasing, true);
        p_.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p_.setRenderHint(QPainter::TextAntialiasing, true);
        p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const QTransform& deviceToOutput() const { return deviceToOutput_; }

    // Mapping.
    QTransform pageTransform() const;
    QTransform fullTransform() const { return s_.world * pageTransform() * deviceToOutput_; }
    void setMapMode(int mode);
    void setWindowOrg(QPointF p) { s_.windowOrg = p; }
    void setWindowExt(QPointF e);
    void setViewportOrg(QPointF p) { s_.viewportOrg = p; }
    void setViewportExt(QPointF e);
    void scaleWindowExt(double xn, double xd, double yn, double yd);
    void scaleViewportExt(double xn, double xd, double yn, double yd);
    // False (and nothing changes) when the transform has non-finite members.
    bool setWorldTransform(const QTransform& t);
    bool modifyWorldTransform(const QTransform& t, uint32_t mode);

    void saveDC();
    void restoreDC(int which);
    int savedDepth() const { return int(saved_.size()); }

    // A COLORREF as stored in records; palette-index colours look up the selected palette.
    QColor colour(uint32_t colorRef) const;

    // Clipping (logical rectangles; regions and clip paths in device units).
    void intersectClipRect(const QRectF& logical);
    void excludeClipRect(const QRectF& logical);
    void selectClipRegion(const QRegion* deviceRegion, int mode);
    void offsetClip(QPointF logical);
    void selectClipPath(int mode);
    void setMetaRegion() {}

    // Paths.
    void beginPath();
    void endPath() { inPath_ = false; }
    void abortPath();
    void closeFigure();
    void fillPath();
    void strokePath();
    void strokeAndFillPath();
    void widenPath();

    // Lines and shapes.
    void moveTo(QPointF p);
    void lineTo(QPointF p);
    void polyline(const QPolygonF& pts);
    void polylineTo(const QPolygonF& pts);
    void polyBezier(const QPolygonF& pts);
    void polyBezierTo(const QPolygonF& pts);
    void polyDraw(const QPolygonF& pts, const QVector<uint8_t>& types);
    void polygon(const QPolygonF& pts);
    void polyPolygon(const QVector<QPolygonF>& polys);
    void polyPolyline(const QVector<QPolygonF>& polys);
    void rectangle(const QRectF& box);
    void roundRect(const QRectF& box, QSizeF corner);
    void ellipse(const QRectF& box);
    enum class ArcKind { Arc, ArcTo, Chord, Pie };
    void arc(const QRectF& box, QPointF start, QPointF end, ArcKind kind);
    void angleArc(QPointF centre, double radius, double startDeg, double sweepDeg);
    void setPixel(QPointF p, const QColor& c);

    // Regions given in device units.
    void fillRegion(const QRegion& region, const LogBrush& brush);
    void frameRegion(const QRegion& region, const LogBrush& brush, QSizeF stroke);
    void invertRegion(const QRegion& region);

    // Text at a logical reference point; dx are logical advances (may be empty). With
    // glyphs, those glyph numbers of the selected face are drawn instead of text's
    // characters (text then only counts them).
    void textOut(QPointF ref, const QString& text, const QVector<double>& dx, uint32_t options,
                 const QRectF* rect, const QVector<quint32>* glyphs = nullptr);

    // Bitmaps. dest is logical; src in bitmap pixels. A null image paints the pattern-only
    // raster operations (PATCOPY, BLACKNESS, ...).
    void bitBlt(const QRectF& dest, const QImage& image, const QRectF& src, uint32_t rop);
    void alphaBlend(const QRectF& dest, const QImage& image, const QRectF& src, int constantAlpha);
    void transparentBlt(const QRectF& dest, const QImage& image, const QRectF& src, QRgb key);
    void gradientRect(const QRectF& logical, const QColor& a, const QColor& b, bool vertical);
    void gradientTriangle(const QPolygonF& logical, const QColor& a, const QColor& b,
                          const QColor& c);

    QBrush qtBrush(const LogBrush& b) const;

private:
    bool penVisible() const;
    QPen qtPen(const QTransform& t) const;
    void applyClip();
    void combineClip(const Clip& other, int mode);
    Clip clipFromLogicalRect(const QRectF& logical) const;
    void fillDevicePath(const QPainterPath& outputPath, const LogBrush& brush);
    void strokeOutputPath(const QPainterPath& outputPath);
    // Paints (or, inside a path bracket, records) a logical path.
    void drawShape(const QPainterPath& logical, bool fill, bool stroke, bool continuesFigure);
    QPainterPath arcPath(const QRectF& box, QPointF start, QPointF end, ArcKind kind) const;
    void setCompositionForRop2();
    bool textAvailable() const;
    QImage recolour(const QImage& mono) const;

    QPainter& p_;
    QTransform deviceToOutput_;
    QSizeF pixelsPerMm_;
    State s_;
    std::vector<State> saved_;
    bool clipDirty_ = true;
    bool inPath_ = false;
    QPainterPath path_; // output pixels
    QRectF outputRect_;
    QRectF* measure_ = nullptr;
    QRectF baseClip_;
    QPainterPath baseClipPath_;
};

} // namespace gdiplus
