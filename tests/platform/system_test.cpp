// System services: full paths, copies, attributes, package identity, locales, expansion.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/com/bstr.h"
#include "platform/system/counter.h"
#include "platform/system/environment.h"
#include "platform/system/files.h"
#include "platform/system/locale.h"
#include "platform/system/package.h"
#include "platform/system/unicode.h"
#include "tests/common/fresh_machine.h"

using namespace sys;

// Checks the file, text, locale, package and counter services against a scratch directory and the
// process environment. Each test builds the files or variables it needs, calls the service, then
// compares the result and, on failure, either the last-error value or the code the call itself
// returns. A last-error check comes straight after the call it belongs to, since the value is
// shared and a later call may replace it. The working directory and environment variables are
// shared by the whole process too, so several tests set or clear them before they assert anything.
TEST(SystemFiles, FullPathNamesAreLexical)
{
    const std::string dir = testenv::makeTempDir("cwd");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(symlink("/usr", (dir + "/link").c_str()), 0);
    const std::pair<std::string, std::string> rows[] = {
        {"a/b", dir + "/a/b"},
        {"./a/../b", dir + "/b"},
        {"/x//y/./z", "/x/y/z"},
        {"/../..", "/"},
        {"link/..", dir}, // links are not resolved
        {"dir\\sub\\file.txt", dir + "/dir/sub/file.txt"},
        {"/trailing/", "/trailing/"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(getFullPathName(in), out) << in;
    EXPECT_EQ(getFullPathName(std::string()), "");
    EXPECT_EQ(getLastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(getFullPathName(std::wstring_view(L"/a/./b")), L"/a/b");
}

TEST(SystemFiles, CopyAndAttributes)
{
    const std::string dir = testenv::makeTempDir("copy");
    ASSERT_TRUE(testenv::writeFile(dir + "/src", "source bytes"));
    ASSERT_TRUE(testenv::writeFile(dir + "/dst", "old"));
    // With the third argument true an existing target makes the copy fail, and the target must
    // still hold its old bytes. With false the same call replaces them.
    EXPECT_FALSE(copyFile(dir + "/src", dir + "/dst", true));
    EXPECT_EQ(getLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(testenv::readFile(dir + "/dst"), "old");
    EXPECT_TRUE(copyFile(dir + "/src", dir + "/dst", false));
    EXPECT_EQ(testenv::readFile(dir + "/dst"), "source bytes");
    EXPECT_TRUE(copyFile(dir + "/src", dir + "/new", true));
    EXPECT_FALSE(copyFile(dir + "/missing", dir + "/x", false));
    EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
    // The refusal must also leave the file whole: the size check on src further down still expects
    // its 12 bytes.
    EXPECT_FALSE(copyFile(dir + "/src", dir + "/src", false)); // onto itself
    // Taking away the write bits is what makes the file report as read-only. It also makes the
    // copy below fail although overwriting is allowed there.
    chmod((dir + "/new").c_str(), 0444);
    EXPECT_TRUE(getFileAttributes(dir + "/new") & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(copyFile(dir + "/dst", dir + "/new", false));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);

    // Compared for equality, not by mask: NORMAL stands alone when no other attribute applies, and
    // a plain directory carries only its own bit.
    EXPECT_EQ(getFileAttributes(dir + "/src"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(getFileAttributes(dir), FILE_ATTRIBUTE_DIRECTORY);
    ASSERT_TRUE(testenv::writeFile(dir + "/.hidden", ""));
    EXPECT_TRUE(getFileAttributes(dir + "/.hidden") & FILE_ATTRIBUTE_HIDDEN);
    // The target is relative, so it resolves beside the link to a regular file. Seeing the reparse
    // bit therefore means the link itself was examined and not what it points to.
    ASSERT_EQ(symlink("src", (dir + "/lnk").c_str()), 0);
    EXPECT_TRUE(getFileAttributes(dir + "/lnk") & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(getFileAttributes(dir + "/none"), INVALID_FILE_ATTRIBUTES);

    File f;
    // File::open returns its error code directly, so these checks don't go through getLastError.
    // The same File object is used for two failed opens and then a successful one.
    EXPECT_EQ(File::open(dir + "/none", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, f),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(File::open(dir + "/src", GENERIC_WRITE, 0, CREATE_NEW, 0, f), ERROR_FILE_EXISTS);
    ASSERT_EQ(File::open(dir + "/src", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, f),
              ERROR_SUCCESS);
    EXPECT_EQ(f.size(), 12);
    char buf[6] = {};
    uint32_t done = 0;
    // Offset 7 skips "source " (six letters and a space), so the five bytes read are "bytes", the
    // end of the 12-byte file.
    ASSERT_TRUE(f.seek(7, 0));
    ASSERT_TRUE(f.read(buf, 5, &done));
    EXPECT_EQ(std::string(buf, done), "bytes");
    EXPECT_EQ(systemDirectory(), testenv::systemRoot() + "/usr/lib");
    EXPECT_EQ(systemWow64Directory(), "");
    EXPECT_EQ(getLastError(), ERROR_CALL_NOT_IMPLEMENTED);
    uint32_t major = 0;
    // Null is accepted for the version parts the caller doesn't want.
    EXPECT_TRUE(osVersion(&major, nullptr, nullptr));
    EXPECT_GE(major, 3u);
}

// The shared whole-file read: contents to the end (also of /proc files, which report size
// 0), and errno-style failures for what is not a readable regular file or is over the cap.
TEST(SystemFiles, WholeFileReadAndDirectories)
{
    const std::string dir = testenv::makeTempDir("whole");
    const std::string file = dir + "/f.bin";
    // The length is passed explicitly because the literal has a zero byte inside; without it the
    // string would end after "a".
    const std::string bytes("a\0b\xFFz", 5);
    testenv::writeFile(file, bytes);
    // The cap is inclusive: the file has 5 bytes, so a cap of 5 succeeds and a cap of 4 gives
    // EFBIG.
    const struct {
        std::string path;
        uint64_t cap;
        bool ok;
        int error;
    } rows[] = {
        {file, UINT64_MAX, true, 0},
        {file, 5, true, 0},
        {file, 4, false, EFBIG},
        {dir, UINT64_MAX, false, EISDIR},
        {dir + "/missing", UINT64_MAX, false, ENOENT},
    };
    for (const auto& r : rows) {
        // Starting with old content shows that a failed read empties the output and doesn't leave
        // the previous bytes behind.
        std::string out = "stale";
        int error = 0;
        EXPECT_EQ(readWholeFile(r.path, out, r.cap, &error), r.ok) << r.path << " cap " << r.cap;
        EXPECT_EQ(error, r.error) << r.path << " cap " << r.cap;
        EXPECT_EQ(out, r.ok ? bytes : std::string()) << r.path;
    }
    std::vector<uint8_t> v;
    ASSERT_TRUE(readWholeFile(file, v));
    EXPECT_EQ(std::string(v.begin(), v.end()), bytes);
    std::string status;
    ASSERT_TRUE(readWholeFile("/proc/self/status", status));
    EXPECT_NE(status.find("Pid:"), std::string::npos);

    EXPECT_TRUE(createDirectories(dir + "/a/b/c"));
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(createDirectories(dir + "/a/b/c")); // already there
    EXPECT_FALSE(createDirectories(file + "/below")); // a file is in the way
    // Here the path exists but is a regular file, so it doesn't count as already there the way the
    // directory above does.
    EXPECT_FALSE(createDirectories(file));
}

TEST(SystemServices, PackageIdentityOnlyWithTheVariable)
{
    uint32_t len = 0;
    // Relies on the variable not being set in the environment the test program was started with.
    EXPECT_EQ(getCurrentPackageFamilyName(&len, nullptr), APPMODEL_ERROR_NO_PACKAGE);
    setenv("IMGKIT_PACKAGE_FAMILY", "Tavrin.Office_8wekyb3d8bbwe", 1);
    // The size query: with no buffer the call fails but stores the needed length, 27 characters
    // plus the terminator, which gives 28.
    EXPECT_EQ(getCurrentPackageFamilyName(&len, nullptr), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(len, 28u);
    std::vector<char16_t> buf(len);
    // The length is read as the buffer's capacity on entry, so 5 is too small although the buffer
    // really holds 28. It is set again before the next call because it is both input and output.
    len = 5;
    EXPECT_EQ(getCurrentPackageFamilyName(&len, buf.data()), ERROR_INSUFFICIENT_BUFFER);
    len = uint32_t(buf.size());
    ASSERT_EQ(getCurrentPackageFamilyName(&len, buf.data()), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buf.data()), u"Tavrin.Office_8wekyb3d8bbwe");
    EXPECT_EQ(getCurrentPackageFamilyName(nullptr, nullptr), ERROR_INVALID_PARAMETER);
    // Removed so that tests running later in this process see no package identity.
    unsetenv("IMGKIT_PACKAGE_FAMILY");
}

TEST(SystemServices, LocaleNamesCodePageAndCounter)
{
    EXPECT_EQ(getACP(), CP_UTF8);
    // All three are cleared first, because a value inherited from the shell would hide the default
    // being tested.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    EXPECT_EQ(getUserDefaultLocaleName(), "en-US");
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("LC_MESSAGES", "fr_FR@euro", 1);
    // For the user locale LC_MESSAGES wins over LANG, and the encoding or @euro suffix is dropped.
    // The system locale still comes from LANG, hence two different answers from one environment.
    EXPECT_EQ(getUserDefaultLocaleName(), "fr-FR");
    EXPECT_EQ(getSystemDefaultLocaleName(), "de-DE");
    // LC_ALL overrides both variables set above, and "C" names no language, so the answer falls
    // back to en-US.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(getUserDefaultLocaleName(), "en-US");
    EXPECT_EQ(toUnderscoreName("zh-CN"), "zh_CN");

    int64_t a = 0, b = 0, f = 0;
    ASSERT_TRUE(queryPerformanceFrequency(&f));
    EXPECT_EQ(f, 1000000000);
    ASSERT_TRUE(queryPerformanceCounter(&a));
    ASSERT_TRUE(queryPerformanceCounter(&b));
    // Two readings may fall on the same tick, so equality is allowed; only going backwards is an
    // error.
    EXPECT_LE(a, b);
    EXPECT_FALSE(queryPerformanceCounter(nullptr));
}

// Environment locales whose Windows names need a script or another language code.
TEST(SystemServices, EnvironmentLocalesGetTheirScriptAndCurrentCode)
{
    // A modifier such as @latin selects the script. Without one, the language and region decide:
    // sr_RS gives Cyrl but sr_ME gives Latn. Names that need no script, such as pa_IN, only change
    // their separator, and "no" becomes "nb".
    const std::pair<const char*, const char*> rows[] = {
        {"sr_RS.UTF-8", "sr-Cyrl-RS"}, {"sr_RS@latin", "sr-Latn-RS"}, {"sr_ME.UTF-8", "sr-Latn-ME"},
        {"uz_UZ.UTF-8", "uz-Latn-UZ"}, {"uz_UZ.UTF-8@cyrillic", "uz-Cyrl-UZ"}, {"ks_IN.UTF-8", "ks-Arab-IN"},
        {"ks_IN@devanagari", "ks-Deva-IN"}, {"no_NO.UTF-8", "nb-NO"}, {"bs_BA", "bs-Latn-BA"},
        {"de_DE.UTF-8@euro", "de-DE"}, {"pa_IN", "pa-IN"}, {"mn_MN.UTF-8", "mn-MN"}, {"sr", "sr"},
    };
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    for (const auto& [posix, windows] : rows) {
        setenv("LC_ALL", posix, 1);
        EXPECT_EQ(getUserDefaultLocaleName(), windows) << posix;
    }
}

// Whatever stands in a file's place, reading it answers at once; only a regular file is read.
TEST(SystemFiles, OnlyRegularFilesAreReadAndNothingWaits)
{
    const std::string dir = testenv::makeTempDir("regular");
    ASSERT_TRUE(testenv::writeFile(dir + "/file", "contents"));
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    std::string bytes;
    for (const std::string& path : {dir + "/fifo", dir, std::string("/dev/null"), dir + "/missing"}) {
        EXPECT_FALSE(readWholeFile(path, bytes)) << path; // a FIFO would block here for ever
        EXPECT_EQ(openRegularFile(path), -1) << path;
        EXPECT_FALSE(isReadableRegularFile(path)) << path;
        FileBytes view;
        EXPECT_FALSE(view.open(path)) << path;
        EXPECT_EQ(view.data(), nullptr) << path;
    }
    EXPECT_TRUE(isReadableRegularFile(dir + "/file"));
    // The same bytes whether the file is read (under the limit) or mapped (over it).
    for (const size_t limit : {size_t(1) << 20, size_t(8), size_t(0)}) {
        // The contents are 8 bytes long, so the limits put the file below, exactly at and above
        // the threshold.
        FileBytes view;
        ASSERT_TRUE(view.open(dir + "/file", limit)) << limit;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data()), view.size()), "contents") << limit;
    }
    ASSERT_TRUE(testenv::writeFile(dir + "/empty", ""));
    FileBytes empty;
    // An empty file is a successful open of size 0, unlike the failures above, so size alone can't
    // tell the two apart.
    EXPECT_TRUE(empty.open(dir + "/empty"));
    EXPECT_EQ(empty.size(), 0u);
    // The caller owns the returned descriptor and has to close it; -1 means failure.
    const int fd = openRegularFile(dir + "/file");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads block again once the type is known";
    close(fd);
}

// A mapped file that another program shortens reads as zeros past its new end and says it
// was cut; the process does not die of SIGBUS. Bytes before the cut stay as they were.
TEST(SystemFiles, MappedFileShortenedWhileReadIsCutNotFatal)
{
    const std::string dir = testenv::makeTempDir("shortened");
    const std::string path = dir + "/big";
    ASSERT_TRUE(testenv::writeFile(path, std::string(1 << 20, 'x')));
    FileBytes view;
    ASSERT_TRUE(view.open(path, 0)); // mapped
    EXPECT_FALSE(view.cut());
    ASSERT_EQ(truncate(path.c_str(), 4096), 0);
    // Volatile makes the compiler perform each read. Those reads past the new end are what touch
    // the lost pages, so cut() is checked after them.
    volatile const uint8_t* bytes = view.data();
    EXPECT_EQ(bytes[100], 'x');
    EXPECT_EQ(bytes[size_t(1) << 19], 0);
    EXPECT_EQ(bytes[(size_t(1) << 20) - 1], 0);
    EXPECT_TRUE(view.cut());
    // A second mapping of another file is guarded on its own.
    FileBytes other;
    ASSERT_TRUE(testenv::writeFile(dir + "/other", std::string(1 << 16, 'y')));
    ASSERT_TRUE(other.open(dir + "/other", 0));
    EXPECT_EQ(other.data()[65535], 'y');
    EXPECT_FALSE(other.cut());
}

// File names are bytes: whatever is not UTF-8 comes back byte for byte after every trip
// through the wide and UTF-16 forms, as lone surrogates U+DC80 ... U+DCFF in between.
TEST(SystemText, BytesThatAreNotUtf8SurviveEveryConversion)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string utf16;
    };
    // Each undecodable byte becomes 0xDC00 plus its value: 0xE9 gives U+DCE9. Only the bad bytes
    // are escaped, so in E2 C3 BC the first turns into U+DCE2 and the other two still decode as
    // U+00FC.
    const Case cases[] = {
        {"valid text", "a\xC3\xBC\xF0\x9F\x98\x80", u"a\u00FC\U0001F600"},
        {"a Latin-1 byte", "caf\xE9", u"caf\xDCE9"},
        {"overlong form", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"sequence cut off", "x\xE2\x82", u"x\xDCE2\xDC82"},
        {"lead byte before a valid one", "\xE2\xC3\xBC", u"\xDCE2\u00FC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.bytes), c.utf16) << c.what;
        EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(c.bytes)), c.bytes) << c.what;
        EXPECT_EQ(wideToUtf8(utf8ToWide(c.bytes)), c.bytes) << c.what;
        // A wide character holds a whole code point here, so U+1F600 must split into a surrogate
        // pair on the way to UTF-16 and join again on the way back.
        EXPECT_EQ(utf16ToWide(wideToUtf16(utf8ToWide(c.bytes))), utf8ToWide(c.bytes)) << c.what;
    }
    // Unpaired surrogates that stand for no byte are still refused.
    EXPECT_EQ(utf16ToUtf8(u"\xD800x\xDC41"), "\xEF\xBF\xBDx\xEF\xBF\xBD");
    // A lone high surrogate and a value above U+10FFFF each turn into one U+FFFD, which is EF BF
    // BD in UTF-8.
    EXPECT_EQ(wideToUtf8(std::wstring{wchar_t(0xD800), wchar_t(0x110000)}), "\xEF\xBF\xBD\xEF\xBF\xBD");
    // The file a non-UTF-8 name names is the one opened after the trip.
    const std::string path = testenv::makeTempDir("text") + "/caf\xE9.ini";
    ASSERT_TRUE(testenv::writeFile(path, "x"));
    EXPECT_NE(getFileAttributes(utf8ToWide(path)), INVALID_FILE_ATTRIBUTES);
}

TEST(SystemServices, EnvironmentExpansionAndText)
{
    setenv("IMGKIT_X", "value", 1);
    EXPECT_EQ(expandEnvironmentStrings("a%IMGKIT_X%b"), "avalueb");
    // An unknown name stays with both its percent signs, and scanning goes on after the closing
    // one, so the next percent opens a new name.
    EXPECT_EQ(expandEnvironmentStrings("%UNSET_VAR_Q%%IMGKIT_X%"), "%UNSET_VAR_Q%value");
    EXPECT_EQ(expandEnvironmentStrings("100%"), "100%");
    EXPECT_EQ(expandEnvironmentStrings("%%"), "%%");
    EXPECT_EQ(expandEnvironmentStrings("%USERPROFILE%\\x"), testenv::homeDir() + "\\x");
    EXPECT_EQ(expandEnvironmentStrings(std::wstring_view(L"%APPDATA%")),
              utf8ToWide(testenv::homeDir() + "/.local/share"));

    EXPECT_TRUE(equalsIgnoreCase(u"Stra\u00dfe \u00c4rger", u"STRA\u00dfE \u00e4RGER"));
    // By plain code value "a" (0x61) sorts after "B" (0x42), so a negative result needs the case
    // to be ignored.
    EXPECT_LT(compareIgnoreCase(u"alpha", u"BETA"), 0);

    // BSTR of the COM layer: length-prefixed, freed by anyone.
    com::BSTR s = com::SysAllocString(u"text");
    // The length counts characters without the terminator.
    EXPECT_EQ(com::SysStringLen(s), 4u);
    com::SysFreeString(s);
}
