// libFuzzer target for the EXIF parser: each input is parsed as a whole JPEG file, as an
// APP1 payload, and as a bare TIFF structure behind an "Exif\0\0" header; and the PNG and
// WebP chunk walks and the HEIF box walk look for an EXIF block in it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "backends/ExifContainers.h"
#include "backends/ExifData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ExifData d;
    d.parseJpeg(data, size);
    d.clear();
    d.parseExifSegment(data, size);

    // Exact-size copies, so any read past the end is caught by the sanitizer.
    std::vector<uint8_t> tiff(size + 6);
    std::memcpy(tiff.data(), "Exif\0\0", 6);
    if (size)
        std::memcpy(tiff.data() + 6, data, size);
    d.clear();
    d.parseExifSegment(tiff.data(), tiff.size());

    size_t offset = 0, length = 0;
    if (findPngExif(data, size, &offset, &length) || findWebpExif(data, size, &offset, &length)) {
        if (offset > size || length > size - offset)
            __builtin_trap(); // a block outside the input
    }
    // Within the copy's exact bounds, so a read past the input is a sanitizer report.
    const std::vector<uint8_t> exact(data, data + size);
    HeifFacts heif;
    if (readHeifFacts(exact.data(), exact.size(), &heif) && heif.hasExif &&
        (heif.exifOffset > size || heif.exifLength > size - heif.exifOffset))
        __builtin_trap();
    return 0;
}
