// cor::abtest: the plans of A/B tests and the experiments taken part in, from the INI file
// cfg/abtest.data below the suite's home folder (one group per test with the texts
// "value", "variantId", "experimentId"), read once per process.
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include "runtime/core/cor_export.h"

// The A/B test file as a settings object in INI format.
class COR_EXPORT KABTestSettings : public QSettings {
public:
    KABTestSettings();
    ~KABTestSettings() override;
};

namespace cor::abtest {

COR_EXPORT QString abtestPath();
// A text variant with the plan ("value") of test `name`; an empty text without that test.
COR_EXPORT void getPlan(const QString& name, QVariant& out);
// Appends experimentId ":" variantId of every test that is not "0"/"0", each distinct text
// once, separated by ","; false when there is none.
COR_EXPORT bool getdcinfo(QString& out);

} // namespace cor::abtest
