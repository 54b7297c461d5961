// The library's one export.
#include "addonseek/addonseek.h"

#include "addonseek/PluginLookup.h"
#include "platform/system/unicode.h"

#if defined(__clang__)
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

extern "C" ADDONSEEK_EXPORT std::u16string getPhotoPluginDllPath(std::u16string fileName)
{
    // Exactly "photo.dll": same length, same code units.
    if (fileName != u"photo.dll")
        return std::u16string();
    try {
        return sys::wideToUtf16(addonseek::lookupPluginDirectory(L"photo", L"photo.dll", true));
    } catch (...) {
        // Nothing crosses the boundary; an out-of-memory here leaves the caller the default.
        return std::u16string();
    }
}
