// imgkit-reg: the administrator's command for the registry hives of this platform.
//
//   imgkit-reg query  KEY [NAME | /v NAME | /ve]
//   imgkit-reg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/s SEPARATOR] [/f]
//   imgkit-reg delete KEY [/v NAME | /ve] [/f]
//   imgkit-reg import FILE.reg
//   imgkit-reg export KEY FILE.reg [/y]
//
// KEY is HKCU or HKEY_CURRENT_USER, HKLM or HKEY_LOCAL_MACHINE, then "\" and the path, e.g.
// "HKLM\Software\Tavrin\Office\6.0\Common". TYPE is REG_SZ (default), REG_EXPAND_SZ,
// REG_MULTI_SZ (items split at SEPARATOR, default "\0"), REG_DWORD, REG_DWORD_BIG_ENDIAN,
// REG_QWORD (decimal or 0x hexadecimal), REG_BINARY, REG_NONE (hexadecimal digits).
// "delete KEY" removes the key with everything below it. Errors print one line
// "imgkit-reg: ERROR: ..." and exit with 1; a command either does all it says or writes
// nothing. On a hive file that does not parse, what cannot be found is reported as
// "the hive is corrupt: FILE:LINE", never as missing.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/hivefile.h"
#include "platform/registry/registry.h"
#include "platform/system/errors.h"
#include "platform/system/files.h"
#include "platform/system/unicode.h"

