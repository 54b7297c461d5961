// cor::infocollect: the user's consent to usage-information collection per engine type
// (type 0 is the overall consent), stored as "ACUPI" (0 or 1) in the product's
// "6.0/Common/UserInfo" settings (a PDF stand-alone product: application "PDF",
// "Common/UserInfo"). The collect functions record and send nothing in this library.
#pragma once

#include <QMap>
#include <QString>

#include "runtime/core/cor_export.h"

namespace cor::infocollect {

// False while collection is disabled globally; otherwise the entry of engineType while
// the overall consent is on (a type nobody has set is off).
COR_EXPORT bool isEnabled(int engineType);
// Records `enabled` for the type; for type 0 also writes the stored consent when it
// differs from isEnabled(0).
COR_EXPORT void setEnabled(bool enabled, int engineType);

COR_EXPORT void collectView(const QString& a, const QString& b);
COR_EXPORT void collectExpView(const QString& a, const QString& b, const QString& c, const QString& d);
COR_EXPORT void collectEvent(const QString& a, const QString& b, const QString& c, int n, const QString& d);
COR_EXPORT void collectExpEvent(const QString& a, const QString& b, const QString& c, const QString& d,
                                const QString& e, int n, const QString& f);
COR_EXPORT void collectEventEx(const QString& a, const QString& b, const QString& c, const QString& d,
                               const QMap<QString, QString>& values, int n);
COR_EXPORT void collectDynEvent(int dynType, const QString& text);

} // namespace cor::infocollect
