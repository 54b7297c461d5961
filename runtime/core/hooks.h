// What families higher in the runtime's stack answer to the families below them. Each is
// installed by its family when the library is loaded, as the clear hooks are, so it is in
// place before any exported function can run:
//   - the user's languages in the order language keys are tried, for the product
//     configuration readers, and the user interface language, for the product switches and
//     the directories (runtime/i18n);
//   - the localised default measurement unit (runtime/i18n), for the locale objects;
//   - the store package (runtime/uwp), for the product switches and the directories.
// Until one is installed it answers as a process without that family would: no languages,
// no text, no package. Internal to the library (not exported).
#pragma once

#include <QString>
#include <QStringList>

namespace cor::detail {

struct PackageHooks {
    bool (*isPackageProcess)();           // the process has a package identity
    bool (*isPackageBuild)();             // a store-package build (Support/IsUwp)
    QString (*appDataPath)(bool local);   // the package's data folder, kept
    QString (*roamingAppData)();          // the package's roaming application data
    QString (*localAppData)();            // the package's local application data
};

struct LanguageHooks {
    QStringList (*userLanguages)(); // cor::i18n::userLanguages(true)
    QString (*uiLanguage)();        // cor::i18n::language(UnderscoreName, true)
};

void installLanguageHooks(const LanguageHooks& hooks);
void installMeasurementUnitHook(QString (*defaultUnitText)());
void installPackageHooks(const PackageHooks& hooks);

QStringList userLanguages();
QString uiLanguage();
QString defaultMeasurementUnitText();
bool isPackageProcess();
bool isPackageBuild();
QString packageAppDataPath(bool local);
QString packageRoamingAppData();
QString packageLocalAppData();

} // namespace cor::detail
