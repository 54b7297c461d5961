// Windows-metafile record player.
#include "platform/gdiplus/WmfPlayer.h"

#include <QPolygonF>
#include <QRegion>

#include <cmath>
#include <vector>

#include "platform/gdiplus/Dib.h"
#include "platform/gdiplus/FontMapper.h"

namespace gdiplus {
using namespace gdi;

namespace {

// Plays the records of a Windows metafile onto a DeviceContext. WmfPlayer::play checks the header,
// maps the picture frame onto itself and walks the records, giving Player a reader cut to the
// current one; Player::record finds the handler for the function number through a table built from
// kRows. Handlers change the context's state, draw through it, or fill the object slots that later
// records name by index, so records have to run in file order. WmfPlayer::findWindow is a separate
// pass that reads the window origin and extent without playing anything.
enum : uint16_t {
    META_EOF = 0x0000, META_SAVEDC = 0x001E, META_REALIZEPALETTE = 0x0035,
    META_SETPALENTRIES = 0x0037, META_CREATEPALETTE = 0x00F7, META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103, META_SETROP2 = 0x0104, META_SETPOLYFILLMODE = 0x0106,
    META_SETTEXTCHAREXTRA = 0x0108, META_RESTOREDC = 0x0127, META_INVERTREGION = 0x012A,
    META_PAINTREGION = 0x012B, META_SELECTCLIPREGION = 0x012C, META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E, META_DIBCREATEPATTERNBRUSH = 0x0142, META_DELETEOBJECT = 0x01F0,
    META_CREATEPATTERNBRUSH = 0x01F9, META_SETBKCOLOR = 0x0201, META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B, META_SETWINDOWEXT = 0x020C, META_SETVIEWPORTORG = 0x020D,
    META_SETVIEWPORTEXT = 0x020E, META_OFFSETWINDOWORG = 0x020F, META_OFFSETVIEWPORTORG = 0x0211,
    META_LINETO = 0x0213, META_MOVETO = 0x0214, META_OFFSETCLIPRGN = 0x0220,
    META_FILLREGION = 0x0228, META_SELECTPALETTE = 0x0234, META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB, META_CREATEBRUSHINDIRECT = 0x02FC, META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325, META_SCALEWINDOWEXT = 0x0410, META_SCALEVIEWPORTEXT = 0x0412,
    META_EXCLUDECLIPRECT = 0x0415, META_INTERSECTCLIPRECT = 0x0416, META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B, META_SETPIXEL = 0x041F, META_FRAMEREGION = 0x0429,
    META_TEXTOUT = 0x0521, META_POLYPOLYGON = 0x0538, META_ROUNDRECT = 0x061C,
    META_PATBLT = 0x061D, META_CREATEREGION = 0x06FF, META_ARC = 0x0817, META_PIE = 0x081A,
    META_CHORD = 0x0830, META_BITBLT = 0x0922, META_DIBBITBLT = 0x0940,
    META_EXTTEXTOUT = 0x0A32, META_STRETCHBLT = 0x0B23, META_DIBSTRETCHBLT = 0x0B41,
    META_SETDIBTODEV = 0x0D33, META_STRETCHDIB = 0x0F43,
};

// State of one playback. r is replaced before each record, while dc and objects last for the whole
// file. The object vector is sized at the start and not resized afterwards, so pointers from
// create() and at() stay valid while a handler runs.
struct Player {
    ByteReader r; // the current record; parameters start at byte 6
    DeviceContext& dc;
    std::vector<GdiObject> objects;

    // Word i of the parameters, signed, as coordinates may be negative: w(3) reads bytes 12 and 13
    // of the record.
    int16_t w(size_t i) { return r.i16(6 + 2 * i); }
    // The unsigned reading, for counts, indices and flags, where a value of 0x8000 or more must
    // not turn negative.
    uint16_t uw(size_t i) { return r.u16(6 + 2 * i); }
    // Records hold call arguments last to first, so y comes before x.
    QPointF yx(size_t i) { return QPointF(w(i + 1), w(i)); }
    // Parameters bottom, right, top, left from word i.
    QRectF ltrb(size_t i) { return QRectF(QPointF(w(i + 3), w(i + 2)), QPointF(w(i + 1), w(i))); }

    // Reads count points of four bytes from byte offset at, x before y, unlike yx(). The result is
    // complete or empty, never partial; onPolypolygon relies on that to notice a polygon that
    // doesn't fit.
    QPolygonF points(size_t at, uint32_t count)
    {
        QPolygonF out;
        if (!r.hasArray(at, count, 4))
            return out;
        out.reserve(int(count));
        for (uint32_t i = 0; i < count; ++i)
            out.append(QPointF(r.i16(at + 4 * size_t(i)), r.i16(at + 4 * size_t(i) + 2)));
        return out;
    }

