// cor::info: the product version of setup.cfg and the per-user installation switch.
#include "runtime/product/info.h"

#include <QLocale>
#include <QSettings>

#include <sys/utsname.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/system/counter.h"
#include "platform/system/files.h"
#include "platform/version/version.h"
#include "runtime/core/cor.h"
#include "runtime/core/once.h"
#include "runtime/core/settingsvalue.h"
#include "runtime/core/texts.h"
#include "runtime/core/office.h"
#include "runtime/settings/nativesettings.h"
#include "runtime/settings/settings.h"

namespace cor::info {

namespace {

// setup.cfg, opened on first use; its settings object is serialised.
struct SetupConfig {
    std::mutex lock;
    QSettings settings;
    explicit SetupConfig(const QString& path) : settings(cor::detail::iniSettingsPath(path), QSettings::IniFormat) {}
};

Once<SetupConfig> g_setup;
Once<QString> g_version;

} // namespace

// The object is kept after the first call, so later keys need no new path or open. A missing key
// or file gives an invalid variant, which callers turn into an empty text.
QVariant setupConfig(const QString& key)
{
    SetupConfig* cfg = g_setup.get([] {
        const QChar sep = cor::dirs::separator();
        return new SetupConfig(cor::dirs::office() + sep + QLatin1String(texts::kConfigsFolder) + sep
                               + QStringLiteral("setup.cfg"));
    });
    std::lock_guard<std::mutex> lock(cfg->lock);
    return cfg->settings.value(key);
}

QString version()
{
    return onceValue(g_version, [] {
        // A missing or empty part counts as 0, as the add-on lookup and the installer read
        // the same setup.cfg: a machine without a suite is 0.0.0.0 everywhere.
        QStringList parts;
        for (const char* key : {"Version/MajorVersion", "Version/FirstVersion",
                                "Version/SecondVersion", "Version/Version"}) {
            const QString part = setupConfig(QLatin1String(key)).toString();
            parts.append(part.isEmpty() ? QStringLiteral("0") : part);
        }
        return parts.join(QLatin1Char('.'));
    });
}

bool isInstallPerUser()
{
    QSettings install(cor::detail::iniSettingsPath(cor::dirs::utility() + cor::dirs::separator()
                                                   + QStringLiteral("install.ini")),
                      QSettings::IniFormat);
    return install.value(QStringLiteral("update/InstallPerUser"), false).toBool();
}

} // namespace cor::info

namespace cor::info {

namespace {

struct SystemVersion {
    // Tells a version that could not be found from a real 0.0.
    bool known = false;
    unsigned major = 0;
    unsigned minor = 0;
};

// The product version of the system's ntdll.dll when a version resource is there, else
// the kernel's version (what this platform calls the system version).
SystemVersion readSystemVersion()
{
    SystemVersion v;
    const std::string ntdll = sys::systemDirectory() + "/ntdll.dll";
    uint32_t handle = 0;
    // A size of 0 means no version resource, and the kernel's version is used instead. Otherwise
    // the size fixes the buffer that the next call fills.
    const uint32_t size = version::getFileVersionInfoSize(ntdll, &handle);
    if (size) {
        std::vector<unsigned char> block(size);
        const void* fixed = nullptr;
        uint32_t len = 0;
        // verQueryValue points fixed at the data to read, and the length is compared with the
        // structure before any field is used. A failure at any of these steps falls through to the
        // kernel's version.
        if (version::getFileVersionInfo(ntdll, handle, size, block.data())
            && version::verQueryValue(block.data(), u"\\", &fixed, &len) && fixed
            && len >= sizeof(version::FixedFileInfo)) {
            const auto* info = static_cast<const version::FixedFileInfo*>(fixed);
            v.known = true;
            // The upper 16 bits hold the major number and the lower 16 the minor: 0x00060001 gives
            // 6 and 1.
            v.major = info->dwProductVersionMS >> 16;
            v.minor = info->dwProductVersionMS & 0xffff;
            return v;
        }
    }
    uint32_t major = 0, minor = 0, build = 0;
    if (sys::osVersion(&major, &minor, &build)) {
        v.known = true;
        v.major = major;
        v.minor = minor;
    }
    return v;
}

const SystemVersion& systemVersion()
{
    // The language runs this initialiser once, even with several threads calling. A failed lookup
    // is kept as well and is not repeated.
    static const SystemVersion v = readSystemVersion();
    return v;
}

Once<QString> g_lowerVersion;
Once<QString> g_sessionId;

} // namespace

QString lowerVersion()
{
    return onceNonEmpty(g_lowerVersion, [] {
        QSettings install(cor::detail::iniSettingsPath(cor::dirs::utility() + cor::dirs::separator()
                                                       + QStringLiteral("install.ini")),
                          QSettings::IniFormat);
        return install.value(QStringLiteral("update/lowerversion"), QStringLiteral("0.0.0.0")).toString();
    });
}

QString extraDistSrc()
{
    KNativeSettings settings(cor::organization(), cor::productName());
    settings.beginGroup(QStringLiteral("6.0"));
    settings.beginGroup(QStringLiteral("Common"));
    return settings.value(QStringLiteral("ExtraDistSrc")).toString();
}

QString osArch()
{
    struct utsname u {};
    if (uname(&u) == 0) {
        const QByteArray machine(u.machine);
        // "x86_64" and "aarch64" end in "64"; "s390x" is 64-bit without that ending and needs its
        // own test. Names such as "i686", and a failed uname, give "X86".
        if (machine.endsWith("64") || machine.startsWith("s390x"))
            return QStringLiteral("X64");
    }
    return QStringLiteral("X86");
}

QString osLocale()
{
    return QLocale::system().name();
}

QString osVersion()
{
    const SystemVersion& v = systemVersion();
    // An unknown version is an empty text here, while winMajorVersion() and winMinorVersion() then
    // return 0.
    return v.known ? QStringLiteral("%1.%2").arg(v.major).arg(v.minor) : QString();
}

unsigned winMajorVersion() { return systemVersion().major; }
unsigned winMinorVersion() { return systemVersion().minor; }

QString platform()
{
    return QStringLiteral("windows");
}

// Builds a 32-bit number from a stored running count and the clock, so that two sessions differ by
// the count even when their clock parts agree.
QString sessionId()
{
    return onceValue(g_sessionId, [] {
        const QString key = QStringLiteral("6.0/Common/%1").arg(QStringLiteral("WindowCount"));
        int n = cor::settings::queryString(key).toInt();
        // A missing or non-numeric count reads as 0 and becomes 1. 65534 goes to 65535, and 65535
        // wraps to 1, which keeps the count within 16 bits and skips 0.
        n = n < 65535 ? n + 1 : 1;
        cor::settings::setValue(key, QString::number(n), false);
        int64_t counter = 0;
        // The tick count stands in when the performance counter fails or reads 0.
        if (!sys::queryPerformanceCounter(&counter) || counter == 0)
            counter = int64_t(sys::getTickCount64());
        // The clock's low 16 bits form the upper half and the count the lower. Counter 0x12345
        // with count 7 gives 9029 * 65536 + 7 = 591724551. The largest result, 4294967295, still
        // fits in uint32_t.
        const uint32_t id = (uint32_t(counter) & 0xffffu) * 65536u + (uint32_t(n) & 0xffffu);
        return QString::number(id);
    });
}

} // namespace cor::info
