// How the cache engine writes its files: every step checked (each write, the sync, the
// close) before a file is put in place, and nothing left behind by a write that failed.
//
// A file is replaced by a temporary beside it ("<name>.XXXXXX") that is synced and renamed
// over it. Where the directory refuses a new file but the file itself may be written, the
// index is written in place instead, with the old bytes put back when the write fails.
// Appends are taken back (the file cut to its old end) when they fail, so a retry never
// finds a half record of its own in front of it.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include "runtime/core/status.h"

namespace cor {
namespace cache {

class ReplacementFile {
public:
    explicit ReplacementFile(const QString& target);
    ~ReplacementFile(); // removes the temporary unless committed
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary with the target's permission bits.
    StatusResult create();
    // Whether create() failed because the directory refuses new files (permissions), not
    // because of the disk or the file system.
    bool refusedBeside() const { return m_refusedBeside; }
    // Writes `bytes` whole, syncs and closes the temporary.
    StatusResult writeAll(const QByteArray& bytes);
    // Renames the temporary over the target.
    StatusResult commit();

private:
    void discard();

    QString m_target;
    QByteArray m_temp;
    int m_fd = -1;
    bool m_refusedBeside = false;
};

// Appends `bytes` to the regular file at `path` and syncs it; `start` receives the offset of
// the first byte. On failure the file is cut back to where it ended before.
StatusResult appendSynced(const QString& path, const QByteArray& bytes, qint64* start);
// Cuts the file at `path` back to `size` bytes (an append taken back).
StatusResult truncateTo(const QString& path, qint64 size);
// Writes `bytes` over the regular file at `path` from offset 0, cuts it to that length and
// syncs it. On failure the old content is written back.
StatusResult overwriteInPlace(const QString& path, const QByteArray& bytes);
// Removes the temporaries "<idText>.keys.XXXXXX" and "<idText>.values.XXXXXX" in `directory`
// that a writer killed on the way left. Only a process that holds the write semaphore may
// call it: no other writer is inside a write then. Answers how many were removed.
int removeStaleTemporaries(const QString& directory, const QString& idText);

} // namespace cache
} // namespace cor
