// The cache engine: fetch, set, the posted flush and the sync shared by every process.
#include "runtime/cache/engine.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <sys/stat.h>
#include <time.h>

#include "platform/sync/semaphore.h"
#include "runtime/cache/filewrite.h"
#include "runtime/cache/cache.h"
#include "runtime/cache/checksum.h"
#include "runtime/core/regularfile.h"
#include "runtime/perf/perfproxy.h"

namespace {

const char kWriteSemPrefix[] = "KCacheEngineWriteSem ";
const char kReadSemPrefix[] = "KCacheEngineReadSem ";
constexpr uint32_t kWaitMs = 1;

QByteArray serialise(const QVariant& v)
{
    QByteArray bytes;
    QDataStream ds(&bytes, QIODevice::WriteOnly);
    ds << v;
    return bytes;
}

// Appends one record to `bytes`, whose first byte lies at `base` in the values file.
KCacheEngine::Entry appendRecord(QByteArray* bytes, qint64 base, const QVariant& v)
{
    const QByteArray record = serialise(v);
    KCacheEngine::Entry entry;
    entry.offset = base + bytes->size();
    entry.size = record.size();
    entry.checksum = cor::cache::fastChecksum(record.constData(), size_t(record.size()));
    bytes->append(record);
    return entry;
}

QByteArray serialiseIndex(const QHash<QString, KCacheEngine::Entry>& index)
{
    QByteArray bytes;
    QDataStream ds(&bytes, QIODevice::WriteOnly);
    ds << qint32(index.size());
    for (auto it = index.constBegin(); it != index.constEnd(); ++it)
        ds << it.key() << it.value().offset << it.value().size << it.value().checksum;
    return bytes;
}

// Now, on the clock that file modification times come from: never earlier than the time of
// a file written before (file times may be taken coarse, up to a clock tick early).
qint64 nowNs()
{
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

} // namespace

KCacheEngine::KCacheEngine(const KCacheSource* source, const QString& directory)
{
    m_idText = QString::number(source->id());
    m_keysStorage = std::make_unique<KCacheEngineKeysStorage>(directory, m_idText);
    m_valuesStorage = std::make_unique<KCacheEngineValuesStorage>(directory, m_idText);
    for (KCacheEngineDataStorage* storage : {static_cast<KCacheEngineDataStorage*>(m_keysStorage.get()),
                                             static_cast<KCacheEngineDataStorage*>(m_valuesStorage.get())}) {
        const cor::Status why = storage->accessStatus();
        if (why != cor::Status::Ok && !m_failed) {
            m_status = {why, storage->path()};
            m_failed = true;
        }
    }
    if (m_failed) {
        m_keysStorage.reset();
        m_valuesStorage.reset();
        return;
    }
    m_sinceLoadTry.start();
    sync(SyncMode::Load);
}

KCacheEngine::~KCacheEngine()
{
    if (!m_failed)
        flushPending(2000);
}

bool KCacheEngine::event(QEvent* e)
{
    if (e->type() == QEvent::UpdateRequest) {
        sync(SyncMode::Flush);
        m_flushPosted = false;
        return true;
    }
    return QObject::event(e);
}

bool KCacheEngine::fetch(const QString& key, QVariant* out)
{
    COR_PERF_SCOPE("KCacheEngine::fetch");
    const auto held = m_valueMap.constFind(key);
    if (held != m_valueMap.constEnd()) {
        *out = held.value();
        return true;
    }
    if (m_failed)
        return false;
    refresh();
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return false;
    if (!m_valuesStorage->isOpen() || m_valuesStorage->size() == 0)
        return false;
    const Entry entry = it.value();
    QByteArray bytes;
    if (!m_valuesStorage->read(entry.offset, entry.size, &bytes) ||
        cor::cache::fastChecksum(bytes.constData(), size_t(bytes.size())) != entry.checksum) {
        m_needsRewrite = true;
        return false;
    }
    QDataStream ds(bytes);
    QVariant v;
    ds >> v;
    if (ds.status() != QDataStream::Ok) {
        m_needsRewrite = true;
        return false;
    }
    m_valueMap.insert(key, v);
    *out = v;
    return true;
}

void KCacheEngine::refresh()
{
    if (m_failed || (m_sinceLoadTry.isValid() && m_sinceLoadTry.elapsed() < kReloadIntervalMs))
        return;
    m_sinceLoadTry.start();
    // A load skipped for the semaphores left the index file unremembered, so it counts as
    // changed until a load succeeds.
    sync(SyncMode::Load);
}

bool KCacheEngine::set(const QString& key, const QVariant& value)
{
    if (m_failed)
        return false;
    m_setAtNs.insert(key, nowNs());
    const auto known = m_index.constFind(key);
    if (known != m_index.constEnd())
        m_knownAtSet.insert(key, known.value());
    else
        m_knownAtSet.remove(key);
    const auto earlier = m_pendingByKey.constFind(key);
    if (earlier != m_pendingByKey.constEnd())
        m_pendingBySeq.remove(earlier.value());
    m_pendingByKey.insert(key, m_nextSeq);
    m_pendingBySeq.insert(m_nextSeq, key);
    ++m_nextSeq;
    m_valueMap.insert(key, value);
    if (!m_flushPosted && m_nextSeq >= kFlushThreshold) {
        m_flushPosted = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
    }
    return true;
}

bool KCacheEngine::flushPending(int budgetMs)
{
    if (m_failed)
        return false;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const cor::Status st = sync(SyncMode::Flush);
        if (m_pendingByKey.isEmpty())
            return true;
        // Only waiting for the other processes is worth another try: a full disk or a
        // refused write stays what it is.
        if (st != cor::Status::Busy || timer.elapsed() >= budgetMs)
            return false;
        QThread::msleep(2);
    }
}

