// imgkit-cor product: every getter of cor::product and cor::info that takes no argument
// and changes nothing, one "name: value" line each under the function's own name, then
// the server addresses of cor::serverinfo. Booleans print true/false.
#include "tools/imgkit-cor/command.h"

#include "runtime/product/info.h"
#include "runtime/product/product.h"

namespace corcli {

namespace {

// The overloads of line let one macro print getters of different types: the return type picks the
// overload, and the others turn their value into text and end here.
void line(const char* name, const QString& value)
{
    printLine(QLatin1String(name) + QStringLiteral(": ") + value);
}

// Text must arrive as a QString. A plain const char* value would land in this overload, because
// pointer to bool is a standard conversion and beats the one to QString, and it would print
// "true".
void line(const char* name, bool value)
{
    line(name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void line(const char* name, int value)
{
    line(name, QString::number(value));
}

// Needed beside the int overload: an unsigned argument would otherwise be ambiguous between int
// and bool and fail to compile.
void line(const char* name, unsigned value)
{
    line(name, QString::number(value));
}

} // namespace

int runProduct(const QStringList& args)
{
    if (!args.isEmpty())
        return fail(QStringLiteral("usage: product"));
    namespace p = cor::product;
    namespace i = cor::info;
    namespace s = cor::serverinfo;
// The function name is used both as label and as call: COR_LINE(p, versionID) becomes
// line("versionID", p::versionID()). The label therefore follows a rename by itself.
#define COR_LINE(ns, fn) line(#fn, ns::fn())
    COR_LINE(p, versionID);
    COR_LINE(p, subVersionID);
    COR_LINE(p, regionID);
    COR_LINE(p, companyVersionId);
    COR_LINE(p, versionName);
    COR_LINE(p, subVersionName);
    COR_LINE(p, velName);
    COR_LINE(p, industryNumber);
    COR_LINE(p, isAppStore);
    COR_LINE(p, isOverseasVersion);
    COR_LINE(p, isSupportGDPRVersion);
    COR_LINE(p, isReportAllInfoToDataWarehouse);
    COR_LINE(p, IsPDFStandAloneVersion);
    COR_LINE(p, isEnterprise);
    COR_LINE(p, isPersonal);
    COR_LINE(p, isDomestic);
    COR_LINE(p, distribNumber);
    COR_LINE(p, getInstalledDays);
    COR_LINE(p, isForeignUsers);
    COR_LINE(p, isThaiFeatureOpen);
    COR_LINE(p, isCainfoVerifyPeer);
    COR_LINE(p, isHttpsSecurityBypass);
    COR_LINE(p, isIndependentModeEx);
    // The namespace is not part of the label, so this prints as plain "version". A getter of the
    // same name added from another namespace would give a second line that looks the same.
    COR_LINE(i, version);
    COR_LINE(i, isInstallPerUser);
    COR_LINE(i, lowerVersion);
    COR_LINE(i, extraDistSrc);
    COR_LINE(i, osArch);
    COR_LINE(i, osLocale);
    COR_LINE(i, osVersion);
    COR_LINE(i, winMajorVersion);
    COR_LINE(i, winMinorVersion);
    COR_LINE(i, platform);
    COR_LINE(s, amazonSvr);
    COR_LINE(s, autoNomInfoSvr);
    COR_LINE(s, customAutoNomInfoSvr);
    COR_LINE(s, customUpdateSvr);
    COR_LINE(s, dynamicSvr);
    COR_LINE(s, guidSyncSvr);
    COR_LINE(s, infoCollectSvr);
    COR_LINE(s, infoCollectSvr_IC);
    COR_LINE(s, infoCollectSvr_NIMBO);
    COR_LINE(s, notifySvr);
    COR_LINE(s, reinstallSvr);
    COR_LINE(s, supportSecSvr);
    COR_LINE(s, supportSvr);
    COR_LINE(s, updateSecSvr);
    COR_LINE(s, updateSvr);
#undef COR_LINE
    return 0;
}

} // namespace corcli
