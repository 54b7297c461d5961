// cor::product: the edition and its feature switches, read from the product
// configuration (the three files, AllConfigFiles, unless a function says otherwise) and a
// few registry values.
//
// Plain getters go to the configuration readers on every call (they cache per key);
// the derived answers marked "once" are computed on the first call and kept for the
// process.
#pragma once

#include <QString>
#include <QStringList>

#include "runtime/configs/configs.h" // ConfigSources
#include "runtime/core/cor_export.h"

// Where a per-user registry switch lives: scope and storage (0 and 0: the current user's
// registry), organisation, application and the groups entered in order. With an empty
// organisation or application the default location is used: Tavrin / orrincloud, groups
// "usercenter" then "funcRegSw".
struct COR_EXPORT CORRegInfo {
    int scope = 0;
    int format = 0;
    QString organization;
    QString application;
    QStringList groups;

    CORRegInfo() = default;
    CORRegInfo(int scope, int format, const QString& organization, const QString& application,
               const QStringList& groups = QStringList());
    // "/scope/format/organisation/application" followed by "/" and the groups joined by
    // "/" when there are groups: the identity of the location in the switch cache.
    QString identity() const;
};

namespace cor::product {

// "Product/" + key.
COR_EXPORT QString getString(const QString& key, unsigned sources = AllConfigFiles);
COR_EXPORT QStringList getStringList(const QString& key, unsigned sources = AllConfigFiles);
COR_EXPORT bool getBool(const QString& key);
COR_EXPORT int getInt(const QString& key);

COR_EXPORT int versionID();        // Product/VersionID: 0 enterprise, 1 personal
COR_EXPORT int subVersionID();     // Product/SubVersionID
COR_EXPORT int regionID();         // Product/RegionID
COR_EXPORT int companyVersionId(); // Product/CompanyVersionID
COR_EXPORT QString versionName();    // Product/VersionName
COR_EXPORT QString subVersionName(); // Product/SubVersionName
COR_EXPORT QString velName();        // Product/VelName
COR_EXPORT QString industryNumber(); // Setup/Industry
// "Server/" + name, read with AllConfigFiles | AppGroup | LanguageKeys.
COR_EXPORT QString serverUrl(const QString& name);

// bool "Support/" + name.
COR_EXPORT bool isSupported(const QString& name);
COR_EXPORT bool isAppStore();                    // Support/AppStore
COR_EXPORT bool isOverseasVersion();             // Support/OverseaVersion
COR_EXPORT bool isSupportGDPRVersion();          // Support/GDPRVersion
COR_EXPORT bool isReportAllInfoToDataWarehouse(); // Support/ReportAllInfoToDataWarehouse
COR_EXPORT bool IsPDFStandAloneVersion();        // Support/OrrinPDFStandalone
COR_EXPORT bool isEnterprise();                  // versionID() == 0
COR_EXPORT bool isPersonal();                    // versionID() == 1
COR_EXPORT bool isDomestic();                    // always false
COR_EXPORT bool isShieldMode(bool flag = false); // always false

// The configuration group of an edition code's module switches ("" when it has none).
COR_EXPORT QString moduleSection(int editionCode);

// Derived answers.
COR_EXPORT QString distribNumber();   // once non-empty
COR_EXPORT int getInstalledDays();    // once; -1 without "RealInstallTime"
COR_EXPORT bool isForeignUsers();     // once; false only at a whole-hour offset of 8
COR_EXPORT bool isThaiFeatureOpen();  // once
COR_EXPORT bool isCainfoVerifyPeer(); // once
COR_EXPORT bool isHttpsSecurityBypass(); // once
COR_EXPORT bool isDisableGlobalInfocollect(bool flag);
// Overseas builds ask the online parameters first (defined with them, runtime/onlineparams);
// then bool "Patent/" + name with AllConfigFiles | AppGroup | LanguageKeys.
COR_EXPORT bool isPatentGranted(const QString& name);
COR_EXPORT bool isClassicUI(bool force = false);
COR_EXPORT bool isIndependentMode(bool force = false);
COR_EXPORT bool isIndependentModeEx();
COR_EXPORT bool isQuarlShelllessMode(bool refresh = false);
COR_EXPORT bool isRegSwitchEnabled(const QString& key, bool defaultValue,
                                   const CORRegInfo& location = CORRegInfo());
COR_EXPORT bool isFunctionEnabled(const QString& key, bool defaultValue,
                                  const CORRegInfo& location = CORRegInfo());

} // namespace cor::product

// The configured server addresses: cor::product::serverUrl of a fixed name each.
namespace cor::serverinfo {

COR_EXPORT QString amazonSvr();            // AmazonServer
COR_EXPORT QString autoNomInfoSvr();       // AutoNomInfoSvr
COR_EXPORT QString customAutoNomInfoSvr(); // CustomAutoNomInfoSvr
COR_EXPORT QString customUpdateSvr();      // CustomUpdateServer
COR_EXPORT QString dynamicSvr();           // DynamicServer
COR_EXPORT QString guidSyncSvr();          // GuidSyncServer
COR_EXPORT QString infoCollectSvr();       // InfoCollectServer
COR_EXPORT QString infoCollectSvr_IC();    // InfoCollectServerIC
COR_EXPORT QString infoCollectSvr_NIMBO(); // QInfoCollectServer
COR_EXPORT QString notifySvr();            // NotifyServer
COR_EXPORT QString reinstallSvr();         // ReinstallServer
COR_EXPORT QString supportSecSvr();        // SupportSecurityServer
COR_EXPORT QString supportSvr();           // SupportServer
COR_EXPORT QString updateSecSvr();         // UpdateSecurityServer
COR_EXPORT QString updateSvr();            // UpdateServer

} // namespace cor::serverinfo
