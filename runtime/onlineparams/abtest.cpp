// cor::abtest: the plan table of the A/B test file, built once.
#include "runtime/onlineparams/abtest.h"

#include <QSet>

#include "runtime/core/once.h"
#include "runtime/core/settingsvalue.h"
#include "runtime/dirs/dirs.h"
#include "runtime/onlineparams/paramsfile.h"

using cor::onlineparams::detail::Plan;

// Serves the plans of the A/B test file from a table sorted by test name. The first lookup opens
// the settings object just long enough to copy the plans out of it, and the table then stays for
// the rest of the process. Both lookups go through that table, so a later change to the file is
// not seen.
KABTestSettings::KABTestSettings() : QSettings(cor::detail::iniSettingsPath(cor::abtest::abtestPath()), QSettings::IniFormat)
{
    setIniCodec("UTF-8");
}

KABTestSettings::~KABTestSettings() = default;

namespace cor::abtest {

namespace {

using PlanTable = std::map<QString, Plan>;

Once<PlanTable> g_plans;

const PlanTable& plans()
{
    return *g_plans.get([] {
        KABTestSettings settings;
        return new PlanTable(cor::onlineparams::detail::readPlans(settings));
    });
}

} // namespace

QString abtestPath()
{
    const QChar sep = cor::dirs::separator();
    return cor::dirs::officeHome() + sep + QStringLiteral("cfg") + sep + QStringLiteral("abtest.data");
}

void getPlan(const QString& name, QVariant& out)
{
    const PlanTable& table = plans();
    const auto it = table.find(name);
    // Either way the result is a text variant, so a caller cannot tell a missing test from one
    // whose value is empty.
    out = QVariant(it != table.end() ? it->second.value : QStringLiteral(""));
}

bool getdcinfo(QString& out)
{
    const PlanTable& table = plans();
    if (table.empty())
        return false;
    QStringList items; // distinct, in name order
    for (const auto& [name, plan] : table) {
        // Both ids must be "0" to be left out: experiment "0" with variant "3" still gives "0:3".
        if (plan.experimentId == QLatin1String("0") && plan.variantId == QLatin1String("0"))
            continue;
        const QString item = plan.experimentId + QLatin1Char(':') + plan.variantId;
        if (!items.contains(item))
            items.append(item);
    }
    if (items.isEmpty())
        return false;
    // Appends with no comma before the first item, so text already in `out` runs straight into it.
    out += items.join(QLatin1Char(','));
    return true;
}

} // namespace cor::abtest
