// Enhanced-metafile record player.
#include "platform/gdiplus/EmfPlayer.h"

#include <QPolygonF>
#include <QRegion>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/gdiplus/Dib.h"
#include "platform/gdiplus/EmfPlusPlayer.h"
#include "platform/gdiplus/FontMapper.h"
#include "platform/gdiplus/StockObjects.h"

namespace gdiplus {
using namespace gdi;

namespace {

// Record type numbers of the enhanced-metafile format. An enumerator without a value is one more
// than its neighbour, so inserting or reordering names renumbers those that follow. Explicit
// values pick the count up again after a gap: EMR_ABORTPATH works out as 68 and EMR_GDICOMMENT is
// set to 70. The five single-poly 16-bit types must keep the order of their 32-bit counterparts,
// because onPoly16 converts between them with one fixed distance.
enum : uint32_t {
    EMR_HEADER = 1, EMR_POLYBEZIER, EMR_POLYGON, EMR_POLYLINE, EMR_POLYBEZIERTO, EMR_POLYLINETO,
    EMR_POLYPOLYLINE, EMR_POLYPOLYGON, EMR_SETWINDOWEXTEX, EMR_SETWINDOWORGEX,
    EMR_SETVIEWPORTEXTEX, EMR_SETVIEWPORTORGEX, EMR_SETBRUSHORGEX, EMR_EOF, EMR_SETPIXELV,
    EMR_SETMAPPERFLAGS, EMR_SETMAPMODE, EMR_SETBKMODE, EMR_SETPOLYFILLMODE, EMR_SETROP2,
    EMR_SETSTRETCHBLTMODE, EMR_SETTEXTALIGN, EMR_SETCOLORADJUSTMENT, EMR_SETTEXTCOLOR,
    EMR_SETBKCOLOR, EMR_OFFSETCLIPRGN, EMR_MOVETOEX, EMR_SETMETARGN, EMR_EXCLUDECLIPRECT,
    EMR_INTERSECTCLIPRECT, EMR_SCALEVIEWPORTEXTEX, EMR_SCALEWINDOWEXTEX, EMR_SAVEDC,
    EMR_RESTOREDC, EMR_SETWORLDTRANSFORM, EMR_MODIFYWORLDTRANSFORM, EMR_SELECTOBJECT,
    EMR_CREATEPEN, EMR_CREATEBRUSHINDIRECT, EMR_DELETEOBJECT, EMR_ANGLEARC, EMR_ELLIPSE,
    EMR_RECTANGLE, EMR_ROUNDRECT, EMR_ARC, EMR_CHORD, EMR_PIE, EMR_SELECTPALETTE,
    EMR_CREATEPALETTE, EMR_SETPALETTEENTRIES, EMR_RESIZEPALETTE, EMR_REALIZEPALETTE,
    EMR_EXTFLOODFILL, EMR_LINETO, EMR_ARCTO, EMR_POLYDRAW, EMR_SETARCDIRECTION,
    EMR_SETMITERLIMIT, EMR_BEGINPATH, EMR_ENDPATH, EMR_CLOSEFIGURE, EMR_FILLPATH,
    EMR_STROKEANDFILLPATH, EMR_STROKEPATH, EMR_FLATTENPATH, EMR_WIDENPATH, EMR_SELECTCLIPPATH,
    EMR_ABORTPATH, EMR_GDICOMMENT = 70, EMR_FILLRGN, EMR_FRAMERGN, EMR_INVERTRGN, EMR_PAINTRGN,
    EMR_EXTSELECTCLIPRGN, EMR_BITBLT, EMR_STRETCHBLT, EMR_MASKBLT, EMR_PLGBLT,
    EMR_SETDIBITSTODEVICE, EMR_STRETCHDIBITS, EMR_EXTCREATEFONTINDIRECTW, EMR_EXTTEXTOUTA,
    EMR_EXTTEXTOUTW, EMR_POLYBEZIER16, EMR_POLYGON16, EMR_POLYLINE16, EMR_POLYBEZIERTO16,
    EMR_POLYLINETO16, EMR_POLYPOLYLINE16, EMR_POLYPOLYGON16, EMR_POLYDRAW16,
    EMR_CREATEMONOBRUSH, EMR_CREATEDIBPATTERNBRUSHPT, EMR_EXTCREATEPEN, EMR_POLYTEXTOUTA,
    EMR_POLYTEXTOUTW, EMR_SMALLTEXTOUT = 108, EMR_ALPHABLEND = 114, EMR_TRANSPARENTBLT = 116,
    EMR_GRADIENTFILL = 118,
};

// High bit of an object handle: when set, the remaining bits number a stock object rather than a
// slot in Player::objects.
constexpr uint32_t kStockFlag = 0x80000000u;

// Turns one EMF record at a time into DeviceContext calls. play() points r at a record and calls
// record(), which looks up a handler by type; the handler reads fields at fixed offsets from the
// record's start, where bytes 0 to 7 hold type and size. Drawing records mostly carry a bounding
// rectangle at 8 to 23, which is not used, so their own fields begin at 24. Create records fill
// objects, select records copy an entry into the drawing state, and later drawing uses that state.
struct Player {
    ByteReader r; // the current record
    DeviceContext& dc;
    // Object table indexed by the handle numbers in the records. Its length is fixed when play()
    // builds the Player, so pointers from slot() stay valid while records run.
    std::vector<GdiObject> objects;

    QPointF pt(size_t at) { return QPointF(r.i32(at), r.i32(at + 4)); }
    // Four 32-bit edges in the order left, top, right, bottom. The corners are passed on as
    // stored, so reversed edges give a rectangle of negative width or height.
    QRectF box(size_t at)
    {
        double l = r.i32(at), t = r.i32(at + 4), rr = r.i32(at + 8), b = r.i32(at + 12);
        return QRectF(QPointF(l, t), QPointF(rr, b));
    }

    // count points of 8 (or 4 for the 16-bit forms) bytes from offset; empty when they do
    // not fit in the record.
    QPolygonF points(size_t at, uint32_t count, bool small)
    {
        QPolygonF out;
        size_t each = small ? 4 : 8;
        // The count comes from the file, so it is checked against the record before it is used to
        // reserve memory.
        if (!r.hasArray(at, count, each))
            return out;
        out.reserve(int(count));
        for (uint32_t i = 0; i < count; ++i) {
            size_t o = at + size_t(i) * each;
            out.append(small ? QPointF(r.i16(o), r.i16(o + 2)) : QPointF(r.i32(o), r.i32(o + 4)));
        }
        return out;
    }

