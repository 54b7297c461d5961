// cor's add-on registry API over the process-wide PluginRegistry.
#include "runtime/addons/pluginregistry.h"
#include "runtime/core/status.h"

#include <QDir>
#include <QFileInfo>

#include "platform/addonformat/addonformat.h"
#include "runtime/addons/addons.h"
#include "runtime/addons/installedfiles.h"
#include "runtime/addons/registryfile.h"
#include "runtime/core/once.h"
#include "runtime/core/texts.h"
#include "runtime/dirs/dirs.h"
#include "runtime/settings/nativesettings.h"

namespace cor::addons {

namespace {

// Resolves add-on names to installed pool directories for the exported cor functions. A path
// lookup needs a list that verifies, parses and fits this distribution; it picks the first usable
// record for the name and accepts a pool directory only when its attribute file and installed
// files agree with the name and version asked for. The free functions at the end forward to one
// process-wide object and supply fallback paths. The application list is read lazily and kept,
// while a channel list is read again at each channel lookup. Selected records are pointers into
// these lists, so replacing a list ends them.
Once<PluginRegistry> g_registry;

QString addonBase()
{
    return cor::dirs::tavrinHome() + QLatin1String(addonformat::kSuiteFolder);
}

// No separator is added before the suite, list or platform parts, so the slashes there must come
// from the constants. The leaf is an application name for the application list and a channel name
// for a channel list.
QString listDirectory(const QString& version, const QString& leaf)
{
    return addonBase() + QLatin1String(addonformat::kListFolder) + QLatin1String(addonformat::kPlatformTag)
           + QLatin1Char('/') + version + QLatin1Char('/') + leaf;
}

// A correctly signed list can still be meant for another distribution, so the root's include and
// exclude lists are tested as well as its tag. Each attribute is trimmed as a whole, not item by
// item.
bool isListDocument(const QDomDocument& doc, const PluginEnvironment& env)
{
    const QDomElement root = doc.documentElement();
    return root.tagName().trimmed().compare(QLatin1String("plugins"), Qt::CaseInsensitive) == 0
           && matchesDistribution(root.attribute(QStringLiteral("include_dictnum")).trimmed(),
                                  root.attribute(QStringLiteral("exclude_dictnum")).trimmed(), env.distribNumber);
}

// The first record for `name` with name, version, type and host non-empty that passes the
// host rule (unless skipped), expiry and the distribution rule.
const PluginRecord* firstUsable(const QList<PluginRecord>& records, const QString& name, bool skipHost,
                                const PluginEnvironment& env)
{
    // A record that fails a rule does not end the search: with two records of one name, the first
    // expired and the second good, the second is returned. The pointer leads into `records` and
    // lasts only while that list is unchanged.
    for (const PluginRecord& r : records)
        if (r.name == name && isRecordUsable(r, skipHost, env))
            return &r;
    return nullptr;
}

// Four integers of a dotted version; missing or non-numeric parts are 0.
QVector<qlonglong> fourParts(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    // "11.2" gives 11, 2, 0, 0, and a fifth part is ignored. The fixed length lets getPluginPath3
    // compare versions in full, where compareVersions stops at the end of the shorter text.
    QVector<qlonglong> out(4, 0);
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        out[i] = parts[i].toLongLong();
    return out;
}

} // namespace

PluginRegistry& PluginRegistry::instance()
{
    // The environment is captured when the object is first built, so the Qt application name must
    // be set before the first call that reaches the registry; the rules do not see a later change.
    return *g_registry.get([] { return new PluginRegistry(PluginEnvironment::current()); });
}

PluginRegistry::PluginRegistry(const PluginEnvironment& environment) : m_environment(environment) {}

QString PluginRegistry::poolDirectory()
{
    if (m_poolDirectory.isEmpty())
        m_poolDirectory = addonBase() + QLatin1String(addonformat::kPoolFolder)
                          + QLatin1String(addonformat::kPlatformTag);
    return m_poolDirectory;
}

QString PluginRegistry::applicationListDirectory() const
{
    return listDirectory(m_environment.version, m_environment.appName);
}

QString PluginRegistry::pluginPlgFilePath(QByteArray* verifiedBytes)
{
    if (!m_verifiedListPath.isEmpty())
        return m_verifiedListPath;
    const QString path = QDir::toNativeSeparators(applicationListDirectory() + QLatin1Char('/')
                                                  + QLatin1String(addonformat::kListFileName));
    QByteArray bytes;
    if (!readRegistryFile(path, bytes, qint64(addonformat::kMaxListFileSize)))
        return m_verifiedListPath;
    if (!verifyListBytes(bytes, listPublicKeyText())) {
        // Not signed with a key this build trusts: not a list to read.
        cor::detail::setLastStatus(Status::Unparsable, path);
        return m_verifiedListPath;
    }
    m_verifiedListPath = path;
    if (verifiedBytes)
        *verifiedBytes = bytes;
    return m_verifiedListPath;
}

bool PluginRegistry::readList(const QString& path, QList<PluginRecord>& records, const QByteArray& readBytes)
{
    // One read: the signature is checked on exactly the bytes that are then deciphered, so
    // a file replaced after an earlier check is never taken unchecked.
    QByteArray bytes = readBytes;
    const bool verified = !bytes.isEmpty();
    QDomDocument doc;
    if (!verified && !readRegistryFile(path, bytes, qint64(addonformat::kMaxListFileSize)))
        return false;
    if (!parseSignedList(bytes, doc, verified)) {
        cor::detail::setLastStatus(Status::Unparsable, path);
        return false;
    }
    m_listDocument = doc;
    if (!isListDocument(doc, m_environment)) {
        cor::detail::setLastStatus(Status::Unparsable, path);
        return false;
    }
    records = KPluginHelper::_doParseConfig(doc.documentElement());
    cor::detail::setLastStatusOk();
    return true;
}

bool PluginRegistry::loadApplicationList()
{
    // The bytes that verified just now are the ones deciphered; a path verified by an
    // earlier call is read and verified again.
    QByteArray bytes;
    const QString path = pluginPlgFilePath(&bytes);
    if (path.isEmpty())
        return false;
    // The new records go into a local list first, so a failed read leaves m_applicationRecords,
    // and pointers into it, intact.
    QList<PluginRecord> records;
    if (!readList(path, records, bytes))
        return false;
    m_applicationRecords = records;
    return true;
}

bool PluginRegistry::updatePluginPlg()
{
    if (!m_verifiedListPath.isEmpty())
        return false;
    m_loaded = loadApplicationList();
    m_loadStatus = cor::lastStatus();
    return m_loaded;
}

const PluginRecord* PluginRegistry::selectRecord(const QString& name) const
{
    return firstUsable(m_applicationRecords, name, false, m_environment);
}

bool PluginRegistry::acceptPoolDirectory(const QString& name, const QString& version, QString& directory)
{
    const QString dir = QDir::toNativeSeparators(poolDirectory() + QLatin1Char('/') + name
                                                 + QLatin1String(addonformat::kVersionJoin) + version);
    const auto refused = [](Status code, const QString& subject) {
        cor::detail::setLastStatus(code, subject);
        return false;
    };
    if (!QFileInfo(dir).isDir())
        return refused(QFileInfo::exists(dir) ? Status::NotRegularFile : Status::NotFound, dir);
    QDomDocument doc;
    if (!readAttributeDocument(dir, doc))
        return false; // with the reader's status
    PluginRecord record;
    readPluginElement(doc.documentElement(), record);
    const QString attributes = dir + QLatin1Char('/') + QLatin1String(addonformat::kAttributeFileName);
    if (!isRecordUsable(record, true, m_environment) || record.name != name || !record.abandon.isEmpty()
        || record.version != version)
        return refused(Status::Unparsable, attributes);
    const QString files = record.fileList();
    if (files.isEmpty() || !checkInstalledFiles(dir, record.time, files))
        return refused(Status::Failed, dir + QStringLiteral(" (installed files do not match ") +
                                           QLatin1String(addonformat::kAttributeFileName) + QLatin1Char(')'));
    directory = dir;
    cor::detail::setLastStatusOk();
    return true;
}

void PluginRegistry::ensureFirstRead()
{
    if (!m_loadAttempted) {
        m_loadAttempted = true;
        m_loaded = loadApplicationList();
        m_loadStatus = cor::lastStatus();
    }
}

bool PluginRegistry::hasPlugin(const QString& name, QString& path)
{
    ensureFirstRead();
    if (!m_loaded) {
        cor::detail::setLastStatus(m_loadStatus.code, m_loadStatus.subject);
        return false;
    }
    const PluginRecord* record = selectRecord(name);
    if (!record) {
        cor::detail::setLastStatus(Status::NotFound, name + QStringLiteral(" (not in the application's list)"));
        return false;
    }
    QStringList candidates{record->version};
    candidates += record->fallbackVersion.split(QLatin1Char(';')); // empty items kept
    // The reason reported is the listed version's; a fallback that fails as well says less.
    cor::StatusResult why;
    for (const QString& version : candidates) {
        QString dir;
        if (acceptPoolDirectory(name, version, dir)) {
            path = dir;
            return true;
        }
        if (version == record->version)
            why = cor::lastStatus();
    }
    cor::detail::setLastStatus(why.code, why.subject);
    return false;
}

// This does not start the first read, so it answers false until a lookup or an update has loaded
// the list. It consults the records only, not the pool.
bool PluginRegistry::isPluginConfiged(const QString& name)
{
    if (!m_loaded)
        return false;
    // A name found once stays configured for the life of the object, even if its record has
    // expired since.
    if (m_configuredNames.contains(name))
        return true;
    const PluginRecord* record = selectRecord(name);
    if (!record)
        return false;
    m_configuredNames.insert(name, record->version);
    return true;
}

bool PluginRegistry::loadChannelList(const QString& channel)
{
    const QString key = QLatin1String(cor::texts::kCommonKeyPath);
    // The user's hive takes precedence over the machine's. This version comes from the settings
    // and not from m_environment, which the application list path uses.
    QString version = KNativeSettings(QLatin1String(cor::texts::kUserHive) + key)
                          .value(QStringLiteral("Version")).toString();
    if (version.isEmpty())
        version = KNativeSettings(QLatin1String(cor::texts::kMachineHive) + key)
                      .value(QStringLiteral("Version")).toString();
    const QString path = listDirectory(version, channel) + QLatin1Char('/') + QLatin1String(addonformat::kListFileName);
    QList<PluginRecord> records;
    if (!readList(path, records))
        return false;
    m_channelRecords = records;
    return true;
}

QPair<QString, QString> PluginRegistry::findChannelPlugin(const QString& name, const QString& channel)
{
    if (!loadChannelList(channel))
        return {};
    // With the host rule skipped, a record meant for another application can match. Only the
    // record's own version is tried below, not its fallback versions.
    const PluginRecord* record = firstUsable(m_channelRecords, name, true, m_environment);
    if (!record)
        return {};
    const QString version = record->version;
    QString dir;
    if (!acceptPoolDirectory(name, version, dir))
        return {};
    return {dir, version};
}

QString PluginRegistry::getPluginPath3(const QString& name, const QString& fallback)
{
    QString bestChannel = QLatin1String(addonformat::kChannels[0]);
    QVector<qlonglong> best(4, 0);
    QMap<QString, QString> found;
    // Each pass can replace m_channelRecords, so only the directory and version held in `hit` are
    // carried out of it.
    for (const char* c : addonformat::kChannels) {
        const QString channel = QLatin1String(c);
        const QPair<QString, QString> hit = findChannelPlugin(name, channel);
        if (hit.first.isEmpty() || hit.second.isEmpty())
            continue;
        const QVector<qlonglong> v = fourParts(hit.second);
        if (v > best) { // part by part from the first; an equal version keeps the earlier channel
            best = v;
            bestChannel = channel;
        }
        found.insert(channel, hit.first);
    }
    // When no channel had a hit the map is empty, value() gives an empty string and the fallback
    // is returned.
    const QString dir = found.value(bestChannel);
    return dir.isEmpty() ? fallback : dir;
}

} // namespace cor::addons

