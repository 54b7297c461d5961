// The build's signing key, read from the build tree where configuring left it.
#include "tools/addon-registry/BuildSigningKey.h"

#include <cctype>

#include "platform/system/files.h"
#include "tools/addon-registry/TestSigningKey.h"

namespace addonreg {

const std::string& buildSigningKeyHex()
{
    static const std::string key = [] {
#if ADDONREG_LIST_KEY_IS_TEST_KEY
        return std::string(kTestSigningKeyHex);
#else
        std::string text;
        if (!sys::readWholeFile(ADDONREG_LIST_KEY_FILE, text, 64u << 10))
            return std::string();
        std::string hex;
        for (char c : text)
            if (std::isxdigit(static_cast<unsigned char>(c)))
                hex += c;
        return hex;
#endif
    }();
    return key;
}

} // namespace addonreg
