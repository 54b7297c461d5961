// The MUI file lookup behind getFilePath, getFilePaths and getMuiFiles, for the families that
// walk language files themselves (the cache engine's MUI source).
#pragma once

#include <QString>
#include <QStringList>

#include "runtime/core/cor_export.h"

namespace cor::i18n::detail {

// `file` in the language packs below `base` (the MUI roots when empty) for `lang` with its
// fallbacks (the user's languages when empty); every hit without duplicates when `all`,
// else the first.
COR_EXPORT QStringList muiLookup(const QString& base, const QString& file, const QString& lang,
                                 bool all);

} // namespace cor::i18n::detail
