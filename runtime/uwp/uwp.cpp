// cor::uwp: package identity, the companion library "pkgbridge.dll" and the registry
// store of the package's folders (the common key's "uwp" subkey of the current user).
#include "runtime/uwp/uwp.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include <map>
#include <mutex>
#include <string>

#include "platform/module/module.h"
#include "platform/shell/execute.h"
#include "platform/system/errors.h"
#include "runtime/core/cor.h"
#include "runtime/core/hooks.h"
#include "runtime/core/once.h"
#include "runtime/core/texts.h"
#include "runtime/dirs/dirs.h"
#include "runtime/product/info.h"
#include "runtime/product/product.h"
#include "runtime/settings/nativesettings.h"

#ifndef IMGKIT_PACKAGE_PUBLISHER_ID
// Detects a store package, finds its folders and builds its names. Folder lookups hold one lock
// over the kept texts and draw on the registry store and on functions of pkgbridge.dll, which a
// Binder loads by bare name or by full path. appDataPath checks a stored folder on disk and saves
// what the companion answers. The uwpAppdata and uwpLocalAppdata pair takes a stored text as it
// is, and initUwpEnvPath is the call that writes the pair's texts back.
#define IMGKIT_PACKAGE_PUBLISHER_ID "k4v2m9t3q1x7z"
#endif

namespace cor::uwp {

namespace {

using PackageFamilyNameFn = sys::Status (*)(uint32_t*, wchar_t*);
using AppDataPathFn = const wchar_t* (*)(bool);
using InstallRootFn = const wchar_t* (*)();

// Loads the companion on demand and remembers every entry looked up (null ones too).
class Binder {
public:
    explicit Binder(bool byFullPath) : m_byFullPath(byFullPath) {}
    void* entry(const char* name)
    {
        // Held over the load and the lookup together, so two callers can't both find the module
        // missing and load it twice.
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_entries.find(name);
        if (it != m_entries.end())
            return it->second;
        if (!m_module) {
            m_module = modules::loadLibrary(m_byFullPath ? pkgbridgePath().toStdString()
                                                         : std::string("pkgbridge.dll"));
            // A failed load leaves the table untouched, so the next call tries again. A name
            // missing from a loaded library is kept as null and not looked up again.
            if (!m_module)
                return nullptr;
        }
        void* address = modules::getProcAddress(m_module, name);
        m_entries.emplace(name, address);
        return address;
    }

private:
    bool m_byFullPath;
    std::mutex m_lock;
    modules::HMODULE m_module = nullptr;
    std::map<std::string, void*> m_entries;
};

Binder& searchBinder()
{
    // Built on the first call. It shares neither module handle nor table with the path binder, so
    // a failed load in one says nothing about the other.
    static Binder b(false);
    return b;
}

Binder& pathBinder()
{
    static Binder b(true);
    return b;
}

QString callAppDataPath(Binder& binder, bool local, bool* available)
{
    // `available` tells a missing function from one that answers null. Both give an empty text,
    // but callers keep the answer only when the function was there.
    auto fn = reinterpret_cast<AppDataPathFn>(binder.entry("appDataPath"));
    *available = fn != nullptr;
    if (!fn)
        return QString();
    const wchar_t* text = fn(local);
    return text ? QString::fromWCharArray(text) : QString();
}

// The kept texts; the functions are meant for the main thread, the lock only keeps a
// stray second caller safe.
struct Kept {
    std::mutex lock;
    QString local;        // appDataPath(true)
    QString roaming;      // appDataPath(false)
    QString uwpAppdata;
    QString uwpLocalAppdata;
};

Kept& kept()
{
    static Kept k;
    return k;
}

QString storePath()
{
    return QLatin1String(texts::kUserHive) + QLatin1String(texts::kCommonKeyPath)
        + QStringLiteral("\\uwp");
}

QString readStore(const QString& name)
{
    return KNativeSettings(storePath()).value(name).toString();
}

void writeStore(const QString& name, const QString& value)
{
    KNativeSettings(storePath()).setValue(name, value);
}

// The caller must hold the lock of Kept, because `keptText` refers into it. A text already kept
// wins; otherwise the stored value is used, and the companion is asked when that is empty or
// `refresh` is set. With `refresh` the resulting text is written to the store, also when it was
// kept before and nothing was asked.
QString keptFolder(QString& keptText, const QString& valueName, bool local, bool refresh)
{
    // Unlike the store helpers, which name one exact key, this object has fallbacks on: a read may
    // be answered by OrganizationDefaults or the machine hive, while a write goes to the first
    // key.
    KNativeSettings settings{QLatin1String(texts::kCompany), QLatin1String(texts::kOfficeApp)};
    for (const char* g : {"6.0", "common", "uwp"})
        settings.beginGroup(QLatin1String(g));
    if (keptText.isEmpty()) {
        const QString stored = settings.value(valueName).toString();
        if (!stored.isEmpty() && !refresh) {
            keptText = stored;
            return keptText;
        }
        bool available = false;
        const QString answer = callAppDataPath(pathBinder(), local, &available);
        if (available)
            keptText = answer;
    }
    if (refresh)
        settings.setValue(valueName, keptText);
    return keptText;
}

Once<QString> g_packageFullName;
Once<QString> g_pkgbridgePath;

} // namespace

bool isUwpProcess()
{
    static const bool identity = [] {
        modules::HMODULE kernel = modules::getModuleHandle("kernel32");
        if (!kernel)
            return false;
        auto fn = reinterpret_cast<PackageFamilyNameFn>(
            modules::getProcAddress(kernel, "GetCurrentPackageFamilyName"));
        // A system without this function has no package identities, so the answer is false.
        if (!fn)
            return false;
        uint32_t length = 0;
        // With zero length and no buffer, the call reports a too small buffer only when there is a
        // family name to return. A process without identity gets a different code.
        return fn(&length, nullptr) == sys::ERROR_INSUFFICIENT_BUFFER;
    }();
    return identity;
}

bool isUwpVersion()
{
    return cor::product::isSupported(QStringLiteral("IsUwp"));
}

QString appDataPath(bool local)
{
    if (!isUwpVersion())
        return QString();
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.lock);
    const QString valueName = local ? QStringLiteral("localAppdata") : QStringLiteral("Appdata");
    QString& keptText = local ? k.local : k.roaming;
    // Only the local folder is answered straight from memory. The roaming one is read from the
    // store on each call, and its kept text serves when the companion is unavailable.
    if (local && !keptText.isEmpty())
        return keptText;
    const QString stored = readStore(valueName);
    // A stored folder that has gone from the disk is passed over, and the companion's answer then
    // replaces it.
    if (!stored.isEmpty() && QFileInfo::exists(stored)) {
        keptText = stored;
        return keptText;
    }
    bool available = false;
    const QString answer = callAppDataPath(searchBinder(), local, &available);
    // Leaving before the write keeps a missing companion from overwriting the stored value with an
    // empty text.
    if (!available)
        return keptText;
    keptText = answer;
    writeStore(valueName, answer);
    return keptText;
}

