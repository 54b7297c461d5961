// cor::product switches that the directory and language families ask.
#include "runtime/product/product.h"

#include "runtime/configs/configs.h"

namespace cor::product {

bool isSupported(const QString& name)
{
    return cor::configs::getBool(QStringLiteral("Support/") + name, 7);
}

bool isOverseasVersion()
{
    return cor::configs::getBool(QStringLiteral("Support/OverseaVersion"), 7);
}

bool IsPDFStandAloneVersion()
{
    return cor::configs::getBool(QStringLiteral("Support/OrrinPDFStandalone"), 7);
}

} // namespace cor::product
