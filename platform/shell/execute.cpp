// ShellExecuteW "open": executables are started directly, everything else goes to xdg-open.
// The started program is detached (a middle child exits at once, init reaps the program);
// whether exec worked is reported back through a close-on-exec pipe.
#include "platform/shell/execute.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/shell/cmdline.h"
#include "platform/system/environment.h"
#include "platform/system/files.h"
#include "platform/system/unicode.h"

extern char** environ;

namespace shell {

namespace {

bool isUrl(const std::string& s)
{
    // "scheme:" with a scheme of two or more letters (so "C:" is no scheme).
    const size_t colon = s.find(':');
    if (colon == std::string::npos || colon < 2)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = s[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return false;
    }
    return true;
}

// PATH lookup done before fork, so the child only calls async-signal-safe functions.
std::string findOnPath(const std::string& program)
{
    std::string path = sys::getEnv("PATH");
    if (path.empty())
        path = "/usr/local/bin:/usr/bin:/bin";
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find(':', i);
        if (j == std::string::npos)
            j = path.size();
        std::string dir = path.substr(i, j - i);
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        i = j + 1;
    }
    return {};
}

intptr_t spawnDetached(const std::string& program, const std::vector<std::string>& args, const std::string& directory)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0)
        return SE_ERR_OOM;
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return SE_ERR_OOM;
    }
    if (middle == 0) {
        ::close(pipefd[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) {
            if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
                const int e = errno;
                (void)!::write(pipefd[1], &e, sizeof e);
                ::_exit(127);
            }
            ::execve(program.c_str(), argv.data(), environ);
            const int e = errno;
            (void)!::write(pipefd[1], &e, sizeof e);
            ::_exit(127);
        }
        if (child < 0) {
            const int e = errno;
            (void)!::write(pipefd[1], &e, sizeof e);
        }
        ::_exit(0);
    }
    ::close(pipefd[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int childErr = 0;
    ssize_t n;
    do {
        n = ::read(pipefd[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    ::close(pipefd[0]);
    if (n <= 0)
        return SE_SUCCESS; // the pipe closed on exec: the program runs
    switch (childErr) {
    case ENOENT: return SE_ERR_FNF;
    case ENOTDIR: return SE_ERR_PNF;
    case EACCES:
    case EPERM: return SE_ERR_ACCESSDENIED;
    default: return SE_ERR_OOM;
    }
}

bool verbIsOpen(const char* verb)
{
    if (!verb || !*verb)
        return true;
    const char* open = "open";
    size_t i = 0;
    for (; verb[i] && open[i]; ++i) {
        char c = verb[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        if (c != open[i])
            return false;
    }
    return !verb[i] && !open[i];
}

} // namespace

intptr_t shellExecute(const char* verb, const std::string& file, const std::string& parameters,
                      const std::string& directory, int /*showCommand*/)
{
    if (!verbIsOpen(verb))
        return SE_ERR_NOASSOC;
    if (file.empty())
        return SE_ERR_FNF;
    if (!isUrl(file)) {
        std::string path = file;
        if (path[0] != '/' && !directory.empty())
            path = directory + "/" + path;
        // Absolute, so that a name starting with '-' cannot read as an option of the opener.
        path = sys::getFullPathName(path);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return errno == ENOTDIR ? SE_ERR_PNF : SE_ERR_FNF;
        if (S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) {
            std::vector<std::string> args{path};
            if (!parameters.empty()) {
                // The parameters are split as the started program would on Windows; the
                // program name slot is a placeholder.
                auto split = commandLineToArgvUtf8("x " + parameters);
                args.insert(args.end(), split.begin() + 1, split.end());
            }
            return spawnDetached(path, args, directory);
        }
        const std::string opener = findOnPath("xdg-open");
        if (opener.empty())
            return SE_ERR_NOASSOC;
        return spawnDetached(opener, {opener, path}, directory);
    }
    const std::string opener = findOnPath("xdg-open");
    if (opener.empty())
        return SE_ERR_NOASSOC;
    return spawnDetached(opener, {opener, file}, directory);
}

intptr_t shellExecute(const wchar_t* verb, const std::wstring& file, const std::wstring& parameters,
                      const std::wstring& directory, int showCommand)
{
    const std::string v = verb ? sys::wideToUtf8(verb) : std::string();
    return shellExecute(verb ? v.c_str() : nullptr, sys::wideToUtf8(file), sys::wideToUtf8(parameters),
                        sys::wideToUtf8(directory), showCommand);
}

} // namespace shell
