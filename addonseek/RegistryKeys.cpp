// Builds the plain keys from the scrambled bytes generated from the build settings.
#include "addonseek/RegistryKeys.h"

#include "addonseek_keys.h"

namespace addonseek {

namespace {

template <size_t N>
std::string unscramble(const unsigned char (&bytes)[N], unsigned seed, unsigned step)
{
    std::string out(N, '\0');
    for (size_t i = 0; i < N; ++i)
        out[i] = char(bytes[i] ^ ((seed + step * i) & 0xFF));
    return out;
}

std::string buildConfigurationKey()
{
    std::string out(sizeof(keydata::kConfigKey), '\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = char(keydata::kConfigKey[i] ^ keydata::kConfigConstant);
    return out;
}

// Built while the library is loaded, before any lookup runs.
const std::string g_configurationKey = buildConfigurationKey();

} // namespace

std::string listKeyText()
{
    return unscramble(keydata::kListKey, keydata::kListSeed, keydata::kListStep);
}

std::string attributeKeyText()
{
    return unscramble(keydata::kAttrKey, keydata::kAttrSeed, keydata::kAttrStep);
}

const std::string& listPublicKeyText()
{
    // Filled on first use; callers use the library from one thread at a time.
    static const std::string text =
        unscramble(keydata::kPublicKey, keydata::kPublicSeed, keydata::kPublicStep);
    return text;
}

const std::string& configurationKey()
{
    return g_configurationKey;
}

} // namespace addonseek
