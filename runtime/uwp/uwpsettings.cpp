// KUWPSettings and KUWPCommonSettings: the settings file uwp.dat of store-package builds.
#include "runtime/uwp/uwp.h"

#include "runtime/core/cor.h"
#include "runtime/core/settingsvalue.h"
#include "runtime/dirs/dirs.h"

KUWPSettings::KUWPSettings()
    : QSettings(cor::detail::iniSettingsPath(cor::dirs::officeDataInTavrinData(false) + cor::dirs::separator()
                                             + QStringLiteral("uwp.dat")),
                QSettings::IniFormat)
{
    beginGroup(cor::organization());
    beginGroup(cor::productName());
}

KUWPSettings::~KUWPSettings() = default;

KUWPCommonSettings::KUWPCommonSettings()
{
    beginGroup(QStringLiteral("6.0"));
    beginGroup(QStringLiteral("Common"));
}

KUWPCommonSettings::~KUWPCommonSettings() = default;
