// The cache engine: fetch, set, the posted flush and the sync shared by every process.
#include "runtime/cache/engine.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QThread>

#include "platform/sync/semaphore.h"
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

// Appends one record; false on a short or failed write.
bool appendRecord(QFileDevice& f, const QVariant& v, KCacheEngine::Entry* entry)
{
    const QByteArray bytes = serialise(v);
    entry->offset = f.pos();
    entry->size = bytes.size();
    entry->checksum = cor::cache::fastChecksum(bytes.constData(), size_t(bytes.size()));
    return f.write(bytes) == bytes.size();
}

} // namespace

KCacheEngine::KCacheEngine(const KCacheSource* source, const QString& directory) : m_source(source)
{
    const QString idText = QString::number(source->id());
    m_keysStorage = std::make_unique<KCacheEngineKeysStorage>(directory, idText);
    m_valuesStorage = std::make_unique<KCacheEngineValuesStorage>(directory, idText);
    if (!m_keysStorage->isAccessible() || !m_valuesStorage->isAccessible()) {
        m_failed = true;
        m_keysStorage.reset();
        m_valuesStorage.reset();
        return;
    }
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
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd() || m_failed)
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

bool KCacheEngine::set(const QString& key, const QVariant& value)
{
    if (m_failed)
        return false;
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
        sync(SyncMode::Flush);
        if (m_pendingByKey.isEmpty())
            return true;
        if (timer.elapsed() >= budgetMs)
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

bool KCacheEngine::writeIndex(const QHash<QString, Entry>& index) const
{
    // Written beside and renamed over: a process killed on the way leaves the old index.
    QSaveFile f(m_keysStorage->path());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream ds(&f);
    ds << qint32(index.size());
    for (auto it = index.constBegin(); it != index.constEnd(); ++it)
        ds << it.key() << it.value().offset << it.value().size << it.value().checksum;
    if (ds.status() != QDataStream::Ok) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// Appends the pending values (after the whole in-memory set when the file needs a rewrite)
// and records their entries in `index`. False when the values file could not be written.
bool KCacheEngine::writeValues(QHash<QString, Entry>* index)
{
    const QString path = m_valuesStorage->path();
    QList<QString> order;
    order.reserve(m_pendingBySeq.size());
    for (auto it = m_pendingBySeq.constBegin(); it != m_pendingBySeq.constEnd(); ++it)
        order.append(it.value());

    if (m_needsRewrite) {
        // A new file renamed over the old one: a process that still reads the old one keeps
        // valid bytes (truncating a file that another process maps would kill it).
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        QHash<QString, Entry> fresh;
        for (auto it = m_valueMap.constBegin(); it != m_valueMap.constEnd(); ++it) {
            if (m_pendingByKey.contains(it.key()))
                continue; // written below, in its turn
            Entry e;
            if (!appendRecord(f, it.value(), &e)) {
                f.cancelWriting();
                return false;
            }
            fresh.insert(it.key(), e);
        }
        for (const QString& key : order) {
            Entry e;
            if (!appendRecord(f, m_valueMap.value(key), &e)) {
                f.cancelWriting();
                return false;
            }
            fresh.insert(key, e);
        }
        if (!f.commit())
            return false;
        *index = fresh;
        m_needsRewrite = false;
        return true;
    }

    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    QHash<QString, Entry> updated = *index;
    for (const QString& key : order) {
        Entry e;
        if (!appendRecord(f, m_valueMap.value(key), &e))
            return false;
        updated.insert(key, e);
    }
    if (!f.flush())
        return false;
    f.close();
    if (f.error() != QFileDevice::NoError)
        return false;
    *index = updated;
    return true;
}

void KCacheEngine::sync(SyncMode mode)
{
    if (m_failed)
        return;
    // 1-2. Nothing to write, or nothing new to read.
    if (mode == SyncMode::Flush && m_pendingByKey.isEmpty())
        return;
    bool changed = m_keysStorage->isChanged();
    if (mode == SyncMode::Load && !changed)
        return;

    // 3. A writer holds the write semaphore; without it, at most load what changed.
    const std::string keysPath = m_keysStorage->path().toUtf8().toStdString();
    ipc::Semaphore writeSem;
    bool haveWrite = false;
    if (mode == SyncMode::Flush) {
        haveWrite = ipc::Semaphore::create(kWriteSemPrefix + keysPath, 1, 1, writeSem) == sys::ERROR_SUCCESS &&
                    writeSem.wait(kWaitMs) == ipc::WAIT_OBJECT_0;
        if (!haveWrite) {
            if (!changed)
                return;
            mode = SyncMode::Load;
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
            QHash<QString, Entry> loaded;
            if (readIndex(m_keysStorage->path(), &loaded)) {
                // A pending write yields to the loaded entry only when that entry is newer
                // than what this process knew when it set the key; its own earlier entry (or
                // one it had already seen) does not make the newer value obsolete.
                for (auto it = m_pendingByKey.begin(); it != m_pendingByKey.end();) {
                    const auto there = loaded.constFind(it.key());
                    const auto known = m_knownAtSet.constFind(it.key());
                    const bool newer = there != loaded.constEnd() &&
                                       (known == m_knownAtSet.constEnd() || known.value() != there.value());
                    if (newer) {
                        m_pendingBySeq.remove(it.value());
                        m_knownAtSet.remove(it.key());
                        it = m_pendingByKey.erase(it);
                    } else {
                        ++it;
                    }
                }
                m_index = loaded;
                touched = true;
            }
        }
        // 6. Write: the values first, then the index that points at them.
        if (mode == SyncMode::Flush) {
            QHash<QString, Entry> index = m_index;
            if (!m_pendingByKey.isEmpty() || m_needsRewrite) {
                if (writeValues(&index)) {
                    touched = true; // the values file changed even if the index fails
                    if (writeIndex(index)) {
                        m_index = index;
                        m_pendingByKey.clear();
                        m_pendingBySeq.clear();
                        m_knownAtSet.clear();
                    }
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
    }
    // 8. Give back what was taken.
    if (taken > 0)
        readSem.release(taken);
    if (haveWrite)
        writeSem.release(1);
}

// The meta-object code of the header, compiled with this file: an object library's separate
// moc unit is not always among the objects that the libraries are made of.
#include "moc_engine.cpp"
