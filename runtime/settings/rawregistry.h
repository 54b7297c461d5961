// The raw registry read behind cor::settings: a value's type and data turned into a
// variant by the settings family's own table (REG_MULTI_SZ and unknown types are found but
// invalid, with a warning).
#pragma once

#include <QString>
#include <QVariant>

namespace cor::settings::detail {

// False when the key or the value is missing.
bool rawRegistryRead(bool machine, const QString& path, const QString& name, QVariant* out);

} // namespace cor::settings::detail
