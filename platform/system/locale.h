// Code page and locale names: the ANSI code page of this platform is UTF-8; the default
// locale names come from the process environment (LC_ALL, LC_MESSAGES, LANG).
#pragma once

#include <cstdint>
#include <string>

namespace sys {

constexpr uint32_t CP_ACP = 0;
constexpr uint32_t CP_UTF8 = 65001;

// GetACP / GetOEMCP: always CP_UTF8.
uint32_t getACP();
uint32_t getOEMCP();

// GetUserDefaultLocaleName: the first set of LC_ALL, LC_MESSAGES, LANG, turned into the
// Windows form: the code set goes ("de_DE.UTF-8@euro" -> "de-DE"), a script modifier becomes
// the script ("sr_RS@latin" -> "sr-Latn-RS"), a language whose Windows names always carry a
// script gets its likely one ("sr_RS.UTF-8" -> "sr-Cyrl-RS", "uz_UZ" -> "uz-Latn-UZ"), and the
// old Norwegian "no" is "nb". "C", "POSIX" or nothing set gives "en-US".
std::string getUserDefaultLocaleName();
// GetSystemDefaultLocaleName: LANG alone (the machine's setting), same form and default.
std::string getSystemDefaultLocaleName();
// The same names with an underscore ("en_US"), as the runtime library spells locales.
std::string toUnderscoreName(const std::string& windowsName);

// The user's measurement system (LOCALE_IMEASURE): LC_MEASUREMENT of the process locale
// (LC_ALL, LC_MEASUREMENT, LANG). MeasureUnknown when that locale is not installed.
enum MeasurementSystem { MeasureUnknown = -1, MeasureMetric = 0, MeasureUS = 1 };
MeasurementSystem getUserMeasurementSystem();

} // namespace sys
