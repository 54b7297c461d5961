// libFuzzer target for the EXIF parser: each input is parsed as a whole JPEG file, as an
// APP1 payload, and as a bare TIFF structure behind an "Exif\0\0" header.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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
    return 0;
}
