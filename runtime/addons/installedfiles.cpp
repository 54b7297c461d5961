// The installed-files check: the rule book's walk, with the runtime's row.
#include "runtime/addons/installedfiles.h"

#include <QFile>

#include "platform/addonformat/rulebook.h"

namespace cor::addons {

bool checkInstalledFiles(const QString& directory, const QString& time, const QString& fileList)
{
    return addonformat::checkInstalledFiles(QFile::encodeName(directory).toStdString(), time.toStdString(),
                                            fileList.toStdString(), addonformat::kRuntimeRules);
}

} // namespace cor::addons
