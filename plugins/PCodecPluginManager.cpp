#include "plugins/PCodecPluginManager.h"

#include <cstring>

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QStringList>

#include "addonseek/addonseek.h"
#include "platform/com/bstr.h"
#include "platform/module/module.h"
#include "platform/system/files.h"
#include "runtime/dirs/dirs.h"
#include "runtime/settings/nativesettings.h"

namespace {

// addonseek keeps process-wide values that it fills without synchronisation, and the
// library search directory is process-wide: one lookup at a time in the whole process.
std::mutex& lookupLock()
{
    static std::mutex m;
    return m;
}

// Separate from lookupLock(), because installRoot() runs both on its own and, through officeDir(),
// with that lock already held; one thread must not lock a std::mutex twice.
std::mutex g_installRootLock;
QString g_installRoot;

QString readInstallRoot(QSettings::Scope scope)
{
    KNativeSettings settings(QStringLiteral("tavrin"), QStringLiteral("Office"), scope);
    settings.setFallbacksEnabled(false);
    settings.beginGroup(QStringLiteral("6.0"));
    settings.beginGroup(QStringLiteral("Common"));
    return settings.value(QStringLiteral("InstallRoot")).toString();
}

void setDllDirectoryToOffice()
{
    const std::string dir = PCodecPluginManager::officeDir().toStdString();
    modules::setDllDirectory(&dir);
}

QString takeBstr(com::BSTR s)
{
    if (!s)
        return QString();
    QString text = QString::fromUtf16(s, int(com::SysStringLen(s)));
    com::SysFreeString(s);
    return text;
}

using BstrEntry = com::BSTR (*)();

} // namespace

PCodecPluginManager* PCodecPluginManager::instance()
{
    static PCodecPluginManager manager;
    return &manager;
}

QString PCodecPluginManager::installRoot()
{
    std::lock_guard<std::mutex> guard(g_installRootLock);
    // An empty result does not count as cached: the settings are read again on the next call, so a
    // root written later is still found.
    if (g_installRoot.isEmpty()) {
        QString root = readInstallRoot(QSettings::UserScope);
        if (root.isEmpty())
            root = readInstallRoot(QSettings::SystemScope);
        g_installRoot = root;
    }
    return g_installRoot;
}

QString PCodecPluginManager::officeDir()
{
    return installRoot() + QDir::separator() + QStringLiteral("office6");
}

QString PCodecPluginManager::addonLibraryPath()
{
    setDllDirectoryToOffice();
    const std::u16string dir = getPhotoPluginDllPath(std::u16string(u"photo.dll"));
    return QString::fromStdU16String(dir) + QDir::separator() + QStringLiteral("photo.dll");
}

bool PCodecPluginManager::locatePlugin(QString& codecPath, QString& codecVersion)
{
    std::lock_guard<std::mutex> guard(lookupLock());
    const QString addonPath = addonLibraryPath();
    if (!sys::libraryNamesAreFiles(QFile::encodeName(addonPath).toStdString()))
        return false; // a FIFO or a device in the add-on's place
    QLibrary addon(addonPath);
    if (!addon.load())
        return false;
    const auto getPath = reinterpret_cast<BstrEntry>(addon.resolve("GetCodecPluginPath"));
    const auto getVersion = reinterpret_cast<BstrEntry>(addon.resolve("GetCodecPluginVer"));
    if (!getPath || !getVersion)
        return false;
    com::BSTR pathText = getPath();
    com::BSTR versionText = getVersion();
    const bool answered = pathText && versionText;
    const QString path = takeBstr(pathText);
    const QString version = takeBstr(versionText);
    if (!answered)
        return false;
    codecPath = path;
    codecVersion = version;
    return true;
}

PCodecWrapper* PCodecPluginManager::codecWrapper()
{
    std::lock_guard<std::mutex> guard(lock);
    QString path;
    QString version;
    if (!locatePlugin(path, version))
        return nullptr;
    // A path that does not exist leaves no entry, so the same version is tried again once its file
    // appears.
    if (QFile::exists(path) && !wrappers.contains(version)) {
        // Kept for the life of the process, loaded or not: a version whose library does not
        // load is remembered as such.
        auto* wrapper = new PCodecWrapper;
        wrapper->loadPlugin(path);
        wrappers.insert(version, QPointer<PCodecWrapper>(wrapper));
    }
    if (wrappers.isEmpty())
        return nullptr;
    // QMap keeps its keys sorted, so the last entry is the greatest version, which need not be the
    // one just located.
    return (wrappers.end() - 1).value().data();
}

ExternalCodec* PCodecPluginManager::createCodec(PCodecWrapper** wrapper, const QString& path)
{
    *wrapper = codecWrapper();
    return *wrapper ? (*wrapper)->createCodec(path) : nullptr;
}

namespace {

// A codec plugin's picture in RGBA or RGBX byte order with padded rows (a decoder's aligned
// stride) is copied into rows without padding: Qt 5.15 converts between those two formats by
// copying whole source lines, which writes past the end of the result when the source rows
// are longer, and a host converting the picture it gets must not meet that.
QImage withTightRows(const QImage& frame)
{
    const QImage::Format f = frame.format();
    const qsizetype rowBytes = qsizetype(frame.width()) * 4;
    if ((f != QImage::Format_RGBA8888 && f != QImage::Format_RGBX8888 && f != QImage::Format_RGBA8888_Premultiplied) ||
        frame.bytesPerLine() == rowBytes)
        return frame;
    QImage tight(frame.size(), f);
    if (tight.isNull() || tight.bytesPerLine() != rowBytes)
        return frame;
    for (int y = 0; y < frame.height(); ++y)
        std::memcpy(tight.scanLine(y), frame.constScanLine(y), size_t(rowBytes));
    tight.setColorSpace(frame.colorSpace());
    return tight;
}

} // namespace

QVector<QImage> PCodecPluginManager::decodeFile(const QString& path, bool mayStartLauncher, bool* codecMade)
{
    if (codecMade)
        *codecMade = false;
    PCodecWrapper* wrapper = nullptr;
    ExternalCodec* codec = createCodec(&wrapper, path);
    if (!codec && !mayStartLauncher)
        return {};
    if (!codec) {
        requestDownload();
        codec = createCodec(&wrapper, path);
        if (!codec)
            return {};
    }
    if (codecMade)
        *codecMade = true;
    QVector<QImage> frames;
    if (codec->decode() != 0)
        frames = codec->decodedFrames();
    for (QImage& frame : frames)
        frame = withTightRows(frame);
    wrapper->releaseCodec(codec);
    return frames;
}

QByteArray PCodecPluginManager::readExifData(const QString& path)
{
    PCodecWrapper* wrapper = nullptr;
    ExternalCodec* codec = createCodec(&wrapper, path);
    if (!codec)
        return QByteArray();
    const QByteArray exif = codec->exifData();
    wrapper->releaseCodec(codec);
    return exif;
}

void PCodecPluginManager::requestDownload()
{
    // The lookup lock covers only finding photo.dll; it is dropped before the wait, so other
    // threads can search while the launcher runs.
    QStringList arguments;
    {
        std::lock_guard<std::mutex> guard(lookupLock());
        arguments << QStringLiteral("run") << addonLibraryPath() << QStringLiteral("/downloadcodecplugin");
    }
    const QString launcher = cor::dirs::officeInstallRoot() + QStringLiteral("/office6/viewhost.exe");
    QProcess::execute(launcher, arguments);
}
