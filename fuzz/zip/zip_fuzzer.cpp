// Fuzz target for ZipReader: opens arbitrary bytes as an archive, lists every entry and
// extracts each one (whole, and into a too-small buffer), with and without a password.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "backends/ZipReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const passwords[] = {"", "s3cret"};
    for (const char* password : passwords) {
        ZipReader* reader = nullptr;
        if (zipOpenMemory(&reader, data, size, password) != ZipOk)
            continue;
        ZipEntryInfo info;
        int count = 0;
        if (zipEntryInfo(reader, -1, &info) == ZipOk)
            count = info.index;
        for (int i = 0; i < count; ++i) {
            if (zipEntryInfo(reader, i, &info) != ZipOk)
                continue;
            // Sizes that survive entry info are bounded by the input, so this stays small.
            std::vector<uint8_t> buffer(size_t(info.uncompressedSize) + 1);
            zipExtractToMemory(reader, i, buffer.data(), uint32_t(info.uncompressedSize));
            if (info.uncompressedSize > 1)
                zipExtractToMemory(reader, i, buffer.data(), uint32_t(info.uncompressedSize / 2));
        }
        // Step backwards through the cache and the restart of the walk.
        if (count > 1) {
            zipEntryInfo(reader, count - 1, &info);
            zipEntryInfo(reader, 0, &info);
        }
        zipClose(reader);
    }
    return 0;
}
