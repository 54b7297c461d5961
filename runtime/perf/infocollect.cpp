// cor::infocollect: the consent map and its stored overall consent.
#include "runtime/perf/infocollect.h"

#include <map>
#include <mutex>

#include "runtime/core/cor.h"
#include "runtime/product/product.h"
#include "runtime/settings/nativesettings.h"

namespace cor::infocollect {

namespace {

std::mutex g_lock;
// Consent by engine type, guarded by g_lock. Entry 0 comes from the stored consent or setEnabled;
// the other entries come from setEnabled alone and last as long as the process.
std::map<int, bool> g_consent;

constexpr char kStored[] = "ACUPI";

QString consentApplication()
{
    return cor::product::IsPDFStandAloneVersion() ? QStringLiteral("PDF") : cor::productName();
}

// The groups of the stored consent below the application's key.
void enterConsentGroups(KNativeSettings& settings)
{
    // Reader and writer both come through here, so they address the same value:
    // "6.0/Common/UserInfo/ACUPI", or "Common/UserInfo/ACUPI" for the stand-alone PDF product.
    if (!cor::product::IsPDFStandAloneVersion())
        settings.beginGroup(QStringLiteral("6.0"));
    settings.beginGroup(QStringLiteral("Common"));
    settings.beginGroup(QStringLiteral("UserInfo"));
}

bool storedConsent()
{
    KNativeSettings settings(cor::organization(), consentApplication());
    enterConsentGroups(settings);
    return settings.value(QLatin1String(kStored), 0).toBool();
}

void writeStoredConsent(bool enabled)
{
    KNativeSettings settings(cor::organization(), consentApplication());
    enterConsentGroups(settings);
    settings.setValue(QLatin1String(kStored), enabled ? 1 : 0);
}

} // namespace

bool isEnabled(int engineType)
{
    // Asked on each call and before the lock, so a global stop overrides the map without changing
    // it.
    if (cor::product::isDisableGlobalInfocollect(true))
        return false;
    std::lock_guard<std::mutex> lock(g_lock);
    auto overall = g_consent.find(0);
    // The settings are read just while entry 0 is missing. Later calls use the map, so a change
    // made to the stored value elsewhere is not noticed by this process.
    if (overall == g_consent.end())
        overall = g_consent.emplace(0, storedConsent()).first;
    if (!overall->second)
        return false;
    const auto it = g_consent.find(engineType);
    return it != g_consent.end() && it->second;
}

void setEnabled(bool enabled, int engineType)
{
    // isEnabled takes g_lock itself, and std::mutex is not recursive, so this comparison has to
    // finish before the lock below is taken. It also loads entry 0 before that entry is
    // overwritten.
    if (engineType == 0 && enabled != isEnabled(0))
        writeStoredConsent(enabled);
    std::lock_guard<std::mutex> lock(g_lock);
    g_consent[engineType] = enabled;
}

// The answer is dropped, but the call can still load the stored consent into g_consent.
void collectView(const QString&, const QString&)
{
    (void)isEnabled(1);
}

void collectExpView(const QString&, const QString&, const QString&, const QString&)
{
    (void)isEnabled(1);
}

void collectEvent(const QString&, const QString&, const QString&, int, const QString&)
{
    (void)isEnabled(1);
}

void collectExpEvent(const QString&, const QString&, const QString&, const QString&, const QString&, int,
                     const QString&)
{
    (void)isEnabled(1);
}

void collectEventEx(const QString&, const QString&, const QString&, const QString&,
                    const QMap<QString, QString>&, int)
{
    (void)cor::product::isDisableGlobalInfocollect(true);
}

void collectDynEvent(int, const QString&) {}

} // namespace cor::infocollect
