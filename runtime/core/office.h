// The office directory (the folder of this library's own file) and the folders named from
// it that every family may need. They belong to cor::dirs, whose face (runtime/dirs/dirs.h)
// includes this header; they live here so that the families below the directories reach
// them too.
#pragma once

#include <QChar>
#include <QString>

#include "runtime/core/cor_export.h"

namespace cor::dirs {

COR_EXPORT QString office();
COR_EXPORT QString officeConfigs();            // office()/cfgs, not cached
COR_EXPORT QString utility();                  // not cached
COR_EXPORT QChar separator();

} // namespace cor::dirs
