// cor::cache: a persistent key-value cache shared between the suite's processes.
//
// A caller names a cache source (what its values are derived from, and an id that names the
// cache files); values set through setValue reach the disk in batches, on the event loop of
// the thread that first used the source, or when the engine ends (clear, process end).
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include "runtime/core/cor_export.h"

class COR_EXPORT KCacheSource {
public:
    KCacheSource() = default;
    KCacheSource(const KCacheSource&) = default;
    KCacheSource& operator=(const KCacheSource&) = default;
    // Whether the source's input files changed since the source was built.
    virtual bool isChanged() const = 0;
    // Identifies the source and names its engine's files.
    virtual unsigned int id() const = 0;
    virtual ~KCacheSource();
};

// The language-resource files of one name (the MUI file lookup of cor::i18n over the user's
// languages) as a cache source: its id is a hash of the files' paths and modification
// times, so touching a file gives new cache files.
class COR_EXPORT KCacheMuiSource : public KCacheSource {
public:
    explicit KCacheMuiSource(const QString& name);
    bool isChanged() const override;
    unsigned int id() const override;

private:
    QStringList m_files;
    QHash<QString, QDateTime> m_modified;
    unsigned int m_id = 0;
};

namespace cor {
namespace cache {

// The cached value of `key`, or `defaultValue`.
COR_EXPORT QVariant value(const KCacheSource& source, const QString& key,
                          const QVariant& defaultValue = QVariant());
// Every function below leaves its status as the thread's last status (cor::lastStatus(),
// runtime/core/status.h): why the source's files could not be opened, or why a flush did
// not write (disk full, read-only, busy, ...).

// Stores `value` in the source's engine; false when no engine could be opened.
COR_EXPORT bool setValue(const KCacheSource& source, const QString& key, const QVariant& value);
// Destroys every engine (each flushes first).
COR_EXPORT void clear();
// The keys of the source's index as last loaded or written (for tools).
COR_EXPORT QStringList keys(const KCacheSource& source);
// Writes the pending values of every engine now, retrying for a bounded time while another
// process writes (a write that fails otherwise is not retried). True when nothing is left
// pending.
COR_EXPORT bool flush();

} // namespace cache
} // namespace cor
