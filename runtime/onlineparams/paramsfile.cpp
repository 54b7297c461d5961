// Reading and parsing the parameter files and the A/B test file.
#include "runtime/onlineparams/paramsfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include "runtime/core/settingsvalue.h"

namespace cor::onlineparams::detail {

bool readParamsInput(const QString& path, QByteArray* input)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The size is checked before anything is read, and the read is bounded as well, since
    // a file may grow while it is read.
    if (file.size() > kMaxParamsFileSize)
        return false;
    QByteArray bytes = file.read(kMaxParamsFileSize + 1);
    if (bytes.isEmpty() || bytes.size() > kMaxParamsFileSize)
        return false;
    *input = std::move(bytes);
    return true;
}

bool parseParams(const QByteArray& input, QVariantList* list)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(input, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject top = doc.object();
    const auto params = top.constFind(QLatin1String("params"));
    if (params == top.constEnd() || !params->isArray() || params->toArray().isEmpty())
        return false;
    *list = params->toArray().toVariantList();
    return true;
}

namespace {

// One of a plan's three texts as Qt reads a string value (quotes, escapes and @String()
// undone), except that an unquoted comma is part of the text: Qt's reader makes "A,B" a
// list of two, which the plan keys never are. The list comes back joined; the blanks around
// an unquoted comma are dropped as Qt's reader drops them.
QString planText(const QVariant& value)
{
    // A list whose elements start with '@' comes as a variant list.
    if (value.userType() != QMetaType::QStringList && value.userType() != QMetaType::QVariantList)
        return value.toString();
    QStringList parts;
    for (const QVariant& part : value.toList())
        parts.append(part.toString());
    QString text = parts.join(QLatin1Char(','));
    // Qt undoes @String(...) only on a whole value, which the split has cut apart.
    if (text.startsWith(QLatin1String("@String(")) && text.endsWith(QLatin1Char(')')))
        text = text.mid(8, text.size() - 9);
    return text;
}

} // namespace

std::map<QString, Plan> readPlans(QSettings& settings)
{
    // A file that Qt cannot parse (a serialized value claiming more than memory holds) gives
    // no plans, as an unreadable file does.
    return cor::detail::guardedSettingsRead(
        [&] {
            std::map<QString, Plan> plans;
            for (const QString& group : settings.childGroups()) {
                settings.beginGroup(group);
                Plan& p = plans[group];
                p.value = planText(settings.value(QStringLiteral("value")));
                p.variantId = planText(settings.value(QStringLiteral("variantId")));
                p.experimentId = planText(settings.value(QStringLiteral("experimentId")));
                settings.endGroup();
            }
            return plans;
        },
        std::map<QString, Plan>());
}

} // namespace cor::onlineparams::detail
