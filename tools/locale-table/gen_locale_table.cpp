// Writes the runtime's built-in locale table (runtime/locale/locale_table_data.inc) from ICU:
// every Windows locale ID that ICU maps both ways, with its name, script, scripts, number
// punctuation and native name, plus the columns ICU has no notion of (the ANSI code page, the
// C-runtime locale name) from the override tables beside this file. A locale ICU maps without
// having locale data for it takes ICU's root data and its English name where it has no native
// one. A sort-order ID (a collation in the bits above the low 16) is its base locale's row under
// its own ID, named after the base row with the sort's suffix (sort_names.tsv).
//
//   locale-table-gen OVERRIDE_DIR [OUTPUT]     (standard output without OUTPUT)
//   locale-table-gen --year-month OVERRIDE_DIR [OUTPUT]
//                     the year-month patterns of the same rows (runtime/i18n/yearmonth_data.inc):
//                     ICU's best pattern for the skeleton "yMMMM" in Qt's pattern letters, for
//                     each row whose pattern is not the plain "MMMM yyyy"
//
// The output depends only on ICU's data and the override tables, so regenerating with the same
// ICU gives the same file (a test compares them).
#include <unicode/udatpg.h>
#include <unicode/uloc.h>
#include <unicode/ulocdata.h>
#include <unicode/unum.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Table = std::map<std::string, std::vector<std::string>>;

// Tab-separated KEY VALUE... lines; '#' starts a comment line.
Table readOverrides(const std::string& path)
{
    Table out;
    std::ifstream in(path);
    if (!in) {
        std::cerr << "locale-table-gen: cannot read " << path << "\n";
        std::exit(2);
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t'))
            cols.push_back(col);
        if (cols.size() < 2)
            continue;
        const std::string key = cols[0];
        cols.erase(cols.begin());
        out[key] = cols;
    }
    return out;
}

std::string utf8(const UChar* s, int32_t len)
{
    std::string out(static_cast<size_t>(len) * 3 + 1, '\0');
    int32_t written = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, s, len, &err);
    if (U_FAILURE(err))
        return {};
    out.resize(static_cast<size_t>(written));
    return out;
}

template <typename Fn>
std::string icuText(Fn fn)
{
    UChar buf[512];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t len = fn(buf, 512, &err);
    if (U_FAILURE(err) || err == U_USING_DEFAULT_WARNING || len <= 0)
        return {};
    return utf8(buf, len);
}

template <typename Fn>
std::string icuChars(Fn fn)
{
    char buf[256];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t len = fn(buf, 256, &err);
    if (U_FAILURE(err) || len <= 0 || len >= 256)
        return {};
    return std::string(buf, static_cast<size_t>(len));
}

std::string maximize(const std::string& id)
{
    const std::string m = icuChars([&](char* b, int32_t n, UErrorCode* e) {
        return uloc_addLikelySubtags(id.c_str(), b, n, e);
    });
    return m.empty() ? id : m;
}

std::string part(const std::string& id, int32_t (*fn)(const char*, char*, int32_t, UErrorCode*))
{
    return icuChars([&](char* b, int32_t n, UErrorCode* e) { return fn(id.c_str(), b, n, e); });
}

// The scripts a locale writes in: those of its standard exemplar characters and its likely
// script, each followed by ";", sorted (zh_CN: "Hani;Hans;").
std::string scriptsOf(const std::string& id, const std::string& likelyScript)
{
    std::set<std::string> scripts;
    if (!likelyScript.empty())
        scripts.insert(likelyScript);
    UErrorCode err = U_ZERO_ERROR;
    ULocaleData* data = ulocdata_open(id.c_str(), &err);
    if (U_SUCCESS(err)) {
        USet* set = ulocdata_getExemplarSet(data, nullptr, 0, ULOCDATA_ES_STANDARD, &err);
        if (U_SUCCESS(err) && set) {
            const int32_t items = uset_getItemCount(set);
            for (int32_t i = 0; i < items; ++i) {
                UChar32 start = 0, end = 0;
                UErrorCode e2 = U_ZERO_ERROR;
                if (uset_getItem(set, i, &start, &end, nullptr, 0, &e2) != 0)
                    continue; // a string item, not a range
                for (UChar32 c = start; c <= end; ++c) {
                    UErrorCode e3 = U_ZERO_ERROR;
                    const UScriptCode code = uscript_getScript(c, &e3);
                    if (U_FAILURE(e3) || code == USCRIPT_COMMON || code == USCRIPT_INHERITED ||
                        code == USCRIPT_UNKNOWN)
                        continue;
                    scripts.insert(uscript_getShortName(code));
                }
            }
            uset_close(set);
        }
        ulocdata_close(data);
    }
    std::string out;
    for (const std::string& s : scripts)
        out += s + ";";
    return out;
}

struct Punctuation {
    std::string decimal, thousands, grouping;
};