bool KCacheEngine::readIndex(const QString& path, QHash<QString, Entry>* index) const
{
    QFile f;
    if (!cor::detail::openRegularFile(f, path))
        return false;
    index->clear();
    if (f.size() == 0)
        return true; // an empty file is an empty index
    QDataStream ds(&f);
    qint32 count = 0;
    ds >> count;
    // Each entry takes at least 24 bytes: a count the file cannot hold is damage.
    if (ds.status() != QDataStream::Ok || count < 0 || qint64(count) > (f.size() - 4) / 24)
        return false;
    index->reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        QString key;
        Entry e;
        ds >> key >> e.offset >> e.size >> e.checksum;
        if (ds.status() != QDataStream::Ok)
            return false;
        index->insert(key, e);
    }
    return true;
}

cor::StatusResult KCacheEngine::writeAll()
{
    const QString valuesPath = m_valuesStorage->path();
    const QString keysPath = m_keysStorage->path();
    QList<QString> order;
    order.reserve(m_pendingBySeq.size());
    for (auto it = m_pendingBySeq.constBegin(); it != m_pendingBySeq.constEnd(); ++it)
        order.append(it.value());

    // The records in the order they are written: on a rewrite every held value (the pending
    // ones last, in their turn), otherwise the pending ones.
    QList<QString> records;
    if (m_needsRewrite) {
        for (auto it = m_valueMap.constBegin(); it != m_valueMap.constEnd(); ++it)
            if (!m_pendingByKey.contains(it.key()))
                records.append(it.key());
    }
    records += order;

    // A rewrite is a new file renamed over the old one, so a process that still reads the
    // old one keeps valid bytes. Where no file can be made beside, the held values are
    // appended instead, which repairs the index just as well.
    cor::cache::ReplacementFile newValues(valuesPath);
    bool rewrite = m_needsRewrite;
    if (rewrite) {
        const cor::StatusResult made = newValues.create();
        if (!made.ok() && !newValues.refusedBeside())
            return made;
        rewrite = made.ok();
    }
    QByteArray bytes;
    QHash<QString, Entry> written;
    qint64 base = 0;
    qint64 appendedAt = -1;
    if (rewrite) {
        for (const QString& key : records)
            written.insert(key, appendRecord(&bytes, 0, m_valueMap.value(key)));
        const cor::StatusResult done = newValues.writeAll(bytes);
        if (!done.ok())
            return done;
    } else {
        // The offsets follow the file's end, which only the holder of the write semaphore moves.
        struct stat st {};
        if (::stat(QFile::encodeName(valuesPath).constData(), &st) != 0)
            return {cor::statusFromErrno(errno), valuesPath};
        base = st.st_size;
        for (const QString& key : records)
            written.insert(key, appendRecord(&bytes, base, m_valueMap.value(key)));
        qint64 start = 0;
        const cor::StatusResult done = cor::cache::appendSynced(valuesPath, bytes, &start);
        if (!done.ok())
            return done;
        if (start != base) {
            cor::cache::truncateTo(valuesPath, start);
            return {cor::Status::Busy, valuesPath};
        }
        appendedAt = start;
    }

    QHash<QString, Entry> index = m_needsRewrite ? QHash<QString, Entry>() : m_index;
    for (auto it = written.constBegin(); it != written.constEnd(); ++it)
        index.insert(it.key(), it.value());
    const QByteArray indexBytes = serialiseIndex(index);

    // The index is written beside and renamed over: a process killed on the way leaves the
    // old one. A directory that refuses new files gets it written in place, under the
    // semaphores that keep every reader out meanwhile.
    cor::StatusResult done;
    cor::cache::ReplacementFile newIndex(keysPath);
    done = newIndex.create();
    if (done.ok())
        done = newIndex.writeAll(indexBytes);
    if (done.ok() && rewrite)
        done = newValues.commit();
    if (done.ok())
        done = newIndex.commit();
    else if (newIndex.refusedBeside() && !rewrite)
        done = cor::cache::overwriteInPlace(keysPath, indexBytes);
    if (!done.ok()) {
        // The old index does not point past the old end: the appended records go again.
        if (appendedAt >= 0)
            cor::cache::truncateTo(valuesPath, appendedAt);
        return done;
    }
    m_index = index;
    m_needsRewrite = false;
    return {};
}

