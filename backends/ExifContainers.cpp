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
