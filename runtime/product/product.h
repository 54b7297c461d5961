// cor::product: the edition and its feature switches, read from the product
// configuration (sources 7 unless a function says otherwise).
#pragma once

#include <QString>

#include "runtime/core/cor_export.h"

namespace cor::product {

// bool "Support/" + name.
COR_EXPORT bool isSupported(const QString& name);
COR_EXPORT bool isOverseasVersion();     // Support/OverseaVersion
COR_EXPORT bool IsPDFStandAloneVersion(); // Support/OrrinPDFStandalone

} // namespace cor::product
