// Value types of imgkit-reg: their names, the data an administrator types, and the text a
// query shows.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tools/imgkit-reg/command.h"

namespace regcli {

// Converts between what is typed on the command line and registry data: the table pairs type names
// with their numbers, parseNumber and parseHex read typed data, and formatData with typeName gives
// printValue its columns. The parsers print nothing and answer false for bad input, leaving the
// error line to the caller.
const TypeName kTypes[] = {
    {"REG_NONE", reg::REG_NONE},           {"REG_SZ", reg::REG_SZ},
    {"REG_EXPAND_SZ", reg::REG_EXPAND_SZ}, {"REG_BINARY", reg::REG_BINARY},
    {"REG_DWORD", reg::REG_DWORD},         {"REG_DWORD_BIG_ENDIAN", reg::REG_DWORD_BIG_ENDIAN},
    {"REG_MULTI_SZ", reg::REG_MULTI_SZ},   {"REG_QWORD", reg::REG_QWORD},
};
const int kTypeCount = int(sizeof kTypes / sizeof kTypes[0]);

std::string typeName(uint32_t t)
{
    for (int i = 0; i < kTypeCount; ++i)
        if (kTypes[i].type == t)
            return kTypes[i].name;
    return "REG_0x" + std::to_string(t);
}

bool parseNumber(const std::string& s, uint64_t max, uint64_t& out)
{
    if (s.empty())
        return false;
    // strtoull signals overflow through errno and does not reset it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    // strtoull itself would skip leading spaces and accept a sign, turning "-1" into a huge value;
    // requiring a digit first keeps those out.
    if (!hex && (s[0] < '0' || s[0] > '9'))
        return false;
    // The base is given explicitly, so "010" is ten and not octal eight, and "0x1F" is 31.
    const unsigned long long v = std::strtoull(s.c_str(), &end, hex ? 16 : 10);
    // Rejects overflow, trailing characters as in "12a", and values above the caller's limit; out
    // is left untouched in these cases.
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    out = v;
    return true;
}

bool parseHex(const std::string& s, std::vector<uint8_t>& out)
{
    // Two digits make one byte, so an odd count is refused before anything is stored; an empty
    // string succeeds and adds no bytes.
    if (s.size() % 2 != 0)
        return false;
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (size_t i = 0; i < s.size(); i += 2) {
        const int a = digit(s[i]), b = digit(s[i + 1]);
        if (a < 0 || b < 0)
            return false;
        // For "1F" this is 1 * 16 + 15 = 31. Bytes are appended to what out already holds, and
        // those before a bad digit stay there when false is returned.
        out.push_back(uint8_t(a * 16 + b));
    }
    return true;
}

std::string formatData(const reg::Value& v)
{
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
        // Data that does not read as a number of this type is shown as hexadecimal bytes below.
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
    case reg::REG_MULTI_SZ: {
        std::string out;
        // Items are joined by a backslash and a zero as two visible characters: "A" and "B" print
        // as A\0B.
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

} // namespace regcli
