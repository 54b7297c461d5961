// imgkit-reg delete KEY [/v NAME | /ve] [/f]: one value, or the key with everything below it.
#include <cstdio>

#include "tools/imgkit-reg/command.h"

namespace regcli {

// Deletes one value when /v or /ve was given, otherwise the key at the path with its subtree.
// Either way a failure goes through failMissingOrCorrupt, so a hive that does not parse is not
// reported as a missing key.
int runDelete(int argc, char** argv)
{
    KeyCommand c;
    if (int rc = parseKeyCommand(argc, argv, c, 0); rc >= 0)
        return rc;
    auto& [root, path, o] = c;
    sys::Status s;
    if (o.haveName) {
        reg::Key key;
        s = reg::openKey(*root, path, reg::KEY_ALL_ACCESS, key);
        if (s == reg::ERROR_SUCCESS)
            s = reg::deleteValue(key, o.name);
        if (s != reg::ERROR_SUCCESS)
            return failMissingOrCorrupt(*root, s, "the key or value does not exist");
    } else {
        // The path is empty when only a root such as "HKLM" was named; stopping here keeps
        // deleteTree from being asked for the root itself.
        if (path.empty())
            return fail("a whole hive cannot be deleted");
        s = reg::deleteTree(*root, path);
        if (s != reg::ERROR_SUCCESS)
            return failMissingOrCorrupt(*root, s, "the key does not exist: " + std::string(argv[2]));
    }
    std::printf("The operation completed successfully.\n");
    return 0;
}

} // namespace regcli
