// The fresh temporary machine of every test process.
#include "tests/common/fresh_machine.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>

namespace testenv {

namespace {
// Empty until setUpFreshMachine has made the directory, so it doubles as the flag that a machine
// exists; the path functions below build on it.
std::string g_root;
int g_counter = 0;

void mkdirs(const std::string& p)
{
    // The error code keeps create_directories from throwing, and it is dropped: a failure only
    // shows when something later uses the directory.
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
}
} // namespace

void setUpFreshMachine()
{
    // A second call keeps the first machine and its environment.
    if (!g_root.empty())
        return;
    std::string base = std::filesystem::temp_directory_path().string() + "/imgkit-machine-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer.
    std::string buf = base;
    if (!mkdtemp(buf.data()))
        std::abort();
    g_root = buf;
    const std::string home = g_root + "/home";
    const std::string sys = g_root + "/system";
    mkdirs(home);
    mkdirs(sys);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
    setenv("XDG_DESKTOP_DIR", (home + "/Desktop").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (g_root + "/run").c_str(), 1);
    mkdirs(g_root + "/run");
    // The XDG base directory rules want the runtime directory open to its owner only, while mkdirs
    // leaves the mode to the umask.
    chmod((g_root + "/run").c_str(), 0700);
    setenv("IMGKIT_SYSTEM_ROOT", sys.c_str(), 1);
    unsetenv("IMGKIT_PACKAGE_FAMILY");
    // Qt reads this when the application object is constructed, so it has to be set before that.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void tearDownFreshMachine()
{
    // Setting IMGKIT_KEEP_MACHINE to any value, even an empty one, keeps the directory for
    // inspection.
    if (g_root.empty() || std::getenv("IMGKIT_KEEP_MACHINE"))
        return;
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
}

const std::string& machineRoot() { return g_root; }
std::string homeDir() { return g_root + "/home"; }
std::string systemRoot() { return g_root + "/system"; }

std::string makeTempDir(const std::string& hint)
{
    // One counter serves all hints: "rows" then "save" give rows-1 and save-2.
    std::string p = g_root + "/tmp/" + hint + "-" + std::to_string(++g_counter);
    mkdirs(p);
    return p;
}

std::string corpusDir()
{
#ifdef IMGKIT_CORPUS_DIR
    return IMGKIT_CORPUS_DIR;
#else
    return "tests/corpus";
#endif
}

std::string testDataDir()
{
#ifdef IMGKIT_TEST_DATA
    return IMGKIT_TEST_DATA;
#else
    return "tests/data";
#endif
}

bool corpusAvailable()
{
    return std::filesystem::exists(corpusDir() + "/SOURCES.md");
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    mkdirs(std::filesystem::path(path).parent_path().string());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string runCommand(const std::string& command, int* exitCode)
{
    // Set first so that the early return after a failed popen already reports -1.
    if (exitCode)
        *exitCode = -1;
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = pclose(p);
    // pclose returns a wait status, not the code: on Linux exit code 3 arrives as 768, and
    // WEXITSTATUS takes out the 3.
    if (exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

} // namespace testenv
