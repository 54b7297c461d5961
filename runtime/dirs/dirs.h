// cor::dirs: where things are for the whole suite. Every answer is built from a few roots:
// the office directory (the folder of this library's own file), the shell's special
// folders (or the "User Shell Folders" registry values when the product switch
// Support/GetWinSpecialFoldersFromReg is on), registry values and product switches.
//
// Unless a function says "not cached", its answer is kept for the process once it is
// non-empty (an empty answer is computed again next time). "Created" means the directory
// and its missing parents are made when missing (the result is not examined). Paths are in
// native form, which on this platform uses "/".
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include "runtime/core/cor_export.h"
#include "runtime/core/office.h" // office(), officeConfigs(), utility(), separator()

namespace cor::dirs {

COR_EXPORT QString officeOemInfo();            // office()/cfgs/oeminfo, not cached
COR_EXPORT QString launchPath();
COR_EXPORT QString launchName();               // Product/LauncherName + ".exe", not cached
COR_EXPORT QString launchExePath();
COR_EXPORT QString compactLaunchExePath();
COR_EXPORT QString backgroundHostName();
COR_EXPORT QString backgroundHostExePath();
COR_EXPORT QString app();                      // not cached
COR_EXPORT QString resources();                // not cached
COR_EXPORT QString frameworks();               // not cached
COR_EXPORT QString wtoolex();                  // not cached
// The Windows long-path form ("\\?\", "\\?\UNC\"), kept exactly as a string function.
COR_EXPORT QString longPath(const QString& path);
COR_EXPORT QString officeInstallRoot();
COR_EXPORT QString appData(bool common);
COR_EXPORT QString documents(bool common);
COR_EXPORT QString tavrinHome();
COR_EXPORT QString localTavrinHome();
COR_EXPORT QString tavrinData(bool common);    // created
COR_EXPORT QString officeHome();
COR_EXPORT QString officeData(bool common);    // created
COR_EXPORT QString PDFData(bool common);       // created
COR_EXPORT QString officeDataInDocuments(bool common);  // created
COR_EXPORT QString officeDataInTavrinData(bool common); // created
COR_EXPORT QString backup();                   // created
COR_EXPORT QString cache();                    // created
COR_EXPORT QString dicts();                    // created
COR_EXPORT QString downloadTemplates();
COR_EXPORT QString templates(const QString& name); // not cached, not created
COR_EXPORT QString templates();                // the current UI language's; created
COR_EXPORT QStringList mui();
COR_EXPORT QString onlineLanguageMui();
COR_EXPORT QString language(const QString& lang);
COR_EXPORT QString language(const QString& base, const QString& lang);

// The special-folder reader over the "User Shell Folders" registry values (a fixed table
// of CSIDLs); empty when the CSIDL is not in the table or no value is found.
COR_EXPORT QString specialFolderFromRegistry(int csidl);

} // namespace cor::dirs