    // New objects take the lowest free slot, as the file's writer counted on.
    GdiObject* create(GdiObject::Kind kind)
    {
        for (GdiObject& o : objects)
            if (o.kind == GdiObject::Empty) {
                o = GdiObject();
                o.kind = kind;
                return &o;
            }
        // With the table full the handlers drop the object. They call create() before reading the
        // rest of their record, so bad data still takes a slot and later indices keep their
        // meaning.
        return nullptr;
    }
    // Null only for an index past the table. An empty slot comes back as an object of kind Empty,
    // so callers check the kind before using it.
    GdiObject* at(uint32_t index) { return index < objects.size() ? &objects[index] : nullptr; }

    QImage packedDib(size_t offset, uint32_t usage)
    {
        // Must come before the subtraction below, which would wrap around for an offset past the
        // record's end.
        if (!r.has(offset, 0))
            return QImage();
        // The palette is the one selected when this record plays, so an earlier palette change
        // affects the decoding.
        return decodePackedDib(r.sub(offset, r.size() - offset), usage, dc.st().palette);
    }

    // A device-dependent bitmap of the oldest blit records: only 1- and 24/32-bit ones.
    QImage bitmap16(size_t at)
    {
        // The header is ten bytes: width at 2, height at 4, bytes per row at 6 and bits per pixel
        // at 9, with the rows right behind it.
        int width = r.i16(at + 2), height = r.i16(at + 4), widthBytes = r.i16(at + 6);
        int bpp = r.u8(at + 9);
        size_t bits = at + 10;
        if (width <= 0 || height <= 0 || widthBytes <= 0 || int64_t(width) * height > kMaxDibPixels
            || !r.hasArray(bits, size_t(height), size_t(widthBytes)))
            return QImage();
        // A row must hold all its pixels, or the loop below would read into the next row or past
        // the data. A 1-bit bitmap 10 pixels wide needs at least 2 bytes per row.
        if ((bpp == 1 && widthBytes * 8 < width) || (bpp == 24 && widthBytes < width * 3)
            || (bpp == 32 && widthBytes < width * 4) || (bpp != 1 && bpp != 24 && bpp != 32))
            return QImage();
        QImage img(width, height, QImage::Format_ARGB32);
        if (img.isNull())
            return img;
        // Rows are taken top to bottom, so no flip is needed as in onStretchdib.
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = r.data() + bits + size_t(y) * size_t(widthBytes);
            QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < width; ++x) {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
                // Set bits become white and clear ones black. Colour pixels are stored blue,
                // green, red; a fourth byte is ignored and the result is opaque.
                if (bpp == 1)
                    out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
                else
                    out[x] = qRgb(row[x * (bpp / 8) + 2], row[x * (bpp / 8) + 1], row[x * (bpp / 8)]);
            }
        }
        return img;
    }

    // Region objects stay in logical units and are converted at each use, so the same object gives
    // another device region after the mapping changes.
    QRegion deviceRegion(const QRegion& logical)
    {
        QTransform page = dc.pageTransform();
        QRegion out;
        for (const QRect& rc : logical) {
            // United one by one, because rectangles that were apart may touch or overlap once
            // rounded to pixels.
            out += pixelRect(page.mapRect(QRectF(rc.left(), rc.top(), rc.width(), rc.height())));
        }
        return out;
    }

    // count is in bytes, and they are decoded by the charset of the font selected now. A
    // multi-byte charset can give fewer characters than bytes, which onExttextout checks for.
    QString text(size_t at, uint32_t count)
    {
        if (!r.has(at, count))
            return QString();
        return FontMapper::decode(QByteArray(reinterpret_cast<const char*>(r.data() + at), int(count)),
                                  dc.st().font.charset);
    }

