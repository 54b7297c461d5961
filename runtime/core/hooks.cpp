// The hooks of runtime/core/hooks.h: plain function pointers, set once at load time.
#include "runtime/core/hooks.h"

#include <atomic>

namespace cor::detail {

namespace {

template <typename Fn>
using Hook = std::atomic<Fn>;

Hook<QStringList (*)()> g_userLanguages{nullptr};
Hook<QString (*)()> g_uiLanguage{nullptr};
Hook<QString (*)()> g_defaultUnitText{nullptr};
Hook<bool (*)()> g_isPackageProcess{nullptr};
Hook<bool (*)()> g_isPackageBuild{nullptr};
Hook<QString (*)(bool)> g_appDataPath{nullptr};
Hook<QString (*)()> g_roamingAppData{nullptr};
Hook<QString (*)()> g_localAppData{nullptr};

template <typename R, typename... A, typename... Args>
R call(const Hook<R (*)(A...)>& hook, Args... args)
{
    const auto fn = hook.load(std::memory_order_acquire);
    return fn ? fn(args...) : R();
}

} // namespace

void installLanguageHooks(const LanguageHooks& hooks)
{
    g_userLanguages.store(hooks.userLanguages, std::memory_order_release);
    g_uiLanguage.store(hooks.uiLanguage, std::memory_order_release);
}

void installMeasurementUnitHook(QString (*defaultUnitText)())
{
    g_defaultUnitText.store(defaultUnitText, std::memory_order_release);
}

void installPackageHooks(const PackageHooks& hooks)
{
    g_isPackageProcess.store(hooks.isPackageProcess, std::memory_order_release);
    g_isPackageBuild.store(hooks.isPackageBuild, std::memory_order_release);
    g_appDataPath.store(hooks.appDataPath, std::memory_order_release);
    g_roamingAppData.store(hooks.roamingAppData, std::memory_order_release);
    g_localAppData.store(hooks.localAppData, std::memory_order_release);
}

QStringList userLanguages() { return call(g_userLanguages); }
QString uiLanguage() { return call(g_uiLanguage); }
QString defaultMeasurementUnitText() { return call(g_defaultUnitText); }
bool isPackageProcess() { return call(g_isPackageProcess); }
bool isPackageBuild() { return call(g_isPackageBuild); }
QString packageAppDataPath(bool local) { return call(g_appDataPath, local); }
QString packageRoamingAppData() { return call(g_roamingAppData); }
QString packageLocalAppData() { return call(g_localAppData); }

} // namespace cor::detail
