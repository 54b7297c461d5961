// cor::product: the plain configuration getters, the edition and mode rules, and the
// per-user registry switches.
#include "runtime/product/product.h"

#include <QDateTime>
#include <QVariant>

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/system/locale.h"
#include "runtime/configs/configs.h"
#include "runtime/core/cor.h"
#include "runtime/core/once.h"
#include "runtime/core/texts.h"
#include "runtime/settings/nativesettings.h"
#include "runtime/settings/settings.h"
#include "runtime/core/hooks.h"

// Answers questions about the edition by putting a prefix before a key and asking the
// configuration readers, or by combining such answers with registry values and the process type.
// The user interface modes share two helpers, the component mode string and the classic theme
// check, but read them differently. Answers kept for the process live in globals of the unnamed
// namespace, so later registry changes stay unseen unless a caller can ask for a refresh.
// isFunctionEnabled sends the personal edition to the cached registry switches and other editions
// to a configuration section.
CORRegInfo::CORRegInfo(int scope_, int format_, const QString& organization_,
                       const QString& application_, const QStringList& groups_)
    : scope(scope_), format(format_), organization(organization_), application(application_),
      groups(groups_)
{
}

QString CORRegInfo::identity() const
{
    // Both strings go in through one arg call, so an organization that contains "%4" is not taken
    // for a placeholder. Groups "g" and "h" under A and B give "/0/0/A/B/g/h"; a
    // default-constructed location gives "/0/0//".
    QString id = QStringLiteral("/%1/%2/%3/%4").arg(scope).arg(format).arg(organization, application);
    if (!groups.isEmpty())
        id += QLatin1Char('/') + groups.join(QLatin1Char('/'));
    return id;
}

