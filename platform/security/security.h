// Tokens, sessions and impersonation over user ids and /proc.
//
// A token carries a user identity (uid, gid, supplementary groups). The process token is
// the process's real user. A thread has a token of its own only while it impersonates.
// Impersonation changes the calling thread's identity only (per-thread setresuid/
// setresgid/setgroups system calls, the effective ids; the saved ids stay so the thread
// can revert) and only where the process may change identity (it runs with effective uid
// 0 or CAP_SETUID/CAP_SETGID); elsewhere impersonateLoggedOnUser fails with
// ERROR_PRIVILEGE_NOT_HELD and nothing changes, so a scope built on it does nothing.
//
// A session is the login (audit) session of /proc/<pid>/sessionid; where the kernel
// does not keep one, the process session of getsid().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/errors.h"

namespace security {

using sys::Status;

// Token access rights (accepted; the identity model here has no per-right checks).
constexpr uint32_t TOKEN_ASSIGN_PRIMARY = 0x0001;
constexpr uint32_t TOKEN_DUPLICATE = 0x0002;
constexpr uint32_t TOKEN_IMPERSONATE = 0x0004;
constexpr uint32_t TOKEN_QUERY = 0x0008;
constexpr uint32_t TOKEN_READ = 0x00020008;
constexpr uint32_t TOKEN_ALL_ACCESS = 0x000F01FF;
// Process access rights.
constexpr uint32_t PROCESS_QUERY_INFORMATION = 0x0400;
constexpr uint32_t PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr uint32_t SYNCHRONIZE = 0x00100000;

// A user's security identifier: the uid, valid when known. Its text is the form used for
// Unix users, "S-1-22-1-<uid>".
struct Sid {
    uint32_t uid = 0;
    bool valid = false;
    bool operator==(const Sid& o) const { return valid && o.valid && uid == o.uid; }
    bool operator!=(const Sid& o) const { return !(*this == o); }
    std::string toString() const;
};

// An open token (HANDLE), closed when it goes.
class Token {
public:
    Token() = default;
    bool isValid() const { return valid_; }
    void close() { valid_ = false; }

    uint32_t uid() const { return uid_; }
    uint32_t gid() const { return gid_; }
    const std::vector<uint32_t>& groups() const { return groups_; }

    // Used by this family's functions.
    static Token make(uint32_t uid, uint32_t gid, std::vector<uint32_t> groups);

private:
    bool valid_ = false;
    uint32_t uid_ = 0;
    uint32_t gid_ = 0;
    std::vector<uint32_t> groups_;
};

// An open process (OpenProcess), closed when it goes; it names the process by id.
class Process {
public:
    Process() = default;
    bool isValid() const { return pid_ != 0; }
    void close() { pid_ = 0; }
    uint32_t pid() const { return pid_; }
    static Process make(uint32_t pid);

private:
    uint32_t pid_ = 0;
};

// OpenProcessToken of the current process: its real user.
Status openProcessToken(uint32_t access, Token& out);
// OpenProcess: the process must exist (ERROR_INVALID_PARAMETER otherwise, as Windows for a
// gone pid) and the caller must be root or run as the same user (ERROR_ACCESS_DENIED).
Status openProcess(uint32_t pid, uint32_t access, Process& out);
// OpenProcessToken of another process: its real uid/gid and groups from /proc/<pid>/status.
Status openProcessToken(const Process& process, uint32_t access, Token& out);
// OpenThreadToken: the calling thread's impersonation token; ERROR_NO_TOKEN when the thread
// does not impersonate.
Status openThreadToken(uint32_t access, bool openAsSelf, Token& out);
// GetTokenInformation(TokenUser).
Status getTokenUser(const Token& token, Sid& out);

// ImpersonateLoggedOnUser: the calling thread takes the token's identity. False with the
// last error ERROR_PRIVILEGE_NOT_HELD where the process may not change identity (nothing
// changes), ERROR_INVALID_HANDLE for an invalid token.
bool impersonateLoggedOnUser(const Token& token);
// RevertToSelf: the calling thread goes back to the process's identity. True also when it
// did not impersonate.
bool revertToSelf();
// Whether the calling thread impersonates, and the uid whose identity it has now (the
// impersonated user, else the process's real user).
bool isImpersonating();
uint32_t threadUserId();

// ProcessIdToSessionId. False (ERROR_INVALID_PARAMETER) for a process that does not exist.
bool processIdToSessionId(uint32_t pid, uint32_t* session);
uint32_t currentProcessId();

// A process snapshot (CreateToolhelp32Snapshot + Process32First/Next), in ascending pid
// order. `exeFile` is the file name of the process's executable (the part after the last
// '/' of /proc/<pid>/exe; where that link cannot be read, the name from
// /proc/<pid>/stat, which the kernel cuts to 15 characters).
struct ProcessEntry {
    uint32_t pid = 0;
    uint32_t parentPid = 0;
    uint32_t threads = 0;
    std::string exeFile;
};
std::vector<ProcessEntry> snapshotProcesses();

} // namespace security
