// Store-package detection and folder of the lookup library.
#include "addonseek/StorePackage.h"

#include "addonseek/DiscoveryState.h"
#include "addonseek/InstallDiscovery.h"
#include "addonseek/RegistryValues.h"
#include "addonseek/WideText.h"
#include "platform/module/module.h"
#include "platform/system/errors.h"

namespace addonseek {

namespace {
using PackageFamilyNameFn = sys::Status (*)(uint32_t* length, wchar_t* buffer);
}

// Answers whether the process runs in a store package and where that package keeps its application
// data. Both answers are cached in the shared DiscoveryState, the first as a number that is
// negative until determined, the second as text that is empty until found.
bool isStorePackage()
{
    DiscoveryState& state = discoveryState();
    if (state.storePackage < 0) {
        bool package = false;
        modules::Library kernel = modules::Library::load("kernel32");
        if (auto fn = reinterpret_cast<PackageFamilyNameFn>(kernel.symbol("GetCurrentPackageFamilyName"))) {
            uint32_t length = 0;
            package = fn(&length, nullptr) == sys::ERROR_INSUFFICIENT_BUFFER;
        }
        state.storePackage = package ? 1 : 0;
    }
    return state.storePackage == 1;
}

std::wstring storeAppDataFolder()
{
    DiscoveryState& state = discoveryState();
    if (!state.storeAppData.empty())
        return state.storeAppData;
    std::wstring folder;
    if (!readUserThenMachine(L"Software\\Tavrin\\Office\\6.0\\Common\\uwp", L"Appdata", folder))
        folder.clear();
    // Also reached when the value exists but is empty, not only when the read failed.
    if (folder.empty()) {
        const std::wstring office = findOfficeDirectory();
        // Without an office directory the bare file name is used, which leaves the search to the
        // library loader.
        const std::wstring library = office.empty() ? std::wstring(L"pkgbridge.dll") : office + L"/pkgbridge.dll";
        modules::Library bridge = modules::Library::load(toUtf8(library));
        if (auto fn = reinterpret_cast<AppDataPathFn>(bridge.symbol("appDataPath"))) {
            // The text belongs to the library: copied before the library is let go.
            if (const wchar_t* text = fn(false))
                folder = text;
        }
    }
    // An empty result is stored too, but it does not count as cached, so the next call searches
    // again.
    state.storeAppData = folder;
    return folder;
}

} // namespace addonseek
