// The profile-string writer: one entry changed and every other byte kept, files it cannot
// change safely refused, the file replaced with its mode, its encoding and its link.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/profile/profile.h"
#include "platform/profile/writer.h"
#include "platform/system/unicode.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/utf16_text.h"

namespace {

// What the administrators' tool met: entries a rewrite through a settings writer damaged.
const std::string kOem =
    "; machine settings\r\n"
    "[Support]\r\n"
    "Path=C:\\Program Files\\Office\r\n"
    "Url=http://x/?a=1;b=2\r\n"
    "\xE5\x90\x8D\xE5\x89\x8D=\xE5\x80\xA4\r\n"
    "Langs=zh_CN,en_US\r\n"
    "AppStore=false\r\n"
    "\r\n"
    "; next\r\n"
    "[Other]\r\n"
    "A=1";

} // namespace

// updateText works from text to text without touching the disk, so each row can compare the
// complete result. That way a changed line ending, comment or neighbouring entry fails the row as
// surely as a wrong value.
TEST(ProfileWriter, ChangesOneEntryAndKeepsEveryOtherByte)
{
    const std::optional<std::u16string_view> none;
    struct Case {
        const char* what;
        std::string before;
        std::u16string section;
        // The optionals tell null from empty: no value removes the entry's line, and no key
        // removes the section from its header up to the next one, comments included.
        std::optional<std::u16string> key, value;
        // Some details the rows fix: a replaced line takes the caller's spelling of the key and
        // loses the spaces around '=', while its indentation stays. A new entry goes before the
        // blank line that closes a section. After a last line without an ending, the file's line
        // ending is put in first, and the added entry again ends without one, whereas a newly
        // added section ends with one. Empty text gets plain LF.
        std::string after;
    } cases[] = {
        {"replace the first match, other spelling kept", kOem, u"support", u"appstore", u"true",
         "; machine settings\r\n[Support]\r\nPath=C:\\Program Files\\Office\r\nUrl=http://x/?a=1;b=2\r\n"
         "\xE5\x90\x8D\xE5\x89\x8D=\xE5\x80\xA4\r\nLangs=zh_CN,en_US\r\nappstore=true\r\n\r\n; next\r\n[Other]\r\nA=1"},
        {"add after the section's last entry", kOem, u"Support", u"New", u"v",
         "; machine settings\r\n[Support]\r\nPath=C:\\Program Files\\Office\r\nUrl=http://x/?a=1;b=2\r\n"
         "\xE5\x90\x8D\xE5\x89\x8D=\xE5\x80\xA4\r\nLangs=zh_CN,en_US\r\nAppStore=false\r\nNew=v\r\n\r\n; next\r\n[Other]\r\nA=1"},
        {"add to a last section without a final line ending", kOem, u"Other", u"B", u"2",
         kOem + "\r\nB=2"},
        {"add a section with the file's line ending", kOem, u"Product", u"VersionID", u"1",
         kOem + "\r\n[Product]\r\nVersionID=1\r\n"},
        {"a new file", "", u"Product", u"VersionID", u"1", "[Product]\nVersionID=1\n"},
        {"only the first of two matching lines", "[S]\nk=1\nK=2\n", u"S", u"k", u"3", "[S]\nk=3\nK=2\n"},
        {"only the first of two sections", "[S]\nk=1\n[s]\nk=2\n", u"S", u"k", u"3", "[S]\nk=3\n[s]\nk=2\n"},
        {"a bare key line is a key", "[S]\nflag\nz=1\n", u"S", u"flag", u"on", "[S]\nflag=on\nz=1\n"},
        {"an empty section gets the entry after its header", "[S]\n[T]\n", u"S", u"k", u"v", "[S]\nk=v\n[T]\n"},
        {"the unnamed section before the first header", "a=1\n[S]\n", u"", u"a", u"2", "a=2\n[S]\n"},
        {"a value written as it stands", "[S]\n", u"S", u"v", u" \"q\" ;x,y\\z ", "[S]\nv= \"q\" ;x,y\\z \n"},
        {"a null value removes the line", "[S]\r\na=1\r\nb=2\r\n", u"S", u"a", std::nullopt, "[S]\r\nb=2\r\n"},
        {"a null key removes the section", "[S]\na=1\n; c\n[T]\nb=2\n", u"S", std::nullopt, std::nullopt,
         "[T]\nb=2\n"},
        {"removing what is not there changes nothing", "[S]\na=1\n", u"T", u"a", std::nullopt, "[S]\na=1\n"},
        {"a UTF-8 BOM stays", "\xEF\xBB\xBF[S]\na=1\n", u"S", u"a", u"\u00FC", "\xEF\xBB\xBF[S]\na=\xC3\xBC\n"},
        {"indentation stays", "[S]\n  a = 1\n", u"S", u"a", u"2", "[S]\n  a=2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The preset shows that a successful call fills out even when nothing changes: the row
        // that removes a missing entry must yield the original text, not "untouched".
        std::string out = "untouched";
        // The views point into the strings of the current case, which outlive the call.
        ASSERT_EQ(profile::updateText(c.before, c.section,
                                      c.key ? std::optional<std::u16string_view>(*c.key) : none,
                                      c.value ? std::optional<std::u16string_view>(*c.value) : none, out),
                  sys::ERROR_SUCCESS);
        EXPECT_EQ(out, c.after);
    }
}

// Both the existing text and the arguments are checked before anything is produced. Faults in the
// text answer ERROR_UNSUPPORTED_TYPE for NUL bytes and ERROR_INVALID_DATA otherwise, and bad
// arguments answer ERROR_INVALID_PARAMETER.
TEST(ProfileWriter, RefusesWhatItCannotWriteSafely)
{
    // The argument rows are texts that would read back as something else: a value "1\\n[T]" would
    // open a new section, "a=b" would split at its first '=', and ";a" would become a comment. A
    // key starting with U+FEFF in the unnamed section could land at the very start of the file,
    // where its UTF-8 bytes are a byte-order mark. Texts holding zeros are built with an explicit
    // length, since the literal would otherwise end at the first one.
    struct Case {
        const char* what;
        std::string before;
        std::u16string section, key, value;
        sys::Status status;
    } cases[] = {
        {"NUL bytes in the file", std::string("[S]\na=1\0\n", 9), u"S", u"a", u"2", sys::ERROR_UNSUPPORTED_TYPE},
        {"broken UTF-8", "[S]\na=\xC3(\n", u"S", u"a", u"2", sys::ERROR_INVALID_DATA},
        {"odd UTF-16 length", std::string("\xFF\xFE[\0S\0]", 7), u"S", u"a", u"2", sys::ERROR_INVALID_DATA},
        {"a section line without its ']'", "[S\na=1\n", u"S", u"a", u"2", sys::ERROR_INVALID_DATA},
        {"a line break in the value", "[S]\n", u"S", u"a", u"1\n[T]", sys::ERROR_INVALID_PARAMETER},
        {"'=' in the key", "[S]\n", u"S", u"a=b", u"1", sys::ERROR_INVALID_PARAMETER},
        {"a key that reads as a comment", "[S]\n", u"S", u";a", u"1", sys::ERROR_INVALID_PARAMETER},
        {"']' in the section", "[S]\n", u"S]x", u"a", u"1", sys::ERROR_INVALID_PARAMETER},
        {"an empty key", "[S]\n", u"S", u"  ", u"1", sys::ERROR_INVALID_PARAMETER},
        {"a first line that would read as a byte-order mark", "[S]\n", u"", u"\uFEFFb", u"1",
         sys::ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = "untouched";
        EXPECT_EQ(profile::updateText(c.before, c.section, std::u16string_view(c.key),
                                      std::u16string_view(c.value), out),
                  c.status);
        // A refusal leaves the output argument as it was, so a caller cannot mistake a half-built
        // text for a result.
        EXPECT_EQ(out, "untouched");
    }
}

TEST(ProfileWriter, FileKeepsEncodingModeAndLinkAndReadsBack)
{
    const std::string dir = testenv::makeTempDir("iniw");
    // Both byte orders are run because the writer has to encode the new entry like the rest of the
    // file. Comparing raw bytes covers the mark, the byte order and the CRLF of the added line.
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "UTF-16BE" : "UTF-16LE");
        const std::string file = dir + (bigEndian ? "/be.ini" : "/le.ini");
        testenv::writeFile(file, testenv::utf16WithBom("[Support]\r\nPath=C:\\P F\r\n", bigEndian));
        ::chmod(file.c_str(), 0640);
        EXPECT_TRUE(profile::writePrivateProfileString(L"Support", L"Name", L"\u540D", sys::utf8ToWide(file).c_str()));
        EXPECT_EQ(testenv::readFile(file), testenv::utf16WithBom("[Support]\r\nPath=C:\\P F\r\nName=\xE5\x90\x8D\r\n", bigEndian));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The mask keeps the permission and set-id bits and drops the file type. 0640 was set by
        // hand above, so it has to be carried over: a new file under a umask of 022 would come out
        // as 0644.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // The reader finds the entry under other case and returns it as UTF-8, so writer and
        // reader agree on the encoding.
        EXPECT_EQ(profile::readString(file, "support", "name"), "\xE5\x90\x8D");
    }
    // A link stays a link; the file it names is the one changed.
    const std::string real = dir + "/real.ini", link = dir + "/link.ini";
    testenv::writeFile(real, "[S]\na=1\n");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    EXPECT_EQ(profile::writeString(link, "S", std::string_view("a"), std::string_view("2")), sys::ERROR_SUCCESS);
    struct stat st {};
    // lstat looks at the link itself. Had the new file been put in place under the link's own
    // name, this would report a regular file and real.ini would still hold a=1.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(testenv::readFile(real), "[S]\na=2\n");

    // A new file gets the usual mode for the process's umask.
    const mode_t oldMask = ::umask(027);
    const std::string fresh = dir + "/fresh.ini";
    EXPECT_EQ(profile::writeString(fresh, "S", std::string_view("a"), std::string_view("1")), sys::ERROR_SUCCESS);
    ::umask(oldMask);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(testenv::readFile(fresh), "[S]\na=1\n");

    // Refusals write nothing; a FIFO is no file to write, and is not waited on.
    const std::string bad = dir + "/nul.ini";
    // The explicit length of 8 keeps the zero byte and what follows it.
    testenv::writeFile(bad, std::string("[S]\0a=1\n", 8));
    EXPECT_EQ(profile::writeString(bad, "S", std::string_view("a"), std::string_view("2")), sys::ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(testenv::readFile(bad), std::string("[S]\0a=1\n", 8));
    const std::string fifo = dir + "/fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The statuses tell the cases apart: something that exists but is not a regular file is an
    // invalid name, a missing directory is a path not found.
    EXPECT_EQ(profile::writeString(fifo, "S", std::string_view("a"), std::string_view("2")), sys::ERROR_INVALID_NAME);
    EXPECT_EQ(profile::writeString(dir + "/no/such/dir.ini", "S", std::string_view("a"), std::string_view("2")),
              sys::ERROR_PATH_NOT_FOUND);

    // Nothing is left beside the files.
    DIR* d = ::opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    while (const dirent* e = ::readdir(d))
        EXPECT_EQ(std::string(e->d_name).find(".new-"), std::string::npos) << e->d_name;
    ::closedir(d);
}
