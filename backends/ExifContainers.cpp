// Chunk walks of PNG and WebP files down to their EXIF payload (see ExifContainers.h).
#include "backends/ExifContainers.h"

#include <cstdint>
#include <cstring>

namespace {

uint32_t be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t le32(const unsigned char* p)
{
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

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
        const uint64_t padded = n + (n & 1);
        if (padded > size - pos - 8)
            return false;
        pos += 8 + size_t(padded);
    }
    return false;
}

namespace {

// One ISO base media box inside [begin, end): its type and payload.
struct Box {
    char type[4];
    const unsigned char* payload;
    const unsigned char* end;
};

// The box at *at, bounded by end; false when it does not fit. *at moves past it.
bool nextBox(const unsigned char** at, const unsigned char* end, Box* box)
{
    const unsigned char* p = *at;
    if (end - p < 8)
        return false;
    uint64_t size = be32(p);
    size_t header = 8;
    if (size == 1) {
        if (end - p < 16)
            return false;
        size = (uint64_t(be32(p + 8)) << 32) | be32(p + 12);
        header = 16;
    } else if (size == 0) {
        size = uint64_t(end - p);
    }
    if (size < header || size > uint64_t(end - p))
        return false;
    std::memcpy(box->type, p + 4, 4);
    box->payload = p + header;
    box->end = p + size;
    *at = box->end;
    return true;
}

// The first child of the given type among the boxes in [begin, end).
bool findBox(const unsigned char* begin, const unsigned char* end, const char* type, Box* box)
{
    while (nextBox(&begin, end, box))
        if (std::memcmp(box->type, type, 4) == 0)
            return true;
    return false;
}

} // namespace

int heifPrimaryRotation(const unsigned char* data, size_t size)
{
    if (!data)
        return 0;
    Box meta, pitm, iprp, ipco, ipma;
    // meta, pitm and ipma are full boxes: version and flags come first.
    if (!findBox(data, data + size, "meta", &meta) || meta.end - meta.payload < 4)
        return 0;
    const unsigned char* children = meta.payload + 4;
    if (!findBox(children, meta.end, "pitm", &pitm) || pitm.end - pitm.payload < 6)
        return 0;
    const bool wideItem = pitm.payload[0] != 0;
    if (wideItem && pitm.end - pitm.payload < 8)
        return 0;
    const uint32_t primary = wideItem ? be32(pitm.payload + 4) : (uint32_t(pitm.payload[4]) << 8) | pitm.payload[5];
    if (!findBox(children, meta.end, "iprp", &iprp) || !findBox(iprp.payload, iprp.end, "ipco", &ipco) ||
        !findBox(iprp.payload, iprp.end, "ipma", &ipma) || ipma.end - ipma.payload < 8)
        return 0;
    // Properties are numbered from 1 in ipco's order.
    auto property = [&](uint32_t index, Box* out) {
        const unsigned char* at = ipco.payload;
        for (uint32_t i = 1; nextBox(&at, ipco.end, out); ++i)
            if (i == index)
                return true;
        return false;
    };
    const unsigned char* p = ipma.payload;
    const bool wideIds = p[0] >= 1, wideIndices = (p[3] & 1) != 0;
    const uint32_t entries = be32(p + 4);
    p += 8;
    for (uint32_t e = 0; e < entries; ++e) {
        const size_t idBytes = wideIds ? 4 : 2;
        if (size_t(ipma.end - p) < idBytes + 1)
            return 0;
        const uint32_t item = wideIds ? be32(p) : (uint32_t(p[0]) << 8) | p[1];
        const uint32_t count = p[idBytes];
        p += idBytes + 1;
        const size_t indexBytes = wideIndices ? 2 : 1;
        if (size_t(ipma.end - p) < count * indexBytes)
            return 0;
        if (item != primary) {
            p += count * indexBytes;
            continue;
        }
        for (uint32_t k = 0; k < count; ++k, p += indexBytes) {
            const uint32_t index = wideIndices ? ((uint32_t(p[0]) << 8) | p[1]) & 0x7FFF : p[0] & 0x7Fu;
            Box prop;
            if (index != 0 && property(index, &prop) && std::memcmp(prop.type, "irot", 4) == 0 && prop.end > prop.payload)
                return prop.payload[0] & 3;
        }
        return 0;
    }
    return 0;
}
