// Stock objects by number, as selected by metafile records.
#include "platform/gdiplus/StockObjects.h"

namespace gdiplus {

// Turns a stock number into a ready-made GdiObject of one kind: brush, pen, font or palette. The
// object is reset first, then the switch fills in the fields of that kind, for brushes and pens
// through two small lambdas. Numbers without a case, such as 9 or 20, return false and leave the
// reset object behind.
bool stockObject(uint32_t index, GdiObject& out)
{
    out = GdiObject();
    auto brush = [&](QColor c, uint32_t style = gdi::BS_SOLID) {
        out.kind = GdiObject::Brush;
        out.brush.style = style;
        out.brush.color = c;
    };
    // Width 0 goes with the cosmetic flag, the same pairing the metafile player gives to pens of
    // width 0 or less.
    auto pen = [&](QColor c, uint32_t style = gdi::PS_SOLID) {
        out.kind = GdiObject::Pen;
        out.pen.style = style;
        out.pen.color = c;
        out.pen.width = 0;
        out.pen.cosmetic = true;
    };
    switch (index) {
    case 0: brush(Qt::white); return true;
    case 1: brush(QColor(0xC0, 0xC0, 0xC0)); return true;
    case 2: brush(QColor(0x80, 0x80, 0x80)); return true;
    case 3: brush(QColor(0x40, 0x40, 0x40)); return true;
    case 4: brush(Qt::black); return true;
    case 5: brush(Qt::black, gdi::BS_NULL); return true;
    case 6: pen(Qt::white); return true;
    case 7: pen(Qt::black); return true;
    case 8: pen(Qt::black, gdi::PS_NULL); return true;
    case 10: case 11: case 16:
        out.kind = GdiObject::Font;
        out.font.face = QStringLiteral("Courier New");
        out.font.height = 12;
        return true;
    case 12: case 13: case 14: case 17:
        out.kind = GdiObject::Font;
        out.font.face = QStringLiteral("Arial");
        // In GDI a negative height asks for a character height and a positive one for a cell
        // height, so 17 gives 11-unit characters and the others a 16-unit cell.
        out.font.height = index == 17 ? -11 : 16;
        return true;
    case 15: {
        out.kind = GdiObject::Palette;
        static const QRgb vga[20] = {
            0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080,
            0xFFC0C0C0, 0xFFC0DCC0, 0xFFA6CAF0, 0xFFFFFBF0, 0xFFA0A0A4, 0xFF808080, 0xFFFF0000,
            0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
        for (QRgb c : vga)
            out.palette.append(c);
        return true;
    }
    case 18: brush(Qt::white); return true;
    case 19: pen(Qt::black); return true;
    default: return false;
    }
}

} // namespace gdiplus
