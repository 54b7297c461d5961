// Shell special folders (SHGetSpecialFolderPathW) by CSIDL, mapped to the XDG locations:
//   CSIDL_APPDATA (26)             $XDG_DATA_HOME, default ~/.local/share
//   CSIDL_LOCAL_APPDATA (28)       $XDG_STATE_HOME, default ~/.local/state
//   CSIDL_PERSONAL (5)             $XDG_DOCUMENTS_DIR, default ~/Documents
//   CSIDL_DESKTOPDIRECTORY (16)    $XDG_DESKTOP_DIR, default ~/Desktop
//   CSIDL_PROFILE (40)             $HOME
//   CSIDL_PROGRAMS (2)             $XDG_DATA_HOME/applications
//   CSIDL_COMMON_APPDATA (35)      $IMGKIT_SYSTEM_ROOT/var/lib
//   CSIDL_COMMON_DOCUMENTS (46)    $IMGKIT_SYSTEM_ROOT/srv/documents
//   CSIDL_PROGRAM_FILES (38)       $IMGKIT_SYSTEM_ROOT/opt
//   CSIDL_PROGRAM_FILES_COMMON (43) $IMGKIT_SYSTEM_ROOT/opt/common
//   CSIDL_SYSTEM (37)              $IMGKIT_SYSTEM_ROOT/usr/lib
// The environment is read at every call. Paths carry no trailing '/'.
// While the calling thread impersonates another user (platform/security), the per-user
// folders are that user's: its home directory from the password database, with the XDG
// defaults below it (~/.local/share, ~/.local/state, ~/Documents, ~/Desktop); the
// process's own $HOME and XDG variables are not read then. The impersonated user without
// a home directory in the database has none of these folders (false).
#pragma once

#include <string>

namespace shell {

constexpr int CSIDL_PROGRAMS = 2;
constexpr int CSIDL_PERSONAL = 5;
constexpr int CSIDL_DESKTOPDIRECTORY = 16;
constexpr int CSIDL_APPDATA = 26;
constexpr int CSIDL_LOCAL_APPDATA = 28;
constexpr int CSIDL_COMMON_APPDATA = 35;
constexpr int CSIDL_SYSTEM = 37;
constexpr int CSIDL_PROGRAM_FILES = 38;
constexpr int CSIDL_PROFILE = 40;
constexpr int CSIDL_PROGRAM_FILES_COMMON = 43;
constexpr int CSIDL_COMMON_DOCUMENTS = 46;
// Or-ed into the CSIDL: create the folder (and its parents) when it is missing.
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr size_t MAX_PATH = 260;

// SHGetSpecialFolderPathW: false for an unknown CSIDL, and, when `create` (or
// CSIDL_FLAG_CREATE) is set, when the folder cannot be created. Without creation the
// folder need not exist. The path is answered even when longer than MAX_PATH; callers
// that keep a 260-character buffer cut it themselves.
bool getSpecialFolderPath(int csidl, std::string& path, bool create = false);
bool getSpecialFolderPath(int csidl, std::wstring& path, bool create = false);

} // namespace shell
