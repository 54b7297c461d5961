// The readers of the online parameter files and of the A/B test file, apart from where the
// files lie and from the process-wide tables, so that they can be driven on any bytes.
//
// A parameter file is UTF-8 JSON: an object whose member "params" is a non-empty array of
// entries. A file larger than kMaxParamsFileSize, or anything but a regular file, is not
// read (it counts as unreadable); a document nesting deeper than
// cor::limits::MaxParamsJsonDepth is not parsed.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <map>

#include "runtime/core/limits.h"

class QSettings;

namespace cor::onlineparams::detail {

constexpr qint64 kMaxParamsFileSize = cor::limits::MaxParamsFileSize;

// The whole file when it opens, is not empty and not above the bound.
bool readParamsInput(const QString& path, QByteArray* input);
// The "params" array of the document as variant maps; false (list untouched) when the
// document is no object, lacks "params" or holds anything but a non-empty array there.
bool parseParams(const QByteArray& input, QVariantList* list);

struct Plan {
    QString value;
    QString variantId;
    QString experimentId;
};
// Every group G of the INI settings as G/value, G/variantId, G/experimentId.
std::map<QString, Plan> readPlans(QSettings& settings);

} // namespace cor::onlineparams::detail