    // Shared by the 32-bit and 16-bit forms; type must already be the 32-bit number, since the
    // switch knows no others. The count sits at 24, after the bounds, and the points follow at 28.
    void poly(uint32_t type, bool small)
    {
        uint32_t count = r.u32(24);
        QPolygonF pts = points(28, count, small);
        if (pts.isEmpty())
            return;
        switch (type) {
        case EMR_POLYBEZIER: dc.polyBezier(pts); break;
        case EMR_POLYGON: dc.polygon(pts); break;
        case EMR_POLYLINE: dc.polyline(pts); break;
        case EMR_POLYBEZIERTO: dc.polyBezierTo(pts); break;
        case EMR_POLYLINETO: dc.polylineTo(pts); break;
        }
    }

    // Layout: number of polygons at 24, total points at 28, then one count per polygon, then all
    // points in one run. With three polygons the counts take 32 to 43 and the points start at 44.
    void polyPoly(bool polygon, bool small)
    {
        uint32_t nPolys = r.u32(24), total = r.u32(28);
        const size_t countsAt = 32;
        if (!r.hasArray(countsAt, nPolys, 4))
            return;
        size_t pointsAt = countsAt + size_t(nPolys) * 4;
        QPolygonF all = points(pointsAt, total, small);
        if (all.isEmpty())
            return;
        QVector<QPolygonF> polys;
        uint32_t used = 0;
        for (uint32_t i = 0; i < nPolys; ++i) {
            uint32_t n = r.u32(countsAt + 4 * size_t(i));
            // used never exceeds total, so the subtraction cannot wrap. A count larger than what
            // is left ends the split, and the polygons cut so far are still drawn: with total 10
            // and counts 4, 5, 3 the third is refused because only one point remains.
            if (n > total - used)
                break;
            polys.append(all.mid(int(used), int(n)));
            used += n;
        }
        polygon ? dc.polyPolygon(polys) : dc.polyPolyline(polys);
    }

    // The type bytes, one per point, lie directly behind the points, so their offset depends on
    // the point size. With 3 small points they begin at 28 + 12 = 40.
    void polyDraw(bool small)
    {
        uint32_t count = r.u32(24);
        QPolygonF pts = points(28, count, small);
        // Uses the number of points really read, which is either count or zero; the zero case is
        // turned away on the next line before any type byte is touched.
        size_t typesAt = 28 + size_t(pts.size()) * (small ? 4 : 8);
        if (pts.isEmpty() || !r.has(typesAt, count))
            return;
        QVector<uint8_t> types(static_cast<int>(count));
        for (uint32_t i = 0; i < count; ++i)
            types[int(i)] = r.u8(typesAt + i);
        dc.polyDraw(pts, types);
    }

    // Table entry for a handle, or null for handle 0 and for numbers past the table. Stock handles
    // also come out as null, their high bit putting them far beyond its end, so callers that
    // accept stock objects test kStockFlag first.
    GdiObject* slot(uint32_t index)
    {
        if (index == 0 || index >= objects.size())
            return nullptr;
        return &objects[index];
    }

    // Serves pens, brushes, fonts and palettes alike, because apply() decides by the object's
    // kind. An unknown stock number or an empty slot leaves the current selection as it is.
    void selectObject(uint32_t index)
    {
        if (index & kStockFlag) {
            GdiObject stock;
            if (stockObject(index & ~kStockFlag, stock))
                apply(stock);
            return;
        }
        if (GdiObject* o = slot(index))
            apply(*o);
    }

    // Copies the object into the state instead of keeping a reference to its slot. A pen that is
    // deleted or replaced in the table after selection therefore goes on drawing until another is
    // selected, and saveDC can store it with the rest of the state.
    void apply(const GdiObject& o)
    {
        switch (o.kind) {
        case GdiObject::Pen: dc.st().pen = o.pen; break;
        case GdiObject::Brush: dc.st().brush = o.brush; break;
        case GdiObject::Font: dc.st().font = o.font; break;
        case GdiObject::Palette: dc.st().palette = o.palette; break;
        default: break;
        }
    }

    // Offsets count from the start of the record. A null image means there is no bitmap (cbBmi is
    // 0), a block lies outside the record, or decoding failed; callers handle these alike. The
    // selected palette goes along for colour tables that hold palette indices.
    QImage dib(size_t offBmi, size_t cbBmi, size_t offBits, size_t cbBits, uint32_t usage,
               DibAlpha alpha = DibAlpha::Opaque)
    {
        if (cbBmi == 0 || !r.has(offBmi, cbBmi) || !r.has(offBits, cbBits))
            return QImage();
        ByteReader info = r.sub(offBmi, cbBmi);
        ByteReader bits = r.sub(offBits, cbBits);
        return decodeDib(info, bits, usage, dc.st().palette, alpha);
    }
    // Whether the DIB header at offBmi is stored bottom-up (positive height).
    bool bottomUp(size_t offBmi)
    {
        uint32_t size = r.u32(offBmi);
        // A 12-byte header is the BITMAPCOREHEADER, whose height is a 16-bit field at 6; the
        // larger headers keep a signed 32-bit height at 8, negative for top-down rows.
        if (size == 12)
            return r.i16(offBmi + 6) > 0;
        return r.i32(offBmi + 8) > 0;
    }

    // Reads region data of cb bytes into a QRegion, which comes back empty when the block is
    // shorter than its 32-byte header or does not fit the record.
    QRegion region(size_t at, uint32_t cb)
    {
        // RGNDATAHEADER: size, type, count, rgnSize, bounds; then the rectangles.
        QRegion out;
        if (cb < 32 || !r.has(at, cb))
            return out;
        uint32_t headerSize = r.u32(at);
        uint32_t count = r.u32(at + 8);
        // An implausible header size falls back to the standard 32. As cb is at least 32 here, cb
        // - headerSize below cannot wrap.
        if (headerSize < 32 || headerSize > cb)
            headerSize = 32;
        size_t rects = at + headerSize;
        // Rectangles of 16 bytes that really fit. With cb 64 and a 32-byte header there is room
        // for 2, so a stored count of 500 is cut to 2.
        uint32_t room = (cb - headerSize) / 16;
        if (count > room)
            count = room;
        QVector<QRect> list;
        list.reserve(int(count));
        for (uint32_t i = 0; i < count; ++i) {
            size_t o = rects + 16 * size_t(i);
            // Far-out coordinates are brought in so that rectangle sizes stay defined.
            auto c = [&](size_t offset) { return std::max(-100000000, std::min(100000000, int(r.i32(offset)))); };
            int l = c(o), t = c(o + 4), rr = c(o + 8), b = c(o + 12);
            // Right and bottom edges are exclusive in the record, while QRect's corner is
            // inclusive, hence the -1: edges 0 and 10 become pixels 0 to 9, a width of 10. Empty
            // and reversed rectangles are dropped.
            if (rr > l && b > t)
                list.append(QRect(QPoint(l, t), QPoint(rr - 1, b - 1)));
        }
        out.setRects(list.constData(), list.size());
        return out;
    }

