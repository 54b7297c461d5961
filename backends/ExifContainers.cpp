// Chunk walks of PNG and WebP files down to their EXIF payload (see ExifContainers.h).
#include "backends/ExifContainers.h"

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/wic/byte_order.h"

using wic::be32;
using wic::le32;

// Steps from chunk header to chunk header and stops at the first eXIf, so a later one is ignored.
// An eXIf chunk of length 0 returns false even though both outputs have been written, so callers
// must go by the result and not by the outputs. The CRC is stepped over, not verified.
bool findPngExif(const unsigned char* data, size_t size, size_t* offset, size_t* length)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!data || size < 8 || std::memcmp(data, signature, 8) != 0)
        return false;
    size_t pos = 8;
    // Each chunk: length (4), type (4), data, CRC (4). eXIf may follow the image data.
    while (size - pos >= 12) {
        const uint64_t n = be32(data + pos);
        const unsigned char* type = data + pos + 4;
        // Because n fits in what remains after the 12 bytes of framing, pos never passes size and
        // the unsigned size - pos in the loop condition cannot wrap.
        if (n > size - pos - 12)
            return false;
        if (std::memcmp(type, "eXIf", 4) == 0) {
            *offset = pos + 8;
            *length = size_t(n);
            return n > 0;
        }
        if (std::memcmp(type, "IEND", 4) == 0)
            return false;
        pos += 12 + size_t(n);
    }
    return false;
}

bool findWebpExif(const unsigned char* data, size_t size, size_t* offset, size_t* length)
{
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0)
        return false;
    // The RIFF size may claim more than the file holds; the file's end bounds the walk.
    size_t pos = 12;
    while (size - pos >= 8) {
        const uint64_t n = le32(data + pos + 4);
        if (n > size - pos - 8)
            return false;
        if (std::memcmp(data + pos, "EXIF", 4) == 0) {
            *offset = pos + 8;
            *length = size_t(n);
            return n > 0;
        }
        // RIFF chunks are padded to an even length that the size field does not count: n = 5 gives
        // padded = 6, so pos moves on by 14. The EXIF test comes before this, so a final EXIF
        // chunk of odd length is found even when its pad byte is absent.
        const uint64_t padded = n + (n & 1);
        if (padded > size - pos - 8)
            return false;
        pos += 8 + size_t(padded);
    }
    return false;
}

namespace {

// Big-endian value of n bytes. n = 0 gives 0, which the iloc fields of width zero rely on; above 8
// the leading bytes would be shifted out.
uint64_t beN(const unsigned char* p, unsigned n)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// One box: its type and payload within [begin, end) of the file.
struct Box {
    char type[4];
    // Absolute file positions, with end one past the last byte; boxAt guarantees payload <= end.
    size_t payload, end;
};

// The box at pos, bounded by limit; false when its header or size does not fit.
bool boxAt(const unsigned char* d, size_t pos, size_t limit, Box* box)
{
    if (pos > limit || limit - pos < 8)
        return false;
    uint64_t length = be32(d + pos);
    size_t header = 8;
    // A 32-bit length of 1 means that the real length is a 64-bit number behind the type, which
    // makes the header 16 bytes long; 0 means that the box runs to the limit.
    if (length == 1) {
        if (limit - pos < 16)
            return false;
        length = beN(d + pos + 8, 8);
        header = 16;
    } else if (length == 0) {
        length = limit - pos;
    }
    // Refusing a length below the header size makes every accepted box end after pos, so the loops
    // that continue at end always advance. At pos 100 with length 24, payload is 108 and end is
    // 124.
    if (length < header || length > limit - pos)
        return false;
    std::memcpy(box->type, d + pos + 4, 4);
    box->payload = pos + header;
    box->end = pos + size_t(length);
    return true;
}

bool is(const Box& b, const char* type)
{
    return std::memcmp(b.type, type, 4) == 0;
}

// A reader of big-endian fields within [pos, end).
struct Fields {
    const unsigned char* d;
    size_t pos, end;
    bool ok = true;
    uint64_t take(unsigned n)
    {
        if (!ok || pos > end || end - pos < n) {
            ok = false;
            return 0;
        }
        const uint64_t v = beN(d + pos, n);
        pos += n;
        return v;
    }
};

} // namespace

