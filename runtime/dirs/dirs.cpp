// cor::dirs: the installation directory, data roots, the suite's homes and the folders
// below them.
#include "runtime/dirs/dirs.h"
#include "runtime/dirs/dirs_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "platform/shell/folders.h"
#include "runtime/configs/configs.h"
#include "runtime/core/cor.h"
#include "runtime/core/once.h"
#include "runtime/core/texts.h"
#include "runtime/product/product.h"
#include "runtime/settings/settings.h"
#include "runtime/core/hooks.h"

namespace cor::dirs {

using detail::created;

namespace {

// In the arrays, index 0 is the user's folder and 1 the common one. A non-empty answer stays until
// the process ends, even if the switches or registry values behind it change. Makers call other
// cached functions here, which works because each has its own slot. A maker that reached its own
// slot again would wait for ever on the marker it set itself.
Once<QString> g_launchPath, g_launchExePath, g_compactLaunchExePath,
    g_backgroundHostExePath, g_installRoot, g_appData[2], g_documents[2], g_tavrinHome,
    g_localTavrinHome, g_tavrinData[2], g_officeHome, g_officeData[2], g_pdfData[2],
    g_dataInDocuments[2], g_dataInTavrinData[2], g_backup, g_cache, g_dicts, g_downloadTemplates,
    g_templates;

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString absoluteForm(const QString& path)
{
    // The path is made absolute first and then cleaned, so a ".." is removed by text, without
    // following symbolic links and without the folder having to exist.
    return native(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

QString joined(const QString& dir, const QString& name)
{
    // The file need not exist: this only builds its name. Unlike absoluteForm() it does not clean
    // the path, so a caller with ".." in the folder cleans it first, as compactLaunchExePath()
    // does.
    return native(QFileInfo(QDir(dir), name).absoluteFilePath());
}

// The organisation name with its first character upper-case and the rest lower-case.
QString capitalised(const QString& name)
{
    if (name.isEmpty())
        return name;
    // For example "TAVRIN" and "tavrin" both become "Tavrin".
    return name.left(1).toUpper() + name.mid(1).toLower();
}

// Works out the root in rising precedence: the shell folder, then the package's roaming folder,
// then the folder named by a product switch. The last two apply to the user's root only. appData()
// keeps the result.
QString computeAppData(bool common)
{
    QString root;
    // With this switch on, the common and the user's root are both the personal folder, since
    // `common` is not looked at.
    if (cor::configs::getBool(QStringLiteral("Support/AppDataToMyDocuments"), AllConfigFiles | AppGroup))
        root = detail::specialFolder(shell::CSIDL_PERSONAL, false);
    else
        root = detail::specialFolder(common ? shell::CSIDL_COMMON_APPDATA : shell::CSIDL_APPDATA,
                                     detail::foldersFromRegistry());
    // A package replaces the user's root only when it names a folder; an empty answer leaves the
    // shell folder in place.
    if (cor::detail::isPackageProcess()) {
        if (common)
            return native(root);
        const QString packaged = cor::detail::packageRoamingAppData();
        if (!packaged.isEmpty())
            root = packaged;
    }
    if (!common) {
        QString specified = cor::configs::getString(QStringLiteral("Product/SpecifyAppDataPath"), AllConfigFiles);
        if (!specified.isEmpty()) {
            // The placeholder is filled in before the separators are changed. With the office
            // directory /opt/suite/office6, "%office6%\..\data" becomes
            // /opt/suite/office6/../data, and the root is then /opt/suite/data/Appdata.
            specified.replace(QStringLiteral("%office6%"), native(office()));
            // Administrators write the switch with Windows separators.
            specified.replace(QLatin1Char('\\'), QLatin1Char('/'));
            // The named folder itself must already exist; only "Appdata" below it is created.
            // Otherwise the switch has no effect and the root chosen above stands.
            if (QFileInfo(specified).isDir())
                root = created(specified, native(QDir::cleanPath(QFileInfo(specified).absoluteFilePath())
                                                 + QStringLiteral("/Appdata")));
        }
    }
    return native(root);
}

} // namespace

QString officeOemInfo()
{
    return officeConfigs() + separator() + QStringLiteral("oeminfo");
}

QString launchPath()
{
    return onceNonEmpty(g_launchPath, [] { return native(QDir(office()).absolutePath()); });
}

QString launchName()
{
    return cor::configs::getString(QStringLiteral("Product/LauncherName"), AllConfigFiles) + QStringLiteral(".exe");
}

QString launchExePath()
{
    // The launcher's name is read once for this path, while launchName() reads the switch on each
    // call, so a later change shows there but not here.
    return onceNonEmpty(g_launchExePath, [] { return joined(office(), launchName()); });
}

QString compactLaunchExePath()
{
    return onceNonEmpty(g_compactLaunchExePath, [] {
        // Two levels above the office directory: /opt/suite/a/office6 gives
        // /opt/suite/vellaunch.exe.
        return joined(QDir::cleanPath(office() + QStringLiteral("/../..")), QStringLiteral("vellaunch.exe"));
    });
}

QString backgroundHostName()
{
    return QStringLiteral("orrincloudsvr.exe");
}

QString backgroundHostExePath()
{
    return onceNonEmpty(g_backgroundHostExePath, [] { return joined(office(), backgroundHostName()); });
}

QString app()
{
    // Qt can tell the application's folder only once a QCoreApplication exists. The answer is
    // empty before that, so it is not cached.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QString resources()
{
    return app();
}

QString frameworks()
{
    // An application in /opt/suite/bin gives /opt/suite/Frameworks/office6.
    return absoluteForm(app() + QStringLiteral("/../Frameworks/office6"));
}

QString wtoolex()
{
    return absoluteForm(office() + QStringLiteral("/../wtoolex"));
}

QString longPath(const QString& path)
{
    static const QString kLong = QStringLiteral("\\\\?\\");
    // A path already in long form comes back unchanged, so applying the function twice does no
    // harm.
    if (path.startsWith(kLong))
        return path;
    // The long-path form is a Windows form: its separators are backslashes.
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // A network path loses its two leading backslashes: //server/share becomes
    // \\?\UNC\server\share. Paths starting with \\. are device names, not servers, and only get
    // the plain prefix.
    if (p.startsWith(QLatin1String("\\\\")) && p.size() > 2 && p.at(2) != QLatin1Char('.'))
        return kLong + QStringLiteral("UNC\\") + p.mid(2);
    return kLong + p;
}

QString officeInstallRoot()
{
    return onceNonEmpty(g_installRoot, [] {
        const QString name = QStringLiteral("InstallRoot");
        // The user's value wins, and the machine's is read only when that is empty. The text is
        // answered as stored, without converting separators.
        QString root = cor::settings::queryCommonRegValue(QSettings::UserScope, name).toString();
        if (root.isEmpty())
            root = cor::settings::queryCommonRegValue(QSettings::SystemScope, name).toString();
        return root;
    });
}

QString appData(bool common)
{
    return onceNonEmpty(g_appData[common ? 1 : 0], [common] { return computeAppData(common); });
}

QString documents(bool common)
{
    return onceNonEmpty(g_documents[common ? 1 : 0], [common] {
        // Unlike appData(), this looks at neither the package nor the path switches, so those move
        // the application data but not the documents.
        return native(detail::specialFolder(common ? shell::CSIDL_COMMON_DOCUMENTS : shell::CSIDL_PERSONAL,
                                            detail::foldersFromRegistry()));
    });
}

QString tavrinHome()
{
    return onceNonEmpty(g_tavrinHome, [] {
        // Built on the user's appData(), so the package and switch overrides carry over to this
        // folder and to officeHome() below it. The organisation name is capitalised here, while
        // localTavrinHome() and officeData() use it as it is.
        return appData(false) + separator() + capitalised(cor::organization());
    });
}

QString localTavrinHome()
{
    return onceNonEmpty(g_localTavrinHome, [] {
        QString home;
        if (cor::detail::isPackageProcess())
            home = cor::detail::packageLocalAppData() + QLatin1Char('/') + cor::organization();
        else
            home = detail::specialFolder(shell::CSIDL_LOCAL_APPDATA, false) + QLatin1Char('/')
                + cor::organization();
        // A separate question from the package identity above: a package build may replace the
        // whole path, and the organisation name is then not appended. An empty answer keeps the
        // path built so far.
        if (cor::detail::isPackageBuild()) {
            const QString packaged = cor::detail::packageAppDataPath(true);
            if (!packaged.isEmpty())
                home = packaged;
        }
        return native(home);
    });
}

QString tavrinData(bool common)
{
    return onceNonEmpty(g_tavrinData[common ? 1 : 0], [common] {
        // This platform has no hidden attribute to give the folder.
        return created(documents(common), documents(common) + separator() + QStringLiteral("TavrinData"));
    });
}

QString officeHome()
{
    return onceNonEmpty(g_officeHome, [] {
        return tavrinHome() + separator() + QLatin1String(texts::kOffice6);
    });
}

QString officeData(bool common)
{
    return onceNonEmpty(g_officeData[common ? 1 : 0], [common] {
        // The choice is made when the path is first built and kept with it, so the product kind
        // must be settled before the first call.
        const QString leaf = cor::product::IsPDFStandAloneVersion() ? QStringLiteral("/pdf")
                                                                    : QStringLiteral("/office6");
        return created(appData(common), native(appData(common) + QLatin1Char('/') + cor::organization() + leaf));
    });
}

QString PDFData(bool common)
{
    return onceNonEmpty(g_pdfData[common ? 1 : 0], [common] {
        return created(appData(common),
                       native(appData(common) + QLatin1Char('/') + cor::organization() + QStringLiteral("/PDF")));
    });
}

QString officeDataInDocuments(bool common)
{
    return onceNonEmpty(g_dataInDocuments[common ? 1 : 0], [common] {
        return created(documents(common), documents(common) + separator() + cor::organization() + separator()
                                              + QLatin1String(texts::kOffice6));
    });
}

QString officeDataInTavrinData(bool common)
{
    return onceNonEmpty(g_dataInTavrinData[common ? 1 : 0], [common] {
        // tavrinData() makes its own folder first; this adds office6 below it.
        return created(documents(common), tavrinData(common) + separator() + QLatin1String(texts::kOffice6));
    });
}

QString backup()
{
    // Lies below officeData(), so it follows the PDF stand-alone choice made there, whereas
    // cache() and dicts() lie below officeHome(), which ends in office6 for either product.
    return onceNonEmpty(g_backup, [] { return created(appData(false), officeData(false) + QStringLiteral("/backup")); });
}

QString cache()
{
    return onceNonEmpty(g_cache, [] {
        return created(appData(false), officeHome() + separator() + QStringLiteral("cache"));
    });
}

QString dicts()
{
    return onceNonEmpty(g_dicts, [] {
        return created(appData(false), officeHome() + separator() + QStringLiteral("dicts"));
    });
}

QString downloadTemplates()
{
    return onceNonEmpty(g_downloadTemplates, [] {
        // Only names the folder; whoever writes to it has to create it.
        return officeHome() + separator() + QStringLiteral("templates") + separator()
            + QStringLiteral("download");
    });
}

QString templates(const QString& name)
{
    // The product name stands in when the application has no name. The path is
    // officeHome()/templates/<owner>/<name>.
    const QString owner = cor::appName().isEmpty() ? cor::productName() : cor::appName();
    return officeHome() + separator() + QStringLiteral("templates") + separator() + owner + separator()
        + name;
}

QString templates()
{
    return onceNonEmpty(g_templates, [] {
        // The interface language is read when the path is first built, so a later change of
        // language is not followed here; templates(name) answers for a given language at any time.
        return created(appData(false), templates(cor::detail::uiLanguage()));
    });
}

} // namespace cor::dirs
