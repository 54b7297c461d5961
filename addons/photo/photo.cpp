// photo.dll of the reference HEIC add-on: tells imgkit where the codec plugin library is
// (heifcodec.dll beside this file) and which version it is. Both answers are BSTRs that the
// caller frees with SysFreeString.
#include <string>

#include "platform/com/bstr.h"
#include "platform/module/module.h"
#include "platform/system/unicode.h"

#ifndef PHOTO_ADDON_VERSION
#define PHOTO_ADDON_VERSION "1.0.0.0"
#endif

#define PHOTO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

com::BSTR allocText(const std::string& utf8)
{
    const std::u16string text = sys::utf8ToUtf16(utf8);
    return com::SysAllocStringLen(text.data(), uint32_t(text.size()));
}

} // namespace

PHOTO_EXPORT com::BSTR GetCodecPluginPath()
{
    const std::string self = modules::moduleFileNameOf(reinterpret_cast<const void*>(&GetCodecPluginPath));
    const size_t slash = self.rfind('/');
    if (self.empty() || slash == std::string::npos)
        return nullptr;
    return allocText(self.substr(0, slash) + "/heifcodec.dll");
}

PHOTO_EXPORT com::BSTR GetCodecPluginVer()
{
    return allocText(PHOTO_ADDON_VERSION);
}
