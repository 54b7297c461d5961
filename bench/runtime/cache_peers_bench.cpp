// The cache through its exported calls (cor::cache) against LMDB and SQLite in WAL mode,
// holding the same keys and values, at 1e3 to 1e6 entries:
//   get      1000 values of keys picked at random, each turned into a QString (ours answers a
//            QVariant); a read transaction per call of 1000 for LMDB, one prepared SELECT for SQLite
//   set      10 values set and flushed, against one transaction of 10 puts
//   open     a process's first read: ours after cor::cache::clear(), the peers opened anew
// Each pair alternates call by call (benchutil::compare); at the end every figure is printed
// again beside its value at 1e3 entries, so the growth with the size is read off one table.
// Durability is alike: our engine does not sync its files, LMDB runs with MDB_NOSYNC, SQLite
// with synchronous=NORMAL (WAL synced only at checkpoints). BENCH_ROUNDS sets the rounds
// (fewer at 1e6, where one flush takes long); CACHE_BENCH_MAX caps the entries (default 1e6).
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <lmdb.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/common/fixed_cache_source.h"
#include "bench/common/ratio_reporter.h"
#include "runtime/cache/cache.h"

namespace {

using BenchSource = testenv::FixedCacheSource;

QString keyOf(int i) { return QStringLiteral("key-%1").arg(i, 7, 10, QLatin1Char('0')); }
// 64 UTF-16 units, different for every key and every round of sets.
QString valueOf(int i, int round = 0)
{
    return QStringLiteral("value %1 round %2 ").arg(i).arg(round).leftJustified(64, QLatin1Char('.'));
}

std::string utf8(const QString& s) { return s.toStdString(); }

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "cache peers bench: %s failed\n", what);
        std::exit(1);
    }
}

// ---- LMDB ----------------------------------------------------------------------------
struct Lmdb {
    MDB_env* env = nullptr;
    MDB_dbi dbi = 0;

    explicit Lmdb(const std::string& dir)
    {
        check(mdb_env_create(&env) == 0, "mdb_env_create");
        check(mdb_env_set_mapsize(env, size_t(8) << 30) == 0, "mdb_env_set_mapsize");
        check(mdb_env_open(env, dir.c_str(), MDB_NOSYNC, 0644) == 0, "mdb_env_open");
        MDB_txn* txn = nullptr;
        check(mdb_txn_begin(env, nullptr, 0, &txn) == 0, "mdb_txn_begin");
        check(mdb_dbi_open(txn, nullptr, 0, &dbi) == 0, "mdb_dbi_open");
        check(mdb_txn_commit(txn) == 0, "mdb_txn_commit");
    }
    ~Lmdb() { mdb_env_close(env); }
    Lmdb(const Lmdb&) = delete;
    Lmdb& operator=(const Lmdb&) = delete;

    // One write transaction of the given pairs.
    void put(const std::vector<std::pair<std::string, QString>>& pairs)
    {
        MDB_txn* txn = nullptr;
        check(mdb_txn_begin(env, nullptr, 0, &txn) == 0, "mdb_txn_begin");
        for (const auto& [k, v] : pairs) {
            MDB_val key{k.size(), const_cast<char*>(k.data())};
            MDB_val val{size_t(v.size()) * 2, const_cast<ushort*>(v.utf16())};
            check(mdb_put(txn, dbi, &key, &val, 0) == 0, "mdb_put");
        }
        check(mdb_txn_commit(txn) == 0, "mdb_txn_commit");
    }

    QString get(MDB_txn* txn, const std::string& k)
    {
        MDB_val key{k.size(), const_cast<char*>(k.data())}, val{0, nullptr};
        if (mdb_get(txn, dbi, &key, &val) != 0)
            return QString();
        return QString::fromUtf16(static_cast<const char16_t*>(val.mv_data), int(val.mv_size / 2));
    }
};

// ---- SQLite ----------------------------------------------------------------------------
struct Sqlite {
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* upsert = nullptr;