    // Record handlers, one per record type or family of types.
    void onSavedc(uint16_t) { dc.saveDC(); }
    // Read signed, since RestoreDC takes negative numbers as relative to the current state.
    void onRestoredc(uint16_t) { dc.restoreDC(w(0)); }
    void onSetbkmode(uint16_t) { dc.st().bkMode = w(0); }
    void onSetmapmode(uint16_t)
    {
        // The player owns the mapping onto the picture frame; only the aspect rule is taken.
        dc.setMapMode(w(0) == MM_ISOTROPIC ? MM_ISOTROPIC : MM_ANISOTROPIC);
    }
    void onSetrop2(uint16_t) { dc.st().rop2 = w(0); }
    void onSetpolyfillmode(uint16_t) { dc.st().polyFillMode = w(0); }
    void onSettextcharextra(uint16_t) { dc.st().textCharExtra = w(0); }
    void onSettextalign(uint16_t) { dc.st().textAlign = uw(0); }
    void onSetbkcolor(uint16_t) { dc.st().bkColor = dc.colour(r.u32(6)); }
    void onSettextcolor(uint16_t) { dc.st().textColor = dc.colour(r.u32(6)); }
    void onSetwindoworg(uint16_t) { dc.setWindowOrg(yx(0)); }
    void onSetwindowext(uint16_t) { dc.setWindowExt(yx(0)); }
    void onSetviewportorg(uint16_t) { dc.setViewportOrg(yx(0)); }
    void onSetviewportext(uint16_t) { dc.setViewportExt(yx(0)); }
    void onOffsetwindoworg(uint16_t) { dc.setWindowOrg(dc.st().windowOrg + yx(0)); }
    void onOffsetviewportorg(uint16_t) { dc.setViewportOrg(dc.st().viewportOrg + yx(0)); }
    // The words run y denominator, y numerator, x denominator, x numerator; they are turned round
    // here into the order of the GDI call.
    void onScalewindowext(uint16_t) { dc.scaleWindowExt(w(3), w(2), w(1), w(0)); }
    void onScaleviewportext(uint16_t) { dc.scaleViewportExt(w(3), w(2), w(1), w(0)); }
    void onLineto(uint16_t) { dc.lineTo(yx(0)); }
    void onMoveto(uint16_t) { dc.moveTo(yx(0)); }
    void onPoly(uint16_t fn)
    {
        // Word 0 is the count, so the points start at byte 8. If they don't all fit, pts is empty
        // rather than shortened.
        QPolygonF pts = points(8, uw(0));
        fn == META_POLYGON ? dc.polygon(pts) : dc.polyline(pts);
    }
    void onPolypolygon(uint16_t)
    {
        uint32_t n = uw(0);
        if (!r.hasArray(8, n, 2))
            return;
        // The points of all polygons follow the list of counts. With counts 3 and 4 the list ends
        // at byte 12, the first polygon takes 12 to 23 and the second starts at 24.
        size_t at = 8 + 2 * size_t(n);
        QVector<QPolygonF> polys;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t count = r.u16(8 + 2 * size_t(i));
            QPolygonF pts = points(at, count);
            // The offset of what follows can't be relied on after a polygon that doesn't fit;
            // those read before it are still drawn.
            if (pts.size() != int(count))
                break;
            polys.append(pts);
            at += 4 * size_t(count);
        }
        dc.polyPolygon(polys);
    }
    void onRectangle(uint16_t) { dc.rectangle(ltrb(0)); }
    void onEllipse(uint16_t) { dc.ellipse(ltrb(0)); }
    // The corner's height and width are words 0 and 1, which moves the rectangle to word 2.
    void onRoundrect(uint16_t) { dc.roundRect(ltrb(2), QSizeF(w(1), w(0))); }
    // The end point comes first, then the start point, then the rectangle; pie and chord share
    // this layout.
    void onArc(uint16_t) { dc.arc(ltrb(4), yx(2), yx(0), DeviceContext::ArcKind::Arc); }
    void onPie(uint16_t) { dc.arc(ltrb(4), yx(2), yx(0), DeviceContext::ArcKind::Pie); }
    void onChord(uint16_t) { dc.arc(ltrb(4), yx(2), yx(0), DeviceContext::ArcKind::Chord); }
    // The colour takes words 0 and 1, so the point starts at word 2.
    void onSetpixel(uint16_t) { dc.setPixel(yx(2), dc.colour(r.u32(6))); }
    void onTextout(uint16_t)
    {
        uint32_t n = uw(0);
        // The string is padded to an even length and the position follows it. Five characters fill
        // bytes 8 to 12, byte 13 is padding, y is at 14 and x at 16.
        size_t after = 8 + ((size_t(n) + 1) & ~size_t(1));
        QString t = text(8, n);
        QPointF p(r.i16(after + 2), r.i16(after));
        if (r.ok())
            dc.textOut(p, t, {}, 0, nullptr);
    }
    void onExttextout(uint16_t)
    {
        QPointF p = yx(0);
        uint32_t n = uw(2), opts = uw(3);
        size_t at = 14;
        QRectF rect;
        // The rectangle is in the record only when one of these options is set; it moves the
        // string from byte 14 to byte 22.
        bool hasRect = opts & (ETO_OPAQUE | ETO_CLIPPED);
        if (hasRect) {
            // Stored left, top, right, bottom, not reversed as in the records that ltrb() reads.
            rect = QRectF(QPointF(w(4), w(5)), QPointF(w(6), w(7)));
            at = 22;
        }
        QString t = text(at, n);
        size_t dxAt = at + ((size_t(n) + 1) & ~size_t(1));
        QVector<double> dx;
        // Advances are optional, so their presence is judged by the room left. Three characters at
        // byte 14 are padded to 18, and six more bytes must follow.
        if (r.hasArray(dxAt, n, 2)) {
            for (uint32_t i = 0; i < n; ++i)
                dx.append(r.i16(dxAt + 2 * size_t(i)));
        }
        if (t.size() != int(n))
            dx.clear(); // multi-byte text: advances are per byte, not per character
        // Asks for the four fixed words alone, so text without advances is still drawn.
        if (r.has(6, 8))
            dc.textOut(p, t, dx, opts, hasRect ? &rect : nullptr);
    }
    void onCreatepenindirect(uint16_t)
    {
        GdiObject* o = create(GdiObject::Pen);
        if (!o)
            return;
        o->pen.style = uw(0);
        o->pen.width = w(1);
        // Word 2, the y part of the width, is skipped; the colour starts at byte 12.
        o->pen.color = dc.colour(r.u32(12));
        // Zero and negative widths both make a cosmetic pen.
        o->pen.cosmetic = o->pen.width <= 0;
    }
    void onCreatebrushindirect(uint16_t)
    {
        GdiObject* o = create(GdiObject::Brush);
        if (!o)
            return;
        o->brush.style = uw(0);
        o->brush.color = dc.colour(r.u32(8));
        o->brush.hatch = r.u16(12);
        // Other styles fall back to solid, as this record carries a colour and a hatch but no
        // pattern bitmap.
        if (o->brush.style != BS_NULL && o->brush.style != BS_HATCHED)
            o->brush.style = BS_SOLID;
    }
    void onCreatefontindirect(uint16_t)
    {
        GdiObject* o = create(GdiObject::Font);
        if (!o)
            return;
        LogFont& f = o->font;
        f.height = w(0);
        f.width = w(1);
        f.escapement = w(2);
        // Word 3, between escapement and weight, is not read.
        f.weight = w(4);
        f.italic = r.u8(16) != 0;
        f.underline = r.u8(17) != 0;
        f.strikeOut = r.u8(18) != 0;
        f.charset = r.u8(19);
        QByteArray face;
        // The name ends at a zero byte, after 32 bytes or at the record's end, so a record cut
        // short after the name is accepted.
        for (size_t i = 0; i < 32 && r.has(24 + i, 1); ++i) {
            char c = char(r.u8(24 + i));
            if (!c)
                break;
            face.append(c);
        }
        // For charset 2 just the name is decoded as charset 0; the font keeps its own charset,
        // which text() uses for strings.
        f.face = FontMapper::decode(face, f.charset == 2 ? 0 : f.charset);
    }
    void onDibcreatepatternbrush(uint16_t)
    {
        GdiObject* o = create(GdiObject::Brush);
        if (!o)
            return;
        QImage img = packedDib(10, uw(1));
        // A bitmap that can't be decoded leaves a solid black brush in the slot.
        o->brush.style = img.isNull() ? BS_SOLID : BS_DIBPATTERNPT;
        o->brush.color = Qt::black;
        o->brush.pattern = img;
    }
    void onCreatepatternbrush(uint16_t)
    {
        GdiObject* o = create(GdiObject::Brush);
        if (!o)
            return;
        // Bitmap16 header, 18 reserved bytes, then the pattern bits.
        int width = w(1), height = w(2), widthBytes = w(3);
        int bpp = r.u8(15);
        size_t bits = 6 + 10 + 18;
        // Set first as the fallback: a pattern that fails the test below stays a solid black
        // brush.
        o->brush.style = BS_SOLID;
        o->brush.color = Qt::black;
        // The width tests also make widthBytes positive before it is cast to an unsigned size.
        if (bpp == 1 && width > 0 && height > 0 && width <= 64 && height <= 64 && widthBytes * 8 >= width
            && r.hasArray(bits, size_t(height), size_t(widthBytes))) {
            QImage img(width, height, QImage::Format_ARGB32);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    img.setPixel(x, y, (r.u8(bits + size_t(y * widthBytes) + size_t(x >> 3)) >> (7 - (x & 7))) & 1
                                           ? 0xFFFFFFFFu : 0xFF000000u);
            o->brush.style = BS_PATTERN;
            o->brush.pattern = img;
            o->brush.monochrome = true;
        }
    }
    void onCreatepalette(uint16_t)
    {
        GdiObject* o = create(GdiObject::Palette);
        if (!o)
            return;
        uint32_t n = uw(1);
        // Entries are red, green, blue and a flag byte that is dropped. If they don't all fit, the
        // palette stays empty but keeps its slot.
        if (r.hasArray(10, n, 4))
            for (uint32_t i = 0; i < n; ++i)
                o->palette.append(qRgb(r.u8(10 + 4 * i), r.u8(11 + 4 * i), r.u8(12 + 4 * i)));
    }
    // Changes the palette in the context's state, not the object it was selected from, so
    // selecting that object again brings back its own colours.
    void onSetpalentries(uint16_t)
    {
        DeviceContext::State& s = dc.st();
        uint32_t start = uw(0), n = uw(1);
        if (!r.hasArray(10, n, 4))
            return;
        // Grows the palette to take entries past its end: start 10 with 4 entries needs a size of
        // 14.
        if (s.palette.size() < int(start + n))
            s.palette.resize(int(start + n));
        for (uint32_t i = 0; i < n; ++i)
            s.palette[int(start + i)] = qRgb(r.u8(10 + 4 * i), r.u8(11 + 4 * i), r.u8(12 + 4 * i));
    }
    void onCreateregion(uint16_t)
    {
        GdiObject* o = create(GdiObject::Region);
        if (!o)
            return;
        uint32_t scans = uw(5);
        size_t at = 28;
        QVector<QRect> rects;
        // A scan is a count of x values, top, bottom, the x values as left and right pairs, and a
        // closing word. With two x values a scan at byte 28 has its pair at 34, and the next scan
        // starts at 40.
        for (uint32_t i = 0; i < scans && r.has(at, 6); ++i) {
            uint32_t count = r.u16(at);
            int top = r.i16(at + 2), bottom = r.i16(at + 4);
            size_t pairs = at + 6;
            if (!r.hasArray(pairs, count / 2, 4))
                break;
            for (uint32_t k = 0; k + 1 < count; k += 2) {
                int left = r.i16(pairs + 2 * k), right = r.i16(pairs + 2 * k + 2);
                // Right and bottom are exclusive in the file but inclusive in QRect's corners,
                // hence the - 1: left 10 and right 20 give columns 10 to 19. Empty spans are left
                // out.
                if (right > left && bottom > top)
                    rects.append(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
            }
            at = pairs + 2 * size_t(count) + 2;
        }
        o->region.setRects(rects.constData(), rects.size());
    }
    void onSelectclipregion(uint16_t)
    {
        GdiObject* o = at(uw(0));
        if (o && o->kind == GdiObject::Region) {
            QRegion dev = deviceRegion(o->region);
            dc.selectClipRegion(&dev, RGN_COPY);
        } else {
            // An index that names no region passes null, which in GDI removes the clipping.
            dc.selectClipRegion(nullptr, RGN_COPY);
        }
    }
    // Fill and frame records both start with the region and brush indices; framing adds the height
    // in word 2 and the width in word 3.
    void onRegionWithBrush(uint16_t fn)
    {
        GdiObject* rg = at(uw(0));
        GdiObject* br = at(uw(1));
        if (!rg || rg->kind != GdiObject::Region || !br || br->kind != GdiObject::Brush)
            return;
        if (fn == META_FILLREGION)
            dc.fillRegion(deviceRegion(rg->region), br->brush);
        else
            dc.frameRegion(deviceRegion(rg->region), br->brush, QSizeF(w(3), w(2)));
    }
    // These records name just a region: painting takes the brush selected in the state, inverting
    // needs none.
    void onRegionInPlace(uint16_t fn)
    {
        DeviceContext::State& s = dc.st();
        GdiObject* rg = at(uw(0));
        if (!rg || rg->kind != GdiObject::Region)
            return;
        if (fn == META_PAINTREGION)
            dc.fillRegion(deviceRegion(rg->region), s.brush);
        else
            dc.invertRegion(deviceRegion(rg->region));
    }
    void onExcludecliprect(uint16_t) { dc.excludeClipRect(ltrb(0)); }
    void onIntersectcliprect(uint16_t) { dc.intersectClipRect(ltrb(0)); }
    void onOffsetcliprgn(uint16_t) { dc.offsetClip(yx(0)); }
    // Selecting copies the object into the state, so the slot can be deleted or reused without
    // changing what is selected. It also serves META_SELECTPALETTE, as the object's kind decides
    // what is replaced.
    void onSelectobject(uint16_t)
    {
        DeviceContext::State& s = dc.st();
        GdiObject* o = at(uw(0));
        if (!o)
            return;
        switch (o->kind) {
        case GdiObject::Pen: s.pen = o->pen; break;
        case GdiObject::Brush: s.brush = o->brush; break;
        case GdiObject::Font: s.font = o->font; break;
        case GdiObject::Palette: s.palette = o->palette; break;
        case GdiObject::Region: {
            QRegion dev = deviceRegion(o->region);
            dc.selectClipRegion(&dev, RGN_COPY);
            break;
        }
        default: break;
        }
    }
    void onDeleteobject(uint16_t)
    {
        // Resetting the slot makes it free for the next create(), which shifts no other index.
        if (GdiObject* o = at(uw(0)))
            *o = GdiObject();
    }
    void onPatblt(uint16_t)
    {
        uint32_t rop = r.u32(6);
        // The operation fills words 0 and 1, followed by height, width, y and x of the
        // destination.
        QRectF dest(w(5), w(4), w(3), w(2));
        if (r.ok())
            dc.bitBlt(dest, QImage(), QRectF(), rop);
    }
    // Handles four record types: plain or stretched, with an old device-dependent bitmap or a DIB.
    // i walks the parameter words, since both stretching and a missing bitmap shift what follows.
    void onBlit(uint16_t fn)
    {
        uint32_t rop = r.u32(6);
        const bool stretch = fn == META_DIBSTRETCHBLT || fn == META_STRETCHBLT;
        // The form without a bitmap has one reserved word before the destination.
        const size_t plainWords = size_t(fn >> 8) + 3;
        // The high byte of the function number gives the parameter words of the short form, and 3
        // more are the record header. META_DIBBITBLT, 0x0940, without a bitmap is 9 + 3 = 12 words
        // long.
        const bool noBitmap = r.size() / 2 == plainWords;
        size_t i = 2;
        double srcH = 0, srcW = 0;
        if (stretch) {
            srcH = w(i++);
            srcW = w(i++);
        }
        // The declarators are evaluated left to right, so their order must stay that of the words
        // in the record.
        double ySrc = w(i++), xSrc = w(i++);
        if (noBitmap)
            ++i;
        double h = w(i++), wd = w(i++);
        double yDest = w(i++), xDest = w(i++);
        // Without stretching the record has no source size; it equals the destination's.
        if (!stretch) {
            srcW = wd;
            srcH = h;
        }
        if (!r.ok())
            return;
        QImage img;
        // i now stands just past the destination, where the bitmap starts: word 8, byte 22, for a
        // plain blit and word 10, byte 26, for a stretched one. These records have no usage word,
        // so 0 is passed.
        if (!noBitmap)
            img = (fn == META_BITBLT || fn == META_STRETCHBLT) ? bitmap16(6 + 2 * i)
                                                                 : packedDib(6 + 2 * i, 0);
        dc.bitBlt(QRectF(xDest, yDest, wd, h), img, QRectF(xSrc, ySrc, srcW, srcH), rop);
    }
    void onStretchdib(uint16_t)
    {
        uint32_t rop = r.u32(6);
        uint32_t usage = uw(2);
        double srcH = w(3), srcW = w(4), ySrc = w(5), xSrc = w(6);
        double dh = w(7), dw = w(8), yDst = w(9), xDst = w(10);
        if (!r.ok())
            return;
        QImage img = packedDib(28, usage);
        // A header size of 12 marks the old core header with a 16-bit height at 6; others have a
        // 32-bit height at 8. A positive height means the rows are stored bottom-up.
        bool bottomUp = r.u32(28) == 12 ? r.i16(28 + 6) > 0 : r.i32(28 + 8) > 0;
        // The source y of a bottom-up DIB counts from the bottom, while the image is addressed
        // from the top. With height 100, ySrc 10 and srcH 30 the top is 60.
        double top = (!img.isNull() && bottomUp) ? img.height() - ySrc - srcH : ySrc;
        // Also called with a null image, unlike onSetdibtodev, which draws nothing then.
        dc.bitBlt(QRectF(xDst, yDst, dw, dh), img, QRectF(xSrc, top, srcW, srcH), rop);
    }
    void onSetdibtodev(uint16_t)
    {
        uint32_t usage = uw(0);
        double yDib = w(3), xDib = w(4), h = w(5), wd = w(6), yDest = w(7), xDest = w(8);
        if (!r.ok())
            return;
        QImage img = packedDib(24, usage);
        bool bottomUp = r.u32(24) == 12 ? r.i16(24 + 6) > 0 : r.i32(24 + 8) > 0;
        double top = (!img.isNull() && bottomUp) ? img.height() - yDib - h : yDib;
        // This record has no raster operation and no separate source size: pixels are copied
        // unscaled.
        if (!img.isNull())
            dc.bitBlt(QRectF(xDest, yDest, wd, h), img, QRectF(xDib, top, wd, h), SRCCOPY);
    }

    // Defined after kRows, which needs the complete Player to take the handlers' addresses.
    void record(uint16_t fn);
};

