// Environment access the way the Windows calls read it: each call reads the process
// environment afresh (tests repoint HOME, XDG_* and IMGKIT_SYSTEM_ROOT while running).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sys {

// The variable's value; empty when unset. `set` tells an empty value from an unset one.
std::string getEnv(const char* name, bool* set = nullptr);

// ExpandEnvironmentStrings: every %NAME% whose variable is set is replaced by its value,
// names compared as the environment spells them; unset names and a lone '%' stay as they
// are. Windows names without a Linux variable get their stand-in when unset here:
// USERPROFILE -> $HOME, APPDATA -> the CSIDL_APPDATA folder, LOCALAPPDATA ->
// CSIDL_LOCAL_APPDATA, PROGRAMDATA / ALLUSERSPROFILE -> CSIDL_COMMON_APPDATA,
// PROGRAMFILES -> CSIDL_PROGRAM_FILES, COMMONPROGRAMFILES -> CSIDL_PROGRAM_FILES_COMMON,
// SYSTEMROOT / WINDIR -> $IMGKIT_SYSTEM_ROOT, TEMP / TMP -> $TMPDIR or /tmp.
std::string expandEnvironmentStrings(std::string_view text);
std::wstring expandEnvironmentStrings(std::wstring_view text);

// $IMGKIT_SYSTEM_ROOT without a trailing '/' ("" stands for "/"; default "/" -> "").
// Paths below it are built as systemRoot() + "/etc/...".
std::string systemRoot();
// The processors this process may run on (its affinity mask, which taskset and container
// limits set), at least 1: the thread count of decoders that split their work.
unsigned usableCores();
// $HOME, or the password database's home directory of the process user when unset.
std::string homeDirectory();
// The home directory of user `uid` in the password database, without a trailing '/';
// "" when the database has none.
std::string userHomeDirectory(uint32_t uid);
// $XDG_CONFIG_HOME, default $HOME/.config (likewise the other XDG base directories).
std::string xdgConfigHome();
std::string xdgDataHome();
std::string xdgStateHome();
std::string xdgCacheHome();

} // namespace sys
