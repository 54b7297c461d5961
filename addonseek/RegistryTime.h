// The date-time text of the add-on registry, "yyyy-MM-dd hh:mm:ss".
#pragma once

#include <ctime>
#include <string>

namespace addonseek {

struct RegistryTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;

    bool operator<(const RegistryTime& o) const;
};

// Reads the six fields ("%hd-%02hd-%02hd %02hd:%02hd:%02hd"); false unless all six are
// there and form a real calendar date and time of day.
bool parseRegistryTime(const std::wstring& text, RegistryTime& out);

// The instant of a date-time taken as local time.
bool localInstant(const RegistryTime& t, std::time_t& out);

} // namespace addonseek