using Handler = void (Player::*)(uint16_t);
struct Row {
    uint16_t fn;
    Handler handler;
};

// One row per record type; records without a row (comments, palette realisation, colour
// management, unknown records) are skipped by their size.
const Row kRows[] = {
    {META_SAVEDC, &Player::onSavedc},
    {META_RESTOREDC, &Player::onRestoredc},
    {META_SETBKMODE, &Player::onSetbkmode},
    {META_SETMAPMODE, &Player::onSetmapmode},
    {META_SETROP2, &Player::onSetrop2},
    {META_SETPOLYFILLMODE, &Player::onSetpolyfillmode},
    {META_SETTEXTCHAREXTRA, &Player::onSettextcharextra},
    {META_SETTEXTALIGN, &Player::onSettextalign},
    {META_SETBKCOLOR, &Player::onSetbkcolor},
    {META_SETTEXTCOLOR, &Player::onSettextcolor},
    {META_SETWINDOWORG, &Player::onSetwindoworg},
    {META_SETWINDOWEXT, &Player::onSetwindowext},
    {META_SETVIEWPORTORG, &Player::onSetviewportorg},
    {META_SETVIEWPORTEXT, &Player::onSetviewportext},
    {META_OFFSETWINDOWORG, &Player::onOffsetwindoworg},
    {META_OFFSETVIEWPORTORG, &Player::onOffsetviewportorg},
    {META_SCALEWINDOWEXT, &Player::onScalewindowext},
    {META_SCALEVIEWPORTEXT, &Player::onScaleviewportext},
    {META_LINETO, &Player::onLineto},
    {META_MOVETO, &Player::onMoveto},
    {META_POLYGON, &Player::onPoly},
    {META_POLYLINE, &Player::onPoly},
    {META_POLYPOLYGON, &Player::onPolypolygon},
    {META_RECTANGLE, &Player::onRectangle},
    {META_ELLIPSE, &Player::onEllipse},
    {META_ROUNDRECT, &Player::onRoundrect},
    {META_ARC, &Player::onArc},
    {META_PIE, &Player::onPie},
    {META_CHORD, &Player::onChord},
    {META_SETPIXEL, &Player::onSetpixel},
    {META_TEXTOUT, &Player::onTextout},
    {META_EXTTEXTOUT, &Player::onExttextout},
    {META_CREATEPENINDIRECT, &Player::onCreatepenindirect},
    {META_CREATEBRUSHINDIRECT, &Player::onCreatebrushindirect},
    {META_CREATEFONTINDIRECT, &Player::onCreatefontindirect},
    {META_DIBCREATEPATTERNBRUSH, &Player::onDibcreatepatternbrush},
    {META_CREATEPATTERNBRUSH, &Player::onCreatepatternbrush},
    {META_CREATEPALETTE, &Player::onCreatepalette},
    {META_SETPALENTRIES, &Player::onSetpalentries},
    {META_CREATEREGION, &Player::onCreateregion},
    {META_SELECTCLIPREGION, &Player::onSelectclipregion},
    {META_FILLREGION, &Player::onRegionWithBrush},
    {META_FRAMEREGION, &Player::onRegionWithBrush},
    {META_INVERTREGION, &Player::onRegionInPlace},
    {META_PAINTREGION, &Player::onRegionInPlace},
    {META_EXCLUDECLIPRECT, &Player::onExcludecliprect},
    {META_INTERSECTCLIPRECT, &Player::onIntersectcliprect},
    {META_OFFSETCLIPRGN, &Player::onOffsetcliprgn},
    {META_SELECTOBJECT, &Player::onSelectobject},
    {META_SELECTPALETTE, &Player::onSelectobject},
    {META_DELETEOBJECT, &Player::onDeleteobject},
    {META_PATBLT, &Player::onPatblt},
    {META_DIBBITBLT, &Player::onBlit},
    {META_DIBSTRETCHBLT, &Player::onBlit},
    {META_BITBLT, &Player::onBlit},
    {META_STRETCHBLT, &Player::onBlit},
    {META_STRETCHDIB, &Player::onStretchdib},
    {META_SETDIBTODEV, &Player::onSetdibtodev},
};

