// Key names of imgkit-reg and the error lines of what a command could not find or write.
#include <cstring>

#include "platform/registry/hivefile.h"
#include "tools/imgkit-reg/command.h"

namespace regcli {

bool equalsNoCase(const std::string& a, const char* b)
{
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

bool parseKey(const std::string& text, const reg::Key*& root, std::string& path)
{
    const size_t slash = text.find('\\');
    const std::string rootName = text.substr(0, slash);
    if (equalsNoCase(rootName, "HKCU") || equalsNoCase(rootName, "HKEY_CURRENT_USER"))
        root = &reg::Key::currentUser();
    else if (equalsNoCase(rootName, "HKLM") || equalsNoCase(rootName, "HKEY_LOCAL_MACHINE"))
        root = &reg::Key::localMachine();
    else
        return false;
    path = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path.find("\\\\") == std::string::npos && (path.empty() || path[0] != '\\');
}

std::string statusLine(sys::Status s) { return sys::statusText(s); }

namespace {

// "the hive is corrupt: FILE:LINE; <what happened>" when the hive of `root` does not parse.
bool failCorrupt(const reg::Key& root, const char* consequence, int& rc)
{
    int line = 0;
    if (reg::checkHive(root, &line) != reg::ERROR_REGISTRY_CORRUPT)
        return false;
    rc = fail("the hive is corrupt: " + root.file() + (line > 0 ? ":" + std::to_string(line) : std::string()) + "; " +
              consequence);
    return true;
}

} // namespace

// Reads answer from the part of a corrupt hive before its fault, so "does not exist" is said
// only of a hive that parses whole.
int failMissingOrCorrupt(const reg::Key& root, sys::Status s, const std::string& missing)
{
    int rc = 1;
    if ((s == reg::ERROR_FILE_NOT_FOUND || s == reg::ERROR_REGISTRY_CORRUPT) &&
        failCorrupt(root, "nothing was changed", rc))
        return rc;
    return fail(s == reg::ERROR_FILE_NOT_FOUND ? missing : statusLine(s));
}

int failWrite(const reg::Key& root, sys::Status s)
{
    int rc = 1;
    if (s == reg::ERROR_REGISTRY_CORRUPT && failCorrupt(root, "nothing was changed", rc))
        return rc;
    return fail(statusLine(s));
}

int failImport(const std::string& text, sys::Status s)
{
    if (s == reg::ERROR_REGISTRY_CORRUPT) {
        // The hives the text writes to, in the order the import reads them.
        const reg::hivefile::ParseOutput parsed = reg::hivefile::parse(text, true);
        bool uses[2] = {false, false};
        for (const auto& op : parsed.operations) {
            reg::Hive h;
            if (reg::hivefile::rootFromName(op.root, &h))
                uses[h == reg::Hive::CurrentUser ? 0 : 1] = true;
        }
        int rc = 1;
        if (uses[0] && failCorrupt(reg::Key::currentUser(), "nothing was imported", rc))
            return rc;
        if (uses[1] && failCorrupt(reg::Key::localMachine(), "nothing was imported", rc))
            return rc;
    }
    return fail(statusLine(s) + " Nothing was imported.");
}

} // namespace regcli