namespace cor::product {

namespace {

QString product(const QString& key)
{
    return QStringLiteral("Product/") + key;
}

QString support(const char* name)
{
    return QStringLiteral("Support/") + QLatin1String(name);
}

// A value computed once by the first caller; concurrent first callers may compute it
// twice with equal results.
class OnceBool {
public:
    template <class F>
    bool get(F&& compute)
    {
        // A negative state means not computed yet. No lock is held while compute runs, so it may
        // call getters that use another OnceBool without a deadlock.
        int v = m_state.load(std::memory_order_acquire);
        if (v < 0) {
            v = compute() ? 1 : 0;
            m_state.store(v, std::memory_order_release);
        }
        return v == 1;
    }
    // Replaces the kept answer without running a compute function; a get that is already computing
    // on another thread may still store its own result afterwards.
    void set(bool value) { m_state.store(value ? 1 : 0, std::memory_order_release); }

private:
    std::atomic<int> m_state{-1};
};

// "6.0/orrinoffice/Application Settings/AppComponentMode": "classical", "quarl_independ",
// "quarl_fushion" or empty.
QString appComponentMode()
{
    return cor::settings::queryString(
        QStringLiteral("6.0/orrinoffice/Application Settings/AppComponentMode"));
}

// The classic theme check: `a` when the theme file is "classics" and the application's
// "uifile" is unset or its classic one, else the opposite of `a`.
int classicThemeCheck(int a)
{
    if (cor::configs::getString(QStringLiteral("setup/ThemeUiFile"), AllConfigFiles) == QLatin1String("classics")) {
        const QString app = cor::appName();
        const QString uifile = cor::settings::queryString(QStringLiteral("6.0/%1/uifile").arg(app));
        if (uifile.isEmpty() || uifile == QStringLiteral("res/%1classics.kui").arg(app))
            return a;
    }
    return a ? 0 : 1;
}

bool computeIndependentMode()
{
    if (cor::detail::isPackageProcess())
        return isEnterprise();
    const QString mode = appComponentMode();
    if (mode == QLatin1String("quarl_independ") || mode == QLatin1String("classical"))
        return true;
    if (mode == QLatin1String("quarl_fushion"))
        return false;
    if (!mode.isEmpty() || classicThemeCheck(1) != 1)
        return !isSupported(QStringLiteral("Quarl"));
    return true;
}

bool computeShelllessMode()
{
    if (IsPDFStandAloneVersion())
        return true;
    if (cor::detail::isPackageProcess())
        return isEnterprise();
    const QString mode = appComponentMode();
    if (mode == QLatin1String("quarl_independ"))
        return true;
    if (mode == QLatin1String("classical") || mode == QLatin1String("quarl_fushion"))
        return false;
    if (mode.isEmpty() && classicThemeCheck(0) == 0)
        return false;
    return isEnterprise() && !isSupported(QStringLiteral("Quarl"));
}

QVariant commonUserValue(const char* name, const QVariant& defaultValue = QVariant())
{
    return cor::settings::queryValue(QSettings::UserScope, QLatin1String(texts::kCommonKeyPath),
                                     QLatin1String(name), defaultValue);
}

// The Windows language id and geo id of the user's locale, for the locales this check
// asks about (Thai: language 1054, nation 227).
int userUiLanguageId()
{
    const QString name = QString::fromStdString(sys::getUserDefaultLocaleName());
    return name.section(QLatin1Char('-'), 0, 0).compare(QLatin1String("th"), Qt::CaseInsensitive) == 0
        ? 1054 : 0;
}

int userGeoId()
{
    const QString name = QString::fromStdString(sys::getUserDefaultLocaleName());
    // The last part is compared, so "en-TH" gives 227 although userUiLanguageId gives 0 for it.
    return name.section(QLatin1Char('-'), -1).compare(QLatin1String("TH"), Qt::CaseInsensitive) == 0
        ? 227 : 0;
}

OnceBool g_classicUI, g_independent, g_shellless, g_foreign, g_thai, g_cainfo, g_bypass;
Once<QString> g_distrib;
// INT32_MIN marks "not computed"; -1 cannot, because it is a real answer of getInstalledDays.
std::atomic<int> g_installedDays{INT32_MIN};

// The switch cache; answers are never refreshed. Locked so that callers on several threads
// cannot corrupt the map.
std::mutex g_switchLock;
std::map<QString, bool> g_switches;

} // namespace

QString getString(const QString& key, unsigned sources)
{
    return cor::configs::getString(product(key), sources);
}

QStringList getStringList(const QString& key, unsigned sources)
{
    return cor::configs::getStringList(product(key), sources);
}

bool getBool(const QString& key)
{
    return cor::configs::getBool(product(key), AllConfigFiles);
}

int getInt(const QString& key)
{
    return cor::configs::getInt(product(key), AllConfigFiles);
}

int versionID() { return cor::configs::getInt(QStringLiteral("Product/VersionID"), AllConfigFiles); }
int subVersionID() { return cor::configs::getInt(QStringLiteral("Product/SubVersionID"), AllConfigFiles); }
int regionID() { return cor::configs::getInt(QStringLiteral("Product/RegionID"), AllConfigFiles); }
int companyVersionId() { return cor::configs::getInt(QStringLiteral("Product/CompanyVersionID"), AllConfigFiles); }
QString versionName() { return cor::configs::getString(QStringLiteral("Product/VersionName"), AllConfigFiles); }
QString subVersionName() { return cor::configs::getString(QStringLiteral("Product/SubVersionName"), AllConfigFiles); }
QString velName() { return cor::configs::getString(QStringLiteral("Product/VelName"), AllConfigFiles); }
QString industryNumber() { return cor::configs::getString(QStringLiteral("Setup/Industry"), AllConfigFiles); }

QString serverUrl(const QString& name)
{
    return cor::configs::getString(QStringLiteral("Server/") + name, AllConfigFiles | AppGroup | LanguageKeys);
}

bool isSupported(const QString& name)
{
    return cor::configs::getBool(QStringLiteral("Support/") + name, AllConfigFiles);
}

bool isAppStore() { return cor::configs::getBool(support("AppStore"), AllConfigFiles); }
bool isOverseasVersion() { return cor::configs::getBool(support("OverseaVersion"), AllConfigFiles); }
bool isSupportGDPRVersion() { return cor::configs::getBool(support("GDPRVersion"), AllConfigFiles); }
bool isReportAllInfoToDataWarehouse() { return cor::configs::getBool(support("ReportAllInfoToDataWarehouse"), AllConfigFiles); }
bool IsPDFStandAloneVersion() { return cor::configs::getBool(support("OrrinPDFStandalone"), AllConfigFiles); }
bool isEnterprise() { return versionID() == 0; }
bool isPersonal() { return versionID() == 1; }
bool isDomestic() { return false; }
bool isShieldMode(bool) { return false; }

QString moduleSection(int editionCode)
{
    // isFunctionEnabled relies on the empty result to fall back to its caller's default. It
    // answers the personal edition (code 1) from the registry before it asks for a section.
    switch (editionCode) {
    case 0: return QStringLiteral("ModuleEnabledEnterprise");
    case 3: return QStringLiteral("ModuleEnabledOem");
    case 4: return QStringLiteral("ModuleEnabledEducation");
    case 5: return QStringLiteral("ModuleEnabledCommunity");
    case 6: return QStringLiteral("ModuleEnabledOverseas");
    case 7: return QStringLiteral("ModuleEnabledDomestic");
    default: return QString(); // -1, 1, 2 and unknown codes have no section
    }
}

QString distribNumber()
{
    return onceNonEmpty(g_distrib, [] {
        QString n = cor::settings::queryString(QStringLiteral("6.0/Common/DistSrc"));
        if (n.isEmpty())
            n = cor::configs::getString(QStringLiteral("Setup/PipeNumber"), AllConfigFiles);
        if (n.isEmpty())
            n = cor::configs::getString(QStringLiteral("Product/DistributionChannelNumber"), AllConfigFiles);
        return n;
    });
}

int getInstalledDays()
{
    int days = g_installedDays.load(std::memory_order_acquire);
    if (days != INT32_MIN)
        return days;
    const QString text = commonUserValue("RealInstallTime").toString();
    // Only this exact text form parses. Days are truncated, so 172799 seconds give 1 and 172800
    // give 2; an install time in the future gives 0 or a negative number.
    const QDateTime installed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // An empty value and one that is no date at all both answer -1 (not "installed today").
    days = installed.isValid() ? int(installed.secsTo(QDateTime::currentDateTime()) / 86400) : -1;
    // A -1 is kept too, so an install time written later is not noticed by this process.
    g_installedDays.store(days, std::memory_order_release);
    return days;
}

bool isForeignUsers()
{
    return g_foreign.get([] {
        const time_t now = std::time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        // timegm of the local calendar minus the time itself: the offset in seconds.
        const long long offset = static_cast<long long>(timegm(&local)) - static_cast<long long>(now);
        // Integer division drops part hours: 28800 and 31500 seconds (8:00 and 8:45) both give 8
        // and count as not foreign, while 25200 gives 7 and counts as foreign.
        return offset / 3600 != 8;
    });
}

bool isThaiFeatureOpen()
{
    return g_thai.get([] {
        if (isSupported(QStringLiteral("ThaiEnterprise")))
            return true;
        if (cor::detail::uiLanguage().compare(QLatin1String("th_TH"), Qt::CaseInsensitive) == 0)
            return true;
        const int lang = userUiLanguageId();
        return lang == 1054 || lang == 874 || userGeoId() == 227;
    });
}

bool isCainfoVerifyPeer()
{
    return g_cainfo.get([] {
        const QVariant v = commonUserValue("cainfoverifypeer");
        bool ok = false;
        const int n = v.toString().toInt(&ok);
        // Only a stored value that parses as zero gives false. An absent value, "abc" and "1" all
        // give true.
        return !(v.isValid() && ok && n == 0);
    });
}

bool isHttpsSecurityBypass()
{
    return g_bypass.get([] {
        if (isEnterprise())
            return isSupported(QStringLiteral("HttpsSecurityBypass"));
        return commonUserValue("htsecbypass", QStringLiteral("0")).toString().toInt() != 0;
    });
}

bool isDisableGlobalInfocollect(bool flag)
{
    // Either of these settings decides the answer whatever flag is, and the registry text must be
    // exactly "1". flag counts only when reporting to the data warehouse is on, where it is
    // inverted.
    if (cor::settings::queryString(QStringLiteral("6.0/Common/disableGlobalInfoCollect")) == QLatin1String("1")
        || isSupported(QStringLiteral("DisableGlobalInfoCollect")))
        return true;
    if (isReportAllInfoToDataWarehouse())
        return !flag;
    return false;
}

bool isClassicUI(bool force)
{
    // force does not recompute anything: it fixes the answer at false for later calls as well.
    if (force) {
        g_classicUI.set(false);
        return false;
    }
    return g_classicUI.get([] {
        const QString mode = appComponentMode();
        if (mode == QLatin1String("classical"))
            return true;
        if (!mode.isEmpty())
            return false;
        return classicThemeCheck(1) == 1;
    });
}

bool isIndependentMode(bool force)
{
    // force computes afresh but leaves the kept answer alone, so a later plain call may return an
    // older result. isQuarlShelllessMode differs: it stores what it refreshes.
    if (force)
        return computeIndependentMode();
    return g_independent.get(computeIndependentMode);
}

bool isIndependentModeEx()
{
    return computeIndependentMode();
}

bool isQuarlShelllessMode(bool refresh)
{
    if (refresh) {
        const bool v = computeShelllessMode();
        g_shellless.set(v);
        return v;
    }
    return g_shellless.get(computeShelllessMode);
}

bool isRegSwitchEnabled(const QString& key, bool defaultValue, const CORRegInfo& location)
{
    // defaultValue is not part of the cache key. If the first call finds no stored value and
    // passes true, then true is cached, and a later call that passes false gets true as well.
    const QString cacheKey = location.identity() + QLatin1Char('\n') + key;
    {
        std::lock_guard<std::mutex> lock(g_switchLock);
        const auto it = g_switches.find(cacheKey);
        if (it != g_switches.end())
            return it->second;
    }
    QString organization = location.organization;
    QString application = location.application;
    QStringList groups = location.groups;
    // One missing name discards the whole location, groups included. The cache key was built from
    // the location as passed, so the default location and the same place spelled out have separate
    // entries.
    if (organization.isEmpty() || application.isEmpty()) {
        organization = QStringLiteral("Tavrin");
        application = QStringLiteral("orrincloud");
        groups = QStringList{QStringLiteral("usercenter"), QStringLiteral("funcRegSw")};
    }
    // Scope and storage other than 0 are not used by the suite: every location is the
    // current user's registry.
    KNativeSettings settings(organization, application);
    for (const QString& g : groups)
        settings.beginGroup(g);
    const bool answer = settings.value(key, defaultValue).toBool();
    for (int i = 0; i < groups.size(); ++i)
        settings.endGroup();
    std::lock_guard<std::mutex> lock(g_switchLock);
    // The registry was read without the lock, so two threads may both have missed the cache.
    // emplace keeps an entry that is already there, and returning it gives both the same answer.
    return g_switches.emplace(cacheKey, answer).first->second;
}

bool isFunctionEnabled(const QString& key, bool defaultValue, const CORRegInfo& location)
{
    if (isPersonal())
        return isRegSwitchEnabled(key, defaultValue, location);
    static Once<QString> section;
    const QString group = onceValue(section, [] { return moduleSection(isOverseasVersion() ? 6 : versionID()); });
    if (group.isEmpty())
        return defaultValue;
    return cor::configs::getBool(QStringLiteral("%1/%2").arg(group, key), AllConfigFiles);
}

} // namespace cor::product