cor::Status KCacheEngine::sync(SyncMode mode)
{
    if (m_failed)
        return m_status.code;
    // 1-2. Nothing to write, or nothing new to read.
    if (mode == SyncMode::Flush && m_pendingByKey.isEmpty())
        return cor::Status::Ok;
    bool changed = m_keysStorage->isChanged();
    if (mode == SyncMode::Load && !changed)
        return cor::Status::Ok;

    // 3. A writer holds the write semaphore; without it, at most load what changed.
    cor::Status result = cor::Status::Ok;
    const std::string keysPath = m_keysStorage->path().toUtf8().toStdString();
    ipc::Semaphore writeSem;
    bool haveWrite = false;
    if (mode == SyncMode::Flush) {
        haveWrite = ipc::Semaphore::create(kWriteSemPrefix + keysPath, 1, 1, writeSem) == sys::ERROR_SUCCESS &&
                    writeSem.wait(kWaitMs) == ipc::WAIT_OBJECT_0;
        if (!haveWrite) {
            m_status = {cor::Status::Busy, m_keysStorage->path()};
            if (!changed)
                return cor::Status::Busy;
            mode = SyncMode::Load;
            result = cor::Status::Busy;
        }
    }

    // 4. One read unit to load, all of them to write.
    const int units = mode == SyncMode::Load ? 1 : kReadUnits;
    ipc::Semaphore readSem;
    int taken = 0;
    if (ipc::Semaphore::create(kReadSemPrefix + keysPath, kReadUnits, kReadUnits, readSem) == sys::ERROR_SUCCESS) {
        while (taken < units && readSem.wait(kWaitMs) == ipc::WAIT_OBJECT_0)
            ++taken;
    }
    if (taken == units) {
        bool touched = false;
        // Another writer may have written the index between the first look and the
        // semaphores: a writer that missed it would write its older index over it.
        if (mode == SyncMode::Flush && !changed)
            changed = m_keysStorage->isChanged();
        // 5. Load what another process wrote.
        if (changed) {
            const qint64 writtenAtNs = m_keysStorage->currentMtimeNs();
            QHash<QString, Entry> loaded;
            if (readIndex(m_keysStorage->path(), &loaded)) {
                // A pending write yields to the loaded entry only when that entry is newer
                // than what this process knew when it set the key (its own earlier entry,
                // or one it had already seen, does not make the value obsolete), and the
                // index was written after the key was set here: the later set wins.
                for (auto it = m_pendingByKey.begin(); it != m_pendingByKey.end();) {
                    const auto there = loaded.constFind(it.key());
                    const auto known = m_knownAtSet.constFind(it.key());
                    const bool newer = there != loaded.constEnd() &&
                                       (known == m_knownAtSet.constEnd() || known.value() != there.value()) &&
                                       m_setAtNs.value(it.key()) < writtenAtNs;
                    if (newer) {
                        m_pendingBySeq.remove(it.value());
                        m_knownAtSet.remove(it.key());
                        m_setAtNs.remove(it.key());
                        it = m_pendingByKey.erase(it);
                    } else {
                        ++it;
                    }
                }
                m_index = loaded;
                touched = true;
            }
        }
        // 6. Write: the values first, then the index that points at them. The holder of
        // the write semaphore also clears what killed writers left.
        if (mode == SyncMode::Flush) {
            cor::cache::removeStaleTemporaries(QFileInfo(m_keysStorage->path()).path(), m_idText);
            if (!m_pendingByKey.isEmpty() || m_needsRewrite) {
                const cor::StatusResult written = writeAll();
                touched = true;
                m_status = written;
                result = written.code;
                if (written.ok()) {
                    m_pendingByKey.clear();
                    m_pendingBySeq.clear();
                    m_knownAtSet.clear();
                    m_setAtNs.clear();
                }
            }
        }
        // 7. Remember the files as they are now.
        if (touched) {
            m_valuesStorage->update();
            m_keysStorage->update();
        }
        if (m_pendingByKey.isEmpty())
            m_nextSeq = 0;
    } else {
        result = cor::Status::Busy;
        m_status = {cor::Status::Busy, m_keysStorage->path()};
    }
    // 8. Give back what was taken.
    if (taken > 0)
        readSem.release(taken);
    if (haveWrite)
        writeSem.release(1);
    return result;
}

// The meta-object code of the header, compiled with this file: an object library's separate
// moc unit is not always among the objects that the libraries are made of.
#include "moc_engine.cpp"
