// Identifier catalogues: "config/idstr.cfg" of every language pack, asked in the MUI lookup
// order; the first text found for an identifier wins.
#include "runtime/i18n/i18n.h"

#include <memory>
#include <vector>

#include "runtime/configs/configs.h"
#include "runtime/core/once.h"
#include "runtime/i18n/muilookup.h"

namespace cor::i18n {

namespace {
using Catalogues = std::vector<std::unique_ptr<KConfigsReader>>;
Once<Catalogues> g_catalogues;
} // namespace

QString trId(const QString& id)
{
    const Catalogues& catalogues = *g_catalogues.get([] {
        auto* list = new Catalogues;
        for (const QString& path :
             detail::muiLookup(QString(), QStringLiteral("config/idstr.cfg"), QString(), true))
            list->push_back(std::make_unique<KConfigsReader>(path, QString()));
        return list;
    });
    for (const auto& reader : catalogues) {
        const QVariant value = reader->value(id, QString());
        if (!value.isNull())
            return value.toString();
    }
    return QString();
}

} // namespace cor::i18n
