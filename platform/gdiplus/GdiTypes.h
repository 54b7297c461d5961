// The graphics objects and constants a metafile record refers to: pens, brushes, fonts,
// palettes, regions, and the numeric values of modes and styles as the files store them.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRegion>
#include <QString>
#include <QVector>

#include <cstdint>

namespace gdiplus {
namespace gdi {

// Mapping modes.
enum : int { MM_TEXT = 1, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS,
             MM_ISOTROPIC, MM_ANISOTROPIC };
// Pen styles.
enum : uint32_t { PS_SOLID = 0, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL,
                  PS_INSIDEFRAME, PS_USERSTYLE, PS_ALTERNATE, PS_STYLE_MASK = 0xF,
                  PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200, PS_ENDCAP_MASK = 0xF00,
                  PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000, PS_JOIN_MASK = 0xF000,
                  PS_GEOMETRIC = 0x10000 };
// Brush styles and hatches.
enum : uint32_t { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5,
                  BS_DIBPATTERNPT = 6 };
enum : uint32_t { HS_HORIZONTAL = 0, HS_VERTICAL, HS_FDIAGONAL, HS_BDIAGONAL, HS_CROSS,
                  HS_DIAGCROSS };
// Background modes, fill modes, arc directions.
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { ALTERNATE = 1, WINDING = 2 };
enum : int { AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2 };
// Text alignment and ExtTextOut options.
enum : uint32_t { TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_HMASK = 6, TA_BOTTOM = 8,
                  TA_BASELINE = 24, TA_VMASK = 24 };
enum : uint32_t { ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_GLYPH_INDEX = 0x10, ETO_PDY = 0x2000,
                  ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200 };
// Region combination modes.
enum : int { RGN_AND = 1, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY };
// Binary raster operations.
enum : int { R2_BLACK = 1, R2_NOT = 6, R2_XORPEN = 7, R2_NOP = 11, R2_COPYPEN = 13, R2_WHITE = 16 };
// Ternary raster operations used by blits.
enum : uint32_t { SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6,
                  SRCINVERT = 0x00660046, SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008,
                  NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226,
                  PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
                  DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062 };

} // namespace gdi

struct LogPen {
    uint32_t style = gdi::PS_SOLID;
    double width = 0; // logical units; 0 means one device pixel
    QColor color = Qt::black;
    bool cosmetic = true;
    QVector<qreal> userDashes; // PS_USERSTYLE, logical units
};

struct LogBrush {
    uint32_t style = gdi::BS_SOLID;
    QColor color = Qt::white;
    uint32_t hatch = 0;
    QImage pattern;          // pattern brushes
    bool monochrome = false; // a 1-bit pattern painted in text and background colours
};

struct LogFont {
    double height = 0;
    double width = 0;
    int escapement = 0; // tenths of a degree, counter-clockwise
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charset = 1;
    QString face;
};

// One slot of a metafile's object table.
struct GdiObject {
    enum Kind { Empty, Pen, Brush, Font, Palette, Region, Other };
    Kind kind = Empty;
    LogPen pen;
    LogBrush brush;
    LogFont font;
    QVector<QRgb> palette;
    QRegion region; // device units of the reference device
};

} // namespace gdiplus
