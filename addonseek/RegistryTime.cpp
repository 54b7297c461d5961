// Parsing the registry's date-time texts.
#include "addonseek/RegistryTime.h"

#include <cstdio>
#include <tuple>

#include "addonseek/WideText.h"

namespace addonseek {

// Turns date-time text into checked calendar fields, orders them, and converts them to an instant.
// Comparison runs from year down to second and involves no time zone; only localInstant depends on
// the process's local time rules.
bool RegistryTime::operator<(const RegistryTime& o) const
{
    return std::tie(year, month, day, hour, minute, second)
           < std::tie(o.year, o.month, o.day, o.hour, o.minute, o.second);
}

namespace {
bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
} // namespace

bool parseRegistryTime(const std::wstring& text, RegistryTime& out)
{
    const std::string utf8 = toUtf8(text);
    short f[6] = {};
    if (std::sscanf(utf8.c_str(), "%hd-%2hd-%2hd %2hd:%2hd:%2hd", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) != 6)
        return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (f[0] < 1601 || f[1] < 1 || f[1] > 12 || f[2] < 1)
        return false;
    // The month is already known to be 1 to 12, so the index stays in the table. February 2000
    // gives 28 + 1 = 29 days, February 1900 stays at 28.
    const int monthDays = days[f[1] - 1] + (f[1] == 2 && isLeap(f[0]) ? 1 : 0);
    if (f[2] > monthDays || f[3] < 0 || f[3] > 23 || f[4] < 0 || f[4] > 59 || f[5] < 0 || f[5] > 59)
        return false;
    out = RegistryTime{f[0], f[1], f[2], f[3], f[4], f[5]};
    return true;
}

bool localInstant(const RegistryTime& t, std::time_t& out)
{
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // A negative value makes mktime work out itself whether daylight saving time applies.
    tm.tm_isdst = -1;
    const std::time_t v = std::mktime(&tm);
    if (v == std::time_t(-1))
        return false;
    out = v;
    return true;
}

} // namespace addonseek