void Player::record(uint16_t fn)
{
    // Indexed by the low byte, the record number; the whole function number must match.
    static const std::array<const Row*, 256> table = [] {
        std::array<const Row*, 256> t{};
        // Two rows with the same low byte would collide and the later one win, so a new row needs
        // a low byte not yet used in kRows.
        for (const Row& row : kRows)
            t[row.fn & 0xFF] = &row;
        return t;
    }();
    const Row* row = table[fn & 0xFF];
    // 0x0940 and 0x0F40 share slot 0x40, for instance, but only the first equals the row's number;
    // the other is skipped.
    if (row && row->fn == fn)
        (this->*row->handler)(fn);
}

} // namespace

// Finds the first window origin and the first window extent; later ones are ignored. window is
// written only on success.
bool WmfPlayer::findWindow(ByteReader file, QRectF& window)
{
    uint16_t headerWords = file.u16(2);
    if (!file.ok() || headerWords < 9)
        return false;
    size_t off = size_t(headerWords) * 2;
    bool haveOrg = false, haveExt = false;
    QPointF org, ext;
    while (file.has(off, 6)) {
        uint32_t words = file.u32(off);
        uint16_t fn = file.u16(off + 4);
        // A record of fewer than 3 words is shorter than its own header, and a size of 0 would
        // keep the loop in place. Dividing the remaining bytes avoids doubling an unchecked size.
        if (words < 3 || words > (file.size() - off) / 2 || fn == META_EOF)
            break;
        if (fn == META_SETWINDOWORG && !haveOrg && file.has(off + 6, 4)) {
            org = QPointF(file.i16(off + 8), file.i16(off + 6));
            haveOrg = true;
        } else if (fn == META_SETWINDOWEXT && !haveExt && file.has(off + 6, 4)) {
            ext = QPointF(file.i16(off + 8), file.i16(off + 6));
            haveExt = true;
        }
        if (haveOrg && haveExt)
            break;
        off += size_t(words) * 2;
    }
    // The extent is required, while a missing origin counts as (0, 0).
    if (!haveExt || ext.x() == 0 || ext.y() == 0)
        return false;
    // Negative extents, used for flipped axes, become a rectangle of positive size: origin (0, 0)
    // with extent (100, -50) gives top -50 and height 50.
    window = QRectF(org, QSizeF(ext.x(), ext.y())).normalized();
    return true;
}

