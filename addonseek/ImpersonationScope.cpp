// Impersonation of the session's shell user.
#include "addonseek/ImpersonationScope.h"

#include "addonseek/WideText.h"

namespace addonseek {

// Walks the process snapshot. A process that fails a step is skipped rather than ending the
// search, and `token` is written only when true is returned.
bool findSessionShellToken(security::Token& token)
{
    uint32_t session = 0;
    if (!security::processIdToSessionId(security::currentProcessId(), &session))
        return false;
    for (const security::ProcessEntry& p : security::snapshotProcesses()) {
        if (!equalsNoCase(fromUtf8(p.exeFile), L"explorer.exe"))
            continue;
        // Other sessions can have an explorer.exe of their own; taking one of those would yield
        // another user's identity.
        uint32_t s = 0;
        if (!security::processIdToSessionId(p.pid, &s) || s != session)
            continue;
        security::Process process;
        if (security::openProcess(p.pid, security::SYNCHRONIZE | security::PROCESS_QUERY_INFORMATION, process)
            != sys::ERROR_SUCCESS)
            continue;
        security::Token t;
        if (security::openProcessToken(process,
                                       security::TOKEN_ASSIGN_PRIMARY | security::TOKEN_DUPLICATE
                                           | security::TOKEN_IMPERSONATE | security::TOKEN_QUERY,
                                       t)
            == sys::ERROR_SUCCESS) {
            token = t;
            return true;
        }
    }
    return false;
}

ImpersonationScope::ImpersonationScope()
{
    security::Token threadToken;
    const sys::Status s = security::openThreadToken(security::TOKEN_QUERY, true, threadToken);
    // Only a thread without a token goes on. A scope nested in another therefore does nothing, and
    // its destructor leaves the outer impersonation alone.
    if (s != sys::ERROR_NO_TOKEN)
        return; // already impersonating, or the thread cannot be asked
    security::Token shell;
    if (!findSessionShellToken(shell))
        return;
    security::Token processToken;
    if (security::openProcessToken(security::TOKEN_READ, processToken) != sys::ERROR_SUCCESS)
        return;
    security::Sid shellUser;
    security::Sid processUser;
    // Equal users make impersonation pointless. If either user cannot be read, the comparison is
    // skipped and the impersonation is still tried.
    if (security::getTokenUser(shell, shellUser) == sys::ERROR_SUCCESS
        && security::getTokenUser(processToken, processUser) == sys::ERROR_SUCCESS
        && shellUser == processUser)
        return; // the process already runs as the session's user
    impersonated_ = security::impersonateLoggedOnUser(shell);
}

ImpersonationScope::~ImpersonationScope()
{
    // Reverting only what this scope took keeps a caller's own impersonation intact. The scope
    // must end on the thread that created it, since the identity belongs to that thread.
    if (impersonated_)
        security::revertToSelf();
}

} // namespace addonseek
