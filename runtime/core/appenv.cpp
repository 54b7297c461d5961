// The application environment: a process-wide map from key to variant under a
// read-write lock.
#include "runtime/core/cor.h"

#include <QHash>

#include <mutex>
#include <shared_mutex>

namespace cor {

namespace {

struct AppEnv {
    std::shared_mutex lock;
    QHash<QString, QVariant> values;
};

AppEnv& appEnv()
{
    static AppEnv env;
    return env;
}

} // namespace

bool setAppEnv(const QString& key, const QVariant& value)
{
    AppEnv& env = appEnv();
    std::unique_lock<std::shared_mutex> write(env.lock);
    env.values.insert(key, value);
    return true;
}

QVariant getAppEnv(const QString& key)
{
    AppEnv& env = appEnv();
    std::shared_lock<std::shared_mutex> read(env.lock);
    return env.values.value(key);
}

} // namespace cor