    // Wide strings are UTF-16 units taken over one by one; the others are bytes decoded according
    // to charset, which the wide branch ignores. The result is empty when the characters do not
    // fit the record.
    QString text(size_t offString, uint32_t nChars, bool wide, int charset)
    {
        if (wide) {
            if (!r.hasArray(offString, nChars, 2))
                return QString();
            QString s;
            s.reserve(int(nChars));
            for (uint32_t i = 0; i < nChars; ++i)
                s.append(QChar(r.u16(offString + 2 * size_t(i))));
            return s;
        }
        if (!r.has(offString, nChars))
            return QString();
        return FontMapper::decode(QByteArray(reinterpret_cast<const char*>(r.data() + offString), int(nChars)),
                                  charset);
    }

    // One EMRTEXT structure at `at`.
    void emrText(size_t at, bool wide)
    {
        // Fields relative to `at`: reference point 0, character count 8, string offset 12, options
        // 16, rectangle 20, advances offset 36, 40 bytes in all. The two offsets count from the
        // start of the record, not from `at`, so several structures can share one record.
        QPointF ref = pt(at);
        uint32_t nChars = r.u32(at + 8);
        uint32_t offString = r.u32(at + 12);
        uint32_t options = r.u32(at + 16);
        QRectF rect = box(at + 20);
        uint32_t offDx = r.u32(at + 36);
        // Bounds the work for one string before anything is allocated for it.
        if (!r.ok() || nChars > 1000000)
            return;
        QVector<quint32> glyphs;
        QString s = (options & ETO_GLYPH_INDEX) ? glyphNumbers(offString, nChars, wide, glyphs)
                                                : text(offString, nChars, wide, dc.st().font.charset);
        QVector<double> dx;
        // With ETO_PDY each character has an x and a y advance, so entries are 8 bytes apart; the
        // loop takes the x half and leaves out the y. Character 3 is then read at offDx + 24
        // instead of offDx + 12.
        size_t step = (options & ETO_PDY) ? 8 : 4;
        // Missing or overlong advances do not stop the text: dx stays empty and textOut gets no
        // explicit advances.
        if (offDx && r.hasArray(offDx, nChars, step)) {
            dx.reserve(int(nChars));
            for (uint32_t i = 0; i < nChars; ++i)
                dx.append(r.i32(offDx + step * i));
        }
        // The structure holds a rectangle even when it has no use, so it is passed on only if an
        // option asks for a filled background or clipping and it is not null.
        bool hasRect = !rect.isNull() && (options & (ETO_OPAQUE | ETO_CLIPPED));
        dc.textOut(ref, s, dx, options, hasRect ? &rect : nullptr, (options & ETO_GLYPH_INDEX) ? &glyphs : nullptr);
    }

    // Glyph numbers (16 bits each, or 8 in a string of small characters), and a stand-in
    // text of as many characters; empty when they do not fit the record.
    QString glyphNumbers(size_t at, uint32_t n, bool wide, QVector<quint32>& out)
    {
        // On failure both the returned text and out are empty, so the caller draws zero glyphs,
        // with text and glyph counts still equal.
        if (!r.hasArray(at, n, wide ? 2 : 1))
            return QString();
        out.resize(int(n));
        for (uint32_t i = 0; i < n; ++i)
            out[int(i)] = wide ? r.u16(at + 2 * size_t(i)) : r.u8(at + i);
        return QString(int(n), QChar(u'x'));
    }

