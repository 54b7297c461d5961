// Text drawn from glyph bitmaps, for the metafile players.
#include "platform/gdiplus/GlyphText.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QTextLayout>

#include <cmath>

namespace gdiplus {

// Qt draws text from cached glyph bitmaps up to a size and from glyph outlines above it.
// Both come from one FreeType face per font file and thread, and the outlines it hands out
// depend on which bitmaps that face produced before: large text would come out a little
// differently after other text in the same font (of this file or any earlier one). Text at
// the outline sizes is therefore drawn from the face's bitmaps at its full size, which
// depend on nothing but the glyph, size and transform.
namespace {
constexpr double MaxGlyphBitmapPixels = 1024;
}

bool drawnFromOutlines(const QPainter& p, const QFont& font)
{
    static const int limit = [] {
        int v = qEnvironmentVariableIntValue("QT_MAX_CACHED_GLYPH_SIZE");
        return v > 0 && v < 64 ? v : 64;
    }();
    const double px = QFontInfo(font).pixelSize();
    const double devicePx2 = px * px * std::fabs(p.deviceTransform().determinant());
    // Glyph bitmaps of a huge face size are not made reliably (the rasteriser hands back
    // missing data): such text stays with the outlines.
    if (px > MaxGlyphBitmapPixels || !std::isfinite(devicePx2))
        return false;
    if (devicePx2 > MaxGlyphBitmapPixels * MaxGlyphBitmapPixels)
        return false;
    // Nor are they of a face stretched far out of its proportions (a metafile's font width
    // can be anything): such text stays with the outlines too.
    const int stretch = font.stretch();
    if (stretch != 0 && (stretch < 50 || stretch > 200))
        return false;
    return devicePx2 >= double(limit) * limit;
}

void drawGlyphRunBitmaps(QPainter& p, const QList<QGlyphRun>& runs, QPointF offset, double scale,
                         const QColor& color, bool antialiased)
{
    if (!(scale > 0) || !std::isfinite(scale))
        return;
    p.save();
    // The bitmaps are coverage: only their inked pixels may change the picture, whatever
    // the compositing mode (copying the source would clear each glyph's whole box).
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QTransform scaled = QTransform::fromScale(1 / scale, 1 / scale) * p.transform();
    p.setTransform(scaled);
    p.setRenderHint(QPainter::SmoothPixmapTransform,
                    !scaled.isIdentity() && scaled.type() > QTransform::TxTranslate);
    for (const QGlyphRun& run : runs) {
        QRawFont raw = run.rawFont();
        if (!raw.isValid())
            continue;
        if (scale != 1)
            raw.setPixelSize(raw.pixelSize() * scale);
        const QVector<quint32> glyphs = run.glyphIndexes();
        const QVector<QPointF> positions = run.positions();
        for (int i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            QImage mask = raw.alphaMapForGlyph(glyphs[i], QRawFont::PixelAntialiasing);
            if (mask.isNull())
                continue;
            QImage alpha = mask.convertToFormat(QImage::Format_Alpha8);
            if (!antialiased)
                for (int y = 0; y < alpha.height(); ++y) {
                    uchar* row = alpha.scanLine(y);
                    for (int x = 0; x < alpha.width(); ++x)
                        row[x] = row[x] >= 128 ? 255 : 0;
                }
            QImage ink(mask.size(), QImage::Format_ARGB32_Premultiplied);
            ink.fill(color);
            {
                QPainter q(&ink);
                q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                q.drawImage(0, 0, alpha);
            }
            // The bitmap's corner relative to the glyph's origin.
            const QRectF box = raw.boundingRect(glyphs[i]);
            p.drawImage((offset + positions[i]) * scale + box.topLeft(), ink);
        }
    }
    p.restore();
}

void drawGlyphBitmaps(QPainter& p, QPointF baseline, const QString& text, const QFont& font, const QColor& color)
{
    QTextLayout layout(text, font, p.device());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return;
    drawGlyphRunBitmaps(p, layout.glyphRuns(), baseline - QPointF(0, line.ascent()), 1, color);
    QFontMetricsF fm(font, p.device());
    const double width = line.naturalTextWidth();
    const double thick = std::max(1.0, fm.lineWidth());
    if (font.underline())
        p.fillRect(QRectF(baseline.x(), baseline.y() + fm.underlinePos(), width, thick), color);
    if (font.strikeOut())
        p.fillRect(QRectF(baseline.x(), baseline.y() - fm.strikeOutPos(), width, thick), color);
}

int glyphCount(const QRawFont& raw)
{
    const QByteArray maxp = raw.fontTable("maxp");
    if (maxp.size() < 6)
        return 0;
    return (uint8_t(maxp[4]) << 8) | uint8_t(maxp[5]);
}

bool glyphsInFace(const QRawFont& raw, const QVector<quint32>& glyphs)
{
    const int n = glyphCount(raw);
    if (n <= 0)
        return false;
    for (quint32 g : glyphs)
        if (g >= quint32(n))
            return false;
    return true;
}

bool isNamedFace(const QFont& font, const QString& named)
{
    const QString name = named.trimmed();
    return !name.isEmpty() && QFontInfo(font).family().startsWith(name, Qt::CaseInsensitive);
}

} // namespace gdiplus
