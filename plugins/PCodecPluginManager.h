// The process-wide gateway to the external codec plugin.
//
// photo.dll (the add-on library that addonseek finds) names the codec plugin library and its
// version (GetCodecPluginPath, GetCodecPluginVer); the manager keeps one PCodecWrapper per
// version seen and uses the one whose version is greatest in QString order (code-unit
// order: "2.0" > "10.0"). When no codec object can be made for a file, decodeFile asks the
// suite's viewer launcher ("<install root>/office6/viewhost.exe run <photo.dll>
// /downloadcodecplugin") to fetch the plugin, waits for it, and tries once more;
// readExifData never does.
//
// Locking: `lock` guards the wrapper map and the plugin search of codecWrapper(). Every call
// that reaches addonseek or the process-wide library search directory (locatePlugin,
// requestDownload) runs under a second lock of its own, so the lookup never runs on two
// threads at once, whether it comes through codecWrapper() or straight from the metadata
// reader; codecWrapper() takes `lock` first and the lookup lock inside it, nothing takes
// them the other way round. Both are standard-library mutexes, so thread sanitizers see them.
// Codec objects are used by one thread each, outside the locks.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <mutex>

#include "plugins/PCodecWrapper.h"

class PCodecPluginManager : public QObject {
public:
    // The process's manager, made on first use (also when two threads first use it at once).
    static PCodecPluginManager* instance();

    // "InstallRoot" of HKEY_CURRENT_USER\Software\tavrin\Office\6.0\Common, else of the
    // machine's same key; kept for the process once it is non-empty.
    static QString installRoot();
    // installRoot() + "/office6".
    static QString officeDir();

    // Finds the codec plugin through photo.dll: its path and version. False when photo.dll
    // cannot be loaded, lacks an entry or answers null. photo.dll stays loaded.
    bool locatePlugin(QString& codecPath, QString& codecVersion);
    // The wrapper of the current plugin version, loaded when first seen; null when the plugin
    // cannot be located or no wrapper is known.
    PCodecWrapper* codecWrapper();
    // Every frame of the file (rows without padding), or nothing. Requests a download once
    // when no codec object can be made, unless mayStartLauncher is false (a host that must
    // not start anything).
    // `codecMade` (when given) tells a file the codec could not decode (true) from no codec
    // object at all (false: no plugin, one that does not load or makes none).
    QVector<QImage> decodeFile(const QString& path, bool mayStartLauncher = true, bool* codecMade = nullptr);
    // The file's EXIF block from the plugin (an APP1 payload), or empty. Never downloads.
    QByteArray readExifData(const QString& path);
    // Runs the viewer launcher with "run", the photo.dll path, "/downloadcodecplugin" and
    // waits for it to exit.
    void requestDownload();

    // The managers are made by instance(); tests make their own to start from an empty map.
    PCodecPluginManager() = default;

private:
    // The photo.dll path from addonseek (no lock taken; callers hold lookupLock).
    static QString addonLibraryPath();
    ExternalCodec* createCodec(PCodecWrapper** wrapper, const QString& path);

    std::mutex lock;
    QMap<QString, QPointer<PCodecWrapper>> wrappers;
};