    // Record handlers, one per record type or family of types.
    void onPoly(uint32_t type) { poly(type, false); }
    // Maps a 16-bit type to its 32-bit twin by the constant distance 85 - 2 = 83: EMR_POLYGON16 is
    // 86 and becomes 3, EMR_POLYGON.
    void onPoly16(uint32_t type) { poly(type - (EMR_POLYBEZIER16 - EMR_POLYBEZIER), true); }
    void onPolypolyline(uint32_t) { polyPoly(false, false); }
    void onPolypolygon(uint32_t) { polyPoly(true, false); }
    void onPolypolyline16(uint32_t) { polyPoly(false, true); }
    void onPolypolygon16(uint32_t) { polyPoly(true, true); }
    void onPolydraw(uint32_t) { polyDraw(false); }
    void onPolydraw16(uint32_t) { polyDraw(true); }
    void onSetwindowextex(uint32_t) { dc.setWindowExt(pt(8)); }
    void onSetwindoworgex(uint32_t) { dc.setWindowOrg(pt(8)); }
    void onSetviewportextex(uint32_t) { dc.setViewportExt(pt(8)); }
    void onSetviewportorgex(uint32_t) { dc.setViewportOrg(pt(8)); }
    void onSetpixelv(uint32_t) { dc.setPixel(pt(8), dc.colour(r.u32(16))); }
    void onSetmapmode(uint32_t) { dc.setMapMode(r.i32(8)); }
    void onSetbkmode(uint32_t) { dc.st().bkMode = r.i32(8); }
    void onSetpolyfillmode(uint32_t) { dc.st().polyFillMode = r.i32(8); }
    void onSetrop2(uint32_t) { dc.st().rop2 = r.i32(8); }
    void onSettextalign(uint32_t) { dc.st().textAlign = r.u32(8); }
    // Colours are resolved when the record is played. A palette-index colour thus takes the
    // palette selected at this moment, and selecting another later does not alter the stored
    // colour. The same holds for pens and brushes at creation.
    void onSettextcolor(uint32_t) { dc.st().textColor = dc.colour(r.u32(8)); }
    void onSetbkcolor(uint32_t) { dc.st().bkColor = dc.colour(r.u32(8)); }
    void onOffsetcliprgn(uint32_t) { dc.offsetClip(pt(8)); }
    void onMovetoex(uint32_t) { dc.moveTo(pt(8)); }
    void onExcludecliprect(uint32_t) { dc.excludeClipRect(box(8)); }
    void onIntersectcliprect(uint32_t) { dc.intersectClipRect(box(8)); }
    void onScaleviewportextex(uint32_t) { dc.scaleViewportExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20)); }
    void onScalewindowextex(uint32_t) { dc.scaleWindowExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20)); }
    void onSavedc(uint32_t) { dc.saveDC(); }
    void onRestoredc(uint32_t) { dc.restoreDC(r.i32(8)); }
    // Six floats in the order m11, m12, m21, m22, dx, dy, which is also the argument order of
    // QTransform. The modify form has one more field, its mode at 32, read only in that branch
    // because the set record ends before it.
    void onWorldTransform(uint32_t type)
    {
        QTransform t(r.f32(8), r.f32(12), r.f32(16), r.f32(20), r.f32(24), r.f32(28));
        if (!r.ok())
            return;
        if (type == EMR_SETWORLDTRANSFORM)
            dc.setWorldTransform(t);
        else
            dc.modifyWorldTransform(t, r.u32(32));
    }
    void onSelectobject(uint32_t) { selectObject(r.u32(8)); }
    // Empties the slot without shrinking the table, so other handles keep their meaning and a
    // later create record can reuse this one. A copy already selected into the state is
    // unaffected.
    void onDeleteobject(uint32_t)
    {
        if (GdiObject* o = slot(r.u32(8)))
            *o = GdiObject();
    }
    void onCreatepen(uint32_t)
    {
        GdiObject* o = slot(r.u32(8));
        // Tested before the slot is reset, so a record too short for a pen leaves the object
        // already there untouched. The other create handlers with a length test follow the same
        // order.
        if (!o || !r.has(8, 20))
            return;
        *o = GdiObject();
        o->kind = GdiObject::Pen;
        o->pen.style = r.u32(12);
        // The width is stored as a point; x is used and the y at 20 is skipped. Zero or less makes
        // the pen cosmetic.
        o->pen.width = r.i32(16);
        o->pen.color = dc.colour(r.u32(24));
        o->pen.cosmetic = o->pen.width <= 0;
    }
    // Fields from 28: style, width, brush style, colour, hatch, number of dash entries, then the
    // dashes at 52. The hatch at 44 is not read.
    void onExtcreatepen(uint32_t)
    {
        GdiObject* o = slot(r.u32(8));
        if (!o || !r.has(28, 24))
            return;
        *o = GdiObject();
        o->kind = GdiObject::Pen;
        LogPen& p = o->pen;
        p.style = r.u32(28);
        p.width = r.u32(32);
        uint32_t brushStyle = r.u32(36);
        p.color = dc.colour(r.u32(40));
        // Only a geometric pen with a width above zero keeps that width; any other becomes
        // cosmetic with width 0.
        p.cosmetic = !(p.style & PS_GEOMETRIC) || p.width == 0;
        if (p.cosmetic)
            p.width = 0;
        // A pen painted with the null brush draws nothing. This is expressed by swapping the line
        // style for PS_NULL while keeping the other style bits, such as caps and joins. It must
        // come before the dash test, which then no longer applies.
        if (brushStyle == BS_NULL)
            p.style = (p.style & ~PS_STYLE_MASK) | PS_NULL;
        uint32_t entries = r.u32(48);
        if ((p.style & PS_STYLE_MASK) == PS_USERSTYLE && entries <= 16 && r.hasArray(52, entries, 4))
            for (uint32_t i = 0; i < entries; ++i)
                p.userDashes.append(r.u32(52 + 4 * i));
        // A user-defined style without dashes, whether none were given, there were more than 16 or
        // they did not fit, becomes a solid line, the style whose bits are all zero.
        if ((p.style & PS_STYLE_MASK) == PS_USERSTYLE && p.userDashes.isEmpty())
            p.style &= ~PS_STYLE_MASK;
    }
    void onCreatebrushindirect(uint32_t)
    {
        GdiObject* o = slot(r.u32(8));
        if (!o || !r.has(12, 12))
            return;
        *o = GdiObject();
        o->kind = GdiObject::Brush;
        o->brush.style = r.u32(12);
        o->brush.color = dc.colour(r.u32(16));
        o->brush.hatch = r.u32(20);
        // Null and hatched brushes keep their style; anything else is treated as solid in the
        // stored colour, as this record carries no pattern.
        if (o->brush.style != BS_NULL && o->brush.style != BS_HATCHED)
            o->brush.style = BS_SOLID;
    }
    // Handles both pattern records, which share a layout: usage at 12, then offset and size of the
    // header and of the bits. They differ in the monochrome flag set at the end.
    void onPatternBrush(uint32_t type)
    {
        GdiObject* o = slot(r.u32(8));
        if (!o)
            return;
        *o = GdiObject();
        o->kind = GdiObject::Brush;
        QImage img = dib(r.u32(16), r.u32(20), r.u32(24), r.u32(28), r.u32(12));
        // If the bitmap cannot be decoded the slot still receives a brush, solid black, so
        // selecting the handle replaces the previous brush instead of leaving it active.
        o->brush.style = img.isNull() ? BS_SOLID : BS_DIBPATTERNPT;
        o->brush.color = Qt::black;
        o->brush.pattern = img;
        o->brush.monochrome = type == EMR_CREATEMONOBRUSH;
    }
    void onExtcreatefontindirectw(uint32_t)
    {
        GdiObject* o = slot(r.u32(8));
        // Covers the fixed part, 12 to 39. The face name behind it may be cut short and is checked
        // character by character. The orientation at 24 is not read.
        if (!o || !r.has(12, 28))
            return;
        *o = GdiObject();
        o->kind = GdiObject::Font;
        LogFont& f = o->font;
        f.height = r.i32(12);
        f.width = r.i32(16);
        f.escapement = r.i32(20);
        f.weight = r.i32(28);
        f.italic = r.u8(32) != 0;
        f.underline = r.u8(33) != 0;
        f.strikeOut = r.u8(34) != 0;
        f.charset = r.u8(35);
        // At most 32 UTF-16 units, ending earlier at a zero or at the end of the record.
        for (size_t i = 0; i < 32 && r.has(40 + 2 * i, 2); ++i) {
            ushort c = r.u16(40 + 2 * i);
            if (!c)
                break;
            f.face.append(QChar(c));
        }
    }
    // Entry count at 14 and entries of four bytes from 16: red, green, blue and a flag byte that
    // is skipped. The slot becomes a palette before the entries are checked, so a count that does
    // not fit leaves an empty palette.
    void onCreatepalette(uint32_t)
    {
        GdiObject* o = slot(r.u32(8));
        if (!o)
            return;
        *o = GdiObject();
        o->kind = GdiObject::Palette;
        uint32_t n = r.u16(14);
        if (!r.hasArray(16, n, 4))
            return;
        for (uint32_t i = 0; i < n; ++i)
            o->palette.append(qRgb(r.u8(16 + 4 * i), r.u8(17 + 4 * i), r.u8(18 + 4 * i)));
    }
    void onSetpaletteentries(uint32_t)
    {
        GdiObject* o = slot(r.u32(8));
        uint32_t start = r.u32(12), n = r.u32(16);
        // With start and n both at most 4096, start + n reaches 8192 at the most, so the sum and
        // its cast to int cannot overflow and a small record cannot ask for a huge palette.
        if (!o || o->kind != GdiObject::Palette || start > 4096 || !r.hasArray(20, n, 4) || n > 4096)
            return;
        // Grows the palette when the range runs past its end and never shrinks it. With 16
        // entries, start 20 and n 4 it grows to 24, and entries 16 to 19 stay zero.
        if (o->palette.size() < int(start + n))
            o->palette.resize(int(start + n));
        for (uint32_t i = 0; i < n; ++i)
            o->palette[int(start + i)] = qRgb(r.u8(20 + 4 * i), r.u8(21 + 4 * i), r.u8(22 + 4 * i));
    }
    void onSelectpalette(uint32_t) { selectObject(r.u32(8)); }
    void onAnglearc(uint32_t) { dc.angleArc(pt(8), r.u32(16), r.f32(20), r.f32(24)); }
    void onEllipse(uint32_t) { dc.ellipse(box(8)); }
    void onRectangle(uint32_t) { dc.rectangle(box(8)); }
    void onRoundrect(uint32_t) { dc.roundRect(box(8), QSizeF(r.i32(24), r.i32(28))); }
    void onArc(uint32_t) { dc.arc(box(8), pt(24), pt(32), DeviceContext::ArcKind::Arc); }
    void onChord(uint32_t) { dc.arc(box(8), pt(24), pt(32), DeviceContext::ArcKind::Chord); }
    void onPie(uint32_t) { dc.arc(box(8), pt(24), pt(32), DeviceContext::ArcKind::Pie); }
    void onArcto(uint32_t) { dc.arc(box(8), pt(24), pt(32), DeviceContext::ArcKind::ArcTo); }
    void onLineto(uint32_t) { dc.lineTo(pt(8)); }
    void onSetarcdirection(uint32_t) { dc.st().arcDirection = r.i32(8); }
    void onSetmiterlimit(uint32_t)
    {
        DeviceContext::State& s = dc.st();
        uint32_t v = r.u32(8);
        // Accepts the limit as an integer or as the bits of a float. The integer 10 is below 1000
        // and is used directly; 10.0f has the bit pattern 0x41200000, over a billion as an
        // integer, so it is read again as a float.
        double m = v < 1000 ? double(v) : double(r.f32(8));
        // Zero, NaN and anything outside 1 up to but not including 1000 leave the previous limit
        // in force.
        if (std::isfinite(m) && m >= 1 && m < 1000)
            s.miterLimit = m;
    }
    void onBeginpath(uint32_t) { dc.beginPath(); }
    void onEndpath(uint32_t) { dc.endPath(); }
    void onClosefigure(uint32_t) { dc.closeFigure(); }
    void onFillpath(uint32_t) { dc.fillPath(); }
    void onStrokeandfillpath(uint32_t) { dc.strokeAndFillPath(); }
    void onStrokepath(uint32_t) { dc.strokePath(); }
    void onWidenpath(uint32_t) { dc.widenPath(); }
    void onSelectclippath(uint32_t) { dc.selectClipPath(r.i32(8)); }
    void onAbortpath(uint32_t) { dc.abortPath(); }
    // Fills with the brush named in the record, not the selected one, and leaves the selection
    // alone. A handle that does not lead to a brush draws nothing.
    void onFillrgn(uint32_t)
    {
        GdiObject brush;
        uint32_t ih = r.u32(28);
        if (ih & kStockFlag)
            stockObject(ih & ~kStockFlag, brush);
        else if (GdiObject* o = slot(ih))
            brush = *o;
        if (brush.kind == GdiObject::Brush)
            dc.fillRegion(region(32, r.u32(24)), brush.brush);
    }
    // Works like onFillrgn, but the frame's width and height at 32 and 36 push the region data
    // back to 40.
    void onFramergn(uint32_t)
    {
        GdiObject brush;
        uint32_t ih = r.u32(28);
        if (ih & kStockFlag)
            stockObject(ih & ~kStockFlag, brush);
        else if (GdiObject* o = slot(ih))
            brush = *o;
        if (brush.kind == GdiObject::Brush)
            dc.frameRegion(region(40, r.u32(24)), brush.brush, QSizeF(r.i32(32), r.i32(36)));
    }
    void onInvertrgn(uint32_t) { dc.invertRegion(region(28, r.u32(24))); }
    void onPaintrgn(uint32_t) { dc.fillRegion(region(28, r.u32(24)), dc.st().brush); }
    void onExtselectcliprgn(uint32_t)
    {
        uint32_t cb = r.u32(8);
        int mode = r.i32(12);
        // No region data is passed on as a null pointer, which selectClipRegion can tell apart
        // from a region that is present but empty.
        if (cb == 0) {
            dc.selectClipRegion(nullptr, mode);
        } else {
            QRegion rg = region(16, cb);
            dc.selectClipRegion(&rg, mode);
        }
    }
    // One layout serves five records, but the field at 40 changes meaning: a raster operation for
    // the plain blits, a blend function for EMR_ALPHABLEND and the transparent colour for
    // EMR_TRANSPARENTBLT.
    void onBlit(uint32_t type)
    {
        QRectF dest(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
        uint32_t rop = r.u32(40);
        QPointF srcAt(r.i32(44), r.i32(48));
        uint32_t usage = r.u32(80);
        uint32_t offBmi = r.u32(84), cbBmi = r.u32(88), offBits = r.u32(92), cbBits = r.u32(96);
        if (!r.ok())
            return;
        // In a blend function the top byte is the alpha format and the one below it the constant
        // alpha: 0x01FF0000 means per-pixel alpha with constant 255. Without the format flag the
        // bitmap is decoded as opaque and only the constant applies.
        bool alpha = type == EMR_ALPHABLEND && ((rop >> 24) & 0xFF) == 1; // AC_SRC_ALPHA
        QImage img = dib(offBmi, cbBmi, offBits, cbBits, usage, alpha ? DibAlpha::Keep : DibAlpha::Opaque);
        QSizeF srcSize = dest.size();
        // A source size at 100 exists in the stretching records only. EMR_BITBLT copies at the
        // destination's size, and in EMR_MASKBLT those bytes describe the mask, so both keep
        // dest.size().
        if (type != EMR_BITBLT && type != EMR_MASKBLT && r.has(100, 8))
            srcSize = QSizeF(r.i32(100), r.i32(104));
        QRectF src(srcAt, srcSize);
        if (type == EMR_ALPHABLEND) {
            if (alpha)
                img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            dc.alphaBlend(dest, img, src, int((rop >> 16) & 0xFF));
        } else if (type == EMR_TRANSPARENTBLT) {
            dc.transparentBlt(dest, img, src, dc.colour(rop).rgb());
        } else {
            // A mask blit is drawn without its mask.
            dc.bitBlt(dest, img, src, type == EMR_MASKBLT ? SRCCOPY : rop);
        }
    }
    // The two records agree up to 64 and then part: EMR_STRETCHDIBITS has the raster operation and
    // destination size, EMR_SETDIBITSTODEVICE the first scan line and the number of scan lines.
    // The latter does not scale, so its destination takes the source size.
    void onDibits(uint32_t type)
    {
        QPointF destAt(r.i32(24), r.i32(28));
        double xSrc = r.i32(32), ySrc = r.i32(36), cxSrc = r.i32(40), cySrc = r.i32(44);
        uint32_t offBmi = r.u32(48), cbBmi = r.u32(52), offBits = r.u32(56), cbBits = r.u32(60);
        uint32_t usage = r.u32(64);
        uint32_t rop = type == EMR_STRETCHDIBITS ? r.u32(68) : SRCCOPY;
        QSizeF destSize = type == EMR_STRETCHDIBITS ? QSizeF(r.i32(72), r.i32(76)) : QSizeF(cxSrc, cySrc);
        if (!r.ok())
            return;
        QImage img = dib(offBmi, cbBmi, offBits, cbBits, usage);
        // Tried only after the normal decode fails, since a record holding all rows needs no
        // adjustment. The header must have at least 40 bytes, because the height is read and
        // replaced as a 32-bit field at 8.
        if (img.isNull() && type == EMR_SETDIBITSTODEVICE && r.has(offBmi, 40) && r.u32(offBmi) >= 40) {
            // The bits may hold only the scan lines iStartScan .. +cScans of the bitmap:
            // decode those as a bitmap of their own and shift the source rows to match.
            uint32_t startScan = r.u32(68), scans = r.u32(72);
            int32_t height = r.i32(offBmi + 8);
            // Applies to bottom-up bitmaps whose band is smaller than the whole; with all rows
            // claimed, a shorter height would change nothing.
            if (scans > 0 && scans < 65536 && height > 0 && scans < uint32_t(height) && r.has(offBmi, cbBmi)) {
                QByteArray info(reinterpret_cast<const char*>(r.data() + offBmi), int(cbBmi));
                // Writes the band's row count, low byte first, over the height in a copy of the
                // header; the record itself stays unchanged, and bottomUp() still sees the
                // original positive height.
                for (int i = 0; i < 4; ++i)
                    info[8 + i] = char((scans >> (8 * i)) & 0xFF);
                ByteReader ri(reinterpret_cast<const uint8_t*>(info.constData()), size_t(info.size()));
                img = decodeDib(ri, r.sub(offBits, cbBits), usage, dc.st().palette);
                // Rows of the band, counted from the bottom of the whole bitmap.
                ySrc -= double(startScan);
            }
        }
        // A plain copy needs a source. Other raster operations go on with the null image, since
        // bitBlt can paint those that use just the pattern.
        if (img.isNull() && rop == SRCCOPY)
            return;
        // Source rows count from the bottom of a bottom-up bitmap.
        double top = (!img.isNull() && bottomUp(offBmi)) ? img.height() - ySrc - cySrc : ySrc;
        dc.bitBlt(QRectF(destAt, destSize), img, QRectF(xSrc, top, cxSrc, cySrc), rop);
    }
    void onExtTextOut(uint32_t type) { emrText(36, type == EMR_EXTTEXTOUTW); }
    void onPolyTextOut(uint32_t type)
    {
        uint32_t n = r.u32(36);
        // The structures are 40 bytes each and start at 40. The loop also stops at the first one
        // that does not fit, so an exaggerated count costs nothing.
        for (uint32_t i = 0; i < n && r.has(40 + 40 * size_t(i), 40); ++i)
            emrText(40 + 40 * size_t(i), type == EMR_POLYTEXTOUTW);
    }
    // Compact text record without advances. The rectangle is optional: the characters start at 52
    // when it is present and at 36 when ETO_NO_RECT leaves it out, so that flag must be evaluated
    // before the string is read.
    void onSmalltextout(uint32_t)
    {
        QPointF ref = pt(8);
        uint32_t n = r.u32(16), options = r.u32(20);
        size_t at = 36;
        QRectF rect;
        if (!(options & ETO_NO_RECT)) {
            rect = box(36);
            at = 52;
        }
        QString str;
        QVector<quint32> glyphs;
        if (options & ETO_GLYPH_INDEX)
            str = glyphNumbers(at, n, !(options & ETO_SMALL_CHARS), glyphs);
        else if (options & ETO_SMALL_CHARS)
            str = text(at, n, false, dc.st().font.charset);
        else
            str = text(at, n, true, 0);
        bool hasRect = !(options & ETO_NO_RECT) && (options & (ETO_OPAQUE | ETO_CLIPPED));
        dc.textOut(ref, str, {}, options, hasRect ? &rect : nullptr, (options & ETO_GLYPH_INDEX) ? &glyphs : nullptr);
    }
    // Layout: vertex count at 24, mesh count at 28, mode at 32, then vertices of 16 bytes from 36,
    // then the mesh entries, which refer to vertices by index.
    void onGradientfill(uint32_t)
    {
        uint32_t nVer = r.u32(24), nTri = r.u32(28), mode = r.u32(32);
        if (!r.hasArray(36, nVer, 16))
            return;
        size_t idxAt = 36 + size_t(nVer) * 16;
        auto vertex = [&](uint32_t i, QPointF& p, QColor& c) {
            size_t o = 36 + 16 * size_t(i);
            p = QPointF(r.i32(o), r.i32(o + 4));
            // Channels are 16 bits wide with the significant part on top, so 0xFF00 becomes 255.
            // The vertex's alpha at 14 is not used.
            c = QColor(r.u16(o + 8) >> 8, r.u16(o + 10) >> 8, r.u16(o + 12) >> 8);
        };
        // Mode 2 lists triangles with three indices, the others rectangles with two opposite
        // corners; of these, mode 1 runs the gradient vertically.
        size_t each = mode == 2 ? 12 : 8;
        if (!r.hasArray(idxAt, nTri, each))
            return;
        for (uint32_t k = 0; k < nTri; ++k) {
            size_t o = idxAt + each * k;
            uint32_t a = r.u32(o), b = r.u32(o + 4);
            // An index past the vertices skips this one entry and the rest are still drawn.
            if (a >= nVer || b >= nVer)
                continue;
            QPointF pa, pb;
            QColor ca, cb;
            vertex(a, pa, ca);
            vertex(b, pb, cb);
            if (mode == 2) {
                uint32_t c = r.u32(o + 8);
                if (c >= nVer)
                    continue;
                QPointF pc;
                QColor cc;
                vertex(c, pc, cc);
                dc.gradientTriangle(QPolygonF({pa, pb, pc}), ca, cb, cc);
            } else {
                dc.gradientRect(QRectF(pa, pb), ca, cb, mode == 1);
            }
        }
    }

    void record(uint32_t type);
};

