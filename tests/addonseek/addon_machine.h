// A fresh machine with an installed suite and an add-on registry, for the addonseek tests.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/addonseek/photo_registry.h"

namespace addontest {

struct AddonMachine {
    // Empties both registry hives, sets "InstallRoot" in the machine hive and writes
    // <office>/cfgs/setup.cfg for version 6.0.0.1234. With `newDataFolder`, the shell's
    // application-data folder moves to a new empty directory, so that tests run in one
    // process do not see each other's registries.
    explicit AddonMachine(bool newDataFolder = true);

    std::string installRoot;            // InstallRoot value; the office directory is + "/office6"
    std::string office() const { return installRoot + "/office6"; }
    std::string productVersion = "6.0.0.1234";
    std::string appData() const;       // the shell's CSIDL_APPDATA folder
    std::string base() const { return appData() + "/Tavrin/orrin"; }
    std::string listFile() const;
    std::string pool() const { return base() + "/addons/pool/win-i386"; }
    std::string defaultAnswer() const { return office() + "/addons/photo"; }

    // plugin.plg with one <plugins> document holding `entries` (element texts).
    void writeList(const std::vector<std::string>& entries, const Attributes& rootAttributes = {}) const;
    // Raw bytes as plugin.plg.
    void writeListBytes(const std::string& bytes) const;
    // An installed version with photo.dll (unless `files` says otherwise).
    void install(const std::string& version, const std::vector<std::string>& files = {"photo.dll"},
                 const Attributes& extra = {}) const;
};

// Removes both hive files: an empty registry.
void freshRegistry();

// Registry values for tests (the library itself never writes).
void setRegistryString(bool machine, const std::string& key, const std::string& name, const std::string& value);
void setRegistryDword(bool machine, const std::string& key, const std::string& name, uint32_t value);

// A freshly made RSA key that is not the list key's (PKCS#8 hexadecimal).
std::string otherSigningKeyHex();

// The private key whose lists this build trusts (the build's own pair, or the test key in
// a build that trusts it); "" in a build given a release key.
const std::string& signingKey();
// Tests that sign lists are skipped in a build that holds no signing key.
#define ADDONTEST_NEEDS_SIGNING_KEY()                                                            \
    do {                                                                                         \
        if (addontest::signingKey().empty())                                                     \
            GTEST_SKIP() << "this build trusts a release key; its lists are signed elsewhere";   \
    } while (0)

// Starts a copy of `sleep` named explorer.exe in `dir`, as `uid` when given (needs root).
pid_t startShell(const std::string& dir, int uid);
void stopShell(pid_t pid);
// Fake shells would be found by every other test process of this session, so a case that
// starts one runs in a child process that first makes a session of its own (where the
// platform keys sessions by getsid; where it keys them by login session, the answer is 77
// and the case is skipped). The child answers what `body` answers: 0 for success.
int inOwnSession(const std::function<int()>& body);

// Every path below `root` with its size and last-write time, one per line, sorted.
std::string treeSnapshot(const std::string& root);

} // namespace addontest