    explicit Sqlite(const std::string& path)
    {
        check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite3_open");
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        exec("CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID");
        check(sqlite3_prepare_v2(db, "SELECT v FROM kv WHERE k = ?1", -1, &select, nullptr) == SQLITE_OK, "prepare");
        check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv (k, v) VALUES (?1, ?2)", -1, &upsert, nullptr) ==
                  SQLITE_OK,
              "prepare");
    }
    ~Sqlite()
    {
        sqlite3_finalize(select);
        sqlite3_finalize(upsert);
        sqlite3_close(db);
    }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    void exec(const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }

    void put(const std::vector<std::pair<std::string, QString>>& pairs)
    {
        exec("BEGIN");
        for (const auto& [k, v] : pairs) {
            sqlite3_bind_text(upsert, 1, k.data(), int(k.size()), SQLITE_STATIC);
            sqlite3_bind_blob(upsert, 2, v.utf16(), v.size() * 2, SQLITE_STATIC);
            check(sqlite3_step(upsert) == SQLITE_DONE, "insert");
            sqlite3_reset(upsert);
        }
        exec("COMMIT");
    }

    QString get(const std::string& k)
    {
        sqlite3_bind_text(select, 1, k.data(), int(k.size()), SQLITE_STATIC);
        QString out;
        if (sqlite3_step(select) == SQLITE_ROW)
            out = QString::fromUtf16(static_cast<const char16_t*>(sqlite3_column_blob(select, 0)),
                                     sqlite3_column_bytes(select, 0) / 2);
        sqlite3_reset(select);
        return out;
    }
};

