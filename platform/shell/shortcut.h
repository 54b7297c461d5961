// Shortcuts: on this platform a shortcut "X.lnk" is a symbolic link whose target is the
// shortcut's target.
#pragma once

#include <string>

namespace shell {

// The absolute target of the shortcut (a relative link target is taken against the link's
// directory; the target need not exist). False when `linkPath` is not a symbolic link.
bool resolveShortcut(const std::string& linkPath, std::string& target);
bool resolveShortcut(const std::wstring& linkPath, std::wstring& target);
// Creates or replaces the shortcut `linkPath` pointing at `target`.
bool createShortcut(const std::string& linkPath, const std::string& target);

} // namespace shell
