// The export against a user's folders laid out by an attacker: every layout answers the
// next step of the lookup or its default, at once, and never hangs, crashes or answers ""
// (the answer to a wrong argument, after which the host would load "/photo.dll"). Each row
// runs in a child process under a generous time guard; the timings are in bench/addonseek.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "addonseek/addonseek.h"
#include "platform/addonformat/rulebook.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "platform/system/unicode.h"
#include "tests/addonseek/addon_machine.h"
#include "tests/common/fresh_machine.h"
#include "tools/addon-registry/TestSigningKey.h"

using addontest::entry;

namespace {

constexpr int kGuardSeconds = 30;

struct Outcome {
    bool finished = false; // false: still running at the guard, killed
    int signal = 0;        // the signal that ended the child, if any
    std::u16string answer;
    double milliseconds = 0;
};

// Runs `body` in a child process; its answer comes back through a pipe.
Outcome guarded(const std::function<std::u16string()>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const std::u16string answer = body();
        const char* p = reinterpret_cast<const char*>(answer.data());
        size_t n = answer.size() * sizeof(char16_t);
        while (n > 0) {
            const ssize_t w = write(fds[1], p, n);
            if (w <= 0)
                break;
            p += w;
            n -= size_t(w);
        }
        _exit(0);
    }
    close(fds[1]);
    Outcome out;
    std::string bytes;
    const auto deadline = start + std::chrono::seconds(kGuardSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            break; // the guard
        char buf[4096];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) {
            out.finished = true;
            break;
        }
        bytes.append(buf, size_t(n));
    }
    close(fds[0]);
    if (!out.finished)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    out.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (WIFSIGNALED(status)) {
        out.signal = WTERMSIG(status);
        out.finished = out.finished && out.signal != SIGKILL;
    }
    out.answer.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / sizeof(char16_t));
    return out;
}

using ExportFn = std::u16string (*)(std::u16string);

// The export of a fresh copy of the library: its process-wide values (the data folder,
// the product version) start unknown whatever this process asked before.
ExportFn freshExport()
{
    static ExportFn fn = [] {
        const std::string copy = testenv::makeTempDir("library") + "/libaddonseek.so";
        std::filesystem::copy_file(ADDONSEEK_SHARED_LIBRARY, copy);
        void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        return lib ? reinterpret_cast<ExportFn>(dlsym(lib, "getPhotoPluginDllPath")) : nullptr;
    }();
    return fn;
}

std::u16string callFreshExport()
{
    const ExportFn fn = freshExport();
    return fn ? fn(u"photo.dll") : u"no library";
}

std::u16string callExport()
{
    return callFreshExport();
}

// The export in a thread with a 256 KiB stack, as a host's worker thread may have.
std::u16string callExportOnSmallStack()
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256u << 10);
    std::u16string answer;
    pthread_t thread;
    auto run = [](void* p) -> void* {
        *static_cast<std::u16string*>(p) = callFreshExport();
        return nullptr;
    };
    if (pthread_create(&thread, &attr, run, &answer) != 0)
        return u"no thread";
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return answer;
}

size_t virtualMemorySize()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return size_t(std::strtoull(line.c_str() + 7, nullptr, 10)) << 10;
    return 0;
}

// The export under address-space limits from none to plenty above what the process
// holds; the answers, one per limit, joined with '\n' (the last without a limit).
std::u16string callExportUnderMemoryLimits()
{
    std::u16string answers;
    answers.reserve(4096);
    std::vector<std::u16string> each;
    each.reserve(32);
    if (!freshExport())
        return u"no library";
    rlimit original{};
    getrlimit(RLIMIT_AS, &original);
    for (size_t extra : {size_t(0), size_t(64) << 10, size_t(256) << 10, size_t(1) << 20, size_t(2) << 20,
                         size_t(4) << 20, size_t(8) << 20, size_t(16) << 20, size_t(32) << 20}) {
        rlimit limit = original;
        limit.rlim_cur = virtualMemorySize() + extra;
        setrlimit(RLIMIT_AS, &limit);
        std::u16string a = freshExport()(u"photo.dll");
        setrlimit(RLIMIT_AS, &original);
        each.push_back(std::move(a));
    }
    each.push_back(freshExport()(u"photo.dll"));
    for (const std::u16string& a : each)
        answers += a + u"\n";
    return answers;
}

