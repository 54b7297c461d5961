// Reading an INI file through QSettings without letting the file end the process. Qt turns a
// value written "@Variant(...)" back into the serialized variant it names when it parses the
// value's section, and a crafted one can claim more items than memory holds: Qt then throws
// std::bad_alloc from inside whichever call parsed the section (value, contains, childGroups).
// guardedSettingsRead runs such reads and answers the fallback instead, as for an unreadable
// file.
#pragma once

#include <new>
#include <utility>

namespace cor::detail {

template <class T, class Read>
T guardedSettingsRead(Read&& read, T fallback)
{
    try {
        return std::forward<Read>(read)();
    } catch (const std::bad_alloc&) {
        return fallback;
    }
}

} // namespace cor::detail
