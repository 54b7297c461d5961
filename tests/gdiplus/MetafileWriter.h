// Small writers of EMF and WMF files for tests and benchmarks: records are appended as
// raw little-endian fields, and finish() fixes the header's sizes and record counts.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace mfw {

inline void put16(QByteArray& b, int v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}
inline void put32(QByteArray& b, int64_t v)
{
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i)
        b.append(char((u >> (8 * i)) & 0xFF));
}
inline void putF(QByteArray& b, float f)
{
    uint32_t u;
    static_assert(sizeof u == sizeof f, "float size");
    memcpy(&u, &f, sizeof u);
    put32(b, u);
}
inline uint32_t rgb(int r, int g, int b) { return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16); }

// A bottom-up BITMAPINFOHEADER DIB with an optional colour table; bits are given raw.
inline QByteArray dibInfo(int width, int height, int bpp, const std::initializer_list<uint32_t>& table = {})
{
    QByteArray b;
    put32(b, 40);
    put32(b, width);
    put32(b, height);
    put16(b, 1);
    put16(b, bpp);
    put32(b, 0); // BI_RGB
    put32(b, 0);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, int64_t(table.size()));
    put32(b, 0);
    for (uint32_t c : table) // RGBQUAD: blue, green, red, 0 from a 0x00RRGGBB value
        put32(b, c);
    return b;
}

class Emf {
public:
    // frame in 0.01 mm; the reference device is devicePx pixels over deviceMm millimetres.
    Emf(QRect frame, QSize devicePx = QSize(1000, 1000), QSize deviceMm = QSize(100, 100), int handles = 16)
    {
        put32(data, 1);
        put32(data, 108);
        put32(data, 0), put32(data, 0), put32(data, 100), put32(data, 100); // bounds
        put32(data, frame.left()), put32(data, frame.top());
        put32(data, frame.left() + frame.width()), put32(data, frame.top() + frame.height());
        put32(data, 0x464D4520);
        put32(data, 0x10000);
        put32(data, 0); // bytes, fixed in finish
        put32(data, 0); // records
        put16(data, handles);
        put16(data, 0);
        put32(data, 0), put32(data, 0), put32(data, 0); // description, palette
        put32(data, devicePx.width()), put32(data, devicePx.height());
        put32(data, deviceMm.width()), put32(data, deviceMm.height());
        put32(data, 0), put32(data, 0), put32(data, 0); // pixel format, OpenGL
        put32(data, deviceMm.width() * 1000), put32(data, deviceMm.height() * 1000);
        records = 1;
    }
    // A record of 32-bit parameters.
    Emf& rec(uint32_t type, std::initializer_list<int64_t> params)
    {
        QByteArray p;
        for (int64_t v : params)
            put32(p, v);
        return raw(type, p);
    }
    // A record with a ready payload (padded to 4 bytes).
    Emf& raw(uint32_t type, QByteArray payload)
    {
        while (payload.size() % 4)
            payload.append('\0');
        put32(data, type);
        put32(data, payload.size() + 8);
        data.append(payload);
        ++records;
        return *this;
    }
    QByteArray finish()
    {
        rec(14, {0, 16, 20});
        QByteArray out = data;
        auto set32 = [&](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out[at + i] = char((v >> (8 * i)) & 0xFF);
        };
        set32(48, uint32_t(out.size()));
        set32(52, uint32_t(records));
        return out;
    }
    QByteArray data;
    int records = 0;
};

