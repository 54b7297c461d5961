// Profile strings with the Windows rules, as a table of cases over one file per encoding.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/profile/profile.h"
#include "platform/system/limits.h"
#include "platform/system/unicode.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/utf16_text.h"

namespace {

// Line endings are mixed on purpose: the [Version] header ends in CRLF and the other lines in LF,
// so the rows also show that a stray carriage return stays out of names and values. The literal is
// split after \x9F because a hex escape takes as many hex digits as follow, and the "e" would be
// read as one of them.
const char* kIni =
    "; leading comment\n"
    "orphan=before any section\n"
    "[Version]\r\n"
    "MajorVersion = 6\n"
    "FirstVersion=0x1F\n"
    "SecondVersion=-3\n"
    "Version=12abc\n"
    "  [ Support ]  \n"
    "IsUwp = \"true\" \n"
    "Single='x y'\n"
    "Mismatched=\"abc'\n"
    "OnlyOpen=\"abc\n"
    "Inner=a \"b\" c\n"
    "Semicolon=value ; not a comment\n"
    "Empty=\n"
    "Bare line\n"
    "Dup=first\n"
    "dup=second\n"
    "Spaces   =   padded value   \n"
    "Long=0123456789\n"
    "Unicode=Gr\xC3\xBC\xC3\x9F" "e\n"
    "[support]\n"
    "Hidden=second section of the same name is not read\n"
    "[Empty Section]\n";

// Size is what the callee is told, in characters with the terminator, while the buffer holds one
// more. The '#' fill makes a missing terminator show up in the result. Size must be at least 1,
// since a call with size 0 writes nothing and the text would have no end.
std::wstring get(const std::wstring& file, const wchar_t* section, const wchar_t* key, const wchar_t* def,
                 uint32_t size, uint32_t* count)
{
    std::vector<wchar_t> buf(size + 1, L'#');
    *count = profile::getPrivateProfileString(section, key, def, buf.data(), size, file.c_str());
    // This constructor stops at the first zero, so the helper suits single values. The listing
    // test reads its buffers directly because names there are separated by zeros.
    return std::wstring(buf.data());
}

} // namespace

TEST(Profile, StringRulesInEveryEncoding)
{
    const std::string dir = testenv::makeTempDir("ini");
    // One text in four encodings: UTF-8 without and with a byte-order mark, and UTF-16 in both
    // byte orders. The same rows run over each, so an answer may not depend on how the file is
    // stored.
    const std::vector<std::pair<std::string, std::string>> files = {
        {dir + "/plain.ini", kIni},
        {dir + "/bom8.ini", "\xEF\xBB\xBF" + std::string(kIni)},
        {dir + "/utf16le.ini", testenv::utf16WithBom(kIni)},
        {dir + "/utf16be.ini", testenv::utf16WithBom(kIni, true)},
    };
    // Size counts the terminator and count does not: "0123456789" read with size 5 gives "0123"
    // and count 4.
    struct Row {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* def;
        uint32_t size;
        const wchar_t* expected;
        uint32_t count;
    };
    const Row rows[] = {
        {L"Version", L"MajorVersion", L"d", 64, L"6", 1},
        {L"VERSION", L"majorversion", L"d", 64, L"6", 1},      // case ignored
        {L" Support ", L"IsUwp", L"d", 64, L"true", 4},        // names trimmed, quotes removed
        {L"Support", L"Single", L"d", 64, L"x y", 3},          // single quotes too
        {L"Support", L"Mismatched", L"d", 64, L"\"abc'", 5},   // only a matching pair
        {L"Support", L"OnlyOpen", L"d", 64, L"\"abc", 4},
        {L"Support", L"Inner", L"d", 64, L"a \"b\" c", 7},
        {L"Support", L"Semicolon", L"d", 64, L"value ; not a comment", 21},
        {L"Support", L"Empty", L"d", 64, L"", 0},               // present but empty: not the default
        {L"Support", L"Bare line", L"d", 64, L"", 0},
        {L"Support", L"Dup", L"d", 64, L"first", 5},           // the first key wins
        {L"Support", L"Spaces", L"d", 64, L"padded value", 12},
        {L"Support", L"Long", L"d", 5, L"0123", 4},            // cut to size - 1
        {L"Support", L"Long", L"d", 1, L"", 0},
        {L"Support", L"Unicode", L"d", 64, L"Gr\u00fc\u00dfe", 5},
        {L"Support", L"Hidden", L"dflt  ", 64, L"dflt", 4},    // first section only; default trimmed
        {L"Support", L"Missing", nullptr, 64, L"", 0},
        {L"Nope", L"IsUwp", L"fallback", 64, L"fallback", 8},
        {L"Nope", L"IsUwp", L"fallback", 4, L"fal", 3},        // the default is cut too
        {L"", L"orphan", L"d", 64, L"before any section", 18},
    };
    for (const auto& [path, bytes] : files) {
        ASSERT_TRUE(testenv::writeFile(path, bytes));
        const std::wstring wpath = sys::utf8ToWide(path);
        for (const Row& r : rows) {
            // Reset for each row, so a call that leaves the count alone cannot pass on the
            // previous row's number.
            uint32_t count = 0;
            EXPECT_EQ(get(wpath, r.section, r.key, r.def, r.size, &count), r.expected)
                << path << " [" << sys::wideToUtf8(r.section) << "] " << sys::wideToUtf8(r.key);
            EXPECT_EQ(count, r.count) << path << " " << sys::wideToUtf8(r.key);
        }
        EXPECT_EQ(profile::getPrivateProfileInt(L"Version", L"MajorVersion", 9, wpath.c_str()), 6u);
        // A 0x prefix switches to hexadecimal: 0x1F is 1 * 16 + 15 = 31.
        EXPECT_EQ(profile::getPrivateProfileInt(L"Version", L"FirstVersion", 9, wpath.c_str()), 31u);
        // The result is unsigned, so -3 comes back wrapped to 4294967293.
        EXPECT_EQ(profile::getPrivateProfileInt(L"Version", L"SecondVersion", 9, wpath.c_str()), uint32_t(-3));
        // Digits are taken up to the first other character: "12abc" gives 12.
        EXPECT_EQ(profile::getPrivateProfileInt(L"Version", L"Version", 9, wpath.c_str()), 12u);
        EXPECT_EQ(profile::getPrivateProfileInt(L"Version", L"Missing", 9, wpath.c_str()), 9u);
        // The key exists but its text has no leading digits, which gives 0. The default of 9 is
        // for a missing key, as in the line above.
        EXPECT_EQ(profile::getPrivateProfileInt(L"Support", L"IsUwp", 9, wpath.c_str()), 0u);
    }
}

