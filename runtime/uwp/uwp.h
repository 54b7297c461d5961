// cor::uwp: store-package detection and the package's folders. The folders come from the
// registry values a store-package process keeps (the common key's "uwp" subkey) or from
// the companion library "pkgbridge.dll" of the store-package build, loaded on demand.
// Meant for the hosting application's main thread (answers settle at start-up).
#pragma once

#include <QSettings>
#include <QString>

#include "runtime/core/cor_export.h"

namespace cor::uwp {

COR_EXPORT bool isUwpProcess();     // the process has a package identity; computed once
COR_EXPORT bool isUwpVersion();     // Support/IsUwp: a store-package build
COR_EXPORT QString appDataPath(bool local);
COR_EXPORT QString uwpAppdata();
COR_EXPORT QString uwpLocalAppdata();
COR_EXPORT void initUwpEnvPath();
COR_EXPORT QString installRoot();
COR_EXPORT int gotoUrl(const QString& url); // 0 on success, 1 on failure
COR_EXPORT QString pkgbridgePath();
COR_EXPORT QString appUniqueName();
COR_EXPORT QString packageFullName();

} // namespace cor::uwp

// The store-package build's own settings file: officeDataInTavrinData(false)/uwp.dat in
// INI format, with the groups organisation and product name of cor::init entered.
class COR_EXPORT KUWPSettings : public QSettings {
public:
    KUWPSettings();
    ~KUWPSettings() override;
};

// The same file with the groups "6.0" and "Common" entered as well.
class COR_EXPORT KUWPCommonSettings : public KUWPSettings {
public:
    KUWPCommonSettings();
    ~KUWPCommonSettings() override;
};