// Works in two phases: the children of meta are first located, in whatever order they come, and
// only then are the properties and the EXIF extent resolved, since both need item ids found in the
// first phase. Nothing is stored in out before the primary item is known, so a false result leaves
// the defaults.
bool readHeifFacts(const unsigned char* data, size_t size, HeifFacts* out)
{
    *out = HeifFacts();
    if (!data || size < 12)
        return false;
    Box ftyp{};
    if (!boxAt(data, 0, size, &ftyp) || !is(ftyp, "ftyp"))
        return false;
    // The meta box at the top level.
    Box meta{};
    bool found = false;
    for (size_t pos = 0; !found;) {
        Box b{};
        if (!boxAt(data, pos, size, &b))
            return false;
        if (is(b, "meta")) {
            meta = b;
            found = true;
        }
        pos = b.end;
    }
    if (meta.end - meta.payload < 4)
        return false;
    uint32_t primary = 0, exifItem = 0;
    bool hasPrimary = false;
    Box iloc{}, ipco{}, ipma{};
    bool hasIloc = false, hasIpco = false, hasIpma = false;
    // meta starts with 4 bytes of version and flags, so its child boxes begin behind them.
    for (size_t pos = meta.payload + 4; pos < meta.end;) {
        Box b{};
        // A damaged child ends the walk without failing the call; what was collected up to here is
        // still used.
        if (!boxAt(data, pos, meta.end, &b))
            break;
        pos = b.end;
        Fields f{data, b.payload, b.end};
        if (is(b, "pitm")) {
            const uint64_t version = f.take(1);
            f.take(3);
            primary = uint32_t(f.take(version == 0 ? 2 : 4));
            hasPrimary = f.ok;
        } else if (is(b, "iinf")) {
            const uint64_t version = f.take(1);
            f.take(3);
            f.take(version == 0 ? 2 : 4);
            // The entry count was only read to step over it; the end of the box bounds this walk.
            for (size_t at = f.pos; f.ok && at < b.end;) {
                Box infe{};
                if (!boxAt(data, at, b.end, &infe))
                    break;
                at = infe.end;
                if (!is(infe, "infe"))
                    continue;
                Fields e{data, infe.payload, infe.end};
                const uint64_t v = e.take(1);
                e.take(3);
                // Only entries from version 2 on carry the four-character item type that is
                // compared below.
                if (v < 2)
                    continue;
                const uint32_t id = uint32_t(e.take(v == 2 ? 2 : 4));
                e.take(2);
                const uint64_t type = e.take(4);
                // The first Exif item wins, and id 0 doubles as "none found".
                if (e.ok && type == beN(reinterpret_cast<const unsigned char*>("Exif"), 4) && !exifItem)
                    exifItem = id;
            }
        } else if (is(b, "iloc")) {
            iloc = b;
            hasIloc = true;
        } else if (is(b, "iprp")) {
            for (size_t at = b.payload; at < b.end;) {
                Box c{};
                if (!boxAt(data, at, b.end, &c))
                    break;
                at = c.end;
                if (is(c, "ipco")) {
                    ipco = c;
                    hasIpco = true;
                } else if (is(c, "ipma") && !hasIpma) {
                    ipma = c;
                    hasIpma = true;
                }
            }
        }
    }
    if (!hasPrimary)
        return false;

    // The primary item's properties: ipma names them by their 1-based index in ipco (at
    // most 32767 of them can be named).
    if (hasIpco && hasIpma) {
        std::vector<Box> properties;
        for (size_t at = ipco.payload; at < ipco.end && properties.size() < 0x7FFF;) {
            Box prop{};
            if (!boxAt(data, at, ipco.end, &prop))
                break;
            at = prop.end;
            // Boxes of every type are kept, including those not evaluated below, because each one
            // takes up an index: index 3 is properties[2].
            properties.push_back(prop);
        }
        Fields m{data, ipma.payload, ipma.end};
        const uint64_t version = m.take(1);
        const uint64_t flags = m.take(3);
        const uint64_t entries = m.take(4);
        for (uint64_t i = 0; m.ok && i < entries; ++i) {
            const uint32_t id = uint32_t(m.take(version < 1 ? 2 : 4));
            const uint64_t count = m.take(1);
            for (uint64_t k = 0; m.ok && k < count; ++k) {
                // The top bit is a flag and not part of the index, so 0x8003 in the wide form and
                // 0x83 in the narrow form both give 3. Associations of other items are read as
                // well, to keep the reader in step with the entries.
                const uint64_t index = (flags & 1) ? (m.take(2) & 0x7FFF) : (m.take(1) & 0x7F);
                if (id != primary || index == 0 || index > properties.size())
                    continue;
                const Box& prop = properties[size_t(index - 1)];
                // The transformations apply in the order they are associated.
                Fields p{data, prop.payload, prop.end};
                if (is(prop, "ispe")) {
                    p.take(4);
                    const uint32_t w = uint32_t(p.take(4)), h = uint32_t(p.take(4));
                    if (p.ok) {
                        out->width = w;
                        out->height = h;
                        out->hasSize = true;
                    }
                } else if (is(prop, "clap")) {
                    const uint64_t wn = p.take(4), wd = p.take(4), hn = p.take(4), hd = p.take(4);
                    // The clean aperture, rounded half up, never larger than what it crops.
                    if (p.ok && wd && hd && out->hasSize) {
                        out->width = uint32_t(std::min<uint64_t>(out->width, (wn + wd / 2) / wd));
                        out->height = uint32_t(std::min<uint64_t>(out->height, (hn + hd / 2) / hd));
                    }
                } else if (is(prop, "irot")) {
                    const uint64_t angle = p.take(1);
                    if (p.ok) {
                        out->turns = int(angle & 3);
                        // An odd number of quarter turns exchanges the sides: 4000 x 3000 becomes
                        // 3000 x 4000. A clap named after this one is then applied to the turned
                        // size.
                        if (out->turns & 1)
                            std::swap(out->width, out->height);
                    }
                }
            }
            if (id == primary)
                break;
        }
    }

    // The EXIF item's first extent, stored in the file (construction method 0).
    if (exifItem && hasIloc) {
        Fields l{data, iloc.payload, iloc.end};
        const uint64_t version = l.take(1);
        l.take(3);
        const uint64_t sizes = l.take(1), more = l.take(1);
        // Each half byte gives the width in bytes of a field: 0x44 means 4-byte offsets and 4-byte
        // lengths. A width of 0 means that the field is absent and reads as 0.
        const unsigned offsetSize = unsigned(sizes >> 4), lengthSize = unsigned(sizes & 15);
        const unsigned baseSize = unsigned(more >> 4), indexSize = version >= 1 ? unsigned(more & 15) : 0;
        auto valid = [](unsigned n) { return n == 0 || n == 4 || n == 8; };
        // Other widths skip the EXIF lookup only; the size and turn found above stay valid.
        if (l.ok && valid(offsetSize) && valid(lengthSize) && valid(baseSize) && valid(indexSize)) {
            const uint64_t items = l.take(version < 2 ? 2 : 4);
            for (uint64_t i = 0; l.ok && i < items; ++i) {
                const uint32_t id = uint32_t(l.take(version < 2 ? 2 : 4));
                const uint64_t method = version >= 1 ? (l.take(2) & 15) : 0;
                l.take(2);
                const uint64_t base = l.take(baseSize);
                const uint64_t extents = l.take(2);
                for (uint64_t e = 0; l.ok && e < extents; ++e) {
                    l.take(indexSize);
                    const uint64_t offset = l.take(offsetSize), length = l.take(lengthSize);
                    // Extents that are not wanted are still read field by field, since the next
                    // record starts right behind them.
                    if (!l.ok || id != exifItem || e != 0 || method != 0)
                        continue;
                    // Offset and length within the file, taken without overflow.
                    if (base > size || offset > size - base)
                        continue;
                    const uint64_t start = base + offset;
                    // A length of 0 stands for everything up to the end of the file.
                    const uint64_t n = length == 0 ? size - start : length;
                    if (n > size - start || n < 4)
                        continue;
                    // The item starts with the offset of the TIFF header behind it.
                    const uint64_t skip = be32(data + start);
                    if (skip > n - 4)
                        continue;
                    // With n = 100 and skip = 6, the block starts 10 bytes into the item and is 90
                    // bytes long.
                    out->exifOffset = size_t(start + 4 + skip);
                    out->exifLength = size_t(n - 4 - skip);
                    out->hasExif = out->exifLength > 0;
                }
            }
        }
    }
    // True even when no size or EXIF block was found; hasSize and hasExif tell which facts are
    // present.
    return true;
}

// A file that cannot be read and a picture that is not turned both give 0.
int heifPrimaryRotation(const unsigned char* data, size_t size)
{
    HeifFacts facts;
    if (!data || !readHeifFacts(data, size, &facts))
        return 0;
    return facts.turns & 3;
}