TEST(Profile, MissingFileAndListings)
{
    uint32_t count = 0;
    // A file that cannot be opened is treated like a missing key: the default is copied and its 7
    // characters are counted.
    EXPECT_EQ(get(L"/nonexistent/file.ini", L"S", L"K", L"default", 64, &count), L"default");
    EXPECT_EQ(count, 7u);
    std::vector<wchar_t> z(4, L'#');
    EXPECT_EQ(profile::getPrivateProfileString(L"S", L"K", L"d", z.data(), 0, L"/nonexistent"), 0u);
    EXPECT_EQ(z[0], L'#'); // size 0 writes nothing

    const std::string path = testenv::makeTempDir("ini") + "/list.ini";
    ASSERT_TRUE(testenv::writeFile(path, "[One]\na=1\nbb=2\n[Two]\n"));
    const std::wstring w = sys::utf8ToWide(path);
    wchar_t buf[32];
    // Section names, each terminated, then a second terminator.
    const uint32_t n = profile::getPrivateProfileString(nullptr, nullptr, nullptr, buf, 32, w.c_str());
    // 3 + 1 for "One" and 3 + 1 for "Two" make 8: each name's own terminator counts, the closing
    // one does not. Comparing n + 1 characters brings that last zero into the check.
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(std::wstring(buf, n + 1), std::wstring(L"One\0Two\0\0", 9));
    // With a section and a null key the same layout lists that section's keys, and the section
    // name is matched without case.
    const uint32_t k = profile::getPrivateProfileString(L"one", nullptr, nullptr, buf, 32, w.c_str());
    EXPECT_EQ(std::wstring(buf, k + 1), std::wstring(L"a\0bb\0\0", 6));
    // A cut list ends in two terminators and answers size - 2.
    const uint32_t cut = profile::getPrivateProfileString(nullptr, nullptr, nullptr, buf, 7, w.c_str());
    EXPECT_EQ(cut, 5u);
    EXPECT_EQ(std::wstring(buf, 7), std::wstring(L"One\0T\0\0", 7));

    bool found = true;
    EXPECT_EQ(profile::readString(path, "ONE", "BB", "x", &found), "2");
    EXPECT_TRUE(found);
    // The flag is still true from the call before, so the false below shows that a miss clears it.
    // The default loses its trailing space here too.
    EXPECT_EQ(profile::readString(path, "One", "zz", "x ", &found), "x");
    EXPECT_FALSE(found);
}

// What is not a regular file of a sane size reads as a file that cannot be read, at once.
TEST(Profile, OnlyRegularFilesWithinTheBoundAreRead)
{
    const std::string dir = testenv::makeTempDir("ini");
    const std::string fifo = dir + "/fifo.ini", device = dir + "/device.ini", huge = dir + "/huge.ini";
    // No writer ever opens this FIFO, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/zero has no end, so reading until end of file would not finish. The link also shows
    // that the type of the target decides, not that of the name.
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    ASSERT_TRUE(testenv::writeFile(huge, "[S]\nK=v\n"));
    // Growing the file by truncate adds zeros up to one byte past the limit. The valid entry at
    // its start would be found by a partial read, so getting the default shows the file is refused
    // whole.
    ASSERT_EQ(::truncate(huge.c_str(), off_t(platformlimits::ProfileMaxFileBytes) + 1), 0);
    for (const std::string& path : {fifo, device, dir, huge}) {
        bool found = true;
        EXPECT_EQ(profile::readString(path, "S", "K", "x", &found), "x") << path;
        EXPECT_FALSE(found) << path;
    }
}