class Wmf {
public:
    // A placeable WMF whose bounding box is bbox (logical units) at unitsPerInch; with
    // placeable false, only the standard header.
    Wmf(QRect bbox, int unitsPerInch, int objects = 16, bool placeable = true)
    {
        if (placeable) {
            put32(data, 0x9AC6CDD7u);
            put16(data, 0);
            put16(data, bbox.left()), put16(data, bbox.top());
            put16(data, bbox.left() + bbox.width()), put16(data, bbox.top() + bbox.height());
            put16(data, unitsPerInch);
            put32(data, 0);
            uint16_t sum = 0;
            for (int i = 0; i < 20; i += 2)
                sum ^= uint16_t(uint8_t(data[i]) | (uint8_t(data[i + 1]) << 8));
            put16(data, sum);
        }
        headerAt = data.size();
        put16(data, 1), put16(data, 9), put16(data, 0x300);
        put32(data, 0); // size in words, fixed in finish
        put16(data, objects);
        put32(data, 0); // largest record
        put16(data, 0);
    }
    // A record of 16-bit parameters, in the order the file stores them.
    Wmf& rec(int function, std::initializer_list<int> params)
    {
        QByteArray p;
        for (int v : params)
            put16(p, v);
        return raw(function, p);
    }
    Wmf& raw(int function, QByteArray payload)
    {
        if (payload.size() % 2)
            payload.append('\0');
        int words = 3 + payload.size() / 2;
        put32(data, words);
        put16(data, function);
        data.append(payload);
        maxRecord = std::max(maxRecord, words);
        return *this;
    }
    QByteArray finish()
    {
        rec(0, {});
        QByteArray out = data;
        auto set32 = [&](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out[at + i] = char((v >> (8 * i)) & 0xFF);
        };
        set32(headerAt + 6, uint32_t((out.size() - headerAt) / 2));
        set32(headerAt + 12, uint32_t(maxRecord));
        return out;
    }
    QByteArray data;
    int headerAt = 0;
    int maxRecord = 3;
};


// Little-endian fields appended one after another, for EMF+ records and objects.
struct Bytes {
    QByteArray d;
    Bytes& u16(int v) { put16(d, v); return *this; }
    Bytes& u32(int64_t v) { put32(d, v); return *this; }
    Bytes& f(float v) { putF(d, v); return *this; }
    Bytes& fs(std::initializer_list<float> vs) { for (float v : vs) putF(d, v); return *this; }
    Bytes& raw(const QByteArray& b) { d.append(b); return *this; }
    operator QByteArray() const { return d; }
};

// A GUID given in its text form (hex groups, dashes allowed) as EMF+ stores it: the first
// three groups little-endian.
inline QByteArray plusGuid(const char* text)
{
    const QByteArray raw = QByteArray::fromHex(QByteArray(text).replace("-", ""));
    QByteArray out;
    for (int i : {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15})
        out.append(raw[i]);
    return out;
}

// EMF+ records gathered and written into an EMF as one comment record at a time.
class EmfPlus {
public:
    enum : uint16_t { Header = 0x4001, EndOfFile, Comment, GetDC, Object = 0x4008, Clear, FillRects,
                      DrawRects, FillPolygon, DrawLines, FillEllipse, DrawEllipse, FillPie, DrawPie,
                      DrawArc, FillRegion, FillPath, DrawPath, FillClosedCurve, DrawClosedCurve,
                      DrawCurve, DrawBeziers, DrawImage, DrawImagePoints, DrawString,
                      SetAntiAliasMode = 0x401E, Save = 0x4025, Restore, BeginContainer,
                      BeginContainerNoParams, EndContainer, SetWorldTransform, ResetWorldTransform,
                      MultiplyWorldTransform, TranslateWorldTransform, ScaleWorldTransform,
                      RotateWorldTransform, SetPageTransform, ResetClip, SetClipRect, SetClipPath,
                      SetClipRegion, OffsetClip, DrawDriverString };
    // Object kinds (the high byte of an Object record's flags).
    enum : int { Brush = 1, Pen, Path, Region, Image, Font, StringFormat };

    EmfPlus& rec(uint16_t type, uint16_t flags, QByteArray payload = QByteArray())
    {
        while (payload.size() % 4)
            payload.append('\0');
        put16(buf, type);
        put16(buf, flags);
        put32(buf, payload.size() + 12);
        put32(buf, payload.size());
        buf.append(payload);
        return *this;
    }
    EmfPlus& header(int dpi = 96, bool dual = true)
    {
        return rec(Header, dual ? 1 : 0, Bytes().u32(0xDBC01002).u32(1).u32(dpi).u32(dpi));
    }
    EmfPlus& object(int kind, int id, QByteArray payload, bool continued = false)
    {
        return rec(Object, uint16_t((continued ? 0x8000 : 0) | (kind << 8) | id), payload);
    }
    // Writes what was gathered as one comment record.
    void flush(Emf& e)
    {
        QByteArray c;
        put32(c, buf.size() + 4);
        c.append("EMF+", 4);
        c.append(buf);
        e.raw(70, c);
        buf.clear();
    }
    QByteArray buf;
};

