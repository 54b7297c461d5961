// Strings of the EMF+ records laid out in their layout rectangle by a string format (alignment,
// line alignment, direction, wrapping, tab stops, trimming, hotkey prefixes, line limit), as
// glyph runs, and glyph runs drawn as text of their size is drawn.
#pragma once

#include <QBrush>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPaintDevice>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVector>

#include <cstdint>

namespace gdiplus {

struct StringFormat {
    enum : uint32_t {
        RightToLeft = 0x1, Vertical = 0x2, NoFontFallback = 0x400, MeasureTrailingSpaces = 0x800,
        NoWrap = 0x1000, LineLimit = 0x2000, NoClip = 0x4000
    };
    enum Trimming : int32_t { TrimNone, TrimCharacter, TrimWord, TrimEllipsisCharacter, TrimEllipsisWord, TrimEllipsisPath };
    enum Hotkey : int32_t { HotkeyNone, HotkeyShow, HotkeyHide };
    // The most tab stops kept.
    static constexpr int kMaxTabStops = 256;

    uint32_t flags = 0;
    uint32_t align = 0, lineAlign = 0; // 0 near, 1 centre, 2 far
    float firstTabOffset = 0;
    int32_t hotkeyPrefix = HotkeyNone;
    int32_t trimming = TrimNone;
    QVector<float> tabStops; // distances from one stop to the next; the last repeats
    // Space kept free before and after each line, in shares of the font's em (the leading
    // side is the reading direction's start), and the factor glyph advances are widened by.
    float leadingMargin = 0, trailingMargin = 0;
    float tracking = 1;
};

struct StringLayout {
    QList<QGlyphRun> runs;  // in layout coordinates
    QTransform placement;   // layout coordinates to the rectangle's coordinates
    bool clip = false;      // drawing is cut to the rectangle
};

// Lays text out in rect (a rectangle without width or height sets no limit that way, and
// the text is aligned around its corner) in font, measured on device.
StringLayout layoutString(const QString& text, const QFont& font, const QRectF& rect, const StringFormat& format,
                          QPaintDevice* device);

// Draws glyph runs (positions and fonts in the painter's coordinates) with the brush, and
// their underlines and strike-outs. Text that Qt would draw from outlines is drawn from the
// faces' bitmaps when the brush is a colour.
void drawGlyphRuns(QPainter& p, const QList<QGlyphRun>& runs, const QBrush& brush);

} // namespace gdiplus