// Number punctuation with Latin digits, as the system formats numbers.
Punctuation punctuationOf(const std::string& id)
{
    Punctuation p;
    UErrorCode err = U_ZERO_ERROR;
    const std::string latn = id + "@numbers=latn";
    UNumberFormat* fmt = unum_open(UNUM_DECIMAL, nullptr, 0, latn.c_str(), nullptr, &err);
    if (U_FAILURE(err))
        return p;
    p.decimal = icuText([&](UChar* b, int32_t n, UErrorCode* e) {
        return unum_getSymbol(fmt, UNUM_DECIMAL_SEPARATOR_SYMBOL, b, n, e);
    });
    p.thousands = icuText([&](UChar* b, int32_t n, UErrorCode* e) {
        return unum_getSymbol(fmt, UNUM_GROUPING_SEPARATOR_SYMBOL, b, n, e);
    });
    const int32_t primary = unum_getAttribute(fmt, UNUM_GROUPING_SIZE);
    const int32_t secondary = unum_getAttribute(fmt, UNUM_SECONDARY_GROUPING_SIZE);
    if (primary > 0 && primary < 10) {
        p.grouping.push_back(static_cast<char>(primary));
        if (secondary > 0 && secondary < 10 && secondary != primary)
            p.grouping.push_back(static_cast<char>(secondary));
    }
    unum_close(fmt);
    return p;
}

// A C string literal of UTF-8 bytes: printable ASCII as is, everything else as octal escapes.
std::string literal(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out.push_back(static_cast<char>(c));
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        }
    }
    return out + "\"";
}

const std::string* lookup(const Table& t, const std::string& key, size_t col = 0)
{
    const auto it = t.find(key);
    if (it == t.end() || it->second.size() <= col)
        return nullptr;
    return &it->second[col];
}


