// ShellExecuteW for the "open" verb: a file, folder or URL is handed to `xdg-open` (found
// on PATH); an executable file is started itself with the parameters split by the Windows
// command-line rules. Success means the program was started: the call does not wait for it
// (it runs detached, reaped by init).
#pragma once

#include <cstdint>
#include <string>

namespace shell {

// Results shaped like ShellExecuteW's: above 32 is success.
constexpr intptr_t SE_SUCCESS = 42;
constexpr intptr_t SE_ERR_FNF = 2;           // file not found
constexpr intptr_t SE_ERR_PNF = 3;           // path not found
constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
constexpr intptr_t SE_ERR_OOM = 8;
constexpr intptr_t SE_ERR_NOASSOC = 31;      // verb not supported / no opener installed

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

// `verb` null, "" or "open" (case ignored) is supported; other verbs answer SE_ERR_NOASSOC.
// `file` is a path (relative paths against `directory` when given) or a URL
// ("scheme:..."). `parameters` apply to executables only. `directory` is the started
// program's working directory (empty: the caller's).
intptr_t shellExecute(const char* verb, const std::string& file, const std::string& parameters,
                      const std::string& directory, int showCommand = SW_SHOWNORMAL);
intptr_t shellExecute(const wchar_t* verb, const std::wstring& file, const std::wstring& parameters,
                      const std::wstring& directory, int showCommand = SW_SHOWNORMAL);

} // namespace shell
