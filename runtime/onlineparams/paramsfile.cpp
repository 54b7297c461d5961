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
