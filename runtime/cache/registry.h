// The engine registry's lookup, for the family's own tools and tests: the engine of a
// source (opened on first use in `directory`, or the cache directory), null when its files
// are not accessible.
#pragma once

#include <QtCore/QString>

class KCacheEngine;
class KCacheSource;

namespace cor {
namespace cache {

KCacheEngine* engineFor(const KCacheSource& source, const QString& directory);
KCacheEngine* engineFor(const KCacheSource& source);

} // namespace cache
} // namespace cor