// ICU's year-month pattern for a locale in Qt's pattern letters: years "yyyy", numeric and
// named months as they are, a stand-alone month name "LLLL" (filled in at run time, Qt's
// patterns have no letter for it), quoted text kept. Empty when ICU has no pattern or it
// uses a field Qt cannot format.
std::string yearMonthPattern(const std::string& id)
{
    UErrorCode err = U_ZERO_ERROR;
    UDateTimePatternGenerator* gen = udatpg_open(id.c_str(), &err);
    if (U_FAILURE(err))
        return {};
    const UChar skeleton[] = {'y', 'M', 'M', 'M', 'M', 0};
    UChar buf[128];
    const int32_t len = udatpg_getBestPattern(gen, skeleton, -1, buf, 128, &err);
    udatpg_close(gen);
    if (U_FAILURE(err) || len <= 0 || len >= 128)
        return {};
    const std::string icu = utf8(buf, len);
    std::string out;
    bool quoted = false;
    for (size_t i = 0; i < icu.size();) {
        const char c = icu[i];
        if (c == '\'') {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (quoted || !letter) {
            out += c;
            ++i;
            continue;
        }
        size_t run = 1;
        while (i + run < icu.size() && icu[i + run] == c)
            ++run;
        i += run;
        if (c == 'y')
            out += run == 2 ? "yy" : "yyyy";
        else if (c == 'M')
            out += std::string(std::min<size_t>(run, 4), 'M');
        else if (c == 'L')
            out += run >= 4 ? std::string("LLLL") : std::string(std::min<size_t>(run, 3), 'M');
        else
            return {};
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const bool yearMonth = argc >= 2 && std::string(argv[1]) == "--year-month";
    if (yearMonth) {
        --argc;
        ++argv;
    }
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: locale-table-gen [--year-month] OVERRIDE_DIR [OUTPUT]\n";
        return 2;
    }
    std::ofstream file;
    if (argc == 3) {
        file.open(argv[2], std::ios::binary | std::ios::trunc);
        if (!file) {
            std::cerr << "locale-table-gen: cannot write " << argv[2] << "\n";
            return 2;
        }
    }
    std::ostream& out = argc == 3 ? static_cast<std::ostream&>(file) : std::cout;
    const std::string dir = argv[1];
    const Table codePages = readOverrides(dir + "/codepages.tsv");
    const Table crtNames = readOverrides(dir + "/crt_names.tsv");
    const Table names = readOverrides(dir + "/names.tsv");
    const Table natives = readOverrides(dir + "/native_names.tsv");
    const Table excluded = readOverrides(dir + "/excluded.tsv");
    const Table sortNames = readOverrides(dir + "/sort_names.tsv");

    // Locales ICU has data for, compared in their maximized form (zh_CN is zh_Hans_CN).
    std::set<std::string> known;
    for (int32_t i = 0; i < uloc_countAvailable(); ++i)
        known.insert(maximize(uloc_getAvailable(i)));

    std::ostringstream patterns;
    if (yearMonth)
        out << "// Generated by tools/locale-table/gen_locale_table.cpp --year-month from ICU " U_ICU_VERSION
               ".\n// Do not edit: regenerate with the build target regenerate-locale-table.\n"
               "// Locale table name, year-month pattern (Qt letters; LLLL: the stand-alone month name).\n";
    std::ostream& table = yearMonth ? static_cast<std::ostream&>(patterns) : out;
    table << "// Generated by tools/locale-table/gen_locale_table.cpp from ICU " U_ICU_VERSION
                 " and the override tables beside it.\n// Do not edit: regenerate with the "
                 "build target regenerate-locale-table.\n"
                 "// ID, name, ANSI code page, script, scripts, C-runtime name, decimal point, "
                 "thousands separator,\n// grouping, native name.\n";
    table << "{0u, \"C\", 0, \"\", \"\", \"C\", \".\", \"\", \"\", \"\"},\n";

    struct Row {
        std::string name, script, scripts, crt, decimal, thousands, grouping, native;
        int cp = 0;
    };
    std::map<uint32_t, Row> made;
    const auto print = [&table](uint32_t lcid, const Row& r) {
        table << "{" << lcid << "u, " << literal(r.name) << ", " << r.cp << ", " << literal(r.script) << ", "
            << literal(r.scripts) << ", " << literal(r.crt) << ", " << literal(r.decimal) << ", "
            << literal(r.thousands) << ", " << literal(r.grouping) << ", " << literal(r.native) << "},\n";
    };

    int rows = 1;
    for (uint32_t lcid = 1; lcid < 0x100000; ++lcid) {
        const std::string icuId = icuChars([&](char* b, int32_t n, UErrorCode* e) {
            return uloc_getLocaleForLCID(lcid, b, n, e);
        });
        if (icuId.empty() || uloc_getLCID(icuId.c_str()) != lcid)
            continue;
        if (excluded.count(std::to_string(lcid)))
            continue;
        if (lcid > 0xFFFF) {
            // A sort order: the base locale's row data under this ID.
            const auto baseRow = made.find(lcid & 0xFFFF);
            if (baseRow == made.end())
                continue;
            const std::string collation = icuChars([&](char* b, int32_t n, UErrorCode* e) {
                return uloc_getKeywordValue(icuId.c_str(), "collation", b, n, e);
            });
            if (collation.empty())
                continue;
            const std::string* suffix = lookup(sortNames, collation);
            Row r = baseRow->second;
            r.name += "_" + (suffix ? *suffix : collation);
            print(lcid, r);
            ++rows;
            continue;
        }
        const std::string base = part(icuId, uloc_getBaseName);
        const bool hasData = known.count(maximize(base)) != 0;

        const std::string* nameOverride = lookup(names, icuId);
        const std::string name = nameOverride ? *nameOverride : base;
        const std::string* displayOverride = lookup(names, icuId, 1);
        const std::string displayId = displayOverride ? *displayOverride : icuId;

        const std::string lang = part(base, uloc_getLanguage);
        const std::string explicitScript = part(base, uloc_getScript);
        const std::string region = part(base, uloc_getCountry);
        const std::string full = maximize(base);
        const std::string script = part(full, uloc_getScript);
        const bool neutral = region.empty();

        // ANSI code page: the most specific override of language, script and region.
        int cp = 0;
        for (const std::string& key :
             {lang + "_" + script + "_" + region, lang + "_" + region, lang + "_" + script, lang,
              "*_" + script}) {
            if (const std::string* v = lookup(codePages, key)) {
                cp = std::stoi(*v);
                break;
            }
        }

        std::string crt;
        if (const std::string* row = lookup(crtNames, "row:" + name)) {
            crt = *row;
        } else if (!neutral && cp != 0) {
            const std::string langKey = explicitScript.empty() ? lang : lang + "_" + explicitScript;
            const std::string* langName = lookup(crtNames, "language:" + langKey);
            const std::string* countryName = lookup(crtNames, "country:" + region);
            crt = (langName ? *langName
                            : icuText([&](UChar* b, int32_t n, UErrorCode* e) {
                                  return uloc_getDisplayName(langKey.c_str(), "en", b, n, e);
                              })) +
                  "_" +
                  (countryName ? *countryName
                               : icuText([&](UChar* b, int32_t n, UErrorCode* e) {
                                     return uloc_getDisplayCountry(base.c_str(), "en", b, n, e);
                                 })) +
                  "." + std::to_string(cp);
        }

        Punctuation p;
        if (!neutral)
            p = punctuationOf(base);

        std::string native;
        if (const std::string* v = lookup(natives, name))
            native = *v;
        else
            native = icuText([&](UChar* b, int32_t n, UErrorCode* e) {
                return uloc_getDisplayName(displayId.c_str(), displayId.c_str(), b, n, e);
            });

        if (native.empty() && !hasData)
            native = icuText([&](UChar* b, int32_t n, UErrorCode* e) {
                return uloc_getDisplayName(displayId.c_str(), "en", b, n, e);
            });

        if (yearMonth && !neutral) {
            const std::string pattern = yearMonthPattern(displayId);
            if (!pattern.empty() && pattern != "MMMM yyyy")
                out << "{" << literal(name) << ", " << literal(pattern) << "},\n";
        }

        Row r{name, script, scriptsOf(base, script), crt, p.decimal, p.thousands, p.grouping, native, cp};
        print(lcid, r);
        made[lcid] = r;
        ++rows;
    }
    table << "// " << rows << " rows\n";
    return 0;
}
