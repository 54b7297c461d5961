// Enhanced-metafile record player.
#include "platform/gdiplus/EmfPlayer.h"

#include <QPolygonF>
#include <QRegion>

#include <algorithm>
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

constexpr uint32_t kStockFlag = 0x80000000u;

struct Player {
    ByteReader r; // the current record
    DeviceContext& dc;
    std::vector<GdiObject> objects;

    QPointF pt(size_t at) { return QPointF(r.i32(at), r.i32(at + 4)); }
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
        if (!r.hasArray(at, count, each))
            return out;
        out.reserve(int(count));
        for (uint32_t i = 0; i < count; ++i) {
            size_t o = at + size_t(i) * each;
            out.append(small ? QPointF(r.i16(o), r.i16(o + 2)) : QPointF(r.i32(o), r.i32(o + 4)));
        }
        return out;
    }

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
            if (n > total - used)
                break;
            polys.append(all.mid(int(used), int(n)));
            used += n;
        }
        polygon ? dc.polyPolygon(polys) : dc.polyPolyline(polys);
    }

    void polyDraw(bool small)
    {
        uint32_t count = r.u32(24);
        QPolygonF pts = points(28, count, small);
        size_t typesAt = 28 + size_t(pts.size()) * (small ? 4 : 8);
        if (pts.isEmpty() || !r.has(typesAt, count))
            return;
        QVector<uint8_t> types(static_cast<int>(count));
        for (uint32_t i = 0; i < count; ++i)
            types[int(i)] = r.u8(typesAt + i);
        dc.polyDraw(pts, types);
    }

    GdiObject* slot(uint32_t index)
    {
        if (index == 0 || index >= objects.size())
            return nullptr;
        return &objects[index];
    }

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
        if (size == 12)
            return r.i16(offBmi + 6) > 0;
        return r.i32(offBmi + 8) > 0;
    }

    QRegion region(size_t at, uint32_t cb)
    {
        // RGNDATAHEADER: size, type, count, rgnSize, bounds; then the rectangles.
        QRegion out;
        if (cb < 32 || !r.has(at, cb))
            return out;
        uint32_t headerSize = r.u32(at);
        uint32_t count = r.u32(at + 8);
        if (headerSize < 32 || headerSize > cb)
            headerSize = 32;
        size_t rects = at + headerSize;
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
            if (rr > l && b > t)
                list.append(QRect(QPoint(l, t), QPoint(rr - 1, b - 1)));
        }
        out.setRects(list.constData(), list.size());
        return out;
    }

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
        QPointF ref = pt(at);
        uint32_t nChars = r.u32(at + 8);
        uint32_t offString = r.u32(at + 12);
        uint32_t options = r.u32(at + 16);
        QRectF rect = box(at + 20);
        uint32_t offDx = r.u32(at + 36);
        if (!r.ok() || nChars > 1000000)
            return;
        QString s = text(offString, nChars, wide, dc.st().font.charset);
        if (options & ETO_GLYPH_INDEX)
            s.clear(); // glyph numbers of a font we do not have
        QVector<double> dx;
        size_t step = (options & ETO_PDY) ? 8 : 4;
        if (offDx && r.hasArray(offDx, nChars, step)) {
            dx.reserve(int(nChars));
            for (uint32_t i = 0; i < nChars; ++i)
                dx.append(r.i32(offDx + step * i));
        }
        bool hasRect = !rect.isNull() && (options & (ETO_OPAQUE | ETO_CLIPPED));
        dc.textOut(ref, s, dx, options, hasRect ? &rect : nullptr);
    }

    void record(uint32_t type);
};

