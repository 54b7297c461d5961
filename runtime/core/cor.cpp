// Initialisation, identity texts and the clear hooks of the runtime library.
#include "runtime/core/cor.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace cor {

namespace {

// Keeps the process identity and the list of functions to run at shut-down, each in a
// function-local static. The families add hooks with registerClearHook(); clear() runs them in
// order and reopens init(). Only the hook list is locked.
struct Identity {
    QString organization;
    QString productName;
    QString productVersion;
    QString appName;
    bool inited = false;
    bool quarlMode = false;
};

Identity& identity()
{
    static Identity id;
    return id;
}

struct ClearHooks {
    std::mutex mutex;
    std::vector<std::pair<int, detail::ClearHook>> hooks;
};

ClearHooks& clearHooks()
{
    // Built on first use, so hooks registered at load time find it ready whichever unit is
    // initialised first.
    static ClearHooks h;
    return h;
}

} // namespace

bool init(const QString& organization, const QString& productName, const QString& productVersion,
          const QString& appName)
{
    Identity& id = identity();
    // The first call wins until clear() resets the flag; after that, init() stores new texts.
    if (!id.inited) {
        id.organization = organization;
        id.productName = productName;
        id.productVersion = productVersion;
        id.appName = appName;
        id.inited = true;
    }
    return true;
}

bool isInited()
{
    return identity().inited;
}

void clear()
{
    Identity& id = identity();
    if (!id.inited)
        return;
    // Hooks run from a copy, outside the lock, so one that calls registerClearHook() does not
    // deadlock.
    std::vector<std::pair<int, detail::ClearHook>> hooks;
    {
        ClearHooks& h = clearHooks();
        std::lock_guard<std::mutex> lock(h.mutex);
        hooks = h.hooks;
    }
    // Equal orders keep their registration sequence: 20, 10, 30 runs as 10, 20, 30.
    std::stable_sort(hooks.begin(), hooks.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& hook : hooks)
        hook.second();
    // Cleared last, so isInited() is still true inside the hooks.
    id.inited = false;
}

QString organization()
{
    return identity().organization;
}

QString productName()
{
    return identity().productName;
}

QString productVersion()
{
    return identity().productVersion;
}

QString appName()
{
    return identity().appName;
}

void setAppName(const QString& name)
{
    identity().appName = name;
}

void setIsQuarlMode(bool flag)
{
    identity().quarlMode = flag;
}

bool getIsQuarlMode()
{
    return identity().quarlMode;
}

namespace detail {

void registerClearHook(int order, ClearHook hook)
{
    if (!hook)
        return;
    ClearHooks& h = clearHooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.hooks.emplace_back(order, hook);
}

} // namespace detail

} // namespace cor