// The exported functions.
namespace cor {

namespace {

addons::PluginRegistry& registry()
{
    return addons::PluginRegistry::instance();
}

QString addonsFolder(const QString& base)
{
    return base + QLatin1String(addonformat::kAddonsFolder);
}

// Gives the pool directory when the registry accepts one, otherwise a path built from the name,
// which need not exist. `create` makes only the add-ons directory, not the plugin's own folder,
// and only on this fallback branch.
QString orFallback(const QString& name, const QString& addonsDirectory, bool create)
{
    QString path;
    if (registry().hasPlugin(name, path))
        return path;
    if (create)
        QDir().mkpath(addonsDirectory);
    return addonsDirectory + QDir::separator() + name;
}

} // namespace

QString getPluginPath(const QString& name)
{
    return orFallback(name, addonsFolder(dirs::office()), false);
}

QString getPluginPath2(const QString& name)
{
    return orFallback(name, addonsFolder(dirs::officeInstallRoot() + QLatin1String("/office6")), false);
}

QString getPluginFrameworkPath(const QString& name)
{
    return orFallback(name, addonsFolder(dirs::frameworks()), true);
}

QString getPluginResourcePath(const QString& name)
{
    return orFallback(name, addonsFolder(dirs::app()), true);
}

QString getPluginPath3(const QString& name)
{
    // This is the same path that getPluginPath2 falls back to.
    const QString fallback = addonsFolder(dirs::officeInstallRoot() + QLatin1String("/office6"))
                             + QDir::separator() + name;
    return registry().getPluginPath3(name, fallback);
}

bool hasPlugin(const QString& name, QString& path)
{
    return registry().hasPlugin(name, path);
}

bool isPluginConfiged(const QString& name)
{
    return registry().isPluginConfiged(name);
}

bool isPluginLocalExist(const QString& name)
{
    // The registry is not consulted, and a plain file of that name passes as well as a directory.
    return QFileInfo::exists(QDir::toNativeSeparators(addonsFolder(dirs::office()) + QLatin1Char('/') + name));
}

bool isPluginValid(const QString&)
{
    return false;
}

QString pluginPlgFilePath()
{
    return registry().pluginPlgFilePath();
}

bool updatePluginPlg()
{
    return registry().updatePluginPlg();
}

QVector<QPair<QString, QString>> addons::applicationListEntries()
{
    addons::PluginRegistry& r = registry();
    r.ensureFirstRead();
    QVector<QPair<QString, QString>> out;
    // The records are handed out unfiltered, so expired ones and those for other hosts are
    // included. Without a loaded list the result is empty.
    if (r.isLoaded())
        for (const addons::PluginRecord& record : r.applicationRecords())
            out.append({record.name, record.version});
    return out;
}

} // namespace cor
