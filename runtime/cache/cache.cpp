// cor::cache: the process-wide registry of engines, one per source id.
#include "runtime/cache/cache.h"

#include <QtCore/QHash>

#include "runtime/cache/engine.h"
#include "runtime/cache/registry.h"
#include "runtime/core/cor.h"
#include "runtime/core/status.h"
#include "runtime/dirs/dirs.h"
#include "runtime/perf/perfproxy.h"

// Keeps one cache engine per source id for the whole process and routes reads, writes and flushes
// to it. An engine is opened by the first call that needs it, stays registered until clear() or
// process end, and is deleted by the registry that owns it. Pointers from engineFor must therefore
// not be used after clear().
KCacheSource::~KCacheSource() = default;

namespace cor {
namespace cache {

namespace {

// Engines live until clear(); the ones still open at process end are flushed then.
struct Registry {
    QHash<unsigned int, KCacheEngine*> engines;
    ~Registry()
    {
        for (KCacheEngine* e : engines)
            delete e;
    }
};

Registry& registry()
{
    static Registry r;
    return r;
}

// cor::clear ends the engines too.
const bool g_clearHooked = (cor::detail::registerClearHook(cor::detail::ClearCache, &clear), true);

} // namespace

KCacheEngine* engineFor(const KCacheSource& source, const QString& directory)
{
    COR_PERF_SCOPE("KCacheService::engine");
    Registry& r = registry();
    const unsigned int id = source.id();
    const auto found = r.engines.constFind(id);
    if (found != r.engines.constEnd())
        return found.value();
    auto* engine = new KCacheEngine(&source, directory);
    if (engine->failed()) {
        cor::detail::setLastStatus(engine->status().code, engine->status().subject);
        delete engine; // nothing registered: the next call tries again
        return nullptr;
    }
    r.engines.insert(id, engine);
    return engine;
}

KCacheEngine* engineFor(const KCacheSource& source) { return engineFor(source, cor::dirs::cache()); }

QVariant value(const KCacheSource& source, const QString& key, const QVariant& defaultValue)
{
    COR_PERF_SCOPE("KCacheService::value");
    KCacheEngine* engine = engineFor(source);
    if (!engine)
        return defaultValue; // the status says why
    cor::detail::setLastStatusOk();
    QVariant v;
    if (engine->fetch(key, &v))
        return v;
    return defaultValue;
}

bool setValue(const KCacheSource& source, const QString& key, const QVariant& value)
{
    KCacheEngine* engine = engineFor(source);
    if (!engine)
        return false;
    cor::detail::setLastStatusOk();
    return engine->set(key, value);
}

QStringList keys(const KCacheSource& source)
{
    KCacheEngine* engine = engineFor(source);
    if (!engine)
        return QStringList();
    cor::detail::setLastStatusOk();
    engine->refresh();
    return engine->indexKeys();
}

bool flush()
{
    bool all = true;
    cor::StatusResult why;
    for (KCacheEngine* e : registry().engines) {
        if (!e->flushPending(2000)) {
            all = false;
            why = e->status();
        }
    }
    cor::detail::setLastStatus(why.code, why.subject);
    return all;
}

void clear()
{
    Registry& r = registry();
    // The registry is emptied before the engines are deleted, so a lookup made while one is being
    // destroyed cannot find a dying engine. The next use of a source opens a new one.
    const QHash<unsigned int, KCacheEngine*> engines = r.engines;
    r.engines.clear();
    for (KCacheEngine* e : engines)
        delete e;
}

} // namespace cache
} // namespace cor
