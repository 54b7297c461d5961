// cor::info: facts about the installation: the product version of setup.cfg, per-user
// installation.
#pragma once

#include <QString>
#include <QVariant>

#include "runtime/core/cor_export.h"

namespace cor::info {

// "Version/MajorVersion", "Version/FirstVersion", "Version/SecondVersion" and
// "Version/Version" of setup.cfg joined with "."; built once.
COR_EXPORT QString version();
// A value of office()/cfgs/setup.cfg (one settings object, opened on first use).
COR_EXPORT QVariant setupConfig(const QString& key);
// "update/InstallPerUser" of utility()/install.ini, read on every call (default false).
COR_EXPORT bool isInstallPerUser();

} // namespace cor::info
