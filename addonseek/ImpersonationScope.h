// Takes the identity of the interactive user of this session for the calling thread while
// the scope lives, when the process runs under another account (an installer, an elevated
// tool), so that per-user folders and the user's registry hive are the user's own.
#pragma once

#include "platform/security/security.h"

namespace addonseek {

class ImpersonationScope {
public:
    ImpersonationScope();
    ~ImpersonationScope();
    ImpersonationScope(const ImpersonationScope&) = delete;
    ImpersonationScope& operator=(const ImpersonationScope&) = delete;

    bool impersonated() const { return impersonated_; }

private:
    bool impersonated_ = false;
};

// The token of the first "explorer.exe" of this process's session (snapshot order) that
// can be opened; false when none.
bool findSessionShellToken(security::Token& token);

} // namespace addonseek
