// The imgkit-reg command: what an administrator types, and its one-line errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sys/wait.h>

#include "platform/registry/registry.h"
#include "tests/common/fresh_machine.h"

namespace {

// The exit code starts at -1, so a run that never filled it in matches neither the 0 nor the 1 the
// tests expect.
struct ToolRun {
    int exit = -1;
    std::string out; // stdout and stderr
};

// Wraps an argument in single quotes so that the shell passes backslashes and spaces through
// untouched. A single quote inside closes the string, adds an escaped quote and opens it again:
// it's becomes 'it'\''s'. An empty argument becomes '' and still counts as one.
std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the tool as a separate process, so a test sees what a user at a shell would: an exit code
// and text. An empty list runs the tool with no arguments.
ToolRun run(const std::vector<std::string>& args)
{
    std::string cmd = quote(IMGKIT_REG_TOOL);
    for (const auto& a : args)
        cmd += " " + quote(a);
    // The redirection is added unquoted because the shell itself must act on it. It puts error
    // lines in the same string as normal output.
    cmd += " 2>&1";
    ToolRun r;
    r.out = testenv::runCommand(cmd, &r.exit);
    return r;
}

const std::string kKey = "HKLM\\Software\\Tavrin\\Office\\6.0\\Common";

} // namespace

// Values written by the tool's process are read back through the registry library in this one, so
// the add must have reached the shared hive and not just the tool's memory.
TEST(ImgkitReg, AddQueryDelete)
{
    ToolRun r = run({"add", kKey, "/v", "InstallRoot", "/t", "REG_SZ", "/d", "/opt/tavrin/office"});
    ASSERT_EQ(r.exit, 0) << r.out;
    reg::Key k;
    ASSERT_EQ(reg::openKey(reg::Key::localMachine(), "Software\\Tavrin\\Office\\6.0\\Common", reg::KEY_READ, k),
              reg::ERROR_SUCCESS);
    std::string root;
    ASSERT_EQ(reg::queryString(k, "InstallRoot", root), reg::ERROR_SUCCESS);
    EXPECT_EQ(root, "/opt/tavrin/office");

    // The next five adds cover the data syntaxes. A dword may be given in hex, type names may be
    // lower case, and 4294967296 is 2^32, the first number too big for a dword. The list is typed
    // as a\0b, where the backslash and zero are two characters that separate the items. Without /t
    // the type is REG_SZ.
    EXPECT_EQ(run({"add", kKey, "/v", "Count", "/t", "REG_DWORD", "/d", "0x10"}).exit, 0);
    EXPECT_EQ(run({"add", kKey, "/v", "Big", "/t", "reg_qword", "/d", "4294967296"}).exit, 0);
    EXPECT_EQ(run({"add", kKey, "/v", "List", "/t", "REG_MULTI_SZ", "/d", "a\\0b"}).exit, 0);
    EXPECT_EQ(run({"add", kKey, "/v", "Raw", "/t", "REG_BINARY", "/d", "00ff10"}).exit, 0);
    EXPECT_EQ(run({"add", kKey, "/ve", "/d", "default"}).exit, 0);

    r = run({"query", kKey});
    ASSERT_EQ(r.exit, 0) << r.out;
    // The query prints the root's long name although kKey uses the short one, numbers in hex and
    // binary data in upper case. Each line is searched for by itself, so the order of the values
    // does not matter.
    for (const char* line : {"HKEY_LOCAL_MACHINE\\Software\\Tavrin\\Office\\6.0\\Common\n",
                             "    InstallRoot    REG_SZ    /opt/tavrin/office\n", "    Count    REG_DWORD    0x10\n",
                             "    Big    REG_QWORD    0x100000000\n", "    List    REG_MULTI_SZ    a\\0b\n",
                             "    Raw    REG_BINARY    00FF10\n", "    (Default)    REG_SZ    default\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    r = run({"query", "hklm\\software", "/v", "nothing"});
    EXPECT_EQ(r.exit, 1);
    r = run({"query", "HKLM\\Software\\Tavrin\\Office\\6.0"});
    EXPECT_NE(r.out.find("HKEY_LOCAL_MACHINE\\Software\\Tavrin\\Office\\6.0\\Common\n"), std::string::npos) << r.out;
    // A bare third argument names a value just as /v does. It is matched without regard to case
    // and printed as it was stored.
    r = run({"query", kKey, "count"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_NE(r.out.find("Count    REG_DWORD    0x10"), std::string::npos) << r.out;

    EXPECT_EQ(run({"delete", kKey, "/v", "Count"}).exit, 0);
    EXPECT_EQ(run({"query", kKey, "Count"}).exit, 1);
    // Deleting a key takes its whole subtree along, so kKey, three levels further down, is gone
    // too.
    EXPECT_EQ(run({"delete", "HKLM\\Software\\Tavrin"}).exit, 0);
    EXPECT_EQ(run({"query", kKey}).exit, 1);
}

TEST(ImgkitReg, ErrorsAreOneLineAndWriteNothing)
{
    ASSERT_EQ(run({"add", kKey, "/v", "Keep", "/d", "x"}).exit, 0);
    const std::string hive = reg::hivePath(reg::Hive::LocalMachine);
    const std::string before = testenv::readFile(hive);
    const std::string bad = testenv::makeTempDir("reg") + "/bad.reg";
    ASSERT_TRUE(testenv::writeFile(bad, "Windows Registry Editor Version 5.00\n\n[HKLM\\Software\\New]\n"
                                        "\"ok\"=\"fine\"\n\"broken\"=dword:nothex\n"));
    const std::vector<std::vector<std::string>> failing = {
        {"add", "HKXX\\Software", "/v", "a", "/d", "b"},
        {"add", kKey, "/v", "a", "/t", "REG_FANCY", "/d", "b"},
        {"add", kKey, "/v", "a", "/t", "REG_DWORD", "/d", "12abc"},
        {"add", kKey, "/v", "a", "/t", "REG_DWORD", "/d", "4294967296"},
        {"add", kKey, "/v", "a", "/t", "REG_BINARY", "/d", "0g"},
        {"import", bad},
        {"import", "/nonexistent.reg"},
        {"delete", "HKLM\\Software\\Missing"},
        {"delete", "HKLM"},
        {"export", "HKLM\\Software\\Missing", testenv::makeTempDir("x") + "/out.reg"},
        {"frobnicate"},
        {},
        {"add", kKey, "/v", "a", "/d", "b", "stray"},
        {"delete", kKey, "/v", "Keep", "stray"},
        {"query", kKey, "Keep", "stray"},
    };
    for (const auto& args : failing) {
        const ToolRun r = run(args);
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        EXPECT_EQ(r.exit, 1) << joined << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << joined << r.out;
        EXPECT_EQ(r.out.rfind("imgkit-reg: ERROR: ", 0), 0u) << joined << r.out;
    }
    EXPECT_NE(run({"import", bad}).out.find("bad.reg:5:"), std::string::npos);
    // A word too many is named, after the key's own words are taken.
    EXPECT_NE(run({"query", kKey, "Keep", "stray"}).out.find("'stray'"), std::string::npos);
    EXPECT_NE(run({"delete", kKey, "stray"}).out.find("'stray'"), std::string::npos);
    EXPECT_EQ(testenv::readFile(hive), before);
}

TEST(ImgkitReg, ExportThenImportRestoresTheKey)
{
    ASSERT_EQ(run({"add", "HKCU\\Software\\Tavrin\\A", "/v", "x", "/t", "REG_EXPAND_SZ", "/d", "%HOME%/y"}).exit, 0);
    ASSERT_EQ(run({"add", "HKCU\\Software\\Tavrin\\A\\B", "/v", "n", "/t", "REG_DWORD", "/d", "7"}).exit, 0);
    const std::string file = testenv::makeTempDir("exp") + "/a.reg";
    ASSERT_EQ(run({"export", "HKCU\\Software\\Tavrin", file}).exit, 0);
    const std::string exported = testenv::readFile(file);
    // A dword is exported as eight digits, so 7 becomes 00000007, and the section carries the long
    // root name.
    EXPECT_NE(exported.find("[HKEY_CURRENT_USER\\Software\\Tavrin\\A\\B]\n\"n\"=dword:00000007"), std::string::npos)
        << exported;
    // The key has to be gone before the import, or the query below could find the old value
    // instead of the restored one.
    ASSERT_EQ(run({"delete", "HKCU\\Software\\Tavrin"}).exit, 0);
    ASSERT_EQ(run({"import", file}).exit, 0);
    const ToolRun q = run({"query", "HKCU\\Software\\Tavrin\\A", "x"});
    EXPECT_NE(q.out.find("REG_EXPAND_SZ    %HOME%/y"), std::string::npos) << q.out;
}

TEST(ImgkitReg, ACorruptHiveIsSaidToBeCorrupt)
{
    // The key "Later" and its value sit after the fault, where reads do not reach.
    const std::string hive = reg::hivePath(reg::Hive::LocalMachine);
    const std::string broken = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Good]\n\"kept\"=dword:5\n"
                               "\"broken\"=dword:xyz\n[HKEY_LOCAL_MACHINE\\Later]\n\"v\"=\"x\"\n";
    const std::string import = testenv::makeTempDir("import") + "/new.reg";
    ASSERT_TRUE(testenv::writeFile(import, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\New]\n\"v\"=\"x\"\n"));
    struct Row {
        std::string file;
        std::vector<std::string> args;
    };
    const Row rows[] = {
        {broken, {"add", "HKLM\\New", "/v", "v", "/d", "x"}},
        {broken, {"add", "HKLM\\New"}},
        {broken, {"import", import}},
        {broken, {"delete", "HKLM\\Later", "/v", "v"}},
        {broken, {"delete", "HKLM\\Good", "/v", "broken"}},
        {broken, {"delete", "HKLM\\Later"}},
        {broken, {"query", "HKLM\\Good", "/v", "broken"}},
        {"not a registry file\n", {"delete", "HKLM\\Software", "/v", "x"}},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(testenv::writeFile(hive, row.file));
        const ToolRun r = run(row.args);
        EXPECT_EQ(r.exit, 1) << row.args[0] << " " << row.args[1] << "\n" << r.out;
        EXPECT_NE(r.out.find("imgkit-reg: ERROR: the hive is corrupt: " + hive), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("does not exist"), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_EQ(testenv::readFile(hive), row.file);
    }
    // The line of the fault is named, whatever the command.
    ASSERT_TRUE(testenv::writeFile(hive, broken));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"delete", "HKLM\\Later", "/v", "v"},
                                                 std::vector<std::string>{"add", "HKLM\\New", "/v", "v", "/d", "x"},
                                                 std::vector<std::string>{"import", import}})
        EXPECT_NE(run(args).out.find(hive + ":5;"), std::string::npos) << args[0];
    // What parsed before the fault is still read.
    EXPECT_EQ(run({"query", "HKLM\\Good", "/v", "kept"}).exit, 0);
}
