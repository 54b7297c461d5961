// The locale table and its indexes: a hash by ID and a hash by lower-cased name, each built
// on first use.
#include "runtime/locale/locale_table.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/core/once.h"

namespace cor::locale::detail {

namespace {

const LocaleRow kRows[] = {
#include "runtime/locale/locale_table_data.inc"
};

// No row's name is longer; a longer text is answered without building a key.
constexpr int kMaxNameLength = 32;

using IdIndex = std::unordered_map<uint32_t, const LocaleRow*>;
using NameIndex = std::unordered_map<std::string, const LocaleRow*>;

Once<IdIndex> g_byId;
Once<NameIndex> g_byName;

const IdIndex& idIndex()
{
    return *g_byId.get([] {
        auto* index = new IdIndex;
        index->reserve(std::size(kRows));
        for (const LocaleRow& row : kRows)
            (*index)[row.id] = &row; // later rows win
        return index;
    });
}

const NameIndex& nameIndex()
{
    return *g_byName.get([] {
        auto* index = new NameIndex;
        index->reserve(std::size(kRows));
        for (const LocaleRow& row : kRows) {
            std::string key(row.name);
            for (char& c : key)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            (*index)[key] = &row;
        }
        return index;
    });
}

} // namespace

const LocaleRow* tableRows() { return kRows; }
size_t tableSize() { return std::size(kRows); }

const LocaleRow* rowById(uint32_t id)
{
    const IdIndex& index = idIndex();
    const auto it = index.find(id);
    return it == index.end() ? nullptr : it->second;
}

const LocaleRow* rowByName(const QString& name)
{
    const int n = name.size();
    if (n == 0 || n > kMaxNameLength)
        return nullptr;
    char key[kMaxNameLength];
    const QChar* chars = name.constData();
    for (int i = 0; i < n; ++i) {
        const ushort u = chars[i].unicode();
        if (u >= 0x80)
            return nullptr; // every name is ASCII
        key[i] = (u >= 'A' && u <= 'Z') ? static_cast<char>(u - 'A' + 'a') : static_cast<char>(u);
    }
    const NameIndex& index = nameIndex();
    const auto it = index.find(std::string(key, static_cast<size_t>(n)));
    return it == index.end() ? nullptr : it->second;
}

} // namespace cor::locale::detail