struct Figures {
    double ours = 0, lmdb = 0, sqlite = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // The cache's files go where a fresh user's would, inside a temporary directory.
    QTemporaryDir home(QDir::tempPath() + "/imgkit-cache-peers-XXXXXX");
    const QByteArray root = QFile::encodeName(home.path());
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                            "IMGKIT_SYSTEM_ROOT"})
        qputenv(var, root + "/" + var);
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                            "IMGKIT_SYSTEM_ROOT"})
        QDir().mkpath(home.path() + "/" + var);
    QCoreApplication app(argc, argv);

    const char* maxText = std::getenv("CACHE_BENCH_MAX");
    const int maxEntries = maxText && std::atoi(maxText) > 0 ? std::atoi(maxText) : 1000000;
    const int baseRounds = benchutil::rounds(30);
    std::map<std::string, std::map<int, Figures>> table;
    std::mt19937 rng(5);

    for (int entries = 1000; entries <= maxEntries; entries *= 10) {
        const BenchSource source(1000u + unsigned(entries));
        const std::string dir = utf8(home.path()) + "/peers-" + std::to_string(entries);
        QDir().mkpath(QString::fromStdString(dir + "/lmdb"));
        std::vector<std::string> keys;
        keys.reserve(size_t(entries));
        std::vector<std::pair<std::string, QString>> pairs;
        pairs.reserve(size_t(entries));
        for (int i = 0; i < entries; ++i) {
            keys.push_back(utf8(keyOf(i)));
            pairs.emplace_back(keys.back(), valueOf(i));
        }
        // The same pairs in all three, each written in one go.
        for (int i = 0; i < entries; ++i)
            check(cor::cache::setValue(source, keyOf(i), valueOf(i)), "setValue");
        check(cor::cache::flush(), "flush");
        cor::cache::clear();
        auto lmdb = std::make_unique<Lmdb>(dir + "/lmdb");
        lmdb->put(pairs);
        auto sql = std::make_unique<Sqlite>(dir + "/kv.sqlite");
        sql->put(pairs);
        pairs.clear();
        check(cor::cache::value(source, keyOf(entries - 1)).toString() == valueOf(entries - 1), "our read back");

        const int rounds = entries >= 1000000 ? std::max(5, baseRounds / 4) : baseRounds;
        // Ours against each peer in turn; the figure kept for ours is that of its run with LMDB.
        auto pair = [&](const char* what, const std::function<void()>& ours, const std::function<void()>& withLmdb,
                        const std::function<void()>& withSqlite) {
            const std::string head = std::string(what) + " " + std::to_string(entries) + ": ours vs ";
            Figures& f = table[what][entries];
            const benchutil::Comparison a = benchutil::compare((head + "LMDB").c_str(), rounds, ours, withLmdb, "reference");
            const benchutil::Comparison b =
                benchutil::compare((head + "SQLite WAL").c_str(), rounds, ours, withSqlite, "reference");
            f.ours = a.ours.median;
            f.lmdb = a.peer.median;
            f.sqlite = b.peer.median;
        };

        // get: each call reads 1000 keys picked at random.
        std::vector<int> picks(1000);
        auto pick = [&] {
            for (int& p : picks)
                p = int(rng() % uint32_t(entries));
        };
        pair(
            "get 1000",
            [&] {
                pick();
                for (int p : picks) {
                    const QString v = cor::cache::value(source, keyOf(p)).toString();
                    benchmark::DoNotOptimize(v);
                }
            },
            [&] {
                pick();
                MDB_txn* txn = nullptr;
                check(mdb_txn_begin(lmdb->env, nullptr, MDB_RDONLY, &txn) == 0, "mdb_txn_begin");
                for (int p : picks) {
                    const QString v = lmdb->get(txn, keys[size_t(p)]);
                    benchmark::DoNotOptimize(v);
                }
                mdb_txn_abort(txn);
            },
            [&] {
                pick();
                for (int p : picks) {
                    const QString v = sql->get(keys[size_t(p)]);
                    benchmark::DoNotOptimize(v);
                }
            });

        // set: ten existing keys get new values and reach the disk.
        int round = 0;
        auto tenPairs = [&] {
            ++round;
            std::vector<std::pair<std::string, QString>> ten;
            for (int k = 0; k < 10; ++k) {
                const int i = int(rng() % uint32_t(entries));
                ten.emplace_back(keys[size_t(i)], valueOf(i, round));
            }
            return ten;
        };
        pair(
            "set 10 + flush",
            [&] {
                for (const auto& [k, v] : tenPairs())
                    check(cor::cache::setValue(source, QString::fromStdString(k), v), "setValue");
                check(cor::cache::flush(), "flush");
            },
            [&] { lmdb->put(tenPairs()); }, [&] { sql->put(tenPairs()); });

        // open: what a new process pays for its first value.
        const std::string lmdbDir = dir + "/lmdb", sqlPath = dir + "/kv.sqlite";
        const std::string firstKey = keys[size_t(entries / 2)];
        pair(
            "open + first get",
            [&] {
                cor::cache::clear();
                const QString v = cor::cache::value(source, QString::fromStdString(firstKey)).toString();
                benchmark::DoNotOptimize(v);
            },
            [&] {
                lmdb.reset();
                lmdb = std::make_unique<Lmdb>(lmdbDir);
                MDB_txn* txn = nullptr;
                check(mdb_txn_begin(lmdb->env, nullptr, MDB_RDONLY, &txn) == 0, "mdb_txn_begin");
                const QString v = lmdb->get(txn, firstKey);
                benchmark::DoNotOptimize(v);
                mdb_txn_abort(txn);
            },
            [&] {
                sql.reset();
                sql = std::make_unique<Sqlite>(sqlPath);
                const QString v = sql->get(firstKey);
                benchmark::DoNotOptimize(v);
            });
        cor::cache::clear();
    }

    // The growth: every median again, and its multiple of the figure at 1e3 entries.
    std::printf("\n%-18s %9s  %22s  %22s  %22s\n", "operation", "entries", "ours ms (x 1e3)", "LMDB ms (x 1e3)",
                "SQLite WAL ms (x 1e3)");
    for (const auto& [what, rows] : table) {
        const Figures& base = rows.begin()->second;
        for (const auto& [entries, f] : rows) {
            auto cell = [](double v, double b) {
                char text[64];
                std::snprintf(text, sizeof text, "%10.4f (x %7.1f)", v, b > 0 ? v / b : 0.0);
                return std::string(text);
            };
            std::printf("%-18s %9d  %22s  %22s  %22s\n", what.c_str(), entries, cell(f.ours, base.ours).c_str(),
                        cell(f.lmdb, base.lmdb).c_str(), cell(f.sqlite, base.sqlite).c_str());
        }
    }
    return 0;
}
