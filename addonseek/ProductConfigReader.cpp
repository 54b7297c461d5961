// The product configuration reader of the lookup library, on the profile-string functions.
#include "addonseek/ProductConfigReader.h"

#include <vector>

#include "addonseek/FileVersionInfo.h"
#include "addonseek/RegistryKeys.h"
#include "addonseek/WideText.h"
#include "platform/configcipher/configcipher.h"
#include "platform/profile/profile.h"

namespace addonseek {

// Answers "Group/Name" configuration keys by asking one source after another until one gives a
// non-empty text. It looks in oem.ini for the enciphered entry and then the plain one, in
// product.dat for the enciphered entry, and last in the companion module's version resource. Each
// answer is stored in answers_, so the order of the sources decides which value wins for the
// reader's whole life.
const std::wstring kConfigCompanionModule = L"vellite.dll";

namespace {

std::wstring profileString(const std::wstring& file, const std::wstring& section, const std::wstring& name)
{
    std::vector<wchar_t> buffer(2048, L'\0');
    // The default is "", so a missing entry looks the same as an empty one, and value() goes on to
    // its next source for both.
    const uint32_t n = profile::getPrivateProfileString(section.c_str(), name.c_str(), L"", buffer.data(),
                                                        uint32_t(buffer.size()), file.c_str());
    return std::wstring(buffer.data(), n);
}

std::wstring encipheredName(const std::wstring& name)
{
    // Entry names are enciphered as well as their values, while section names stay plain. Finding
    // an entry this way needs encipher to give the same text for the same name each time.
    return fromUtf8(configcipher::encipher(configurationKey(), toUtf8(name)));
}

std::wstring decipheredValue(const std::wstring& value)
{
    return fromUtf8(configcipher::decipher(configurationKey(), toUtf8(value)));
}

std::wstring configFile(const std::wstring& directory, const wchar_t* name)
{
    std::wstring path = directory;
    // "/opt/x" and "/opt/x/" both lead to /opt/x/cfgs/.
    if (path.empty() || path.back() != L'/')
        path += L'/';
    return path + L"cfgs/" + name;
}

} // namespace

ProductConfigReader::ProductConfigReader(const std::wstring& directory)
    : directory_(directory),
      productFile_(configFile(directory, L"product.dat")),
      oemFile_(configFile(directory, L"oem.ini"))
{
}

std::wstring ProductConfigReader::value(const std::wstring& key)
{
    const auto known = answers_.find(key);
    if (known != answers_.end())
        return known->second;

    std::wstring answer;
    // The first slash splits the key: "A/B/C" is section "A", name "B/C". A key without a slash
    // gets an empty answer.
    const size_t slash = key.find(L'/');
    if (slash != std::wstring::npos) {
        const std::wstring section = key.substr(0, slash);
        const std::wstring name = key.substr(slash + 1);
        const std::wstring secret = encipheredName(name);

        // Without an enciphered name there is no entry to ask for, so the enciphered sources are
        // skipped.
        if (!secret.empty())
            answer = decipheredValue(profileString(oemFile_, section, secret));
        if (answer.empty())
            answer = profileString(oemFile_, section, name);
        if (answer.empty() && !secret.empty())
            answer = decipheredValue(profileString(productFile_, section, secret));

        if (answer.empty())
            answer = profileString(oemFile_, section, name);
        if (answer.empty()) {
            std::wstring dir = directory_;
            while (!dir.empty() && dir.back() == L'/')
                dir.pop_back();
            const KFileVersionInfo info(dir + L"/" + kConfigCompanionModule);
            answer = info.value(L"\\" + section + L"\\" + name);
        }
    }
    // Empty answers are stored too, so a key that was not found is not searched for again.
    answers_[key] = answer;
    return answer;
}

} // namespace addonseek
