// cor::configs::getRawConfig: one configuration value read through the profile-string
// interface, afresh on every call, without the product reader and its caches.
#include "runtime/configs/configs.h"

#include "platform/profile/profile.h"
#include "runtime/configs/configcipher.h"
#include "runtime/core/office.h"

#include <vector>

namespace cor::configs {

namespace {

// Looks up one key by trying up to three places in turn and taking the first non-empty hit. The
// section name is used as it stands; the entry name is tried enciphered and plain. Nothing is kept
// between calls.
constexpr uint32_t kBufferChars = 2048;

QString profileString(const QString& file, const QString& section, const QString& name)
{
    const std::wstring s = section.toStdWString();
    const std::wstring n = name.toStdWString();
    const std::wstring f = file.toStdWString();
    std::vector<wchar_t> buffer(kBufferChars, L'\0');
    const uint32_t got = profile::getPrivateProfileString(s.c_str(), n.c_str(), L"", buffer.data(),
                                                          kBufferChars, f.c_str());
    return QString::fromWCharArray(buffer.data(), int(got));
}

} // namespace

QString getRawConfig(const QString& key)
{
    const int slash = key.indexOf(QLatin1Char('/'));
    // Only the first slash splits: "A/B/C" is section "A", name "B/C". A key without a slash has
    // no section and answers null.
    if (slash < 0)
        return QString();
    const QString section = key.left(slash);
    const QString name = key.mid(slash + 1);
    // ECB gives the same cipher text for the same name, which is what lets an enciphered name be
    // looked up directly.
    const QString cipherName = encipherText(name);
    const QString cfgs = cor::dirs::office() + QStringLiteral("/cfgs/");
    const QString oem = cfgs + QStringLiteral("oem.ini");
    const QString product = cfgs + QStringLiteral("product.dat");

    QString result;
    QString hit = profileString(oem, section, cipherName);
    if (!hit.isEmpty()) {
        result = decipherText(hit);
    } else if (!(hit = profileString(oem, section, name)).isEmpty()) {
        result = hit;
    } else if (!(hit = profileString(product, section, cipherName)).isEmpty()) {
        result = decipherText(hit);
    }
    // Reached with an empty result when nothing was found or a hit did not decipher. A bad
    // enciphered entry in oem.ini thus falls back to its plain twin, not to product.dat.
    if (result.isEmpty())
        result = profileString(oem, section, name);
    return result;
}

} // namespace cor::configs
