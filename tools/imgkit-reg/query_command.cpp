// imgkit-reg query KEY [NAME | /v NAME | /ve]: the key's values and subkeys, or one value.
#include <cstdio>

#include "platform/system/unicode.h"
#include "tools/imgkit-reg/command.h"

namespace regcli {

// Prints the key's title line, then either one named value or all values followed by the direct
// subkeys. The key is opened once for reading, and that handle serves the lookup and the
// enumerations; a key or value that cannot be read ends in failMissingOrCorrupt.
int runQuery(int argc, char** argv)
{
    KeyCommand c;
    if (int rc = parseKeyCommand(argc, argv, c, 1); rc >= 0)
        return rc;
    auto& [root, path, o] = c;
    if (o.positional.size() == 1) {
        // A bare NAME is handled as /v NAME from here on and replaces a name given by /v or /ve.
        o.haveName = true;
        o.name = o.positional[0];
    }
    reg::Key key;
    sys::Status s = reg::openKey(*root, path, reg::KEY_READ, key);
    if (s != reg::ERROR_SUCCESS)
        return failMissingOrCorrupt(*root, s, "the key does not exist: " + std::string(argv[2]));
    // Built from the hive's name and the parsed path, so a short root or trailing backslashes in
    // the typed key are not echoed.
    const std::string title = std::string(reg::hiveName(key.hive())) + (path.empty() ? "" : "\\" + path);
    if (o.haveName) {
        reg::Value v;
        s = reg::queryValue(key, o.name, v);
        if (s != reg::ERROR_SUCCESS)
            return failMissingOrCorrupt(*root, s, "the value does not exist: " + o.name);
        // Shown under the name as stored.
        std::string stored = o.name;
        std::string n;
        // Walks the values to find the stored spelling of the name, comparing without regard to
        // case; if none matches, the name is shown as typed.
        for (uint32_t i = 0; reg::enumValue(key, i, n) == reg::ERROR_SUCCESS; ++i)
            if (sys::equalsIgnoreCase(n, o.name)) {
                stored = n;
                break;
            }
        std::printf("%s\n", title.c_str());
        printValue(stored, v);
        return 0;
    }
    std::printf("%s\n", title.c_str());
    std::string name;
    reg::Value v;
    for (uint32_t i = 0; reg::enumValue(key, i, name, &v) == reg::ERROR_SUCCESS; ++i)
        printValue(name, v);
    bool first = true;
    for (uint32_t i = 0; reg::enumKey(key, i, name) == reg::ERROR_SUCCESS; ++i) {
        // The blank line sets the subkeys apart from the values and is printed only when there is
        // at least one subkey.
        if (first)
            std::printf("\n");
        first = false;
        std::printf("%s\\%s\n", title.c_str(), name.c_str());
    }
    return 0;
}

} // namespace regcli