QString uwpAppdata()
{
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.lock);
    return keptFolder(k.uwpAppdata, QStringLiteral("Appdata"), false, false);
}

QString uwpLocalAppdata()
{
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.lock);
    return keptFolder(k.uwpLocalAppdata, QStringLiteral("LocalAppdata"), true, false);
}

void initUwpEnvPath()
{
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.lock);
    keptFolder(k.uwpAppdata, QStringLiteral("Appdata"), false, true);
    keptFolder(k.uwpLocalAppdata, QStringLiteral("LocalAppdata"), true, true);
}

QString installRoot()
{
    if (!isUwpVersion())
        return QString();
    auto fn = reinterpret_cast<InstallRootFn>(searchBinder().entry("installRoot"));
    if (!fn)
        return QString();
    const wchar_t* text = fn();
    return text ? QString::fromWCharArray(text) : QString();
}

int gotoUrl(const QString& url)
{
    // Desktop services need the GUI application's platform services.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 1;
    return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode)) ? 0 : 1;
}

} // namespace cor::uwp

namespace cor {

// Declared with the other small services in runtime/core/cor.h.
bool gotoUri(const QString& uri)
{
    if (uri.isEmpty())
        return false;
    if (cor::uwp::isUwpVersion() && cor::uwp::gotoUrl(uri) == 0)
        return true;
    const std::wstring target = uri.toStdWString();
    if (shell::shellExecute(L"open", target, std::wstring(), std::wstring(), shell::SW_SHOWNORMAL) > 32)
        return true;
    return shell::shellExecute(L"open", std::wstring(L"iexplore"), target, std::wstring(),
                               shell::SW_SHOWNORMAL) > 32;
}

} // namespace cor

namespace cor::uwp {

QString pkgbridgePath()
{
    return onceNonEmpty(g_pkgbridgePath, [] {
        const QString office = cor::dirs::office();
        // An empty path would make QDir mean the current directory, and the library would then be
        // looked for there.
        if (office.isEmpty())
            return QString();
        return QDir::toNativeSeparators(QFileInfo(QDir(office), QStringLiteral("pkgbridge.dll")).absoluteFilePath());
    });
}

QString appUniqueName()
{
    return QStringLiteral("OrrinOffice_") + QLatin1String(IMGKIT_PACKAGE_PUBLISHER_ID)
        + QStringLiteral("!OrrinOffice");
}

QString packageFullName()
{
    return onceValue(g_packageFullName, [] {
        // The version is filled in before the publisher id is appended, so arg() never sees the
        // id.
        return QStringLiteral("OrrinOffice_%1_x86__").arg(cor::info::version())
            + QLatin1String(IMGKIT_PACKAGE_PUBLISHER_ID);
    });
}

namespace {

// The directories and the product switches ask the package through these.
const bool g_packageHooks = (cor::detail::installPackageHooks(
                                 {&isUwpProcess, &isUwpVersion, &appDataPath, &uwpAppdata, &uwpLocalAppdata}),
                             true);

} // namespace

} // namespace cor::uwp
