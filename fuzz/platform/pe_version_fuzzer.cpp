// Fuzzes the PE resource walk and the version-block queries.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/version/version.h"

// Only input that yields a version resource reaches the queries. Five fixed paths, from the root
// block to the string tables, then run against that one extracted copy, and their results are
// ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> resource;
    if (version::extractVersionResource(data, size, resource) != 0)
        return 0;
    const void* p = nullptr;
    uint32_t len = 0;
    for (const char16_t* q : {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904B0\\ProductVersion",
                              u"\\StringFileInfo\\040904B0\\FileVersion", u"\\StringFileInfo"})
        version::verQueryValue(resource.data(), q, &p, &len);
    return 0;
}
