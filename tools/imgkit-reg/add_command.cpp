// imgkit-reg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/s SEPARATOR] [/f]: makes the key
// and sets the value; bad data writes nothing.
#include <cstdio>

#include "tools/imgkit-reg/command.h"

namespace regcli {

int runAdd(int argc, char** argv)
{
    KeyCommand c;
    if (int rc = parseKeyCommand(argc, argv, c, 0); rc >= 0)
        return rc;
    auto& [root, path, o] = c;
    // The value is built before anything is touched, so bad data writes nothing.
    reg::Value value;
    if (o.haveName || o.haveData) {
        uint32_t type = 0;
        bool known = false;
        for (int i = 0; i < kTypeCount; ++i)
            if (equalsNoCase(o.type, kTypes[i].name)) {
                type = kTypes[i].type;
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
            if (!o.data.empty()) {
                size_t i = 0;
                for (;;) {
                    const size_t j = o.separator.empty() ? std::string::npos : o.data.find(o.separator, i);
                    items.push_back(o.data.substr(i, j == std::string::npos ? std::string::npos : j - i));
                    if (j == std::string::npos)
                        break;
                    i = j + o.separator.size();
                }
            }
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
        default:
            if (!parseHex(o.data, bytes))
                return fail("bad hexadecimal data: " + o.data);
            value = reg::Value::fromBinary(bytes.data(), bytes.size(), type);
            break;
        }
    }
    reg::Key key;
    sys::Status s = reg::createKey(*root, path, reg::KEY_ALL_ACCESS, key);
    if (s != reg::ERROR_SUCCESS)
        return failWrite(*root, s);
    if (o.haveName || o.haveData) {
        s = reg::setValue(key, o.name, value);
        if (s != reg::ERROR_SUCCESS)
            return failWrite(*root, s);
    }
    std::printf("The operation completed successfully.\n");
    return 0;
}

} // namespace regcli
