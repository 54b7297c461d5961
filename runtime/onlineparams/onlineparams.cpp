// cor::onlineparams: the parameter list, loaded once, and its lookups.
#include "runtime/onlineparams/onlineparams.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantList>
#include <QVariantMap>

#include "runtime/configs/configs.h"
#include "runtime/core/once.h"
#include "runtime/core/texts.h"
#include "runtime/dirs/dirs.h"
#include "runtime/onlineparams/paramsfile.h"
#include "runtime/product/product.h"
#include "runtime/settings/nativesettings.h"

namespace cor::onlineparams {

namespace {

// Answers lookups by function name from a list of JSON entries that is loaded on the first lookup
// and then kept for the process. The local file is preferred to the online one, and a failed load
// adds to a stored counter and leaves an empty list, so later lookups simply find nothing. The
// getters walk the list in file order. The patent check at the end puts these parameters ahead of
// the configuration files in an overseas build.
QString cfgFile(const char* name)
{
    const QChar sep = cor::dirs::separator();
    return cor::dirs::officeHome() + sep + QStringLiteral("cfg") + sep + QLatin1String(name);
}

void countFailure(const char* counter)
{
    KNativeSettings settings(QLatin1String(texts::kUserHive)
                             + QStringLiteral("SOFTWARE\\Tavrin\\Office\\6.0\\orrincloudsvr\\OnlineConfig"));
    const QString name = QLatin1String(counter);
    // A counter not yet stored reads as 0, so the first failure writes 1.
    settings.setValue(name, settings.value(name, 0).toInt() + 1);
}

QVariantList* loadList()
{
    auto* list = new QVariantList;
    QByteArray input;
    // The online file is read only when the local one cannot be read or is empty.
    if (!detail::readParamsInput(localParamPath(), &input)
        && !detail::readParamsInput(onlineParamPath(), &input)) {
        countFailure("read_config_fail_count");
        // An empty list, not null, because params() dereferences what it gets.
        return list;
    }
    // A local file that fails to parse is final: the online file is not tried.
    if (!detail::parseParams(input, list))
        countFailure("parse_config_fail_count");
    return list;
}

Once<QVariantList> g_params;

const QVariantList& params()
{
    return *g_params.get(loadList);
}

bool isEntryOf(const QVariantMap& entry, const QString& funcName)
{
    return entry.value(QStringLiteral("funcName")).toString() == funcName;
}

// The `result` member of the first element of entries[funcName][listPath] whose `match`
// member is `wanted`.
bool findInEntries(const QString& funcName, const QString& member, const char* nested,
                   const char* match, const QString& wanted, const char* result, QVariant& out)
{
    for (const QVariant& item : params()) {
        const QVariantMap entry = item.toMap();
        // Several entries may share a funcName: one without the member, or without a matching
        // element, does not end the search.
        if (!isEntryOf(entry, funcName) || !entry.contains(member))
            continue;
        QVariant list = entry.value(member);
        // "extras" is itself the array, while "abTestInfo" is an object holding the array under
        // "abList".
        if (nested)
            list = list.toMap().value(QLatin1String(nested));
        for (const QVariant& element : list.toList()) {
            const QVariantMap e = element.toMap();
            // Compared as text, so a JSON number 5 matches "5".
            if (e.value(QLatin1String(match)).toString() == wanted) {
                // An element without the result member still counts as found and gives an invalid
                // variant.
                out = e.value(QLatin1String(result));
                return true;
            }
        }
    }
    return false;
}

bool extraAsBool(const char* funcName, const QString& key, bool& out)
{
    QVariant value;
    if (!getParam_extra(QLatin1String(funcName), key, value))
        return false;
    // For a text value, "", "0" and "false" give false and other texts give true, so "no" reads as
    // true.
    out = value.toBool();
    return true;
}

} // namespace

QString localParamPath()
{
    return cfgFile("localconfig.data");
}

QString onlineParamPath()
{
    return cfgFile("onlineconfig.data");
}

bool getParam(const QString& funcName, QString& out)
{
    for (const QVariant& item : params()) {
        const QVariantMap entry = item.toMap();
        if (isEntryOf(entry, funcName)) {
            out = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(entry)).toJson(QJsonDocument::Compact));
            return true;
        }
    }
    return false;
}

bool getParam_extra(const QString& funcName, const QString& key, QVariant& out)
{
    return findInEntries(funcName, QStringLiteral("extras"), nullptr, "key", key, "value", out);
}

bool getParam_abtest(const QString& funcName, const QString& name, QVariant& out)
{
    return findInEntries(funcName, QStringLiteral("abTestInfo"), "abList", "name", name, "type", out);
}

bool onlinePatent(const QString& key, bool& out)
{
    return extraAsBool("online_patent", key, out);
}

bool onlineSupport(const QString& key, bool& out)
{
    return extraAsBool("online_support", key, out);
}

} // namespace cor::onlineparams

namespace cor::product {

// Declared with the product switches (runtime/product/product.h): an overseas build asks the
// online parameters first.
bool isPatentGranted(const QString& name)
{
    if (isOverseasVersion()) {
        bool granted = false;
        // An online answer is final even when it is false; the configuration is asked only when
        // the parameters hold no entry for this name.
        if (cor::onlineparams::onlinePatent(name, granted))
            return granted;
    }
    return cor::configs::getBool(QStringLiteral("Patent/") + name, AllConfigFiles | AppGroup | LanguageKeys);
}

} // namespace cor::product
