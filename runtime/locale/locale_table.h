// The built-in locale table (generated into locale_table_data.inc by tools/locale-table) and
// its two lookups. Row 0 is the "C" locale. Texts are UTF-8.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>


namespace cor::locale::detail {

struct LocaleRow {
    uint32_t id;              // Windows locale ID
    const char* name;         // language and region joined by "_"
    int codePage;             // ANSI code page, 0 where none
    const char* script;       // script code ("Latn")
    const char* scripts;      // every script followed by ";" ("Hani;Hans;")
    const char* crtName;      // C-runtime locale name ("English_United States.1252")
    const char* decimalPoint;
    const char* thousandsSeparator;
    const char* grouping;     // numpunct form: each character one group size
    const char* nativeName;
};

const LocaleRow* tableRows();
size_t tableSize();
// The row of a locale ID, null when none (the later row wins for a duplicate ID).
const LocaleRow* rowById(uint32_t id);
// The row of a name compared with ASCII A-Z lower-cased ("ZH_cn" finds zh_CN; "-" is not
// "_"), null when none.
const LocaleRow* rowByName(const QString& name);

} // namespace cor::locale::detail
