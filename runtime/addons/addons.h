// cor's add-on registry API: where an add-on plugin is installed, whether the application's
// plugin list names it, and where that list is. The answers come from the suite's add-on
// registry below cor::dirs::tavrinHome() + "/orrin": the signed, enciphered plugin list of
// this application (the Qt application name) for the installed product version, and the
// pool of installed add-on versions with their enciphered attribute files.
//
// The application list is read once by the lookups (on the first hasPlugin or path call)
// and again only by updatePluginPlg while no list has verified. Every read of a list checks
// the signature of exactly the bytes it goes on to decipher. No function answers an error:
// a missing or unverifiable list, a bad file or a refused pool directory is a negative
// answer (its reason in cor::lastStatus()), and the path functions then answer their
// fallback. Call from one thread at a time.
#pragma once

#include <QPair>
#include <QString>
#include <QVector>

#include "runtime/addons/KDES.h"
#include "runtime/core/cor_export.h"

namespace cor {

// The installed directory of the plugin, else cor::dirs::office() + "/addons" + "/" + name.
COR_EXPORT QString getPluginPath(const QString& name);
// ... else cor::dirs::officeInstallRoot() + "/office6" + "/addons" + "/" + name.
COR_EXPORT QString getPluginPath2(const QString& name);
// ... else cor::dirs::frameworks() + "/addons" (created) + "/" + name.
COR_EXPORT QString getPluginFrameworkPath(const QString& name);
// ... else cor::dirs::app() + "/addons" (created) + "/" + name.
COR_EXPORT QString getPluginResourcePath(const QString& name);
// The installed directory of the newest version across the channels "nimbo", "orrin",
// "pellan" and "tabor" (an equal version keeps the earlier channel), each channel's list
// read afresh; else as getPluginPath2.
COR_EXPORT QString getPluginPath3(const QString& name);
// True, with `path` set to the installed directory, when the application list names a
// usable version (or one of its fallback versions) that is installed intact. False leaves
// the reason in cor::lastStatus(): the list missing, not a regular file or not verifying, the
// name not listed, or the listed version's folder, attribute file or installed files.
COR_EXPORT bool hasPlugin(const QString& name, QString& path);
// Whether the loaded application list has a usable entry for the name; false while no
// lookup has read the list (this function never reads it).
COR_EXPORT bool isPluginConfiged(const QString& name);
// Whether cor::dirs::office() + "/addons/" + name exists.
COR_EXPORT bool isPluginLocalExist(const QString& name);
// Always false.
COR_EXPORT bool isPluginValid(const QString& name);
// The application list's path once its signature has verified (kept for the process),
// else "" (tried again on the next call).
COR_EXPORT QString pluginPlgFilePath();
// Reads the application list when none has verified yet; false without reading when one has.
COR_EXPORT bool updatePluginPlg();

namespace addons {
// For tools: the name and version of every record of the application list, in list order,
// after the lookups' first read (run here when no lookup has run yet); empty when no list
// is loaded.
COR_EXPORT QVector<QPair<QString, QString>> applicationListEntries();
} // namespace addons

} // namespace cor
