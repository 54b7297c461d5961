// Text drawn glyph by glyph from the faces' own bitmaps, and the glyph numbers a face holds:
// what the metafile players share for text.
#pragma once

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPainter>
#include <QRawFont>
#include <QString>
#include <QVector>

namespace gdiplus {

// Whether Qt would draw this font on this painter (its present transform) from glyph
// outlines rather than from cached bitmaps, and the text may be drawn from the face's
// bitmaps instead (false for huge or far-stretched faces, which stay with the outlines).
bool drawnFromOutlines(const QPainter& p, const QFont& font);

// Draws glyph runs whose fonts and positions are in the painter's present coordinates
// from the faces' bitmaps, each face made `scale` times larger and the painter scaled down
// to match (so that glyphs sized in small world units come out sharp), in a solid colour;
// without antialiasing, each pixel is inked or not.
void drawGlyphRunBitmaps(QPainter& p, const QList<QGlyphRun>& runs, QPointF offset, double scale,
                         const QColor& color, bool antialiased = true);

// Text laid out in font and drawn from the face's bitmaps, with its underline and
// strike-out; baseline is the start of its baseline.
void drawGlyphBitmaps(QPainter& p, QPointF baseline, const QString& text, const QFont& font, const QColor& color);

// The number of glyphs in the face (from its maximum-profile table); 0 when unknown.
int glyphCount(const QRawFont& raw);

// Whether every glyph number can belong to the face.
bool glyphsInFace(const QRawFont& raw, const QVector<quint32>& glyphs);

// Whether font resolves to the face a metafile named. Glyph numbers are numbers of that
// face's glyphs: in a substitute they are other glyphs, so such text is left out.
bool isNamedFace(const QFont& font, const QString& named);

} // namespace gdiplus