void Player::record(uint32_t type)
{
    DeviceContext::State& s = dc.st();
    switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
        poly(type, false);
        break;
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
        poly(type - (EMR_POLYBEZIER16 - EMR_POLYBEZIER), true);
        break;
    case EMR_POLYPOLYLINE: polyPoly(false, false); break;
    case EMR_POLYPOLYGON: polyPoly(true, false); break;
    case EMR_POLYPOLYLINE16: polyPoly(false, true); break;
    case EMR_POLYPOLYGON16: polyPoly(true, true); break;
    case EMR_POLYDRAW: polyDraw(false); break;
    case EMR_POLYDRAW16: polyDraw(true); break;
    case EMR_SETWINDOWEXTEX: dc.setWindowExt(pt(8)); break;
    case EMR_SETWINDOWORGEX: dc.setWindowOrg(pt(8)); break;
    case EMR_SETVIEWPORTEXTEX: dc.setViewportExt(pt(8)); break;
    case EMR_SETVIEWPORTORGEX: dc.setViewportOrg(pt(8)); break;
    case EMR_SETPIXELV: dc.setPixel(pt(8), dc.colour(r.u32(16))); break;
    case EMR_SETMAPMODE: dc.setMapMode(r.i32(8)); break;
    case EMR_SETBKMODE: s.bkMode = r.i32(8); break;
    case EMR_SETPOLYFILLMODE: s.polyFillMode = r.i32(8); break;
    case EMR_SETROP2: s.rop2 = r.i32(8); break;
    case EMR_SETTEXTALIGN: s.textAlign = r.u32(8); break;
    case EMR_SETTEXTCOLOR: s.textColor = dc.colour(r.u32(8)); break;
    case EMR_SETBKCOLOR: s.bkColor = dc.colour(r.u32(8)); break;
    case EMR_OFFSETCLIPRGN: dc.offsetClip(pt(8)); break;
    case EMR_MOVETOEX: dc.moveTo(pt(8)); break;
    case EMR_EXCLUDECLIPRECT: dc.excludeClipRect(box(8)); break;
    case EMR_INTERSECTCLIPRECT: dc.intersectClipRect(box(8)); break;
    case EMR_SCALEVIEWPORTEXTEX: dc.scaleViewportExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20)); break;
    case EMR_SCALEWINDOWEXTEX: dc.scaleWindowExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20)); break;
    case EMR_SAVEDC: dc.saveDC(); break;
    case EMR_RESTOREDC: dc.restoreDC(r.i32(8)); break;
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: {
        QTransform t(r.f32(8), r.f32(12), r.f32(16), r.f32(20), r.f32(24), r.f32(28));
        if (!r.ok())
            break;
        if (type == EMR_SETWORLDTRANSFORM)
            dc.setWorldTransform(t);
        else
            dc.modifyWorldTransform(t, r.u32(32));
        break;
    }
    case EMR_SELECTOBJECT: selectObject(r.u32(8)); break;
    case EMR_DELETEOBJECT:
        if (GdiObject* o = slot(r.u32(8)))
            *o = GdiObject();
        break;
    case EMR_CREATEPEN: {
        GdiObject* o = slot(r.u32(8));
        if (!o || !r.has(8, 20))
            break;
        *o = GdiObject();
        o->kind = GdiObject::Pen;
        o->pen.style = r.u32(12);
        o->pen.width = r.i32(16);
        o->pen.color = dc.colour(r.u32(24));
        o->pen.cosmetic = o->pen.width <= 0;
        break;
    }
    case EMR_EXTCREATEPEN: {
        GdiObject* o = slot(r.u32(8));
        if (!o || !r.has(28, 24))
            break;
        *o = GdiObject();
        o->kind = GdiObject::Pen;
        LogPen& p = o->pen;
        p.style = r.u32(28);
        p.width = r.u32(32);
        uint32_t brushStyle = r.u32(36);
        p.color = dc.colour(r.u32(40));
        p.cosmetic = !(p.style & PS_GEOMETRIC) || p.width == 0;
        if (p.cosmetic)
            p.width = 0;
        if (brushStyle == BS_NULL)
            p.style = (p.style & ~PS_STYLE_MASK) | PS_NULL;
        uint32_t entries = r.u32(48);
        if ((p.style & PS_STYLE_MASK) == PS_USERSTYLE && entries <= 16 && r.hasArray(52, entries, 4))
            for (uint32_t i = 0; i < entries; ++i)
                p.userDashes.append(r.u32(52 + 4 * i));
        if ((p.style & PS_STYLE_MASK) == PS_USERSTYLE && p.userDashes.isEmpty())
            p.style &= ~PS_STYLE_MASK;
        break;
    }
    case EMR_CREATEBRUSHINDIRECT: {
        GdiObject* o = slot(r.u32(8));
        if (!o || !r.has(12, 12))
            break;
        *o = GdiObject();
        o->kind = GdiObject::Brush;
        o->brush.style = r.u32(12);
        o->brush.color = dc.colour(r.u32(16));
        o->brush.hatch = r.u32(20);
        if (o->brush.style != BS_NULL && o->brush.style != BS_HATCHED)
            o->brush.style = BS_SOLID;
        break;
    }
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: {
        GdiObject* o = slot(r.u32(8));
        if (!o)
            break;
        *o = GdiObject();
        o->kind = GdiObject::Brush;
        QImage img = dib(r.u32(16), r.u32(20), r.u32(24), r.u32(28), r.u32(12));
        o->brush.style = img.isNull() ? BS_SOLID : BS_DIBPATTERNPT;
        o->brush.color = Qt::black;
        o->brush.pattern = img;
        o->brush.monochrome = type == EMR_CREATEMONOBRUSH;
        break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
        GdiObject* o = slot(r.u32(8));
        if (!o || !r.has(12, 28))
            break;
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
        for (size_t i = 0; i < 32 && r.has(40 + 2 * i, 2); ++i) {
            ushort c = r.u16(40 + 2 * i);
            if (!c)
                break;
            f.face.append(QChar(c));
        }
        break;
    }
    case EMR_CREATEPALETTE: {
        GdiObject* o = slot(r.u32(8));
        if (!o)
            break;
        *o = GdiObject();
        o->kind = GdiObject::Palette;
        uint32_t n = r.u16(14);
        if (!r.hasArray(16, n, 4))
            break;
        for (uint32_t i = 0; i < n; ++i)
            o->palette.append(qRgb(r.u8(16 + 4 * i), r.u8(17 + 4 * i), r.u8(18 + 4 * i)));
        break;
    }
    case EMR_SETPALETTEENTRIES: {
        GdiObject* o = slot(r.u32(8));
        uint32_t start = r.u32(12), n = r.u32(16);
        if (!o || o->kind != GdiObject::Palette || start > 4096 || !r.hasArray(20, n, 4) || n > 4096)
            break;
        if (o->palette.size() < int(start + n))
            o->palette.resize(int(start + n));
        for (uint32_t i = 0; i < n; ++i)
            o->palette[int(start + i)] = qRgb(r.u8(20 + 4 * i), r.u8(21 + 4 * i), r.u8(22 + 4 * i));
        break;
    }
    case EMR_SELECTPALETTE: selectObject(r.u32(8)); break;
    case EMR_ANGLEARC: dc.angleArc(pt(8), r.u32(16), r.f32(20), r.f32(24)); break;
    case EMR_ELLIPSE: dc.ellipse(box(8)); break;
    case EMR_RECTANGLE: dc.rectangle(box(8)); break;
    case EMR_ROUNDRECT: dc.roundRect(box(8), QSizeF(r.i32(24), r.i32(28))); break;
    case EMR_ARC: dc.arc(box(8), pt(24), pt(32), DeviceContext::ArcKind::Arc); break;
    case EMR_CHORD: dc.arc(box(8), pt(24), pt(32), DeviceContext::ArcKind::Chord); break;
    case EMR_PIE: dc.arc(box(8), pt(24), pt(32), DeviceContext::ArcKind::Pie); break;
    case EMR_ARCTO: dc.arc(box(8), pt(24), pt(32), DeviceContext::ArcKind::ArcTo); break;
    case EMR_LINETO: dc.lineTo(pt(8)); break;
    case EMR_SETARCDIRECTION: s.arcDirection = r.i32(8); break;
    case EMR_SETMITERLIMIT: {
        uint32_t v = r.u32(8);
        double m = v < 1000 ? double(v) : double(r.f32(8));
        if (std::isfinite(m) && m >= 1 && m < 1000)
            s.miterLimit = m;
        break;
    }
    case EMR_BEGINPATH: dc.beginPath(); break;
    case EMR_ENDPATH: dc.endPath(); break;
    case EMR_CLOSEFIGURE: dc.closeFigure(); break;
    case EMR_FILLPATH: dc.fillPath(); break;
    case EMR_STROKEANDFILLPATH: dc.strokeAndFillPath(); break;
    case EMR_STROKEPATH: dc.strokePath(); break;
    case EMR_WIDENPATH: dc.widenPath(); break;
    case EMR_SELECTCLIPPATH: dc.selectClipPath(r.i32(8)); break;
    case EMR_ABORTPATH: dc.abortPath(); break;
    case EMR_FILLRGN: {
        GdiObject brush;
        uint32_t ih = r.u32(28);
        if (ih & kStockFlag)
            stockObject(ih & ~kStockFlag, brush);
        else if (GdiObject* o = slot(ih))
            brush = *o;
        if (brush.kind == GdiObject::Brush)
            dc.fillRegion(region(32, r.u32(24)), brush.brush);
        break;
    }
    case EMR_FRAMERGN: {
        GdiObject brush;
        uint32_t ih = r.u32(28);
        if (ih & kStockFlag)
            stockObject(ih & ~kStockFlag, brush);
        else if (GdiObject* o = slot(ih))
            brush = *o;
        if (brush.kind == GdiObject::Brush)
            dc.frameRegion(region(40, r.u32(24)), brush.brush, QSizeF(r.i32(32), r.i32(36)));
        break;
    }
    case EMR_INVERTRGN: dc.invertRegion(region(28, r.u32(24))); break;
    case EMR_PAINTRGN: dc.fillRegion(region(28, r.u32(24)), s.brush); break;
    case EMR_EXTSELECTCLIPRGN: {
        uint32_t cb = r.u32(8);
        int mode = r.i32(12);
        if (cb == 0) {
            dc.selectClipRegion(nullptr, mode);
        } else {
            QRegion rg = region(16, cb);
            dc.selectClipRegion(&rg, mode);
        }
        break;
    }
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_MASKBLT:
    case EMR_TRANSPARENTBLT:
    case EMR_ALPHABLEND: {
        QRectF dest(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
        uint32_t rop = r.u32(40);
        QPointF srcAt(r.i32(44), r.i32(48));
        uint32_t usage = r.u32(80);
        uint32_t offBmi = r.u32(84), cbBmi = r.u32(88), offBits = r.u32(92), cbBits = r.u32(96);
        if (!r.ok())
            break;
        bool alpha = type == EMR_ALPHABLEND && ((rop >> 24) & 0xFF) == 1; // AC_SRC_ALPHA
        QImage img = dib(offBmi, cbBmi, offBits, cbBits, usage, alpha ? DibAlpha::Keep : DibAlpha::Opaque);
        QSizeF srcSize = dest.size();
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
        break;
    }
    case EMR_STRETCHDIBITS:
    case EMR_SETDIBITSTODEVICE: {
        QPointF destAt(r.i32(24), r.i32(28));
        double xSrc = r.i32(32), ySrc = r.i32(36), cxSrc = r.i32(40), cySrc = r.i32(44);
        uint32_t offBmi = r.u32(48), cbBmi = r.u32(52), offBits = r.u32(56), cbBits = r.u32(60);
        uint32_t usage = r.u32(64);
        uint32_t rop = type == EMR_STRETCHDIBITS ? r.u32(68) : SRCCOPY;
        QSizeF destSize = type == EMR_STRETCHDIBITS ? QSizeF(r.i32(72), r.i32(76)) : QSizeF(cxSrc, cySrc);
        if (!r.ok())
            break;
        QImage img = dib(offBmi, cbBmi, offBits, cbBits, usage);
        if (img.isNull() && type == EMR_SETDIBITSTODEVICE && r.has(offBmi, 40) && r.u32(offBmi) >= 40) {
            // The bits may hold only the scan lines iStartScan .. +cScans of the bitmap:
            // decode those as a bitmap of their own and shift the source rows to match.
            uint32_t startScan = r.u32(68), scans = r.u32(72);
            int32_t height = r.i32(offBmi + 8);
            if (scans > 0 && scans < 65536 && height > 0 && scans < uint32_t(height) && r.has(offBmi, cbBmi)) {
                QByteArray info(reinterpret_cast<const char*>(r.data() + offBmi), int(cbBmi));
                for (int i = 0; i < 4; ++i)
                    info[8 + i] = char((scans >> (8 * i)) & 0xFF);
                ByteReader ri(reinterpret_cast<const uint8_t*>(info.constData()), size_t(info.size()));
                img = decodeDib(ri, r.sub(offBits, cbBits), usage, dc.st().palette);
                // Rows of the band, counted from the bottom of the whole bitmap.
                ySrc -= double(startScan);
            }
        }
        if (img.isNull() && rop == SRCCOPY)
            break;
        // Source rows count from the bottom of a bottom-up bitmap.
        double top = (!img.isNull() && bottomUp(offBmi)) ? img.height() - ySrc - cySrc : ySrc;
        dc.bitBlt(QRectF(destAt, destSize), img, QRectF(xSrc, top, cxSrc, cySrc), rop);
        break;
    }
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW: emrText(36, type == EMR_EXTTEXTOUTW); break;
    case EMR_POLYTEXTOUTA:
    case EMR_POLYTEXTOUTW: {
        uint32_t n = r.u32(36);
        for (uint32_t i = 0; i < n && r.has(40 + 40 * size_t(i), 40); ++i)
            emrText(40 + 40 * size_t(i), type == EMR_POLYTEXTOUTW);
        break;
    }
    case EMR_SMALLTEXTOUT: {
        QPointF ref = pt(8);
        uint32_t n = r.u32(16), options = r.u32(20);
        size_t at = 36;
        QRectF rect;
        if (!(options & ETO_NO_RECT)) {
            rect = box(36);
            at = 52;
        }
        QString str;
        if (options & ETO_SMALL_CHARS)
            str = text(at, n, false, dc.st().font.charset);
        else
            str = text(at, n, true, 0);
        if (options & ETO_GLYPH_INDEX)
            str.clear();
        bool hasRect = !(options & ETO_NO_RECT) && (options & (ETO_OPAQUE | ETO_CLIPPED));
        dc.textOut(ref, str, {}, options, hasRect ? &rect : nullptr);
        break;
    }
    case EMR_GRADIENTFILL: {
        uint32_t nVer = r.u32(24), nTri = r.u32(28), mode = r.u32(32);
        if (!r.hasArray(36, nVer, 16))
            break;
        size_t idxAt = 36 + size_t(nVer) * 16;
        auto vertex = [&](uint32_t i, QPointF& p, QColor& c) {
            size_t o = 36 + 16 * size_t(i);
            p = QPointF(r.i32(o), r.i32(o + 4));
            c = QColor(r.u16(o + 8) >> 8, r.u16(o + 10) >> 8, r.u16(o + 12) >> 8);
        };
        size_t each = mode == 2 ? 12 : 8;
        if (!r.hasArray(idxAt, nTri, each))
            break;
        for (uint32_t k = 0; k < nTri; ++k) {
            size_t o = idxAt + each * k;
            uint32_t a = r.u32(o), b = r.u32(o + 4);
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
        break;
    }
    default: break; // comments, palette realisation, colour management, unknown records
    }
}

} // namespace

