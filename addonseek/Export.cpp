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
    }
    // Nothing crosses the boundary. The lookup falls back to its default by itself; this is
    // reached only when even the answer could not be made (out of memory). The lookup's
    // memory is free again here, so the default is tried once more, and "" stays the
    // answer to a wrong argument alone.
    try {
        return sys::wideToUtf16(addonseek::addonDirectory(addonseek::AddonDirKind::Install, true) + L"/photo");
    } catch (...) {
    }
    try {
        return u"/addons/photo";
    } catch (...) {
        return std::u16string();
    }
}
