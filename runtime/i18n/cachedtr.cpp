// kCachedTr and kCachedTrId: one process-wide map from literal pointers to their answers.
#include "runtime/i18n/cachedtr.h"

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <unordered_map>

#include "runtime/i18n/i18n.h"

namespace cor {

namespace {

// Hands out UTF-16 pointers to translated texts, computing a text on a miss and storing it in one
// map. kCachedTr() and kCachedTrId() share that map, with identifier entries carrying a null
// context and disambiguation.
struct Key {
    const char* context;
    const char* source;
    const char* disambiguation;
    // Compares addresses, not characters, so a reused buffer with new contents would still get the
    // old answer.
    bool operator==(const Key& o) const
    {
        return context == o.context && source == o.source && disambiguation == o.disambiguation;
    }
};

struct KeyHash {
    size_t operator()(const Key& k) const noexcept
    {
        const std::hash<const void*> h;
        size_t seed = h(k.source);
        // The shifts make the result depend on the order of the pointers, so swapping context and
        // source normally gives another hash.
        seed ^= h(k.context) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
        seed ^= h(k.disambiguation) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
        return seed;
    }
};

// Node-based: a stored QString never moves, so its utf16() pointer stays valid.
std::unordered_map<Key, QString, KeyHash>& cache()
{
    // Never deleted, so handed-out pointers survive even the destruction of static objects.
    static auto* map = new std::unordered_map<Key, QString, KeyHash>; // lives to process exit
    return *map;
}

const QChar kLengthVariantSeparator(0x9C);

} // namespace

const ushort* kCachedTr(const char* context, const char* source, const char* disambiguation, int n)
{
    auto& map = cache();
    const Key key{context, source, disambiguation};
    auto it = map.find(key);
    if (it == map.end()) {
        QString text = QCoreApplication::translate(context, source, disambiguation, n);
        const int cut = text.indexOf(kLengthVariantSeparator);
        // "Save as", U+009C, "Save" is stored as "Save as"; without a separator indexOf gives -1
        // and the text stays whole.
        if (cut >= 0)
            text.truncate(cut);
        it = map.emplace(key, text).first;
    }
    // Points into the stored entry, so entries must not be changed or erased.
    return it->second.utf16();
}

const ushort* kCachedTrUtf8(const char* context, const char* source, const char* disambiguation,
                            int n)
{
    return kCachedTr(context, source, disambiguation, n);
}

const ushort* kCachedTrId(const char* id)
{
    auto& map = cache();
    const Key key{nullptr, id, nullptr};
    auto it = map.find(key);
    if (it == map.end())
        it = map.emplace(key, cor::i18n::trId(QString::fromUtf8(id))).first;
    return it->second.utf16();
}

} // namespace cor