using Handler = void (Player::*)(uint32_t);
// Pairs a record type with its handler. The type is used as an index into the table in record(),
// so it has to stay below that table's length.
struct Row {
    uint32_t type;
    Handler handler;
};

// One row per record type; records without a row (comments, palette realisation, colour
// management, unknown records) are skipped by their size.
const Row kRows[] = {
    {EMR_POLYBEZIER, &Player::onPoly},
    {EMR_POLYGON, &Player::onPoly},
    {EMR_POLYLINE, &Player::onPoly},
    {EMR_POLYBEZIERTO, &Player::onPoly},
    {EMR_POLYLINETO, &Player::onPoly},
    {EMR_POLYBEZIER16, &Player::onPoly16},
    {EMR_POLYGON16, &Player::onPoly16},
    {EMR_POLYLINE16, &Player::onPoly16},
    {EMR_POLYBEZIERTO16, &Player::onPoly16},
    {EMR_POLYLINETO16, &Player::onPoly16},
    {EMR_POLYPOLYLINE, &Player::onPolypolyline},
    {EMR_POLYPOLYGON, &Player::onPolypolygon},
    {EMR_POLYPOLYLINE16, &Player::onPolypolyline16},
    {EMR_POLYPOLYGON16, &Player::onPolypolygon16},
    {EMR_POLYDRAW, &Player::onPolydraw},
    {EMR_POLYDRAW16, &Player::onPolydraw16},
    {EMR_SETWINDOWEXTEX, &Player::onSetwindowextex},
    {EMR_SETWINDOWORGEX, &Player::onSetwindoworgex},
    {EMR_SETVIEWPORTEXTEX, &Player::onSetviewportextex},
    {EMR_SETVIEWPORTORGEX, &Player::onSetviewportorgex},
    {EMR_SETPIXELV, &Player::onSetpixelv},
    {EMR_SETMAPMODE, &Player::onSetmapmode},
    {EMR_SETBKMODE, &Player::onSetbkmode},
    {EMR_SETPOLYFILLMODE, &Player::onSetpolyfillmode},
    {EMR_SETROP2, &Player::onSetrop2},
    {EMR_SETTEXTALIGN, &Player::onSettextalign},
    {EMR_SETTEXTCOLOR, &Player::onSettextcolor},
    {EMR_SETBKCOLOR, &Player::onSetbkcolor},
    {EMR_OFFSETCLIPRGN, &Player::onOffsetcliprgn},
    {EMR_MOVETOEX, &Player::onMovetoex},
    {EMR_EXCLUDECLIPRECT, &Player::onExcludecliprect},
    {EMR_INTERSECTCLIPRECT, &Player::onIntersectcliprect},
    {EMR_SCALEVIEWPORTEXTEX, &Player::onScaleviewportextex},
    {EMR_SCALEWINDOWEXTEX, &Player::onScalewindowextex},
    {EMR_SAVEDC, &Player::onSavedc},
    {EMR_RESTOREDC, &Player::onRestoredc},
    {EMR_SETWORLDTRANSFORM, &Player::onWorldTransform},
    {EMR_MODIFYWORLDTRANSFORM, &Player::onWorldTransform},
    {EMR_SELECTOBJECT, &Player::onSelectobject},
    {EMR_DELETEOBJECT, &Player::onDeleteobject},
    {EMR_CREATEPEN, &Player::onCreatepen},
    {EMR_EXTCREATEPEN, &Player::onExtcreatepen},
    {EMR_CREATEBRUSHINDIRECT, &Player::onCreatebrushindirect},
    {EMR_CREATEMONOBRUSH, &Player::onPatternBrush},
    {EMR_CREATEDIBPATTERNBRUSHPT, &Player::onPatternBrush},
    {EMR_EXTCREATEFONTINDIRECTW, &Player::onExtcreatefontindirectw},
    {EMR_CREATEPALETTE, &Player::onCreatepalette},
    {EMR_SETPALETTEENTRIES, &Player::onSetpaletteentries},
    {EMR_SELECTPALETTE, &Player::onSelectpalette},
    {EMR_ANGLEARC, &Player::onAnglearc},
    {EMR_ELLIPSE, &Player::onEllipse},
    {EMR_RECTANGLE, &Player::onRectangle},
    {EMR_ROUNDRECT, &Player::onRoundrect},
    {EMR_ARC, &Player::onArc},
    {EMR_CHORD, &Player::onChord},
    {EMR_PIE, &Player::onPie},
    {EMR_ARCTO, &Player::onArcto},
    {EMR_LINETO, &Player::onLineto},
    {EMR_SETARCDIRECTION, &Player::onSetarcdirection},
    {EMR_SETMITERLIMIT, &Player::onSetmiterlimit},
    {EMR_BEGINPATH, &Player::onBeginpath},
    {EMR_ENDPATH, &Player::onEndpath},
    {EMR_CLOSEFIGURE, &Player::onClosefigure},
    {EMR_FILLPATH, &Player::onFillpath},
    {EMR_STROKEANDFILLPATH, &Player::onStrokeandfillpath},
    {EMR_STROKEPATH, &Player::onStrokepath},
    {EMR_WIDENPATH, &Player::onWidenpath},
    {EMR_SELECTCLIPPATH, &Player::onSelectclippath},
    {EMR_ABORTPATH, &Player::onAbortpath},
    {EMR_FILLRGN, &Player::onFillrgn},
    {EMR_FRAMERGN, &Player::onFramergn},
    {EMR_INVERTRGN, &Player::onInvertrgn},
    {EMR_PAINTRGN, &Player::onPaintrgn},
    {EMR_EXTSELECTCLIPRGN, &Player::onExtselectcliprgn},
    {EMR_BITBLT, &Player::onBlit},
    {EMR_STRETCHBLT, &Player::onBlit},
    {EMR_MASKBLT, &Player::onBlit},
    {EMR_TRANSPARENTBLT, &Player::onBlit},
    {EMR_ALPHABLEND, &Player::onBlit},
    {EMR_STRETCHDIBITS, &Player::onDibits},
    {EMR_SETDIBITSTODEVICE, &Player::onDibits},
    {EMR_EXTTEXTOUTA, &Player::onExtTextOut},
    {EMR_EXTTEXTOUTW, &Player::onExtTextOut},
    {EMR_POLYTEXTOUTA, &Player::onPolyTextOut},
    {EMR_POLYTEXTOUTW, &Player::onPolyTextOut},
    {EMR_SMALLTEXTOUT, &Player::onSmalltextout},
    {EMR_GRADIENTFILL, &Player::onGradientfill},
};

