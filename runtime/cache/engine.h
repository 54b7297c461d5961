// KCacheEngine: the cache of one source, over an index file and an append-only values file
// in a cache directory, shared with other processes through two named semaphores (a writer
// holds the write semaphore and all read units, a loader one read unit).
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

#include "runtime/cache/storage.h"
#include "runtime/core/status.h"

class KCacheSource;

class KCacheEngine : public QObject {
    Q_OBJECT
public:
    struct Entry {
        qint64 offset = 0;
        qint64 size = 0;
        quint32 checksum = 0;
        bool operator==(const Entry& o) const
        {
            return offset == o.offset && size == o.size && checksum == o.checksum;
        }
        bool operator!=(const Entry& o) const { return !(*this == o); }
    };
    enum class SyncMode { Load, Flush };
    static constexpr int kFlushThreshold = 10;
    static constexpr int kReadUnits = 50;
    // A fetch that misses the values held in memory looks for a newer index (or retries a
    // load that the semaphores made it skip) at most this often.
    static constexpr int kReloadIntervalMs = 50;

    // Opens the engine's files for `source` in `directory`; failed() when either is not
    // accessible (the storages are dropped then). Loads the index when it did not fail.
    KCacheEngine(const KCacheSource* source, const QString& directory);
    // Flushes (retrying for a bounded time while another process writes), then frees.
    ~KCacheEngine() override;

    bool failed() const { return m_failed; }
    // Why the engine failed to open, or why its last sync did not write (Ok otherwise).
    const cor::StatusResult& status() const { return m_status; }
    // The value of `key`: from memory, else read and checked from the values file (after
    // loading the index again when another process wrote it).
    bool fetch(const QString& key, QVariant* out);
    // Loads the index again when it changed or the last load was skipped, at most once per
    // kReloadIntervalMs.
    void refresh();
    // Records `value` as pending and posts a flush once the threshold is reached.
    bool set(const QString& key, const QVariant& value);
    // One sync (step by step as every process of the suite does it). Busy when the
    // semaphores kept it from writing (or from loading); the write's failure otherwise.
    cor::Status sync(SyncMode mode);
    // Flushes until nothing is pending, for at most `budgetMs` while other processes keep
    // the semaphores; a write that fails for another reason ends it at once. True when
    // nothing is pending.
    bool flushPending(int budgetMs);

    // For the tools and tests.
    QStringList indexKeys() const { return m_index.keys(); }
    int pendingCount() const { return m_pendingByKey.size(); }
    bool flushPosted() const { return m_flushPosted; }
    bool needsRewrite() const { return m_needsRewrite; }
    QString keysPath() const { return m_keysStorage ? m_keysStorage->path() : QString(); }
    QString valuesPath() const { return m_valuesStorage ? m_valuesStorage->path() : QString(); }

protected:
    bool event(QEvent* e) override;

private:
    bool readIndex(const QString& path, QHash<QString, Entry>* index) const;
    // Writes the pending values (all held values when the file needs a rewrite), then the
    // index that points at them; on failure the files are as they were.
    cor::StatusResult writeAll();

    QHash<QString, Entry> m_index;
    QHash<QString, QVariant> m_valueMap;
    QHash<QString, int> m_pendingByKey;
    QMap<int, QString> m_pendingBySeq;
    // The index entry this process knew for a key when it last set it: a freshly loaded
    // index that still holds that entry has not seen the newer value.
    QHash<QString, Entry> m_knownAtSet;
    // When each pending key was set (real-time clock, as file times): an index written
    // before that cannot hold a newer value.
    QHash<QString, qint64> m_setAtNs;
    cor::StatusResult m_status;
    QString m_idText;
    QElapsedTimer m_sinceLoadTry;
    int m_nextSeq = 0;
    std::unique_ptr<KCacheEngineValuesStorage> m_valuesStorage;
    std::unique_ptr<KCacheEngineKeysStorage> m_keysStorage;
    bool m_flushPosted = false;
    bool m_needsRewrite = false;
    bool m_failed = false;
};