namespace {

// Answers the exit code, so a command can report and leave in one statement: return fail(...).
int fail(const std::string& message)
{
    std::fprintf(stderr, "imgkit-reg: ERROR: %s\n", message.c_str());
    return 1;
}

int usage()
{
    return fail("usage: imgkit-reg query KEY [NAME] | add KEY /v NAME /t TYPE /d DATA | "
                "delete KEY [/v NAME] | import FILE.reg | export KEY FILE.reg");
}

// Folds the letters a to z only, by subtracting 32 ('v' 118 becomes 'V' 86), so the result does
// not depend on the locale. It serves command words, options, root names and types; value names
// are compared with sys::equalsIgnoreCase instead.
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

// Splits "HKLM\Software\X" into the root key and the path below it.
bool parseKey(const std::string& text, const reg::Key*& root, std::string& path)
{
    // Without a backslash the position is npos, and substr then takes the whole text. "HKLM" alone
    // is thus a valid key with an empty path, meaning the root itself.
    const size_t slash = text.find('\\');
    const std::string rootName = text.substr(0, slash);
    if (equalsNoCase(rootName, "HKCU") || equalsNoCase(rootName, "HKEY_CURRENT_USER"))
        root = &reg::Key::currentUser();
    else if (equalsNoCase(rootName, "HKLM") || equalsNoCase(rootName, "HKEY_LOCAL_MACHINE"))
        root = &reg::Key::localMachine();
    else
        return false;
    path = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    // Backslashes at the end are dropped, so "HKLM\Software\" gives "Software". Empty parts
    // elsewhere are refused: "HKLM\a\\b" by the search for a double backslash, and "HKLM\\a"
    // because its path begins with one.
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path.find("\\\\") == std::string::npos && (path.empty() || path[0] != '\\');
}

std::string statusLine(sys::Status s) { return sys::statusText(s); }

// The error line for what a command could not find below `root`, or for a hive that does
// not parse. Reads answer from the part of a corrupt hive before its fault, so "does not
// exist" is said only of a hive that parses whole.
int failMissingOrCorrupt(const reg::Key& root, sys::Status s, const std::string& missing)
{
    int line = 0;
    // The hive is checked again only for these two statuses; other errors keep their own text. The
    // line stays 0 when the check gives no position, and then the message names the file alone.
    if ((s == reg::ERROR_FILE_NOT_FOUND || s == reg::ERROR_REGISTRY_CORRUPT) &&
        reg::checkHive(root, &line) == reg::ERROR_REGISTRY_CORRUPT)
        return fail("the hive is corrupt: " + root.file() + (line > 0 ? ":" + std::to_string(line) : std::string()) +
                    "; nothing was changed");
    return fail(s == reg::ERROR_FILE_NOT_FOUND ? missing : statusLine(s));
}

// One table read both ways: typeName looks up the name for a number, and cmdAdd looks up the
// number for a name given with /t.
struct TypeName {
    const char* name;
    uint32_t type;
};
const TypeName kTypes[] = {
    {"REG_NONE", reg::REG_NONE},           {"REG_SZ", reg::REG_SZ},
    {"REG_EXPAND_SZ", reg::REG_EXPAND_SZ}, {"REG_BINARY", reg::REG_BINARY},
    {"REG_DWORD", reg::REG_DWORD},         {"REG_DWORD_BIG_ENDIAN", reg::REG_DWORD_BIG_ENDIAN},
    {"REG_MULTI_SZ", reg::REG_MULTI_SZ},   {"REG_QWORD", reg::REG_QWORD},
};

std::string typeName(uint32_t t)
{
    for (const auto& k : kTypes)
        if (k.type == t)
            return k.name;
    return "REG_0x" + std::to_string(t);
}

// Takes decimal or 0x hexadecimal up to and including max, and sets out only on success. "0x1F"
// gives 31. "010" gives 10, because the base is passed explicitly and a leading zero does not mean
// octal.
bool parseNumber(const std::string& s, uint64_t max, uint64_t& out)
{
    if (s.empty())
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // make a good number fail.
    errno = 0;
    char* end = nullptr;
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    // strtoull itself would skip leading spaces and accept a sign, turning "-1" into the largest
    // value. Requiring a digit first rules that out.
    if (!hex && (s[0] < '0' || s[0] > '9'))
        return false;
    const unsigned long long v = std::strtoull(s.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    out = v;
    return true;
}

// Two digits make one byte, so "0aFF" appends 0x0A and 0xFF. Empty text succeeds with no bytes,
// which lets add store an empty binary value without /d. After a failure out may hold the bytes
// read so far, so the caller must discard it.
bool parseHex(const std::string& s, std::vector<uint8_t>& out)
{
    if (s.size() % 2 != 0)
        return false;
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (size_t i = 0; i < s.size(); i += 2) {
        const int a = digit(s[i]), b = digit(s[i + 1]);
        if (a < 0 || b < 0)
            return false;
        out.push_back(uint8_t(a * 16 + b));
    }
    return true;
}

// A number that cannot be read from the value's data leaves the switch by break and ends in the
// hexadecimal dump below, as do types without a case. Such a value is shown byte by byte instead
// of being hidden.
std::string formatData(const reg::Value& v)
{
    // Large enough for the longest number: "0x", 16 digits and the end mark take 19 characters.
    char buf[32];
    switch (v.type) {
    case reg::REG_SZ:
    case reg::REG_EXPAND_SZ: return v.text();
    case reg::REG_DWORD:
    case reg::REG_DWORD_BIG_ENDIAN: {
        uint32_t d = 0;
        if (v.dword(&d)) {
            std::snprintf(buf, sizeof buf, "0x%x", d);
            return buf;
        }
        break;
    }
    case reg::REG_QWORD: {
        uint64_t q = 0;
        if (v.qword(&q)) {
            std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(q));
            return buf;
        }
        break;
    }
    // Items are joined by a backslash and a zero as two visible characters, the same text add
    // splits at by default. The items a and b print as a\0b, which can be given back to /d.
    case reg::REG_MULTI_SZ: {
        std::string out;
        for (const auto& item : v.multiText())
            out += (out.empty() ? "" : "\\0") + item;
        return out;
    }
    default: break;
    }
    std::string hex;
    for (uint8_t b : v.data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        hex += buf;
    }
    return hex;
}

void printValue(const std::string& name, const reg::Value& v)
{
    std::printf("    %s    %s    %s\n", name.empty() ? "(Default)" : name.c_str(), typeName(v.type).c_str(),
                formatData(v).c_str());
}

// Reads "/v NAME", "/ve", "/t", "/d", "/s", "/f", "/y" from argv[from..].
struct Options {
    // Tells "no name given" apart from the default value, whose name is empty. /ve sets this flag
    // and leaves the name empty, so code must test the flag and not the name.
    bool haveName = false;
    std::string name;
    std::string type = "REG_SZ";
    bool haveData = false;
    std::string data;
    // Two characters, backslash and zero, not a NUL byte, which a command-line argument cannot
    // contain.
    std::string separator = "\\0";
    std::vector<std::string> positional;
    std::string error;
};

// Reads to the end or to the first error, which the caller must look for before using the rest.
// When an option is repeated, the last one counts.
Options parseOptions(int argc, char** argv, int from)
{
    Options o;
    for (int i = from; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next word whatever it looks like, so "/d /f" stores the text "/f" as data. It
        // advances the loop's own index, which keeps the value from being read again as an option.
        auto next = [&](std::string& dst) {
            if (i + 1 >= argc) {
                o.error = "missing value after " + a;
                return;
            }
            dst = argv[++i];
        };
        if (equalsNoCase(a, "/v")) {
            o.haveName = true;
            next(o.name);
        } else if (equalsNoCase(a, "/ve")) {
            o.haveName = true;
            o.name.clear();
        } else if (equalsNoCase(a, "/t")) {
            next(o.type);
        } else if (equalsNoCase(a, "/d")) {
            o.haveData = true;
            next(o.data);
        } else if (equalsNoCase(a, "/s")) {
            next(o.separator);
        } else if (equalsNoCase(a, "/f") || equalsNoCase(a, "/y")) {
            // No questions are asked, so forcing changes nothing.
        } else if (a.size() > 1 && a.size() <= 3 && a[0] == '/' && a.find('/', 1) == std::string::npos) {
            // A slash followed by one or two characters, with no second slash, is treated as a
            // mistyped option. Longer words such as "/abc" go to the positional arguments, and the
            // command decides about them.
            o.error = "unknown option " + a;
        } else {
            o.positional.push_back(a);
        }
        if (!o.error.empty())
            break;
    }
    return o;
}

// The part every KEY command starts with: the key name, then its options. Answers -1 when
// they are good, or the exit code of the error it has reported.
struct KeyCommand {
    // Set by parseKey to one of the two root keys; not owned here and not to be deleted.
    const reg::Key* root = nullptr;
    std::string path;
    Options o;
};

// Reported errors give 1, so -1 cannot be mistaken for an exit code and callers test for rc >= 0.
// The key name is argv[2], which is why the options start at 3.
int parseKeyCommand(int argc, char** argv, KeyCommand& c)
{
    if (argc < 3)
        return usage();
    if (!parseKey(argv[2], c.root, c.path))
        return fail(std::string("bad key name: ") + argv[2]);
    c.o = parseOptions(argc, argv, 3);
    if (!c.o.error.empty())
        return fail(c.o.error);
    return -1;
}

int cmdQuery(int argc, char** argv)
{
    KeyCommand c;
    if (int rc = parseKeyCommand(argc, argv, c); rc >= 0)
        return rc;
    const reg::Key* root = c.root;
    const std::string& path = c.path;
    Options& o = c.o;
    if (o.positional.size() > 1)
        return usage();
    // "query KEY NAME" is handled as "/v NAME". If both are given, the positional name wins.
    if (o.positional.size() == 1) {
        o.haveName = true;
        o.name = o.positional[0];
    }
    reg::Key key;
    sys::Status s = reg::openKey(*root, path, reg::KEY_READ, key);
    if (s != reg::ERROR_SUCCESS)
        return failMissingOrCorrupt(*root, s, "the key does not exist: " + std::string(argv[2]));
    const std::string title = std::string(reg::hiveName(key.hive())) + (path.empty() ? "" : "\\" + path);
    if (o.haveName) {
        // The value is read before the title is printed, so a failed query leaves stdout empty.
        reg::Value v;
        s = reg::queryValue(key, o.name, v);
        if (s != reg::ERROR_SUCCESS)
            return failMissingOrCorrupt(*root, s, "the value does not exist: " + o.name);
        // Shown under the name as stored.
        std::string stored = o.name;
        std::string n;
        // The lookup above may match in another letter case, and the value it returns does not
        // carry its name. The names are therefore walked until one matches without regard to case;
        // if none does, the name as typed is shown.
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
    // The empty line separates the values from the subkeys and is printed just once, before the
    // first subkey. A key without subkeys ends after its values.
    bool first = true;
    for (uint32_t i = 0; reg::enumKey(key, i, name) == reg::ERROR_SUCCESS; ++i) {
        if (first)
            std::printf("\n");
        first = false;
        // Only direct subkeys are listed, each with its full path, so a line can be used as the
        // KEY of the next query.
        std::printf("%s\\%s\n", title.c_str(), name.c_str());
    }
    return 0;
}

int cmdAdd(int argc, char** argv)
{
    KeyCommand c;
    if (int rc = parseKeyCommand(argc, argv, c); rc >= 0)
        return rc;
    const reg::Key* root = c.root;
    const std::string& path = c.path;
    Options& o = c.o;
    if (!o.positional.empty())
        return fail("unexpected argument " + o.positional[0]);
    // The value is built before anything is touched, so bad data writes nothing.
    reg::Value value;
    // /d without /v writes the default value, since the name is then empty. /v without /d writes
    // empty data of the chosen type, or zero for numbers. With neither, the command just creates
    // the key.
    if (o.haveName || o.haveData) {
        uint32_t type = 0;
        bool known = false;
        for (const auto& k : kTypes)
            if (equalsNoCase(o.type, k.name)) {
                type = k.type;
                known = true;
            }
        if (!known)
            return fail("unknown type " + o.type);
        uint64_t n = 0;
        std::vector<uint8_t> bytes;
        switch (type) {
        case reg::REG_SZ:
        case reg::REG_EXPAND_SZ: value = reg::Value::fromString(o.data, type); break;
        case reg::REG_MULTI_SZ: {
            std::vector<std::string> items;
            // Empty data must give an empty list. Splitting it would produce one empty item, which
            // the check below refuses.
            if (!o.data.empty()) {
                size_t i = 0;
                for (;;) {
                    // With the default separator, a\0b is found at 1 and gives "a"; i moves to 1 +
                    // 2 = 3, nothing more is found, and the rest is "b". An empty separator keeps
                    // the data as one item; searching for it would match at i each time and the
                    // loop would not end.
                    const size_t j = o.separator.empty() ? std::string::npos : o.data.find(o.separator, i);
                    items.push_back(o.data.substr(i, j == std::string::npos ? std::string::npos : j - i));
                    if (j == std::string::npos)
                        break;
                    i = j + o.separator.size();
                }
            }
            // An empty string marks the end of a REG_MULTI_SZ list, so an empty item would cut it
            // short. Data ending in a separator is refused too, because its last item is empty.
            for (const auto& item : items)
                if (item.empty())
                    return fail("REG_MULTI_SZ items may not be empty");
            value = reg::Value::fromMultiString(items);
            break;
        }
        case reg::REG_DWORD:
        case reg::REG_DWORD_BIG_ENDIAN:
            if (!parseNumber(o.data.empty() ? "0" : o.data, 0xFFFFFFFFull, n))
                return fail("bad number for " + o.type + ": " + o.data);
            value = type == reg::REG_DWORD ? reg::Value::fromDword(uint32_t(n)) : reg::Value::fromDwordBigEndian(uint32_t(n));
            break;
        case reg::REG_QWORD:
            if (!parseNumber(o.data.empty() ? "0" : o.data, ~0ull, n))
                return fail("bad number for REG_QWORD: " + o.data);
            value = reg::Value::fromQword(n);
            break;
        // Reached by REG_BINARY and REG_NONE, the types left in kTypes. The type is passed along,
        // so both keep it although they share the byte format.
        default:
            if (!parseHex(o.data, bytes))
                return fail("bad hexadecimal data: " + o.data);
            value = reg::Value::fromBinary(bytes.data(), bytes.size(), type);
            break;
        }
    }
    reg::Key key;
    // Runs after all checks of the arguments, because from here on the hive may change.
    sys::Status s = reg::createKey(*root, path, reg::KEY_ALL_ACCESS, key);
    if (s != reg::ERROR_SUCCESS)
        return fail(statusLine(s));
    if (o.haveName || o.haveData) {
        s = reg::setValue(key, o.name, value);
        if (s != reg::ERROR_SUCCESS)
            return fail(statusLine(s));
    }
    std::printf("The operation completed successfully.\n");
    return 0;
}

int cmdDelete(int argc, char** argv)
{
    KeyCommand c;
    if (int rc = parseKeyCommand(argc, argv, c); rc >= 0)
        return rc;
    const reg::Key* root = c.root;
    const std::string& path = c.path;
    Options& o = c.o;
    if (!o.positional.empty())
        return fail("unexpected argument " + o.positional[0]);
    sys::Status s;
    // With a name, only that value is removed and the key stays. Without one, the whole tree goes,
    // so the flag decides how much is lost.
    if (o.haveName) {
        reg::Key key;
        s = reg::openKey(*root, path, reg::KEY_ALL_ACCESS, key);
        if (s == reg::ERROR_SUCCESS)
            s = reg::deleteValue(key, o.name);
        if (s != reg::ERROR_SUCCESS)
            return failMissingOrCorrupt(*root, s, "the key or value does not exist");
    } else {
        // "delete HKLM" arrives here with an empty path and is stopped before deleteTree. The
        // check sits in this branch because single values directly under a root may still be
        // deleted.
        if (path.empty())
            return fail("a whole hive cannot be deleted");
        s = reg::deleteTree(*root, path);
        if (s != reg::ERROR_SUCCESS)
            return failMissingOrCorrupt(*root, s, "the key does not exist: " + std::string(argv[2]));
    }
    std::printf("The operation completed successfully.\n");
    return 0;
}

int cmdImport(int argc, char** argv)
{
    if (argc != 3)
        return usage();
    std::string text;
    if (!sys::readWholeFile(argv[2], text))
        return fail(std::string("cannot read ") + argv[2]);
    int line = 0;
    const sys::Status s = reg::importText(text, &line);
    if (s == reg::ERROR_INVALID_DATA) {
        // importText gives a status and a line but no reason, so the text is parsed once more for
        // the wording. Both calls must get the same text, or the reason would not belong to the
        // line.
        const reg::hivefile::ParseOutput p = reg::hivefile::parse(text, true);
        return fail(std::string(argv[2]) + ":" + std::to_string(line) + ": " + reg::hivefile::resultText(p.result) +
                    "; nothing was imported");
    }
    if (s != reg::ERROR_SUCCESS)
        return fail(statusLine(s) + " Nothing was imported.");
    std::printf("The operation completed successfully.\n");
    return 0;
}

int cmdExport(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    const reg::Key* root = nullptr;
    std::string path;
    if (!parseKey(argv[2], root, path))
        return fail(std::string("bad key name: ") + argv[2]);
    // The file name is argv[3], so options start at 4 here, and the shared parseKeyCommand, which
    // starts at 3, does not fit.
    Options o = parseOptions(argc, argv, 4);
    if (!o.error.empty())
        return fail(o.error);
    reg::Key key;
    sys::Status s = reg::openKey(*root, path, reg::KEY_READ, key);
    if (s != reg::ERROR_SUCCESS)
        return failMissingOrCorrupt(*root, s, "the key does not exist: " + std::string(argv[2]));
    // The whole export is built in memory first, so a failure while reading the hive leaves an
    // existing target file as it was.
    std::string text;
    s = reg::exportTree(key, text);
    if (s != reg::ERROR_SUCCESS)
        return fail(statusLine(s));
    // Written beside the target and renamed into place: no half-written file.
    const std::string target = argv[3];
    // The suffix is added to the full target path, which keeps both files in one directory. Rename
    // could fail across file systems.
    const std::string tmp = target + ".tmp-imgkit-reg";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(text.data(), std::streamsize(text.size()));
        f.close();
        // Tested after close, because buffered data may be written only then. One test covers a
        // failed open, write and close, since each leaves the stream in a failed state.
        if (!f) {
            std::remove(tmp.c_str());
            return fail("cannot write " + target);
        }
    }
    // On POSIX systems rename replaces an existing target in one step, without asking. If it
    // fails, the temporary file is removed and the old target remains.
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        std::remove(tmp.c_str());
        return fail("cannot write " + target);
    }
    std::printf("The operation completed successfully.\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    // Command words are matched without regard to case. Each command receives the full argv, so
    // its indexes count from the program name: 1 is the command and 2 its first argument.
    const std::string cmd = argv[1];
    if (equalsNoCase(cmd, "query"))
        return cmdQuery(argc, argv);
    if (equalsNoCase(cmd, "add"))
        return cmdAdd(argc, argv);
    if (equalsNoCase(cmd, "delete"))
        return cmdDelete(argc, argv);
    if (equalsNoCase(cmd, "import"))
        return cmdImport(argc, argv);
    if (equalsNoCase(cmd, "export"))
        return cmdExport(argc, argv);
    return fail("unknown command " + cmd);
}