int EmfPlayer::play(ByteReader file, DeviceContext& dc, uint32_t handleCount)
{
    if (file.u32(0) != EMR_HEADER || file.u32(40) != 0x464D4520u)
        return NotEmf;
    Player pl{ByteReader(), dc, std::vector<GdiObject>(std::max<uint32_t>(handleCount, 1))};
    // A file whose first record after the header is an EMF+ header plays its EMF+ records;
    // its EMF records then draw only between a GetDC record and the next EMF+ record.
    std::unique_ptr<EmfPlusPlayer> plus;
    const uint32_t headerSize = file.u32(4);
    if (file.has(headerSize, 16) && file.u32(headerSize) == EMR_GDICOMMENT) {
        const uint32_t size = file.u32(headerSize + 4);
        if (size >= 8 && file.has(headerSize, size)) {
            ByteReader records = EmfPlusPlayer::recordsOf(file.sub(headerSize + 8, size - 8));
            if (EmfPlusPlayer::beginsWithHeader(records))
                plus.reset(new EmfPlusPlayer(dc.painter(), dc.deviceToOutput(), dc.baseClip(), file.size()));
        }
    }
    size_t off = 0;
    while (file.has(off, 8)) {
        uint32_t type = file.u32(off);
        uint32_t size = file.u32(off + 4);
        if (size < 8 || (size & 3) || !file.has(off, size))
            return Truncated;
        if (type == EMR_EOF)
            return Done;
        pl.r = file.sub(off, size);
        if (off == 0) {
        } else if (!plus) {
            pl.record(type);
        } else if (type == EMR_GDICOMMENT && size >= 12) {
            ByteReader records = EmfPlusPlayer::recordsOf(pl.r.sub(8, size - 8));
            if (records.size() > 0) {
                plus->play(records);
                dc.painterChanged();
            } else if (plus->getDC()) {
                pl.record(type);
            }
        } else if (plus->getDC()) {
            pl.record(type);
            plus->painterChanged();
        }
        off += size;
    }
    return off == file.size() ? Done : Truncated;
}

} // namespace gdiplus