int WmfPlayer::play(ByteReader file, DeviceContext& dc, const QRectF& frame)
{
    uint16_t headerWords = file.u16(2);
    uint16_t objectCount = file.u16(10);
    // Returns before the context is touched, so a caller can go on using it unchanged.
    if (!file.ok() || headerWords < 9 || !file.has(0, size_t(headerWords) * 2))
        return NotWmf;

    // The frame is both the initial window and the device space the output maps from.
    dc.setMapMode(MM_ANISOTROPIC);
    // Window and viewport start out equal, so coordinates map to themselves until the file sets a
    // window, which is then stretched over the frame.
    dc.setWindowOrg(frame.topLeft());
    dc.setWindowExt(QPointF(frame.width(), frame.height()));
    dc.setViewportOrg(frame.topLeft());
    dc.setViewportExt(QPointF(frame.width(), frame.height()));

    Player pl{ByteReader(), dc, std::vector<GdiObject>(objectCount)};
    size_t off = size_t(headerWords) * 2;
    while (file.has(off, 6)) {
        uint32_t words = file.u32(off);
        uint16_t fn = file.u16(off + 4);
        // Tested before the size, so the size field of the end record doesn't matter.
        if (fn == META_EOF)
            return Done;
        // What was drawn before the bad record stays drawn.
        if (words < 3 || words > (file.size() - off) / 2)
            return Truncated;
        // The reader covers this record alone, so handlers can't read into the next one, and
        // r.size() is the record's length that onBlit compares.
        pl.r = file.sub(off, size_t(words) * 2);
        pl.record(fn);
        off += size_t(words) * 2;
    }
    // Reached when no end record was found. Fewer than six bytes left over can't hold another
    // record header, so the file still counts as played to its end.
    return file.has(off, 0) && off + 6 > file.size() ? Done : Truncated;
}

} // namespace gdiplus
