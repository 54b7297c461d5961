// Fuzzes the INI reader behind the profile-string functions, with lookups on what parsed, and
// the writer on the same bytes: whatever it accepts must read back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/profile/profile.h"
#include "platform/profile/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const profile::Document doc = profile::Document::parse(bytes);
    for (const auto& s : doc.sections()) {
        doc.section(s.name);
        for (const auto& e : s.entries)
            doc.entry(s.name, e.key);
    }
    doc.entry(u"Version", u"MajorVersion");

    // A write into the first section found (or a new one), then the entry read back.
    const std::u16string section = doc.sections().empty() ? u"Fuzz" : doc.sections().front().name;
    const std::u16string key = doc.sections().empty() || doc.sections().front().entries.empty()
                                   ? u"Key"
                                   : doc.sections().front().entries.front().key;
    std::string out;
    if (profile::updateText(bytes, section, std::u16string_view(key), std::u16string_view(u"written"), out) ==
        sys::ERROR_SUCCESS) {
        const profile::Document after = profile::Document::parse(out);
        const profile::Document::Entry* e = after.entry(section, key);
        if (!e || e->value != u"written")
            std::abort();
    }
    out.clear();
    if (profile::updateText(bytes, section, std::u16string_view(key), std::nullopt, out) == sys::ERROR_SUCCESS &&
        !out.empty())
        profile::Document::parse(out);
    return 0;
}