std::u16string u16(const std::string& bytes)
{
    return sys::utf8ToUtf16(bytes);
}

std::string shown(const std::u16string& s)
{
    return sys::utf16ToUtf8(s);
}

void fifoInPlaceOf(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

// An attribute file for `version` in `dir` that lists `files`.
void writeAttribute(const std::string& dir, const std::string& version, const std::vector<std::string>& files)
{
    ASSERT_TRUE(addonreg::writeAttributeFile(
        dir, addonreg::pluginElement("plugin",
                                     {{"name", "photo"}, {"version", version}, {"type", "codec"}, {"host", "nimbo"},
                                      {"time", addontest::kInstallTime}},
                                     files)));
}

void symlinkAt(const std::string& target, const std::string& path)
{
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    std::time_t at = 0;
    ASSERT_TRUE(addonformat::parseDateTime(addontest::kInstallTime, addonformat::kAddonseekRules, true, at));
    const struct timespec times[2] = {{at, 0}, {at, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0); // the link's own time
}

// `levels` nested directories named `name` below `dir` (deeper than a path may be long).
void makeChain(const std::string& dir, const char* name, int levels)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(mkdirat(fd, name, 0755), 0);
        const int next = openat(fd, name, O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    close(fd);
}

// Removes such a chain again (the machine's own clean-up goes by path).
void removeChain(const std::string& dir, const char* name, int levels)
{
    std::vector<int> fds{open(dir.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int i = 0; i < levels && fds.back() >= 0; ++i)
        fds.push_back(openat(fds.back(), name, O_RDONLY | O_DIRECTORY));
    for (size_t i = fds.size() - 1; i > 0; --i) {
        close(fds[i]);
        unlinkat(fds[i - 1], name, AT_REMOVEDIR);
    }
    close(fds[0]);
}

std::string nssWrapperLibrary()
{
    for (const char* p : {"/usr/lib/x86_64-linux-gnu/libnss_wrapper.so", "/usr/lib64/libnss_wrapper.so",
                          "/usr/lib/libnss_wrapper.so"})
        if (std::filesystem::exists(p))
            return p;
    return std::string();
}

// The command's output without its trailing line ends.
std::string runCommand(const std::string& command)
{
    std::string out = testenv::runCommand(command);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace

TEST(HostileLayouts, EveryLayoutAnswersTheNextStepOrTheDefaultAtOnce)
{
    ADDONTEST_NEEDS_SIGNING_KEY();
    struct Row {
        const char* layout;
        // Lays out the hostile part on a machine with list 2.0 (fallback 1.0) and both
        // versions installed; answers the expected result.
        std::function<std::string(addontest::AddonMachine&)> setUp;
        std::function<std::u16string()> call = callExport;
    };
    const auto primary = [](addontest::AddonMachine& m) { return m.pool() + "/photo_2.0"; };
    const auto fallback = [](addontest::AddonMachine& m) { return m.pool() + "/photo_1.0"; };
    std::string nonUtf8Primary;

    const std::vector<Row> rows = {
        {"plugin.plg is a FIFO",
         [&](addontest::AddonMachine& m) {
             fifoInPlaceOf(m.listFile());
             return m.defaultAnswer();
         }},
        {"the primary's __attr.plg is a FIFO",
         [&](addontest::AddonMachine& m) {
             fifoInPlaceOf(primary(m) + "/__attr.plg");
             return fallback(m);
         }},
        {"setup.cfg is a FIFO (the product version reads 0.0.0.0: no list for it)",
         [&](addontest::AddonMachine& m) {
             fifoInPlaceOf(m.office() + "/cfgs/setup.cfg");
             return m.defaultAnswer();
         }},
        {"the user's registry hive is a FIFO (the machine hive answers)",
         [&](addontest::AddonMachine& m) {
             fifoInPlaceOf(reg::hivePath(reg::Hive::CurrentUser));
             return primary(m);
         }},
        {"symbolic-link lattice, two links per level to the next, 24 levels",
         [&](addontest::AddonMachine& m) {
             const std::string lattice = primary(m) + "/lattice";
             for (int k = 0; k <= 24; ++k)
                 std::filesystem::create_directories(lattice + "/" + std::to_string(k));
             for (int k = 0; k < 24; ++k)
                 for (const char* name : {"a", "b"})
                     symlinkAt("../" + std::to_string(k + 1), lattice + "/" + std::to_string(k) + "/" + name);
             writeAttribute(primary(m), "2.0", {"photo.dll", "lattice"});
             return primary(m); // nothing below it was written later: accepted, promptly
         }},
        {"a content path of '..' parts up to /",
         [&](addontest::AddonMachine& m) {
             std::string up = "photo.dll;";
             for (int i = 0; i < 40; ++i)
                 up += "../";
             writeAttribute(primary(m), "2.0", {up});
             return fallback(m);
         }},
        {"a chain of 2000 one-character directories, in a thread with a 256 KiB stack",
         [&](addontest::AddonMachine& m) {
             makeChain(primary(m), "c", 2000);
             writeAttribute(primary(m), "2.0", {"photo.dll", "c"});
             return fallback(m);
         },
         callExportOnSmallStack},
        {"a data folder whose name is not UTF-8 (byte 0xE9)",
         [&](addontest::AddonMachine& m) {
             const std::string folder = testenv::makeTempDir("data") + "/caf\xE9";
             std::filesystem::create_directories(folder);
             setenv("XDG_DATA_HOME", folder.c_str(), 1);
             m.writeList({entry("2.0", "1.0")});
             m.install("2.0");
             // photo.dll is a real shared object here: the host loads it below.
             std::filesystem::copy_file(ADDONSEEK_FAKE_PKGBRIDGE, primary(m) + "/photo.dll",
                                        std::filesystem::copy_options::overwrite_existing);
             addonreg::setLocalWriteTime(primary(m) + "/photo.dll", addontest::kInstallTime);
             nonUtf8Primary = primary(m);
             return primary(m);
         }},
        {"a list signed with the committed test key",
         [&](addontest::AddonMachine& m) {
             m.writeListBytes(addonreg::signedListBytes("<plugins>" + entry("2.0", "1.0") + "</plugins>",
                                                        addonreg::kTestSigningKeyHex));
             return ADDONSEEK_TRUSTS_TEST_KEY ? primary(m) : m.defaultAnswer();
         }},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.layout);
        addontest::AddonMachine m;
        m.writeList({entry("2.0", "1.0")});
        m.install("2.0");
        m.install("1.0");
        const std::string expected = row.setUp(m);
        const Outcome out = guarded(row.call);
        EXPECT_TRUE(out.finished) << "hung (killed after " << kGuardSeconds << " s)";
        EXPECT_EQ(out.signal, 0) << "crashed";
        EXPECT_FALSE(out.answer.empty()) << "the answer of a wrong argument";
        EXPECT_EQ(shown(out.answer), expected) << out.milliseconds << " ms";
        if (!nonUtf8Primary.empty()) {
            // The host's use of the answer: into a QString and back, and the library loaded.
            EXPECT_EQ(out.answer, u16(nonUtf8Primary)) << "the byte 0xE9 is kept as U+DCE9";
            const QString path = QString::fromStdU16String(out.answer) + QStringLiteral("/photo.dll");
            modules::Library lib(modules::loadLibrary(path.toStdU16String()));
            EXPECT_TRUE(lib) << modules::lastLoadError();
            nonUtf8Primary.clear();
        }
        if (std::string(row.layout).find("2000") != std::string::npos)
            removeChain(primary(m), "c", 2000);
    }
}

// Out of memory anywhere in the lookup moves it to its next step: under every limit the
// answer is the primary, the fallback or the default, never "".
TEST(HostileLayouts, OutOfMemoryMovesToTheNextStep)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#endif
    ADDONTEST_NEEDS_SIGNING_KEY();
    addontest::AddonMachine m;
    m.writeList({entry("2.0", "1.0")});
    m.install("2.0");
    m.install("1.0");
    // The primary's record needs some memory to read: 3000 listed files (none present).
    std::vector<std::string> files = {"photo.dll"};
    for (int i = 0; i < 3000; ++i)
        files.push_back("res/r" + std::to_string(i));
    writeAttribute(m.pool() + "/photo_2.0", "2.0", files);

    const Outcome out = guarded(callExportUnderMemoryLimits);
    ASSERT_TRUE(out.finished) << "hung";
    ASSERT_EQ(out.signal, 0) << "crashed";
    std::vector<std::string> answers;
    std::string all = shown(out.answer);
    for (size_t start = 0, nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
        answers.push_back(all.substr(start, nl - start));
    ASSERT_EQ(answers.size(), 10u) << all;
    bool limited = false;
    for (size_t i = 0; i < answers.size(); ++i) {
        const std::string& a = answers[i];
        EXPECT_TRUE(a == m.pool() + "/photo_2.0" || a == m.pool() + "/photo_1.0" || a == m.defaultAnswer())
            << "limit " << i << ": \"" << a << "\"";
        limited = limited || a != m.pool() + "/photo_2.0";
    }
    EXPECT_TRUE(limited) << "no limit was tight enough to make a step fail";
    EXPECT_EQ(answers.back(), m.pool() + "/photo_2.0") << "without a limit";
}

// A root process whose session's desktop user is another user reads that user's add-on
// registry: the special folders follow the impersonated user (a test password database
// gives that user a home on this machine).
TEST(HostileLayouts, ImpersonatedDesktopUserReadsTheirOwnRegistry)
{
    ADDONTEST_NEEDS_SIGNING_KEY();
    if (geteuid() != 0)
        GTEST_SKIP() << "changing identity needs root";
    const std::string nss = nssWrapperLibrary();
    if (nss.empty())
        GTEST_SKIP() << "libnss-wrapper is not installed";
    addontest::AddonMachine m; // the process's own data folder: no registry
    const std::string ownData = m.appData();
    const std::string home = testenv::makeTempDir("desktop-home");
    chmod(testenv::machineRoot().c_str(), 0711);
    const std::string passwd = testenv::makeTempDir("nss") + "/passwd";
    const std::string group = passwd.substr(0, passwd.rfind('/')) + "/group";
    testenv::writeFile(passwd, "root:x:0:0:root:/root:/bin/sh\ndesktop:x:4711:4711:Desktop user:" + home + ":/bin/sh\n");
    testenv::writeFile(group, "root:x:0:\ndesktop:x:4711:\n");
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    m.writeList({entry("2.0")});
    m.install("2.0");
    const std::string expected = m.pool() + "/photo_2.0";
    setenv("XDG_DATA_HOME", ownData.c_str(), 1);

    char tmpl[] = "/tmp/addonseek-shell-XXXXXX";
    const std::string shellDir = mkdtemp(tmpl);
    chmod(shellDir.c_str(), 0755);
    std::string answer;
    const int rc = addontest::inOwnSession([&] {
        const pid_t shell = addontest::startShell(shellDir, 4711);
        const std::string out = runCommand("env LD_PRELOAD='" + nss + "' NSS_WRAPPER_PASSWD='" + passwd
                                           + "' NSS_WRAPPER_GROUP='" + group + "' '" + ADDONSEEK_PROBE
                                           + "' photo.dll");
        addontest::stopShell(shell);
        return out == expected ? 0 : out == m.defaultAnswer() ? 1 : 2;
    });
    std::filesystem::remove_all(shellDir);
    if (rc == 77)
        GTEST_SKIP() << "sessions here are login sessions: a test cannot make one of its own";
    EXPECT_EQ(rc, 0) << "1: the process's own (empty) registry was read, 2: another answer";
}
