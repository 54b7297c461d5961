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
                p.value = settings.value(QStringLiteral("value")).toString();
                p.variantId = settings.value(QStringLiteral("variantId")).toString();
                p.experimentId = settings.value(QStringLiteral("experimentId")).toString();
                settings.endGroup();
            }
            return plans;
        },
        std::map<QString, Plan>());
}

} // namespace cor::onlineparams::detail
