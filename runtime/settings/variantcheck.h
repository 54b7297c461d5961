// A walk over a variant as QDataStream serializes it (stream version Qt 4.0, the form of
// "@Variant(...)" settings texts) that allocates nothing: every count of an item (string,
// byte array, list, map) is checked against the bytes that are left, before Qt's reader
// would reserve room for it. Qt's reader trusts the counts, so a value of a few bytes
// claiming 2^31 list items makes it ask for gigabytes.
#pragma once

#include <QByteArray>

namespace cor::settings::detail {

// Whether the serialized variant in `bytes` is one Qt may read: every count fits in the
// bytes left, lists and maps nest at most cor::limits::MaxVariantDepth deep, and its types
// are ones the walk knows. A type it does not know (a GUI type, a user type) is no fault:
// *unknownType is then set, and the caller reads the value through Qt under its own guard.
bool serializedVariantFits(const QByteArray& bytes, bool* unknownType);

} // namespace cor::settings::detail