namespace cor::serverinfo {

using cor::product::serverUrl;

// These functions keep nothing themselves: amazonSvr() asks for "Server/AmazonServer" on each
// call. The strings are configuration keys and may differ from the function names, as in
// infoCollectSvr_NIMBO.
QString amazonSvr() { return serverUrl(QStringLiteral("AmazonServer")); }
QString autoNomInfoSvr() { return serverUrl(QStringLiteral("AutoNomInfoSvr")); }
QString customAutoNomInfoSvr() { return serverUrl(QStringLiteral("CustomAutoNomInfoSvr")); }
QString customUpdateSvr() { return serverUrl(QStringLiteral("CustomUpdateServer")); }
QString dynamicSvr() { return serverUrl(QStringLiteral("DynamicServer")); }
QString guidSyncSvr() { return serverUrl(QStringLiteral("GuidSyncServer")); }
QString infoCollectSvr() { return serverUrl(QStringLiteral("InfoCollectServer")); }
QString infoCollectSvr_IC() { return serverUrl(QStringLiteral("InfoCollectServerIC")); }
QString infoCollectSvr_NIMBO() { return serverUrl(QStringLiteral("QInfoCollectServer")); }
QString notifySvr() { return serverUrl(QStringLiteral("NotifyServer")); }
QString reinstallSvr() { return serverUrl(QStringLiteral("ReinstallServer")); }
QString supportSecSvr() { return serverUrl(QStringLiteral("SupportSecurityServer")); }
QString supportSvr() { return serverUrl(QStringLiteral("SupportServer")); }
QString updateSecSvr() { return serverUrl(QStringLiteral("UpdateSecurityServer")); }
QString updateSvr() { return serverUrl(QStringLiteral("UpdateServer")); }

} // namespace cor::serverinfo
