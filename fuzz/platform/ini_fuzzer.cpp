// Fuzzes the INI reader behind the profile-string functions, with lookups on what parsed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/profile/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const profile::Document doc = profile::Document::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& s : doc.sections()) {
        doc.section(s.name);
        for (const auto& e : s.entries)
            doc.entry(s.name, e.key);
    }
    doc.entry(u"Version", u"MajorVersion");
    return 0;
}
