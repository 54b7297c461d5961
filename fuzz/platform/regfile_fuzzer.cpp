// Fuzzes the registry export text parser: parse for import and as a hive, then write what
// was read and read it back, which must give the same tree; also as the head of a cut file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/hivefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    reg::hivefile::parse(bytes, true);
    reg::hivefile::parse(bytes, false, true); // as the first part of a file past the size limit
    reg::hivefile::Node root;
    reg::hivefile::loadHive(bytes, reg::Hive::CurrentUser, root);
    const std::string text = reg::hivefile::write(root, u"HKEY_CURRENT_USER");
    reg::hivefile::Node back;
    if (reg::hivefile::loadHive(text, reg::Hive::CurrentUser, back) != reg::hivefile::ParseOk)
        std::abort(); // what we write must parse
    if (reg::hivefile::write(back, u"HKEY_CURRENT_USER") != text)
        std::abort(); // and read back to the same tree
    return 0;
}
