// cor::onlineparams: parameters of named functions, delivered online and cached in two
// JSON files below the suite's home folder (cfg/localconfig.data, else
// cfg/onlineconfig.data). The list is read once per process; failures to read or parse
// add one to the counters "read_config_fail_count" and "parse_config_fail_count" under the
// user's "SOFTWARE\Tavrin\Office\6.0\orrincloudsvr\OnlineConfig". Every getter leaves its
// output untouched when it answers false.
#pragma once

#include <QString>
#include <QVariant>

#include "runtime/core/cor_export.h"

namespace cor::onlineparams {

COR_EXPORT QString localParamPath();
COR_EXPORT QString onlineParamPath();

// The first entry whose "funcName" is funcName, as compact JSON (members sorted by name).
COR_EXPORT bool getParam(const QString& funcName, QString& out);
// The "value" of the first "extras" element whose "key" is key, in the entries of funcName.
COR_EXPORT bool getParam_extra(const QString& funcName, const QString& key, QVariant& out);
// The "type" of the first "abTestInfo"/"abList" element whose "name" is name.
COR_EXPORT bool getParam_abtest(const QString& funcName, const QString& name, QVariant& out);
// getParam_extra("online_patent" / "online_support", key), as a bool.
COR_EXPORT bool onlinePatent(const QString& key, bool& out);
COR_EXPORT bool onlineSupport(const QString& key, bool& out);

} // namespace cor::onlineparams
