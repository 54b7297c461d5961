// The allocation-free walk over a serialized variant (see variantcheck.h).
#include "runtime/settings/variantcheck.h"

#include <cstdint>

#include "runtime/core/limits.h"

namespace cor::settings::detail {

namespace {

enum class Walk { Fits, Bad, Unknown };

class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : m_data(reinterpret_cast<const uint8_t*>(bytes.constData())), m_left(size_t(bytes.size()))
    {
    }

    size_t left() const { return m_left; }

    bool skip(size_t n)
    {
        if (n > m_left)
            return false;
        m_data += n;
        m_left -= n;
        return true;
    }

    bool u32(uint32_t* v)
    {
        if (m_left < 4)
            return false;
        *v = uint32_t(m_data[0]) << 24 | uint32_t(m_data[1]) << 16 | uint32_t(m_data[2]) << 8 | m_data[3];
        return skip(4);
    }

    // QString and QByteArray: a byte count (0xFFFFFFFF for a null one), then the bytes.
    bool counted(bool utf16)
    {
        uint32_t n = 0;
        if (!u32(&n))
            return false;
        if (n == 0xFFFFFFFFu)
            return true;
        if (utf16 && (n & 1))
            return false;
        return skip(n);
    }

    // An item count, each item taking at least `minItemBytes`: false when they cannot fit.
    bool count(uint32_t* n, size_t minItemBytes)
    {
        return u32(n) && uint64_t(*n) * minItemBytes <= m_left;
    }

private:
    const uint8_t* m_data;
    size_t m_left;
};

Walk walkVariant(Reader& r, int depth);

// The items of a container at `depth`: a count, then each item (with `keyed`, a string key
// before it) a variant one level deeper, each at least `minItemBytes`. Unknown when any
// item is, Bad as soon as one is or the container lies too deep.
Walk walkItems(Reader& r, int depth, bool keyed, size_t minItemBytes)
{
    if (depth >= cor::limits::MaxVariantDepth)
        return Walk::Bad;
    uint32_t n = 0;
    if (!r.count(&n, minItemBytes))
        return Walk::Bad;
    Walk result = Walk::Fits;
    for (uint32_t i = 0; i < n; ++i) {
        if (keyed && !r.counted(true))
            return Walk::Bad;
        const Walk w = walkVariant(r, depth + 1);
        if (w == Walk::Bad)
            return w;
        if (w == Walk::Unknown)
            result = w;
    }
    return result;
}

// The data of a value of type id `type` as this stream version writes it (the types Qt 4
// numbered from 128 are also read at their present numbers, 97 lower, as Qt reads them).
Walk walkData(Reader& r, uint32_t type, int depth)
{
    auto fixed = [&r](size_t n) { return r.skip(n) ? Walk::Fits : Walk::Bad; };
    switch (type) {
    case 0: // invalid: an empty string follows
    case 10: // QString
        return r.counted(true) ? Walk::Fits : Walk::Bad;
    case 12: // QByteArray
    case 17: // QUrl (a string; older streams held its encoded bytes)
    case 18: // QLocale (its name)
        return r.counted(false) ? Walk::Fits : Walk::Bad;
    case 13: { // QBitArray: a bit count, then its bytes
        uint32_t bits = 0;
        if (!r.u32(&bits))
            return Walk::Bad;
        return fixed((uint64_t(bits) + 7) / 8);
    }
    case 1: // bool
    case 34: case 131: // char
    case 37: case 134: // uchar
        return fixed(1);
    case 7: // QChar
    case 33: case 130: // short
    case 36: case 133: // ushort
        return fixed(2);
    case 2: // int
    case 3: // uint
    case 14: // QDate
    case 15: // QTime
    case 38: case 135: // float (4 bytes in this stream version)
        return fixed(4);
    case 4: // qlonglong
    case 5: // qulonglong
    case 6: // double
    case 21: // QSize
    case 25: // QPoint
    case 32: case 129: // long
    case 35: case 132: // ulong
        return fixed(8);
    case 16: // QDateTime: date, time, time spec
        return fixed(9);
    case 19: // QRect
    case 22: // QSizeF
    case 23: // QLine
    case 26: // QPointF
        return fixed(16);
    case 20: // QRectF
    case 24: // QLineF
        return fixed(32);
    case 27: // QRegExp: pattern, case sensitivity, syntax, minimal
        return r.counted(true) && r.skip(3) ? Walk::Fits : Walk::Bad;
    case 11: { // QStringList
        uint32_t n = 0;
        if (!r.count(&n, 4))
            return Walk::Bad;
        for (uint32_t i = 0; i < n; ++i)
            if (!r.counted(true))
                return Walk::Bad;
        return Walk::Fits;
    }
    case 9: // QVariantList: each item is at least a type id and an empty string count
        return walkItems(r, depth, false, 8);
    case 8: // QVariantMap
    case 28: // QVariantHash: each item a key's byte count, then a variant
        return walkItems(r, depth, true, 12);
    default:
        return Walk::Unknown;
    }
}

Walk walkVariant(Reader& r, int depth)
{
    uint32_t type = 0;
    if (!r.u32(&type))
        return Walk::Bad;
    // In this stream version there is no null flag; a user type names itself and then
    // holds data only its own reader knows.
    if (type == 127)
        return r.counted(false) ? Walk::Unknown : Walk::Bad;
    const Walk w = walkData(r, type, depth);
    return w;
}

} // namespace

bool serializedVariantFits(const QByteArray& bytes, bool* unknownType)
{
    Reader r(bytes);
    const Walk w = walkVariant(r, 0);
    if (unknownType)
        *unknownType = w == Walk::Unknown;
    return w != Walk::Bad;
}

} // namespace cor::settings::detail
