// GoogleTest main of the office-directory suites. The office directory of the runtime library is the
// folder of the library's own file, so every test process runs on a copy of libimgkit.so
// placed in a fresh office directory: the process copies the library, points
// LD_LIBRARY_PATH at the copy and starts itself again; the second run (marked by
// IMGKIT_TEST_OFFICE) loads the copy, runs the tests on a fresh machine and removes the
// copy when it ends.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tests/common/fresh_machine.h"
#include "tests/common/office.h"

namespace {

int restartOnCopy(char** argv)
{
    std::string base = std::filesystem::temp_directory_path().string() + "/imgkit-office-XXXXXX";
    if (!mkdtemp(base.data()))
        return 70;
    const std::string office = base + "/office6";
    std::error_code ec;
    std::filesystem::create_directories(office, ec);
    std::filesystem::copy_file(IMGKIT_LIBRARY_PATH, office + "/" IMGKIT_LIBRARY_SONAME, ec); // the name the programs ask for
    if (ec)
        return 71;
    setenv("IMGKIT_TEST_OFFICE", office.c_str(), 1);
    setenv("LD_LIBRARY_PATH", office.c_str(), 1);
    execv("/proc/self/exe", argv);
    return 72;
}

} // namespace

namespace runtimetest {

std::string officeDir()
{
    const char* dir = std::getenv("IMGKIT_TEST_OFFICE");
    return dir ? dir : std::string();
}

} // namespace runtimetest

int main(int argc, char** argv)
{
    if (!std::getenv("IMGKIT_TEST_OFFICE"))
        return restartOnCopy(argv);
    const std::string office = runtimetest::officeDir();
    testenv::setUpFreshMachine();
    ::testing::InitGoogleTest(&argc, argv);
    int rc;
    {
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    testenv::tearDownFreshMachine();
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(office).parent_path(), ec);
    return rc;
}
