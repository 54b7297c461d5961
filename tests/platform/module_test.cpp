// Modules: search order, dependencies found beside a plugin, handles, built-in modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <gnu/libc-version.h>

#include "platform/module/module.h"
#include "platform/system/errors.h"
#include "platform/system/package.h"
#include "platform/version/version.h"
#include "tests/common/fresh_machine.h"

using namespace modules;

namespace {

// A folder holding copies of the two fixture modules.
std::string pluginFolder()
{
    // A fresh folder per call keeps the tests apart. The two files must sit side by side, because
    // fixturemain.dll needs fixturedep.dll at load time.
    const std::string dir = testenv::makeTempDir("plugin");
    std::filesystem::copy_file(PLATFORM_FIXTURE_MAIN, dir + "/fixturemain.dll");
    std::filesystem::copy_file(PLATFORM_FIXTURE_DEP, dir + "/fixturedep.dll");
    return dir;
}

using ValueFn = int (*)();

} // namespace

// Loads the same plugin twice, first without and then with its own folder searched, and follows
// the handle from symbol lookup to the last free.
TEST(Modules, DependenciesBesideThePluginNeedTheAlteredSearchPath)
{
    const std::string dir = pluginFolder();
    // The plugin carries no run path: without its folder searched, its dependency is missing.
    EXPECT_EQ(loadLibrary(dir + "/fixturemain.dll"), nullptr);
    EXPECT_EQ(sys::getLastError(), sys::ERROR_MOD_NOT_FOUND); // as Windows for a missing dependency
    // The error text names the dependency and not the plugin, which tells the user which file is
    // really missing.
    EXPECT_NE(lastLoadError().find("fixturedep.dll"), std::string::npos);
    EXPECT_FALSE(isModuleLoaded("fixturedep.dll"));

    // The flag adds the folder of the file named here to the search, and that is where the
    // dependency lies.
    HMODULE m = loadLibrary(dir + "/fixturemain.dll", LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(m, nullptr) << lastLoadError();
    auto fn = getProc<ValueFn>(m, "fixtureValue");
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    EXPECT_EQ(getProcAddress(m, "noSuchSymbol"), nullptr);
    EXPECT_EQ(sys::getLastError(), sys::ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(moduleFileName(m), dir + "/fixturemain.dll");
    EXPECT_TRUE(isModuleLoaded("FIXTUREDEP.DLL"));
    EXPECT_EQ(getModuleHandle("fixturemain.dll"), m);
    EXPECT_EQ(getModuleHandle(L"fixturemain"), m); // ".dll" appended

    // Loading again counts a reference: one free keeps it, the second unloads it.
    HMODULE again = loadLibrary(dir + "/fixturemain.dll", LOAD_WITH_ALTERED_SEARCH_PATH);
    EXPECT_EQ(again, m);
    EXPECT_TRUE(freeLibrary(m));
    EXPECT_TRUE(isModuleLoaded("fixturemain.dll"));
    EXPECT_TRUE(freeLibrary(m));
    EXPECT_FALSE(isModuleLoaded("fixturemain.dll"));
    // The dependency was loaded only on the plugin's behalf, so it goes with the plugin's last
    // reference. The handle is stale from here on, and a third free reports failure.
    EXPECT_FALSE(isModuleLoaded("fixturedep.dll"));
    EXPECT_FALSE(freeLibrary(m));
}

TEST(Modules, BareNamesSearchTheDllDirectoryFirst)
{
    const std::string dir = pluginFolder();
    // Before a DLL directory is set, the bare name is found nowhere. This shows that the later
    // success comes from setDllDirectory alone.
    EXPECT_EQ(loadLibrary("fixturemain.dll"), nullptr);
    EXPECT_EQ(sys::getLastError(), sys::ERROR_MOD_NOT_FOUND);
    ASSERT_TRUE(setDllDirectory(&dir));
    EXPECT_EQ(getDllDirectory(), dir);
    {
        // Library holds one reference and gives it up at the end of this block, which the check
        // after the block relies on.
        Library lib = Library::load("fixturemain"); // no extension: ".dll"
        ASSERT_TRUE(lib) << lastLoadError();
        auto fn = reinterpret_cast<ValueFn>(lib.symbol("fixtureValue"));
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(fn(), 42);
        EXPECT_EQ(moduleFileName(lib.get()), dir + "/fixturemain.dll");
    }
    EXPECT_FALSE(isModuleLoaded("fixturemain.dll"));
    // A null pointer clears the directory, after which it reads back as an empty string. The
    // setting belongs to the process, so leaving it would change the search for later tests in the
    // same run.
    setDllDirectory(static_cast<const std::string*>(nullptr));
    EXPECT_EQ(getDllDirectory(), "");
    EXPECT_EQ(loadLibrary(dir + "/missing.dll"), nullptr);
    EXPECT_EQ(sys::getLastError(), sys::ERROR_MOD_NOT_FOUND);
    // A file that is no shared object.
    ASSERT_TRUE(testenv::writeFile(dir + "/junk.dll", "not an ELF file"));
    // A file that exists but cannot be loaded gives a different error from one that is absent, so
    // callers can tell the two cases apart.
    EXPECT_EQ(loadLibrary(dir + "/junk.dll"), nullptr);
    EXPECT_EQ(sys::getLastError(), sys::ERROR_BAD_EXE_FORMAT);
}

TEST(Modules, OwnFileNamesAndTheExecutable)
{
    const std::string exe = executablePath();
    EXPECT_NE(exe.find("platform_tests"), std::string::npos);
    EXPECT_EQ(moduleFileName(nullptr), exe);
    // pluginFolder is compiled into this program, so its address must map back to the executable.
    EXPECT_EQ(moduleFileNameOf(reinterpret_cast<const void*>(&pluginFolder)), exe);
    // A function of the C library lives in its own object.
    const std::string libc = moduleFileNameOf(reinterpret_cast<const void*>(&gnu_get_libc_version));
    EXPECT_NE(libc.find("libc"), std::string::npos);
    // The cast picks the narrow-string form, as a plain nullptr would not say which character type
    // is meant. Null asks for the program itself.
    EXPECT_NE(getModuleHandle(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_NE(getModuleHandle("libc.so.6"), nullptr);
    EXPECT_EQ(getModuleHandle("nothing-like-this.dll"), nullptr);
}

TEST(Modules, BuiltInSystemModulesResolveByName)
{
    // kernel32 is always there; its package-identity export answers like the real one.
    HMODULE k32 = getModuleHandle("kernel32");
    ASSERT_NE(k32, nullptr);
    using PackageFn = int32_t (*)(uint32_t*, wchar_t*);
    auto fn = getProc<PackageFn>(k32, "GetCurrentPackageFamilyName");
    ASSERT_NE(fn, nullptr);
    // A zero length with a null buffer is the usual way to ask for the size needed.
    uint32_t len = 0;
    EXPECT_EQ(fn(&len, nullptr), sys::APPMODEL_ERROR_NO_PACKAGE);
    setenv("IMGKIT_PACKAGE_FAMILY", "Tavrin.Office_abc123", 1);
    EXPECT_EQ(fn(&len, nullptr), sys::ERROR_INSUFFICIENT_BUFFER);
    // "Tavrin.Office_abc123" has 20 characters, and the terminator makes 21.
    EXPECT_EQ(len, 21u);
    // The variable is read at call time, so it is removed again to keep later tests in this
    // process without a package.
    unsetenv("IMGKIT_PACKAGE_FAMILY");

    // version.dll loaded from the system directory, as version readers do.
    HMODULE ver = loadLibrary(testenv::systemRoot() + "/usr/lib/version.dll");
    ASSERT_NE(ver, nullptr);
    auto sizeFn = getProc<version::GetFileVersionInfoSizeWFn>(ver, "GetFileVersionInfoSizeW");
    auto infoFn = getProc<version::GetFileVersionInfoWFn>(ver, "GetFileVersionInfoW");
    auto queryFn = getProc<version::VerQueryValueWFn>(ver, "VerQueryValueW");
    ASSERT_TRUE(sizeFn && infoFn && queryFn);
    // The leading L"" makes the joined literal wide, since the path macro is a narrow one. This
    // file is only read for its version data and is not the module loaded above.
    const std::wstring fixture = L"" IMGKIT_TEST_DATA "/platform/version.dll";
    uint32_t handle = 0;
    // The order is fixed: ask for the size, fill a block of that size, then query the block. The
    // pointer returned by the query leads into the block, which must outlive it.
    const uint32_t size = sizeFn(fixture.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(infoFn(fixture.c_str(), handle, size, block.data()));
    void* p = nullptr;
    uint32_t n = 0;
    ASSERT_TRUE(queryFn(block.data(), L"\\StringFileInfo\\040904B0\\CompanyName", &p, &n));
    EXPECT_EQ(std::wstring(static_cast<wchar_t*>(p)), L"Tavrin");
    EXPECT_TRUE(isModuleLoaded("VERSION.dll"));
    EXPECT_TRUE(freeLibrary(ver));
    EXPECT_FALSE(isModuleLoaded("version.dll"));
    EXPECT_EQ(getModuleHandle("kernel32.dll"), k32);
}
