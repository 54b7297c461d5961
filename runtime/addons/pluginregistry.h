// The process-wide state of cor's add-on registry API: the application list and its
// records, the environment the rules compare with, the configured names, the verified list
// path and the last channel list read. Built on first use, kept to process exit.
#pragma once

#include <QDomDocument>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "runtime/addons/pluginrecord.h"
#include "runtime/addons/pluginrules.h"
#include "runtime/core/status.h"

namespace cor::addons {

class PluginRegistry {
public:
    // The process-wide object of the exported functions.
    static PluginRegistry& instance();
    // A registry of its own (tools and benchmarks), comparing with `environment`.
    explicit PluginRegistry(const PluginEnvironment& environment);

    QString poolDirectory();
    // tavrinHome()/orrin/addons/list/win-i386/<version>/<application>.
    QString applicationListDirectory() const;

    // The verified path; `verifiedBytes` receives the file's bytes when this call verified it.
    QString pluginPlgFilePath(QByteArray* verifiedBytes = nullptr);
    bool loadApplicationList();
    bool updatePluginPlg();
    // The lookups' lazy first read of the application list (once per process).
    void ensureFirstRead();
    bool hasPlugin(const QString& name, QString& path);
    bool isPluginConfiged(const QString& name);
    QString getPluginPath3(const QString& name, const QString& fallback);

    // The first record that names `name` and passes every rule (host rule included).
    const PluginRecord* selectRecord(const QString& name) const;
    const QList<PluginRecord>& applicationRecords() const { return m_applicationRecords; }
    bool isLoaded() const { return m_loaded; }

private:
    // The list at `path` read, verified, deciphered and parsed into m_listDocument and
    // `records`; `bytes`, when given, are that file's bytes just verified by the caller.
    // False on any failure.
    bool readList(const QString& path, QList<PluginRecord>& records, const QByteArray& bytes = QByteArray());
    bool loadChannelList(const QString& channel);
    // (directory, version) of the channel's installed version, or empty.
    QPair<QString, QString> findChannelPlugin(const QString& name, const QString& channel);
    // The pool directory of name_version when its attribute file, its rules and its files pass.
    bool acceptPoolDirectory(const QString& name, const QString& version, QString& directory);

    QString m_poolDirectory;
    QDomDocument m_listDocument;
    bool m_loaded = false;
    bool m_loadAttempted = false;
    cor::StatusResult m_loadStatus; // why the application list did not load
    QList<PluginRecord> m_applicationRecords;
    PluginEnvironment m_environment;
    QMap<QString, QString> m_configuredNames;
    QString m_verifiedListPath;
    QList<PluginRecord> m_channelRecords;
};

} // namespace cor::addons