// EMF+ object payloads.
inline QByteArray plusSolidBrush(uint32_t argb) { return Bytes().u32(0xDBC01002).u32(0).u32(argb); }
// A pen of the given width in world units with a solid brush; extra: pen data flags and fields.
inline QByteArray plusPen(float width, uint32_t argb, uint32_t flags = 0, const QByteArray& fields = QByteArray())
{
    return Bytes().u32(0xDBC01002).u32(0).u32(flags).u32(0).f(width).raw(fields).raw(plusSolidBrush(argb));
}
// A path of float points; types as the file stores them (0 start, 1 line, 3 Bezier, 0x80 close).
inline QByteArray plusPath(const std::initializer_list<std::pair<float, float>>& pts, const QByteArray& types)
{
    Bytes b;
    b.u32(0xDBC01002).u32(int64_t(pts.size())).u32(0);
    for (auto& p : pts)
        b.f(p.first).f(p.second);
    b.raw(types);
    while (b.d.size() % 4)
        b.d.append('\0');
    return b;
}

// Record numbers used by the tests.
namespace emr {
enum : uint32_t { POLYGON = 3, POLYLINE = 4, SETWINDOWEXTEX = 9, SETWINDOWORGEX = 10,
                  SETVIEWPORTEXTEX = 11, SETVIEWPORTORGEX = 12, SETMAPMODE = 17, SETBKMODE = 18,
                  SETTEXTALIGN = 22, SETTEXTCOLOR = 24, MOVETOEX = 27, EXCLUDECLIPRECT = 29,
                  INTERSECTCLIPRECT = 30, SAVEDC = 33, RESTOREDC = 34, SETWORLDTRANSFORM = 35,
                  SELECTOBJECT = 37, CREATEPEN = 38, CREATEBRUSHINDIRECT = 39, DELETEOBJECT = 40,
                  ELLIPSE = 42, RECTANGLE = 43, LINETO = 54, BEGINPATH = 59, ENDPATH = 60,
                  FILLPATH = 62, SELECTCLIPPATH = 67, GDICOMMENT = 70, STRETCHDIBITS = 81,
                  EXTCREATEFONTINDIRECTW = 82, EXTTEXTOUTW = 84, POLYGON16 = 86, POLYLINE16 = 87,
                  POLYBEZIER16 = 85 };
}
namespace meta {
enum : int { SAVEDC = 0x001E, RESTOREDC = 0x0127, SELECTOBJECT = 0x012D, DELETEOBJECT = 0x01F0,
             SETWINDOWORG = 0x020B, SETWINDOWEXT = 0x020C, CREATEPENINDIRECT = 0x02FA,
             CREATEBRUSHINDIRECT = 0x02FC, CREATEFONTINDIRECT = 0x02FB, POLYGON = 0x0324,
             RECTANGLE = 0x041B, ELLIPSE = 0x0418, TEXTOUT = 0x0521, STRETCHDIB = 0x0F43,
             SETTEXTCOLOR = 0x0209, SETBKMODE = 0x0102 };
}

// Selects a solid brush of colour c into slot `slot` of an EMF and a null pen (stock 8).
inline void emfSolidBrush(Emf& e, int slot, uint32_t c)
{
    e.rec(emr::CREATEBRUSHINDIRECT, {slot, 0, c, 0});
    e.rec(emr::SELECTOBJECT, {slot});
    e.rec(emr::SELECTOBJECT, {int64_t(0x80000008u)});
}

// 100 x 50 pixels (0.1 mm per pixel on the writer's reference device), red on the left half.
inline QByteArray halfRedEmf()
{
    Emf e(QRect(0, 0, 1000, 500));
    emfSolidBrush(e, 1, 0x0000FF);
    e.rec(emr::RECTANGLE, {0, 0, 50, 50});
    return e.finish();
}

// A placeable WMF of 96 x 48 units at 96 units per inch, blue all over.
inline QByteArray blueWmf()
{
    Wmf w(QRect(0, 0, 96, 48), 96);
    w.rec(meta::CREATEBRUSHINDIRECT, {0, 0x0000, 0x00FF, 0});
    w.rec(meta::SELECTOBJECT, {0});
    w.rec(meta::RECTANGLE, {48, 96, 0, 0});
    return w.finish();
}

} // namespace mfw
