// The addonseek tests' machine fixture.
#include "tests/addonseek/addon_machine.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include "platform/registry/registry.h"
#include "platform/security/security.h"
#include "platform/shell/folders.h"
#include "tests/common/fresh_machine.h"
#include "tools/addon-registry/BuildSigningKey.h"

namespace addontest {

// Deletes the files behind both hives. The error_code overloads keep a hive that does not exist
// yet from throwing.
void freshRegistry()
{
    std::error_code ec;
    std::filesystem::remove(reg::hivePath(reg::Hive::CurrentUser), ec);
    std::filesystem::remove(reg::hivePath(reg::Hive::LocalMachine), ec);
}

AddonMachine::AddonMachine(bool newDataFolder) : installRoot(testenv::makeTempDir("install"))
{
    // The registry is emptied before InstallRoot is written; the other way round the value would
    // be lost. A new data folder is set through the process environment, so it outlasts this
    // object, and a later machine built with false goes on using it.
    freshRegistry();
    if (newDataFolder)
        setenv("XDG_DATA_HOME", testenv::makeTempDir("data").c_str(), 1);
    setRegistryString(true, "Software\\Tavrin\\Office\\6.0\\Common", "InstallRoot", installRoot);
    testenv::writeFile(office() + "/cfgs/setup.cfg",
                       "[Version]\nMajorVersion=6\nFirstVersion=0\nSecondVersion=0\nVersion=1234\n");
}

std::string AddonMachine::appData() const
{
    std::string path;
    shell::getSpecialFolderPath(shell::CSIDL_APPDATA, path, false);
    return path;
}

// Both list writers below use this path, so a signed list and a raw one replace each other.
std::string AddonMachine::listFile() const
{
    return base() + "/addons/list/win-i386/" + productVersion + "/nimbo/plugin.plg";
}

// Entries must be finished XML elements, such as entry() returns. Root attribute values are
// inserted unescaped, so they must not contain quotes, "&" or "<". A failed ASSERT leaves only
// this function; the calling test continues with the failure recorded.
void AddonMachine::writeList(const std::vector<std::string>& entries, const Attributes& rootAttributes) const
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plugins";
    for (const auto& a : rootAttributes)
        xml += " " + a.first + "=\"" + a.second + "\"";
    xml += ">\n";
    for (const std::string& e : entries)
        xml += "  " + e + "\n";
    xml += "</plugins>\n";
    ASSERT_TRUE(addonreg::writeSignedList(listFile(), xml, addontest::signingKey()));
}

// Writes the bytes exactly as given, without signing, so a test can supply a damaged or unsigned
// list.
void AddonMachine::writeListBytes(const std::string& bytes) const
{
    ASSERT_TRUE(testenv::writeFile(listFile(), bytes));
}

void AddonMachine::install(const std::string& version, const std::vector<std::string>& files,
                           const Attributes& extra) const
{
    ASSERT_TRUE(installPhoto(pool(), version, files, extra));
}

namespace {
reg::Key createKey(bool machine, const std::string& key)
{
    reg::Key k;
    // EXPECT is used because ASSERT returns without a value and so works only in void functions.
    // After a failure the caller receives the key as it is and its own ASSERT checks the write.
    EXPECT_EQ(reg::createKey(machine ? reg::Key::localMachine() : reg::Key::currentUser(), key,
                             reg::KEY_ALL_ACCESS, k),
              reg::ERROR_SUCCESS);
    return k;
}
} // namespace

void setRegistryString(bool machine, const std::string& key, const std::string& name, const std::string& value)
{
    reg::Key k = createKey(machine, key);
    ASSERT_EQ(reg::setValue(k, name, reg::Value::fromString(value)), reg::ERROR_SUCCESS);
}

void setRegistryDword(bool machine, const std::string& key, const std::string& name, uint32_t value)
{
    reg::Key k = createKey(machine, key);
    ASSERT_EQ(reg::setValue(k, name, reg::Value::fromDword(value)), reg::ERROR_SUCCESS);
}

const std::string& signingKey()
{
    return addonreg::buildSigningKeyHex();
}

std::string otherSigningKeyHex()
{
    // Generated once per process, so repeated calls return the same key. Its 512 bits give a
    // 64-byte signature, 128 hexadecimal characters, which is the length of a list's trailer, so
    // such a list is refused for its key and not its size.
    static const std::string hex = [] {
        CryptoPP::AutoSeededRandomPool rng;
        CryptoPP::RSA::PrivateKey key;
        key.GenerateRandomWithKeySize(rng, 512);
        std::string out;
        CryptoPP::HexEncoder enc(new CryptoPP::StringSink(out), false);
        key.Save(enc);
        enc.MessageEnd();
        return out;
    }();
    return hex;
}

// Runs a copy of sleep under the name explorer.exe, so that the process's executable has that
// name. A negative uid keeps the current user. The process ends by itself after 30 seconds if
// stopShell is not called.
pid_t startShell(const std::string& dir, int uid)
{
    const std::string exe = dir + "/explorer.exe";
    std::filesystem::copy_file("/bin/sleep", exe, std::filesystem::copy_options::overwrite_existing);
    const pid_t pid = fork();
    if (pid == 0) {
        // The group must change first: once the user id is no longer root, the process may not
        // change its group. The child leaves through _exit so that it does not run the test
        // program's exit handlers.
        if (uid >= 0 && (setgid(gid_t(uid)) != 0 || setuid(uid_t(uid)) != 0))
            _exit(127);
        execl(exe.c_str(), "explorer.exe", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until /proc shows the new executable.
    for (int i = 0; i < 200; ++i) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        if (!ec && target.filename() == "explorer.exe")
            break;
        usleep(10000);
    }
    return pid;
}

void stopShell(pid_t pid)
{
    kill(pid, SIGKILL);
    // Collects the killed child, so that it does not stay in the process table as a zombie.
    waitpid(pid, nullptr, 0);
}

// Runs the body in a forked child, so its changes to memory do not reach the caller, and only the
// low eight bits of its result come back. 77 means the session did not change and 100 that the
// child did not exit normally, so a body should return neither.
int inOwnSession(const std::function<int()>& body)
{
    uint32_t parentSession = 0;
    security::processIdToSessionId(security::currentProcessId(), &parentSession);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        uint32_t session = 0;
        security::processIdToSessionId(security::currentProcessId(), &session);
        _exit(session == parentSession ? 77 : body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Gives one line per entry with path, size and modification time to the nanosecond, so comparing
// two snapshots shows entries added, removed or rewritten. Contents are not read, and lstat
// describes a link itself, not its target. A root that cannot be opened gives an empty string.
std::string treeSnapshot(const std::string& root)
{
    std::vector<std::string> lines;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        lines.push_back(it->path().string() + " " + std::to_string(st.st_size) + " "
                        + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
    }
    // Directory iteration has no defined order, so without sorting two snapshots of an unchanged
    // tree could differ.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

} // namespace addontest
