// Tokens, impersonation, sessions and the process snapshot over uids and /proc.
#include "platform/security/security.h"

#include "platform/system/files.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#include <algorithm>

namespace security {

namespace {

// The identity a thread has taken on and what it needs to get back. impersonateLoggedOnUser fills
// it and revertToSelf uses it up; the saved fields mean something only while active is true.
struct ThreadIdentity {
    bool active = false;
    Token token;
    std::vector<gid_t> savedGroups;
    uid_t savedEuid = 0;
    gid_t savedEgid = 0;
};
thread_local ThreadIdentity t_identity;

// Per-thread credential calls: the raw system calls change the calling thread only (the
// C library's wrappers would change every thread of the process).
long threadSetresuid(uid_t r, uid_t e, uid_t s) { return syscall(SYS_setresuid, r, e, s); }
long threadSetresgid(gid_t r, gid_t e, gid_t s) { return syscall(SYS_setresgid, r, e, s); }
long threadSetgroups(size_t n, const gid_t* list) { return syscall(SYS_setgroups, n, list); }

// Effective ids change while a thread impersonates, so these read them for the calling thread, to
// match the raw setters above.
uid_t threadEuid() { return uid_t(syscall(SYS_geteuid)); }
gid_t threadEgid() { return gid_t(syscall(SYS_getegid)); }

std::vector<gid_t> threadGroups()
{
    // Starts with room for 64 groups and doubles (128, 256, ...) as long as the kernel answers
    // EINVAL, its sign that the list does not fit. Other errors give an empty list.
    std::vector<gid_t> groups(64);
    for (;;) {
        const long n = syscall(SYS_getgroups, long(groups.size()), groups.data());
        if (n >= 0) {
            groups.resize(size_t(n));
            return groups;
        }
        if (errno != EINVAL)
            return {};
        groups.resize(groups.size() * 2);
    }
}

bool processExists(uint32_t pid)
{
    // kill() takes pid 0 as the caller's own process group, so without this test 0 would look like
    // a living process.
    if (pid == 0)
        return false;
    // Signal 0 delivers nothing and only checks the target. EPERM still proves that the process
    // exists, it merely belongs to someone else.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Real uid, real gid and groups of a process from /proc/<pid>/status.
bool processIdentity(uint32_t pid, uint32_t& uid, uint32_t& gid, std::vector<uint32_t>& groups)
{
    std::string text;
    if (!sys::readWholeFile("/proc/" + std::to_string(pid) + "/status", text))
        return false;
    std::istringstream in(text);
    std::string line;
    bool haveUid = false, haveGid = false;
    while (std::getline(in, line)) {
        // The Uid and Gid lines list real, effective, saved and filesystem ids in that order;
        // reading one number after the four-character label takes the real one.
        if (line.rfind("Uid:", 0) == 0) {
            haveUid = std::sscanf(line.c_str() + 4, "%u", &uid) == 1;
        } else if (line.rfind("Gid:", 0) == 0) {
            haveGid = std::sscanf(line.c_str() + 4, "%u", &gid) == 1;
        } else if (line.rfind("Groups:", 0) == 0) {
            std::istringstream g(line.substr(7));
            uint32_t v;
            while (g >> v)
                groups.push_back(v);
        }
    }
    // Both ids are required. A missing or empty Groups line is no failure and just leaves the list
    // empty.
    return haveUid && haveGid;
}

} // namespace

// The uid becomes the last part of the SID: uid 1000 gives "S-1-22-1-1000". An invalid Sid gives
// an empty string.
std::string Sid::toString() const { return valid ? "S-1-22-1-" + std::to_string(uid) : std::string(); }

Token Token::make(uint32_t uid, uint32_t gid, std::vector<uint32_t> groups)
{
    Token t;
    t.valid_ = true;
    t.uid_ = uid;
    t.gid_ = gid;
    t.groups_ = std::move(groups);
    return t;
}

Process Process::make(uint32_t pid)
{
    Process p;
    p.pid_ = pid;
    return p;
}

// Uses the real ids, which impersonation leaves alone because it changes only the effective ones.
// The token therefore describes the process even when the calling thread impersonates.
Status openProcessToken(uint32_t /*access*/, Token& out)
{
    std::vector<uint32_t> groups;
    // The first call only asks for the count, the second fetches the list. If the second fails,
    // got is negative, the loop does not run and the token has no groups.
    const int n = getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> g(static_cast<size_t>(n));
        const int got = getgroups(n, g.data());
        for (int i = 0; i < got; ++i)
            groups.push_back(g[size_t(i)]);
    }
    out = Token::make(getuid(), getgid(), std::move(groups));
    return sys::ERROR_SUCCESS;
}

// Closes out first, so after a failure the caller does not keep an earlier process in it.
Status openProcess(uint32_t pid, uint32_t /*access*/, Process& out)
{
    out.close();
    if (!processExists(pid))
        return sys::ERROR_INVALID_PARAMETER;
    uint32_t uid = 0, gid = 0;
    std::vector<uint32_t> groups;
    if (!processIdentity(pid, uid, gid, groups))
        return sys::ERROR_INVALID_PARAMETER;
    // A thread whose effective uid is 0 may open any process; others only those whose real uid
    // equals this process's real uid.
    if (threadEuid() != 0 && uid != getuid())
        return sys::ERROR_ACCESS_DENIED;
    out = Process::make(pid);
    return sys::ERROR_SUCCESS;
}

Status openProcessToken(const Process& process, uint32_t /*access*/, Token& out)
{
    out.close();
    if (!process.isValid())
        return sys::ERROR_INVALID_HANDLE;
    uint32_t uid = 0, gid = 0;
    std::vector<uint32_t> groups;
    // The handle carries just a pid, so existence and identity are looked up again here: the
    // process may have ended since openProcess.
    if (!processExists(process.pid()) || !processIdentity(process.pid(), uid, gid, groups))
        return sys::ERROR_INVALID_HANDLE;
    if (threadEuid() != 0 && uid != getuid())
        return sys::ERROR_ACCESS_DENIED;
    out = Token::make(uid, gid, std::move(groups));
    return sys::ERROR_SUCCESS;
}

Status openThreadToken(uint32_t /*access*/, bool /*openAsSelf*/, Token& out)
{
    out.close();
    if (!t_identity.active)
        return sys::ERROR_NO_TOKEN;
    out = t_identity.token;
    return sys::ERROR_SUCCESS;
}

Status getTokenUser(const Token& token, Sid& out)
{
    out = Sid{};
    if (!token.isValid())
        return sys::ERROR_INVALID_HANDLE;
    out.uid = token.uid();
    out.valid = true;
    return sys::ERROR_SUCCESS;
}

bool impersonateLoggedOnUser(const Token& token)
{
    if (!token.isValid()) {
        sys::setLastError(sys::ERROR_INVALID_HANDLE);
        return false;
    }
    // Going back first makes the saved state below the thread's own identity, not that of the
    // previous token. Impersonating A and then B thus reverts to the original user, not to A.
    if (t_identity.active)
        revertToSelf();
    ThreadIdentity saved;
    saved.savedEuid = threadEuid();
    saved.savedEgid = threadEgid();
    saved.savedGroups = threadGroups();
    std::vector<gid_t> groups(token.groups().begin(), token.groups().end());
    // Groups first, while the thread may still change them; then the group, then the user.
    if (threadSetgroups(groups.size(), groups.data()) != 0) {
        sys::setLastError(sys::ERROR_PRIVILEGE_NOT_HELD);
        return false;
    }
    // An argument of -1 leaves that id unchanged. Only the effective id moves; the real and saved
    // ids stay, and they are what lets revertToSelf switch back.
    if (threadSetresgid(gid_t(-1), gid_t(token.gid()), gid_t(-1)) != 0) {
        threadSetgroups(saved.savedGroups.size(), saved.savedGroups.data());
        sys::setLastError(sys::ERROR_PRIVILEGE_NOT_HELD);
        return false;
    }
    if (threadSetresuid(uid_t(-1), uid_t(token.uid()), uid_t(-1)) != 0) {
        // The failed user change left the effective uid as it was, so group and groups can still
        // be put back, in reverse order.
        threadSetresgid(gid_t(-1), saved.savedEgid, gid_t(-1));
        threadSetgroups(saved.savedGroups.size(), saved.savedGroups.data());
        sys::setLastError(sys::ERROR_PRIVILEGE_NOT_HELD);
        return false;
    }
    // The thread's record is replaced only after all three changes succeeded, so a failed call
    // never leaves it marked as impersonating.
    saved.active = true;
    saved.token = token;
    t_identity = std::move(saved);
    sys::setLastError(sys::ERROR_SUCCESS);
    return true;
}

bool revertToSelf()
{
    if (!t_identity.active)
        return true;
    // The user first: it gives back the right to restore group and groups.
    bool ok = threadSetresuid(uid_t(-1), t_identity.savedEuid, uid_t(-1)) == 0;
    // The call stands before "&& ok" so that it runs even when an earlier step failed.
    ok = threadSetresgid(gid_t(-1), t_identity.savedEgid, gid_t(-1)) == 0 && ok;
    ok = threadSetgroups(t_identity.savedGroups.size(), t_identity.savedGroups.data()) == 0 && ok;
    t_identity = ThreadIdentity{};
    return ok;
}

bool isImpersonating() { return t_identity.active; }

uint32_t threadUserId() { return t_identity.active ? t_identity.token.uid() : getuid(); }

bool processIdToSessionId(uint32_t pid, uint32_t* session)
{
    if (!processExists(pid)) {
        sys::setLastError(sys::ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string text;
    if (sys::readWholeFile("/proc/" + std::to_string(pid) + "/sessionid", text)) {
        unsigned long v = 0;
        // 4294967295 is -1 as an unsigned 32-bit number; it is not accepted as a session, and the
        // code goes on to getsid() below.
        if (std::sscanf(text.c_str(), "%lu", &v) == 1 && v != 4294967295UL) {
            if (session)
                *session = uint32_t(v);
            return true;
        }
    }
    const pid_t sid = getsid(pid_t(pid));
    if (sid < 0) {
        sys::setLastError(sys::ERROR_INVALID_PARAMETER);
        return false;
    }
    if (session)
        *session = uint32_t(sid);
    return true;
}

uint32_t currentProcessId() { return uint32_t(getpid()); }

std::vector<ProcessEntry> snapshotProcesses()
{
    std::vector<ProcessEntry> out;
    DIR* dir = opendir("/proc");
    if (!dir)
        return out;
    while (dirent* e = readdir(dir)) {
        const char* n = e->d_name;
        // Only names made wholly of digits are processes; "self" or "meminfo" are skipped.
        if (!*n || std::strspn(n, "0123456789") != std::strlen(n))
            continue;
        ProcessEntry entry;
        entry.pid = uint32_t(std::strtoul(n, nullptr, 10));
        const std::string base = std::string("/proc/") + n;
        std::string stat;
        if (!sys::readWholeFile(base + "/stat", stat))
            continue; // gone meanwhile
        const size_t open = stat.find('(');
        // The name may itself contain parentheses, so the last ')' ends it: "12 (a) b) S 1" gives
        // "a) b".
        const size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        const std::string comm = stat.substr(open + 1, close - open - 1);
        // Fields after the name: state ppid pgrp session tty tpgid flags minflt cminflt
        // majflt cmajflt utime stime cutime cstime priority nice num_threads ...
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        unsigned long fields[18] = {};
        rest >> state;
        // The state letter is already consumed, so fields[0] is ppid and fields[16] is
        // num_threads. Fields missing from a short line stay 0.
        for (int i = 0; i < 17 && rest; ++i)
            rest >> fields[i];
        entry.parentPid = uint32_t(fields[0]);
        entry.threads = uint32_t(fields[16]);
        char link[4096];
        // readlink() adds no terminator, so the string below is built from len.
        const ssize_t len = readlink((base + "/exe").c_str(), link, sizeof link - 1);
        if (len > 0) {
            std::string exe(link, size_t(len));
            const std::string deleted = " (deleted)";
            // Linux appends this suffix when the executable has been unlinked: "/usr/bin/foo
            // (deleted)" ends up as "foo".
            if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
                exe.resize(exe.size() - deleted.size());
            const size_t slash = exe.find_last_of('/');
            entry.exeFile = slash == std::string::npos ? exe : exe.substr(slash + 1);
        } else {
            // Without a readable link, as for kernel threads or other users' processes, the name
            // from stat serves; Linux cuts it to 15 characters for ordinary programs.
            entry.exeFile = comm;
        }
        out.push_back(std::move(entry));
    }
    closedir(dir);
    // readdir() promises no order, so sorting gives callers ascending pids.
    std::sort(out.begin(), out.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return out;
}

} // namespace security
