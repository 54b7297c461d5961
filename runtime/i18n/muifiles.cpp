// The MUI file lookup: language-specific files found by walking the language order with
// each language's fallbacks, and the helpers built on it.
#include "runtime/i18n/i18n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "runtime/core/once.h"
#include "runtime/core/regularfile.h"
#include "runtime/dirs/dirs.h"
#include "runtime/i18n/muilookup.h"
#include "runtime/locale/locale.h"
#include "runtime/product/info.h"

namespace cor::i18n {

namespace detail {

// Finds files in the language packs by trying each language of an order in turn. muiLookup does
// the search; the single-path functions take its first hit and the list functions take them all.
// getAllMuiFilePaths instead visits every installed pack, whatever the user's order.
// initMuiResource registers the order under Qt's "res" prefix, and the resource names returned by
// muiLookup resolve only after that has been done.
QStringList muiLookup(const QString& base, const QString& file, const QString& lang, bool all)
{
    // A resource name is only rewritten, ":/a.png" to "res:/a.png". Its existence is not checked,
    // and base, language and `all` play no part.
    if (file.startsWith(QLatin1Char(':')))
        return {QStringLiteral("res") + file};
    if (file.isEmpty())
        return {};

    QStringList order;
    if (lang.isEmpty()) {
        // This cached order already ends with the default name, so nothing is added to it.
        order = languages(UnderscoreName, true);
    } else {
        // For an explicit de_DE without FallBack entries the order is the OEM name if its
        // directory exists, de_DE, de, then the default name.
        order = getFallbackLangList({lang});
        const QString oem = cor::dirs::language(base, oemLangName());
        if (!oem.isEmpty() && QFileInfo(oem).isDir())
            order.prepend(oemLangName());
        order.append(defaultLangName());
    }

    QStringList hits;
    for (const QString& language : order) {
        const QString dir = cor::dirs::language(base, language);
        // Without this test the path would begin with the separator and point outside the packs.
        if (dir.isEmpty())
            continue;
        const QString path = dir + cor::dirs::separator() + file;
        // Two languages can lead to the same path, which is listed once.
        if (!QFileInfo::exists(path) || hits.contains(path))
            continue;
        hits.append(path);
        if (!all)
            break;
    }
    return hits;
}

} // namespace detail

QString getFilePath(const QString& file, const QString& lang)
{
    // value(0) gives an empty string when nothing was found, where first() would need a non-empty
    // list.
    return detail::muiLookup(QString(), file, lang, false).value(0);
}

QString getMuiFile(const QString& base, const QString& file, const QString& lang)
{
    return detail::muiLookup(base, file, lang, false).value(0);
}

QStringList getFilePaths(const QString& file, const QString& lang)
{
    return detail::muiLookup(QString(), file, lang, true);
}

QStringList getFilePaths(const QString& base, const QString& file, const QString& lang)
{
    return detail::muiLookup(base, file, lang, true);
}

QStringList getMuiFiles(const QString& base, const QString& file, const QString& lang)
{
    return detail::muiLookup(base, file, lang, true);
}

QString getLongFilePath(const QString& file, const QString& lang)
{
    return cor::dirs::longPath(getFilePath(file, lang));
}

QStringList getAllMuiFilePaths(const QString& file)
{
    QStringList out;
    for (const QString& lang : installedLanguages()) {
        const QString dir = cor::dirs::language(lang);
        if (dir.isEmpty())
            continue;
        const QString path = dir + cor::dirs::separator() + file;
        if (QFileInfo::exists(path))
            out.append(path);
    }
    return out;
}

bool copyFileTo(const QString& file, const QString& destination)
{
    const QString source = getFilePath(file);
    if (source.isEmpty())
        return false;
    QFile in;
    // The source is opened first, so a failure here leaves an existing destination untouched; the
    // next open truncates it.
    if (!cor::detail::openRegularFile(in, source))
        return false;
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    char buf[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // A short write counts as failure. The part already written stays at the destination.
        if (out.write(buf, n) != n)
            return false;
    }
}

bool initMuiResource()
{
    QStringList paths;
    for (const QString& lang : languages(UnderscoreName, true))
        paths.append(QStringLiteral(":/mui/") + lang);
    // The bare resource root comes last, so "res:/a.png" falls back to the language-neutral file.
    // The order is fixed at this call, and a later language change needs another one.
    paths.append(QStringLiteral(":"));
    QDir::setSearchPaths(QStringLiteral("res"), paths);
    return true;
}

unsigned int displayLCID(bool)
{
    // Computed once per process, so a later change of language does not alter the result.
    static Once<unsigned int> once;
    return onceValue(once, [] { return cor::locale::toLCID(language(UnderscoreName, true), 0); });
}

unsigned int languagePacksBuildNumber()
{
    // Gives 0 when the value is missing or not a number.
    return cor::info::setupConfig(QStringLiteral("Version/Version")).toUInt();
}

} // namespace cor::i18n
