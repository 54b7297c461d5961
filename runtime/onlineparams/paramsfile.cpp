// Reading and parsing the parameter files and the A/B test file.
#include "runtime/onlineparams/paramsfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <algorithm>

#include "runtime/core/regularfile.h"
#include "runtime/core/settingsvalue.h"

namespace cor::onlineparams::detail {

bool readParamsInput(const QString& path, QByteArray* input)
{
    // Only a regular file is read, and no more than the bound of it, since a file may grow
    // while it is read.
    QByteArray bytes;
    if (!cor::detail::readRegularFile(path, kMaxParamsFileSize, &bytes) || bytes.isEmpty())
        return false;
    *input = std::move(bytes);
    return true;
}

namespace {

// The deepest nesting of arrays and objects in the JSON text (strings stepped over), or -1
// as soon as it passes `limit`.
int jsonDepth(const QByteArray& text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return -1;
            deepest = std::max(deepest, depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

} // namespace

bool parseParams(const QByteArray& input, QVariantList* list)
{
    // Qt's parser and the conversion to variants go down one call per level.
    if (jsonDepth(input, cor::limits::MaxParamsJsonDepth) < 0)
        return false;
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