// Dispatches the record in r. The table is built from kRows on the first call and shared by later
// ones; entries without a row stay null, so those types, and numbers of 123 or more, do nothing.
void Player::record(uint32_t type)
{
    static const std::array<Handler, 123> table = [] {
        std::array<Handler, 123> t{};
        for (const Row& row : kRows)
            t[row.type] = row.handler;
        return t;
    }();
    if (type < table.size() && table[type])
        (this->*table[type])(type);
}

} // namespace

// Walks the file record by record until the end record, a malformed size or the end of the data.
// NotEmf is returned before anything is drawn; with Truncated, whatever the earlier records
// painted stays on the painter. The EMF and EMF+ players share that painter, so after one has
// drawn the other is told to set up its clip and hints again.
int EmfPlayer::play(ByteReader file, DeviceContext& dc, uint32_t handleCount)
{
    if (file.u32(0) != EMR_HEADER || file.u32(40) != 0x464D4520u)
        return NotEmf;
    // Handle 0 is never handed out by slot(), so the table has at least that one entry, and create
    // records with handles at or above handleCount are ignored.
    Player pl{ByteReader(), dc, std::vector<GdiObject>(std::max<uint32_t>(handleCount, 1))};
    // A file whose first record after the header is an EMF+ header plays its EMF+ records;
    // its EMF records then draw only between a GetDC record and the next EMF+ record.
    std::unique_ptr<EmfPlusPlayer> plus;
    const uint32_t headerSize = file.u32(4);
    if (file.has(headerSize, 16) && file.u32(headerSize) == EMR_GDICOMMENT) {
        const uint32_t size = file.u32(headerSize + 4);
        if (size >= 8 && file.has(headerSize, size)) {
            // The comment's data starts after type and size, at 8. The EMF+ player is created only
            // if that data begins with an EMF+ header; otherwise plus stays null and the loop
            // below plays plain EMF.
            ByteReader records = EmfPlusPlayer::recordsOf(file.sub(headerSize + 8, size - 8));
            if (EmfPlusPlayer::beginsWithHeader(records))
                plus.reset(new EmfPlusPlayer(dc.painter(), dc.deviceToOutput(), dc.baseClip(), file.size()));
            if (plus && !dc.baseClipPath().isEmpty())
                plus->setBaseClipPath(dc.baseClipPath());
        }
    }
    size_t off = 0;
    while (file.has(off, 8)) {
        uint32_t type = file.u32(off);
        uint32_t size = file.u32(off + 4);
        // A size below 8 could stop the loop from advancing, and sizes are multiples of 4 in this
        // format. Once the record is known to fit, off + size cannot pass the end of the file.
        if (size < 8 || (size & 3) || !file.has(off, size))
            return Truncated;
        if (type == EMR_EOF)
            return Done;
        pl.r = file.sub(off, size);
        // The header's fields were read above and it draws nothing, so it is stepped over.
        if (off == 0) {
        } else if (!plus) {
            pl.record(type);
        } else if (type == EMR_GDICOMMENT && size >= 12) {
            ByteReader records = EmfPlusPlayer::recordsOf(pl.r.sub(8, size - 8));
            // A comment carrying EMF+ records goes to the EMF+ player. Other comments take the
            // branch below, where record() has no row for them.
            if (records.size() > 0) {
                plus->play(records);
                dc.painterChanged();
            } else if (plus->getDC()) {
                pl.record(type);
            }
        } else if (plus->getDC()) {
            // Reached only while the EMF+ player has lent out its drawing surface. Outside that
            // span the record is not dispatched at all, so it alters neither the object table nor
            // the drawing state.
            pl.record(type);
            plus->painterChanged();
        }
        off += size;
    }
    // A file without an end record still counts as complete when its last record ends exactly at
    // the end of the data; one to seven stray bytes make it Truncated.
    return off == file.size() ? Done : Truncated;
}

} // namespace gdiplus
