// A small writer of TIFF structures for the EXIF tests: IFD0, IFD1, the Exif and GPS
// sub-IFDs, values that do not fit the value field in a data area behind the tables, and an
// IFD1 thumbnail. The layout is fixed and known, so tests can patch any number afterwards.
//
// Layout of segment() (positions count from the segment start; TIFF offsets are 6 less):
//   "Exif\0\0", TIFF header (8), IFD0, IFD1, Exif IFD, GPS IFD, value data, thumbnail.
// Each table is: count (2), entries (12 each), next-IFD link (4).
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace tiffw {

enum Type : uint16_t {
    BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5, UNDEFINED = 7,
    SSHORT = 8, SLONG = 9, SRATIONAL = 10, FLOAT = 11,
};

class Writer {
public:
    struct Field {
        uint16_t tag, type;
        uint32_t count;
        std::string value;   // encoded in the writer's byte order
    };

    explicit Writer(bool intel = true) : intel_(intel) {}

    bool intel() const { return intel_; }
    std::string u16(uint16_t v) const
    {
        return intel_ ? std::string{char(v), char(v >> 8)} : std::string{char(v >> 8), char(v)};
    }
    std::string u32(uint32_t v) const
    {
        return intel_ ? std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}
                      : std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    }

    // Entry builders; the target table is one of ifd0, ifd1, exif, gps.
    static Field raw(uint16_t tag, uint16_t type, uint32_t count, std::string value)
    {
        return Field{tag, type, count, std::move(value)};
    }
    Field ascii(uint16_t tag, const std::string& s, bool terminate = true) const
    {
        std::string v = s;
        if (terminate)
            v.push_back('\0');
        return Field{tag, ASCII, uint32_t(v.size()), v};
    }
    Field shorts(uint16_t tag, std::vector<uint16_t> vs, uint16_t type = SHORT) const
    {
        std::string v;
        for (uint16_t x : vs)
            v += u16(x);
        return Field{tag, type, uint32_t(vs.size()), v};
    }
    Field longs(uint16_t tag, std::vector<uint32_t> vs, uint16_t type = LONG) const
    {
        std::string v;
        for (uint32_t x : vs)
            v += u32(x);
        return Field{tag, type, uint32_t(vs.size()), v};
    }
    Field rationals(uint16_t tag, std::vector<std::pair<int64_t, int64_t>> vs,
                    uint16_t type = RATIONAL) const
    {
        std::string v;
        for (auto& p : vs)
            v += u32(uint32_t(p.first)) + u32(uint32_t(p.second));
        return Field{tag, type, uint32_t(vs.size()), v};
    }

    std::vector<Field> ifd0, ifd1, exif, gps;
    std::string thumbnail;     // IFD1 JPEG thumbnail bytes (513/514 are added)
    bool withIfd1 = false;     // write IFD1 even without a thumbnail

    // Positions filled in by segment().
    size_t ifd0Pos = 0, ifd1Pos = 0, exifPos = 0, gpsPos = 0, thumbnailPos = 0;

    // Position of entry k of the table at tablePos (its tag field).
    static size_t entryPos(size_t tablePos, size_t k) { return tablePos + 2 + 12 * k; }

    std::string segment()
    {
        std::vector<Field> t0 = ifd0, t1 = ifd1;
        const bool hasIfd1 = withIfd1 || !thumbnail.empty() || !ifd1.empty();
        if (!exif.empty())
            t0.push_back(longs(34665, {0}));
        if (!gps.empty())
            t0.push_back(longs(34853, {0}));
        if (!thumbnail.empty()) {
            t1.push_back(longs(513, {0}));
            t1.push_back(longs(514, {uint32_t(thumbnail.size())}));
        }
        auto tableSize = [](const std::vector<Field>& t) { return t.empty() ? 0 : 2 + 12 * t.size() + 4; };
        ifd0Pos = 14;
        ifd1Pos = ifd0Pos + 2 + 12 * t0.size() + 4;
        exifPos = ifd1Pos + (hasIfd1 ? 2 + 12 * t1.size() + 4 : 0);
        gpsPos = exifPos + tableSize(exif);
        size_t dataPos = gpsPos + tableSize(gps);

        std::string data;
        auto place = [&](std::vector<Field>& t) {
            for (Field& f : t) {
                if (f.value.size() > 4 || ((f.type == RATIONAL || f.type == SRATIONAL) && f.count)) {
                    const uint32_t off = uint32_t(dataPos + data.size() - 6);
                    data += f.value;
                    if (data.size() & 1)
                        data.push_back('\0');
                    f.value = u32(off);
                }
            }
        };
        // Pointers first, so they are fixed before placing values.
        for (Field& f : t0) {
            if (f.tag == 34665 && f.type == LONG && f.count == 1 && !exif.empty())
                f.value = u32(uint32_t(exifPos - 6));
            if (f.tag == 34853 && f.type == LONG && f.count == 1 && !gps.empty())
                f.value = u32(uint32_t(gpsPos - 6));
        }
        std::vector<Field> te = exif, tg = gps;
        place(t0);
        place(t1);
        place(te);
        place(tg);
        thumbnailPos = dataPos + data.size();
        for (Field& f : t1)
            if (f.tag == 513 && !thumbnail.empty())
                f.value = u32(uint32_t(thumbnailPos - 6));

        std::string s("Exif\0\0", 6);
        s += intel_ ? "II" : "MM";
        s += u16(42) + u32(8);
        auto table = [&](const std::vector<Field>& t, uint32_t next) {
            s += u16(uint16_t(t.size()));
            for (const Field& f : t) {
                std::string v = f.value;
                v.resize(4, '\0');
                s += u16(f.tag) + u16(f.type) + u32(f.count) + v;
            }
            s += u32(next);
        };
        table(t0, hasIfd1 ? uint32_t(ifd1Pos - 6) : 0);
        if (hasIfd1)
            table(t1, 0);
        if (!te.empty())
            table(te, 0);
        if (!tg.empty())
            table(tg, 0);
        s += data;
        s += thumbnail;
        return s;
    }

    // Patches a number of the writer's byte order into bytes at pos.
    void put16(std::string& bytes, size_t pos, uint16_t v) const { bytes.replace(pos, 2, u16(v)); }
    void put32(std::string& bytes, size_t pos, uint32_t v) const { bytes.replace(pos, 4, u32(v)); }

private:
    bool intel_;
};

// A JPEG picture of the given size, encoded by Qt.
inline std::string encodeJpeg(const QImage& image, int quality = 90)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "JPG", quality);
    return out.toStdString();
}

// A JPEG file: SOI, one APP1 segment per payload, then the rest of body after its SOI (an
// encoded JPEG), or a bare EOI when body is empty.
inline std::string jpegWith(const std::vector<std::string>& app1, const std::string& body = {})
{
    std::string s("\xFF\xD8", 2);
    for (const std::string& p : app1) {
        const size_t len = p.size() + 2;
        s += std::string{'\xFF', '\xE1', char(len >> 8), char(len)};
        s += p;
    }
    if (body.size() > 2)
        s += body.substr(2);
    else
        s += std::string("\xFF\xD9", 2);
    return s;
}

// A test picture that shows where its corners went: four quadrants of different colours.
inline QImage quadrants(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            QRgb c = !right && !bottom ? qRgb(230, 30, 30)
                   : right && !bottom  ? qRgb(30, 230, 30)
                   : !right && bottom  ? qRgb(30, 30, 230)
                                       : qRgb(240, 240, 240);
            img.setPixel(x, y, c);
        }
    return img;
}

} // namespace tiffw
