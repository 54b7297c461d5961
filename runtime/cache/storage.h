// The two files of a cache engine: the index ("<id>.keys") and the append-only values file
// ("<id>.values"), each remembering the size and modification time it was last seen with.
//
// Writers never truncate either file in place: a new file is written beside and renamed
// over it, so a process that still reads the old one keeps reading valid bytes until it
// reloads. For the same reason records are read with pread from a descriptor kept open,
// not from a memory mapping: a mapping of a file that another program truncates faults
// (SIGBUS) on the lost pages, a read only comes back short.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <sys/types.h>

#include "runtime/core/status.h"

class KCacheEngineDataStorage {
public:
    // The file `directory`/`idText`.`suffix`, created empty when absent.
    KCacheEngineDataStorage(const QString& directory, const QString& idText, const QString& suffix);
    virtual ~KCacheEngineDataStorage();
    KCacheEngineDataStorage(const KCacheEngineDataStorage&) = delete;
    KCacheEngineDataStorage& operator=(const KCacheEngineDataStorage&) = delete;

    // Whether the file differs from the one last remembered: size, modification time, or
    // another file renamed over it.
    virtual bool isChanged();
    // Whether the file exists and may be read and written.
    virtual bool isAccessible();
    // Why the file is not accessible (Ok when it is).
    cor::Status accessStatus() const;
    // The file's modification time now (nanoseconds since the epoch), 0 when absent.
    qint64 currentMtimeNs() const { return look().mtimeNs; }
    // Remembers the file as it is now.
    virtual void update();

    const QString& path() const { return m_path; }
    qint64 size() const { return m_size; }

protected:
    struct Seen {
        qint64 size = -1;
        qint64 mtimeNs = 0;
        dev_t dev = 0;
        ino_t ino = 0;
        bool exists = false;
    };
    Seen look() const;

    qint64 m_size = 0;
    QString m_path;
    int m_createError = 0; // errno of creating the absent file, 0 when it was there or made

private:
    Seen m_seen; // as last remembered (starts "never seen", so the first isChanged is true)
};

class KCacheEngineKeysStorage : public KCacheEngineDataStorage {
public:
    KCacheEngineKeysStorage(const QString& directory, const QString& idText);
};

class KCacheEngineValuesStorage : public KCacheEngineDataStorage {
public:
    KCacheEngineValuesStorage(const QString& directory, const QString& idText);
    ~KCacheEngineValuesStorage() override;

    // Also reopens the file for reading records.
    void update() override;
    // Drops the read descriptor (before the file is written).
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // Reads `size` bytes at `offset` of the file as last updated. False when the range lies
    // beyond the remembered size or the file came back shorter (truncated meanwhile).
    bool read(qint64 offset, qint64 size, QByteArray* out) const;

private:
    int m_fd = -1;
};
