// cor::info: facts about the installation and the machine: the product version of
// setup.cfg, per-user installation, the system's version and architecture, a session number.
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
// "update/lowerversion" of the same install.ini (default "0.0.0.0"), kept once non-empty.
COR_EXPORT QString lowerVersion();
// The product setting "ExtraDistSrc" in the groups "6.0", "Common" of the product's key.
COR_EXPORT QString extraDistSrc();
// "X64" on a 64-bit system, else "X86".
COR_EXPORT QString osArch();
COR_EXPORT QString osLocale(); // the system locale's name (en_US)
// "major.minor" of the system's version; empty when it cannot be read.
COR_EXPORT QString osVersion();
COR_EXPORT unsigned winMajorVersion(); // read once, 0 when unreadable
COR_EXPORT unsigned winMinorVersion();
COR_EXPORT QString platform(); // "windows": the platform the suite's modules are written for
// A per-process session number as unsigned decimal text: the low 16 bits of a counter
// value over the low 16 bits of the window count, which the first call increments
// (65535 wraps to 1) and writes back to "6.0/Common/WindowCount" of the application.
COR_EXPORT QString sessionId();

} // namespace cor::info
