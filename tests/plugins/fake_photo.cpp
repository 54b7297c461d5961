// A photo.dll for the plugin tests: its answers are the files "codec-path" and
// "codec-version" beside it, read on every call (a missing file answers null).
#include <fstream>
#include <sstream>
#include <string>

#include "platform/com/bstr.h"
#include "platform/module/module.h"
#include "platform/system/unicode.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

com::BSTR answer(const void* self, const char* name)
{
    std::string dir = modules::moduleFileNameOf(self);
    dir.erase(dir.rfind('/'));
    std::ifstream f(dir + "/" + name, std::ios::binary);
    if (!f)
        return nullptr;
    std::ostringstream s;
    s << f.rdbuf();
    std::string text = s.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    const std::u16string wide = sys::utf8ToUtf16(text);
    return com::SysAllocStringLen(wide.data(), uint32_t(wide.size()));
}

} // namespace

FAKE_EXPORT com::BSTR GetCodecPluginPath()
{
    return answer(reinterpret_cast<const void*>(&GetCodecPluginPath), "codec-path");
}

FAKE_EXPORT com::BSTR GetCodecPluginVer()
{
    return answer(reinterpret_cast<const void*>(&GetCodecPluginVer), "codec-version");
}
