// Registry value reads of the lookup library.
#include "addonseek/RegistryValues.h"

#include "addonseek/DiscoveryState.h"
#include "addonseek/ImpersonationScope.h"

namespace addonseek {

// Reads text values for installation discovery from the 32-bit registry view. readUserThenMachine
// asks the hive kept in DiscoveryState first and falls back to the machine hive when that hive
// cannot be opened or the read fails.
bool readRegistryString(const reg::Key& root, const std::wstring& key, const std::wstring& value,
                        std::wstring& out)
{
    reg::Key k;
    if (reg::openKey(root, std::wstring_view(key), reg::KEY_READ | reg::KEY_WOW64_32KEY, k) != reg::ERROR_SUCCESS)
        return false;
    std::wstring text;
    uint32_t type = reg::REG_NONE;
    const reg::Status s = reg::queryString(k, std::wstring_view(value), text, &type, 260);
    k.close();
    if (s != reg::ERROR_SUCCESS || (type != reg::REG_SZ && type != reg::REG_EXPAND_SZ))
        return false;
    // Assigned only after the status and type checks, so a failed read leaves the caller's text
    // unchanged.
    out = text;
    return true;
}

const reg::Key* userRegistryHive()
{
    DiscoveryState& state = discoveryState();
    if (!state.userHive.isValid()) {
        // Must be alive before openCurrentUser, which picks the hive by the thread's identity.
        ImpersonationScope scope;
        reg::Key hive;
        if (reg::openCurrentUser(reg::KEY_ALL_ACCESS, hive) == reg::ERROR_SUCCESS)
            state.userHive = std::move(hive);
    }
    return state.userHive.isValid() ? &state.userHive : nullptr;
}

bool readUserThenMachine(const std::wstring& key, const std::wstring& value, std::wstring& out)
{
    if (const reg::Key* user = userRegistryHive())
        if (readRegistryString(*user, key, value, out))
            return true;
    return readRegistryString(reg::Key::localMachine(), key, value, out);
}

} // namespace addonseek
