// Texts the runtime families share: the suite's own registry and settings names, the
// office folder name and the special language names.
#pragma once

namespace cor::texts {

// The suite's organisation, application and version as its registry keys spell them.
inline constexpr char kCompany[] = "Tavrin";
inline constexpr char kOfficeApp[] = "Office";
inline constexpr char kOfficeVersion[] = "6.0";
// The common key below a hive, and the same key as a settings group of Tavrin/Office.
inline constexpr char kCommonKeyPath[] = "Software\\Tavrin\\Office\\6.0\\Common";
inline constexpr char kCommonGroup[] = "6.0/common";
// The hive prefixes of registry paths in native settings.
inline constexpr char kUserHive[] = "HKEY_CURRENT_USER\\";
inline constexpr char kMachineHive[] = "HKEY_LOCAL_MACHINE\\";

inline constexpr char kOffice6[] = "office6";
inline constexpr char kConfigsFolder[] = "cfgs";

inline constexpr char kDefaultLangName[] = "default";
inline constexpr char kOemLangName[] = "OEM";
inline constexpr char kLastResortLanguage[] = "en_US";

} // namespace cor::texts
