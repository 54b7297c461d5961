// Registry keys and values over the hive files: types, names, handles, files on disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry/registry.h"
#include "platform/security/security.h"
#include "platform/system/limits.h"
#include "tests/common/fresh_machine.h"

using namespace reg;

namespace {

// The path names no hive, so the same constant serves below the current-user and the local-machine
// root.
const char* kCommon = "Software\\Tavrin\\Office\\6.0\\Common";

// Writes a byte-order mark and then each code unit with its low byte first: U+00FC becomes FC 00.
// Working on units rather than characters carries surrogate pairs through unchanged.
std::string utf16le(const std::u16string& s)
{
    std::string out("\xFF\xFE", 2);
    for (char16_t c : s) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

} // namespace

TEST(Registry, HivesLiveWhereTheEnvironmentSaysAtEachCall)
{
    // The user's hive hangs below the test's home and the machine's below the test's system root,
    // so the tests stay off the real ones.
    EXPECT_EQ(hivePath(Hive::CurrentUser), testenv::homeDir() + "/.config/imgkit/registry/HKEY_CURRENT_USER.reg");
    EXPECT_EQ(hivePath(Hive::LocalMachine), testenv::systemRoot() + "/etc/imgkit/registry/HKEY_LOCAL_MACHINE.reg");

    Key k;
    ASSERT_EQ(createKey(Key::currentUser(), kCommon, KEY_ALL_ACCESS, k), ERROR_SUCCESS);
    ASSERT_EQ(setValue(k, "InstallRoot", Value::fromString("/opt/first")), ERROR_SUCCESS);
    // The file is read while k is still open: setValue has put the change on disk by the time it
    // returns, with no separate flush or close.
    EXPECT_NE(testenv::readFile(hivePath(Hive::CurrentUser)).find("\"InstallRoot\"=\"/opt/first\""), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(hivePath(Hive::CurrentUser).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // the user's own, as on Windows

    // A test repointing XDG_CONFIG_HOME gets another, empty hive through the same root key.
    const std::string other = testenv::makeTempDir("cfg");
    setenv("XDG_CONFIG_HOME", other.c_str(), 1);
    Key k2;
    // The new directory holds no hive file. That reads as an empty hive, so the key is not found,
    // and it is not reported as a broken registry.
    EXPECT_EQ(openKey(Key::currentUser(), kCommon, KEY_READ, k2), ERROR_FILE_NOT_FOUND);
    // Goes back to the directory the first check expects. Finding the key again shows that the
    // detour neither lost the first hive nor left the empty one in its place.
    setenv("XDG_CONFIG_HOME", (testenv::homeDir() + "/.config").c_str(), 1);
    EXPECT_EQ(openKey(Key::currentUser(), kCommon, KEY_READ, k2), ERROR_SUCCESS);
}

TEST(Registry, EveryTypeRoundTripsThroughTheFile)
{
    Key k;
    ASSERT_EQ(createKey(Key::localMachine(), "Software\\Types", KEY_ALL_ACCESS, k), ERROR_SUCCESS);
    // The bytes include 00 and FF so that a conversion through text would show. Shorter prefixes
    // of the same array give the three-byte and two-byte values below.
    const uint8_t bin[] = {0x00, 0x01, 0xFE, 0xFF};
    // The empty name is the key's default value, written as @ in the file. The last three entries
    // have a common type but data its plain notation cannot carry: line breaks, a string of two
    // UTF-16 units without a terminator, and a DWORD of two bytes. They have to come back with
    // their type and exact bytes.
    const std::vector<std::pair<std::string, Value>> values = {
        {"", Value::fromString("default text")},
        {"sz", Value::fromString(u"Gr\u00fc\u00dfe \"quoted\" C:\\path\\")},
        {"expand", Value::fromString("%USERPROFILE%\\x", REG_EXPAND_SZ)},
        {"bin", Value::fromBinary(bin, sizeof bin)},
        {"dword", Value::fromDword(0x12345678)},
        {"big", Value::fromDwordBigEndian(0x12345678)},
        {"multi", Value::fromMultiString({"one", "two", "three"})},
        {"qword", Value::fromQword(0x0102030405060708ull)},
        {"none", Value::fromBinary(nullptr, 0, REG_NONE)},
        {"odd", Value::fromBinary(bin, 3, 0x1234)},
        // Data that "text" cannot hold exactly: falls back to hex(1).
        {"newline", Value::fromString("line1\r\nline2")},
        {"unterminated", Value::fromBinary("a\0b\0", 4, REG_SZ)},
        {"shortdword", Value::fromBinary(bin, 2, REG_DWORD)},
    };
    for (const auto& [name, v] : values)
        ASSERT_EQ(setValue(k, name, v), ERROR_SUCCESS) << name;

    // The notation shows the byte order of the stored data: the big-endian number appears as
    // 12,34,56,78, while the QWORD 0x0102030405060708 starts with its lowest byte, 08. The
    // multi-string begins 6f,00,6e,00, which is "on" in UTF-16LE.
    const std::string file = testenv::readFile(hivePath(Hive::LocalMachine));
    for (const char* expected :
         {"Windows Registry Editor Version 5.00", "[HKEY_LOCAL_MACHINE\\Software\\Types]", "@=\"default text\"",
          "\"sz\"=\"Gr\xC3\xBC\xC3\x9F" "e \\\"quoted\\\" C:\\\\path\\\\\"", "\"dword\"=dword:12345678",
          "\"big\"=hex(5):12,34,56,78", "\"qword\"=hex(b):08,07,06,05,04,03,02,01", "\"bin\"=hex:00,01,fe,ff",
          "\"none\"=hex(0):", "\"odd\"=hex(1234):00,01,fe", "\"newline\"=hex(1):", "\"multi\"=hex(7):6f,00,6e,00"})
        EXPECT_NE(file.find(expected), std::string::npos) << expected << "\n" << file;

    Key r;
    // Opened afresh, read-only and in other case, so the values are looked up by path and not
    // through the handle that wrote them.
    ASSERT_EQ(openKey(Key::localMachine(), "SOFTWARE\\TYPES", KEY_READ, r), ERROR_SUCCESS);
    for (const auto& [name, v] : values) {
        Value got;
        ASSERT_EQ(queryValue(r, name, got), ERROR_SUCCESS) << name;
        EXPECT_EQ(got, v) << name;
    }
    Value m;
    ASSERT_EQ(queryValue(r, "MULTI", m), ERROR_SUCCESS);
    EXPECT_EQ(m.multiText(), (std::vector<std::string>{"one", "two", "three"}));
    uint32_t d = 0;
    ASSERT_EQ(queryValue(r, "big", m), ERROR_SUCCESS);
    // dword() takes the stored type into account: the big-endian bytes yield 0x12345678 and not
    // the swapped 0x78563412.
    ASSERT_TRUE(m.dword(&d));
    EXPECT_EQ(d, 0x12345678u);
}

TEST(Registry, NamesIgnoreCaseAndKeepTheirFirstSpelling)
{
    Key k;
    uint32_t disposition = 0;
    ASSERT_EQ(createKey(Key::currentUser(), "Software\\MixedCase", KEY_ALL_ACCESS, k, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(setValue(k, "ValueName", Value::fromDword(1)), ERROR_SUCCESS);
    // Differs from the name above in case alone, so it replaces the data and adds no second value.
    // The enumeration below sees one entry, with the old spelling and the new number.
    ASSERT_EQ(setValue(k, "VALUENAME", Value::fromDword(2)), ERROR_SUCCESS);
    Key again;
    // Creating an existing key opens it. The disposition is how a caller learns which of the two
    // happened, and here it must change from the value left by the first call.
    ASSERT_EQ(createKey(Key::currentUser(), "SOFTWARE\\mixedcase", KEY_ALL_ACCESS, again, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    std::string name;
    Value v;
    ASSERT_EQ(enumValue(again, 0, name, &v), ERROR_SUCCESS);
    EXPECT_EQ(name, "ValueName");
    EXPECT_EQ(v, Value::fromDword(2));
    EXPECT_EQ(enumValue(again, 1, name), ERROR_NO_MORE_ITEMS);
    ASSERT_EQ(enumKey(Key::currentUser(), 0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "Software");
    Key sw;
    // The wide-character overload follows the same case rule as the narrow one.
    ASSERT_EQ(openKey(Key::currentUser(), L"software", KEY_READ, sw), ERROR_SUCCESS);
    ASSERT_EQ(enumKey(sw, 0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "MixedCase");
}

TEST(Registry, EnumerationOrder)
{
    Key k;
    ASSERT_EQ(createKey(Key::currentUser(), "Order", KEY_ALL_ACCESS, k), ERROR_SUCCESS);
    // The names are given out of order and in mixed case to tell three orders apart. Plain byte
    // order would put "ALPHA2" before "Alpha", since 'L' sorts before 'l', and creation order
    // would start with "beta". The expected list is alphabetical without regard to case.
    for (const char* sub : {"beta", "Alpha", "gamma", "ALPHA2"}) {
        Key s;
        ASSERT_EQ(createKey(k, sub, KEY_ALL_ACCESS, s), ERROR_SUCCESS);
    }
    // Values, unlike subkeys, are listed in the order they were set, so z stays ahead of a.
    for (const char* v : {"z", "a", "m"})
        ASSERT_EQ(setValue(k, v, Value::fromDword(0)), ERROR_SUCCESS);
    std::vector<std::string> keys, values;
    std::string n;
    // Enumeration goes by index until a status other than success. An early failure would also end
    // the loop, and the comparison with the full lists below would then show the gap.
    for (uint32_t i = 0; enumKey(k, i, n) == ERROR_SUCCESS; ++i)
        keys.push_back(n);
    for (uint32_t i = 0; enumValue(k, i, n) == ERROR_SUCCESS; ++i)
        values.push_back(n);
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma"}));
    EXPECT_EQ(values, (std::vector<std::string>{"z", "a", "m"}));
    KeyInfo info;
    ASSERT_EQ(queryInfoKey(k, info), ERROR_SUCCESS);
    EXPECT_EQ(info.subKeys, 4u);
    EXPECT_EQ(info.values, 3u);
    // The longest name is "ALPHA2" with 6 characters. The terminator is not included.
    EXPECT_EQ(info.maxSubKeyLen, 6u);
}

TEST(Registry, QueryValueBufferRules)
{
    Key k;
    ASSERT_EQ(createKey(Key::currentUser(), kCommon, KEY_ALL_ACCESS, k), ERROR_SUCCESS);
    ASSERT_EQ(setValue(k, "InstallRoot", Value::fromString("/opt/tavrin")), ERROR_SUCCESS);

    uint32_t type = 0, size = 0;
    // Without a buffer the call still succeeds and reports type and size, which lets a caller
    // allocate first and read second.
    ASSERT_EQ(queryValue(k, "InstallRoot", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 24u); // 11 characters and the terminator, in UTF-16
    char16_t small[4];
    // Size goes in as the buffer's capacity in bytes and comes out as the size of the data, so it
    // has to be set again before each call. Here 8 bytes are offered and 24 are needed: the call
    // answers ERROR_MORE_DATA and gives the needed size.
    size = sizeof small;
    EXPECT_EQ(queryValue(k, "InstallRoot", &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 24u);
    char16_t buf[260];
    size = sizeof buf;
    ASSERT_EQ(queryValue(k, "InstallRoot", &type, buf, &size), ERROR_SUCCESS);
    // The buffer was not cleared beforehand, so this comparison relies on the terminator that is
    // part of the stored data.
    EXPECT_EQ(std::u16string(buf), u"/opt/tavrin");
    EXPECT_EQ(queryValue(k, "Missing", &type, buf, &size), ERROR_FILE_NOT_FOUND);

    // The string helper as a caller with a 260-character buffer uses it.
    std::wstring text;
    EXPECT_EQ(queryString(k, L"InstallRoot", text, &type, 260), ERROR_SUCCESS);
    EXPECT_EQ(text, L"/opt/tavrin");
    // The limit counts characters with the terminator: the text needs 11 + 1 = 12, so 11 is one
    // too few. The result is emptied on failure, and the path read by the call before does not
    // linger in it.
    EXPECT_EQ(queryString(k, L"InstallRoot", text, &type, 11), ERROR_MORE_DATA);
    EXPECT_TRUE(text.empty());
    ASSERT_EQ(setValue(k, "DistSrc", Value::fromDword(7)), ERROR_SUCCESS);
    // A number is not converted to text. The type is filled in despite the error, so a caller can
    // see what the value really is.
    EXPECT_EQ(queryString(k, L"DistSrc", text, &type), ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(type, REG_DWORD);
    // Expandable text is answered as stored.
    ASSERT_EQ(setValue(k, "Expand", Value::fromString("%HOME%/x", REG_EXPAND_SZ)), ERROR_SUCCESS);
    std::string narrow;
    EXPECT_EQ(queryString(k, "Expand", narrow), ERROR_SUCCESS);
    EXPECT_EQ(narrow, "%HOME%/x");
}

TEST(Registry, AccessRightsAndBadPaths)
{
    Key w;
    ASSERT_EQ(createKey(Key::currentUser(), "A\\B", KEY_ALL_ACCESS, w), ERROR_SUCCESS);
    Key r;
    // The same key is found with the 32-bit view flag, although it was created without it: the
    // flag selects no separate tree here. The write below is refused because of the rights asked
    // for in this open, as the file itself is writable.
    ASSERT_EQ(openKey(Key::currentUser(), "A\\B", KEY_READ | KEY_WOW64_32KEY, r), ERROR_SUCCESS);
    EXPECT_EQ(setValue(r, "x", Value::fromDword(1)), ERROR_ACCESS_DENIED);
    Key sub;
    // An empty component at the start or in the middle makes a path invalid, while a backslash at
    // the end is accepted. A default-made Key belongs to no hive and answers as an invalid handle
    // before the path matters.
    EXPECT_EQ(openKey(Key::currentUser(), "\\A", KEY_READ, sub), ERROR_BAD_PATHNAME);
    EXPECT_EQ(openKey(Key::currentUser(), "A\\\\B", KEY_READ, sub), ERROR_BAD_PATHNAME);
    EXPECT_EQ(openKey(Key::currentUser(), "A\\B\\", KEY_READ, sub), ERROR_SUCCESS);
    EXPECT_EQ(openKey(Key(), "A", KEY_READ, sub), ERROR_INVALID_HANDLE);
    // One character more than the 255 that Windows allows for a key name.
    EXPECT_EQ(createKey(Key::currentUser(), std::string(256, 'k'), KEY_ALL_ACCESS, sub), ERROR_INVALID_PARAMETER);
    // The hive file is read line by line, so a name with a line break could not be written as an
    // ordinary entry.
    EXPECT_EQ(setValue(w, "bad\nname", Value::fromDword(1)), ERROR_INVALID_PARAMETER);
}

TEST(Registry, DeletingKeysAndStaleHandles)
{
    Key a, b;
    ASSERT_EQ(createKey(Key::currentUser(), "Del\\Child\\Grandchild", KEY_ALL_ACCESS, b), ERROR_SUCCESS);
    ASSERT_EQ(openKey(Key::currentUser(), "Del\\Child", KEY_ALL_ACCESS, a), ERROR_SUCCESS);
    // deleteKey takes a key without subkeys. Child still holds Grandchild, so it stays, and
    // deleteTree is needed to remove both.
    EXPECT_EQ(deleteKey(Key::currentUser(), "Del\\Child"), ERROR_ACCESS_DENIED); // has a subkey
    EXPECT_EQ(deleteKey(Key::currentUser(), "Del\\Missing"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(deleteTree(Key::currentUser(), "del\\CHILD"), ERROR_SUCCESS);
    // Both handles were opened before the removal. They answer ERROR_KEY_DELETED for reading and
    // writing alike, which tells a caller that the key is gone and not merely a value in it.
    EXPECT_EQ(setValue(b, "x", Value::fromDword(1)), ERROR_KEY_DELETED);
    Value v;
    EXPECT_EQ(queryValue(a, "x", v), ERROR_KEY_DELETED);
    Key del;
    ASSERT_EQ(openKey(Key::currentUser(), "Del", KEY_ALL_ACCESS, del), ERROR_SUCCESS);
    std::string n;
    // The refused write through the stale handle did not bring the key back: Del has no subkeys
    // left.
    EXPECT_EQ(enumKey(del, 0, n), ERROR_NO_MORE_ITEMS);
    ASSERT_EQ(setValue(del, "v", Value::fromDword(1)), ERROR_SUCCESS);
    // Deleting matches the name without case too, so the second call finds nothing left to remove.
    EXPECT_EQ(deleteValue(del, "V"), ERROR_SUCCESS);
    EXPECT_EQ(deleteValue(del, "v"), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, ReadsWindowsUtf16ExportWithContinuationLines)
{
    // The sample holds what such an export brings with it: UTF-16, CRLF, doubled backslashes, a
    // comment, and a hex list carried over to the next line by a trailing backslash. Its key is
    // spelled SOFTWARE while the tests ask for Software.
    const std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrin\\Office\\6.0\\Common]\r\n"
        u"\"InstallRoot\"=\"C:\\\\Program Files\\\\Tavrin\"\r\n"
        u"\"Paths\"=hex(7):61,00,00,00,62,00,\\\r\n"
        u"  00,00,00,00\r\n"
        u"\"Home\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\r\n"
        u"; a comment\r\n"
        u"@=dword:0000002a\r\n";
    ASSERT_TRUE(testenv::writeFile(hivePath(Hive::LocalMachine), utf16le(text)));
    Key k;
    ASSERT_EQ(openKey(Key::localMachine(), kCommon, KEY_READ | KEY_WOW64_32KEY, k), ERROR_SUCCESS);
    std::string s;
    ASSERT_EQ(queryString(k, "installroot", s), ERROR_SUCCESS);
    EXPECT_EQ(s, "C:\\Program Files\\Tavrin");
    Value v;
    ASSERT_EQ(queryValue(k, "Paths", v), ERROR_SUCCESS);
    EXPECT_EQ(v.type, REG_MULTI_SZ);
    // Joined over the line break, the bytes are 61 00, 00 00, 62 00, 00 00, 00 00: "a", its end,
    // "b", its end, and the zero that closes the list.
    EXPECT_EQ(v.multiText(), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(queryValue(k, "Home", v), ERROR_SUCCESS);
    EXPECT_EQ(v.type, REG_EXPAND_SZ);
    EXPECT_EQ(v.text(), "%HOME%");
    uint32_t d = 0;
    // An empty name asks for the default value, the @ line. Digits after dword: are hexadecimal,
    // so 2a gives 2 * 16 + 10 = 42.
    ASSERT_EQ(queryDword(k, "", d), ERROR_SUCCESS);
    EXPECT_EQ(d, 42u);

    // A write keeps every value and turns the file into UTF-8.
    Key w;
    ASSERT_EQ(openKey(Key::localMachine(), kCommon, KEY_ALL_ACCESS, w), ERROR_SUCCESS);
    ASSERT_EQ(setValue(w, "DistSrc", Value::fromString("1234")), ERROR_SUCCESS);
    const std::string after = testenv::readFile(hivePath(Hive::LocalMachine));
    // A find result of 0 means the file now begins with the header itself, with neither a
    // byte-order mark nor two-byte characters before it.
    EXPECT_EQ(after.rfind("Windows Registry Editor Version 5.00", 0), 0u);
    EXPECT_NE(after.find("\"InstallRoot\"=\"C:\\\\Program Files\\\\Tavrin\""), std::string::npos);
    ASSERT_EQ(queryValue(w, "Paths", v), ERROR_SUCCESS);
    EXPECT_EQ(v.multiText().size(), 2u);
}

TEST(Registry, UnparsableHiveIsNeverOverwritten)
{
    // Parsing stops at "xyz", which is not a hexadecimal number. The valid section after it is
    // there to show that what follows the fault is not read.
    const std::string broken =
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_CURRENT_USER\\Good]\n"
        "\"kept\"=dword:00000005\n"
        "\"broken\"=dword:xyz\n"
        "[HKEY_CURRENT_USER\\Later]\n"
        "\"never\"=\"read\"\n";
    const std::string path = hivePath(Hive::CurrentUser);
    ASSERT_TRUE(testenv::writeFile(path, broken));

    Key k;
    // Opening with full access succeeds although the file is broken. The fault surfaces at the
    // first change, so readers can go on using the part that was parsed.
    ASSERT_EQ(openKey(Key::currentUser(), "Good", KEY_ALL_ACCESS, k), ERROR_SUCCESS);
    uint32_t d = 0;
    EXPECT_EQ(queryDword(k, "kept", d), ERROR_SUCCESS); // what parsed is read
    EXPECT_EQ(d, 5u);
    Key later;
    EXPECT_EQ(openKey(Key::currentUser(), "Later", KEY_READ, later), ERROR_FILE_NOT_FOUND);

    // Saving the partly read tree would drop the broken line and the Later section. That is why
    // setting, creating and deleting are each refused, and one comparison afterwards covers the
    // three.
    EXPECT_EQ(setValue(k, "new", Value::fromDword(1)), ERROR_REGISTRY_CORRUPT);
    Key created;
    EXPECT_EQ(createKey(Key::currentUser(), "Other", KEY_ALL_ACCESS, created), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(deleteTree(Key::currentUser(), "Good"), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(testenv::readFile(path), broken);

    // A section of the other hive inside a hive file is a fault too.
    const std::string foreign = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=\"b\"\n";
    ASSERT_TRUE(testenv::writeFile(path, foreign));
    // The root key serves as a handle itself here. The foreign section is well formed, but saving
    // this hive could not keep it where it belongs.
    EXPECT_EQ(setValue(Key::currentUser(), "v", Value::fromDword(1)), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(testenv::readFile(path), foreign);
}

// Hives past the depth or size bounds read as corrupt: what comes before the fault is
// read, nothing is written over the file, and the fault's line is named.
TEST(Registry, HivesPastTheirBoundsAreCorruptNotFatal)
{
    const std::string head = "Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_CURRENT_USER\\Good]\n\"kept\"=dword:00000005\n";
    std::string deep = head + "[HKEY_CURRENT_USER";
    // Each pass adds one level. Code that walked such a path with one nested call per level could
    // run out of stack, so the depth has to be limited while reading.
    for (int i = 0; i < 200000; ++i)
        deep += "\\a";
    deep += "]\n";
    std::string large = head + "[HKEY_CURRENT_USER\\Big]\n";
    // The current length goes into each name, which makes the names distinct. The lines are valid
    // in themselves, so the size is what the hive is refused for, and the loop stops with the
    // first line that passes the limit.
    while (large.size() <= platformlimits::RegistryMaxHiveBytes)
        large += "\"filler" + std::to_string(large.size()) + "\"=dword:00000001\n";
    const struct {
        const char* what;
        const std::string& text;
    } rows[] = {{"a key path 200 000 levels deep", deep}, {"a file past the size limit", large}};
    const std::string path = hivePath(Hive::CurrentUser);
    for (const auto& r : rows) {
        ASSERT_TRUE(testenv::writeFile(path, r.text)) << r.what;
        Key good;
        ASSERT_EQ(openKey(Key::currentUser(), "Good", KEY_ALL_ACCESS, good), ERROR_SUCCESS) << r.what;
        uint32_t d = 0;
        EXPECT_EQ(queryDword(good, "kept", d), ERROR_SUCCESS) << r.what;
        int line = 0;
        // checkHive reports the fault without attempting a change and gives the line through its
        // second argument.
        EXPECT_EQ(checkHive(good, &line), ERROR_REGISTRY_CORRUPT) << r.what;
        EXPECT_GE(line, 5) << r.what;
        EXPECT_EQ(setValue(good, "new", Value::fromDword(1)), ERROR_REGISTRY_CORRUPT) << r.what;
        EXPECT_EQ(testenv::readFile(path), r.text) << r.what;
    }

    // Keys are made no deeper than a hive may hold them.
    ASSERT_TRUE(testenv::writeFile(path, ""));
    std::string sub = "k";
    // Counting starts at 1 because sub already has one component, so the path ends up with exactly
    // the permitted number of levels. The root is not counted.
    for (size_t i = 1; i < platformlimits::RegistryMaxKeyDepth; ++i)
        sub += "\\k";
    Key k;
    EXPECT_EQ(createKey(Key::currentUser(), sub, KEY_ALL_ACCESS, k), ERROR_SUCCESS);
    // One level too many is the caller's mistake and answers ERROR_INVALID_PARAMETER. The check
    // below shows that the hive at its full depth still parses, so the limits for creating and for
    // reading agree.
    EXPECT_EQ(createKey(Key::currentUser(), sub + "\\k", KEY_ALL_ACCESS, k), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(checkHive(Key::currentUser()), ERROR_SUCCESS);
}

TEST(Registry, MachineHiveThatCannotBeWrittenFailsCleanly)
{
    Key x;
    // The key is made while writing is still possible, so the refusal further down concerns a hive
    // that already exists.
    ASSERT_EQ(createKey(Key::localMachine(), "X", KEY_ALL_ACCESS, x), ERROR_SUCCESS);
    const std::string before = testenv::readFile(hivePath(Hive::LocalMachine));
    const std::string dir = testenv::systemRoot() + "/etc/imgkit/registry";
    // Root is not held back by permission bits, so removing them would prove nothing there. That
    // branch switches the thread to uid 65534 instead, and the other takes write permission from
    // the directory.
    if (geteuid() == 0) {
        // An administrator's process: a thread running as an ordinary user may not write.
        ASSERT_TRUE(security::impersonateLoggedOnUser(security::Token::make(65534, 65534, {})));
        EXPECT_EQ(setValue(x, "v", Value::fromDword(1)), ERROR_ACCESS_DENIED);
        ASSERT_TRUE(security::revertToSelf());
    } else {
        // The hive file keeps its own mode. The expected refusal therefore means that saving needs
        // write permission on the directory, and not just on the file.
        chmod(dir.c_str(), 0555);
        EXPECT_EQ(setValue(x, "v", Value::fromDword(1)), ERROR_ACCESS_DENIED);
        chmod(dir.c_str(), 0755);
    }
    EXPECT_EQ(testenv::readFile(hivePath(Hive::LocalMachine)), before);
    // The same handle works once the rights are back: a failed save does not leave it unusable,
    // and the file was unchanged in between.
    EXPECT_EQ(setValue(x, "v", Value::fromDword(1)), ERROR_SUCCESS);
}

TEST(Registry, CurrentUserFollowsTheThreadIdentity)
{
    Key k;
    ASSERT_EQ(openCurrentUser(KEY_ALL_ACCESS, k), ERROR_SUCCESS);
    // Without impersonation this is the same hive the predefined root key leads to, which the
    // value written here and read through that root confirms.
    EXPECT_EQ(k.file(), hivePath(Hive::CurrentUser));
    ASSERT_EQ(setValue(k, "v", Value::fromDword(3)), ERROR_SUCCESS);
    uint32_t d = 0;
    EXPECT_EQ(queryDword(Key::currentUser(), "v", d), ERROR_SUCCESS);
    EXPECT_EQ(d, 3u);
    // Another user's hive is below that user's home from the password database.
    EXPECT_EQ(userHivePath(getuid()), hivePath(Hive::CurrentUser));
    EXPECT_EQ(userHivePath(65534).find("/.config/imgkit/registry/HKEY_CURRENT_USER.reg") != std::string::npos, true);
    EXPECT_NE(userHivePath(65534), hivePath(Hive::CurrentUser));

    // Taking on another user's identity needs root, so an ordinary run ends here with the path
    // checks done.
    if (geteuid() != 0)
        return;
    security::Token nobody = security::Token::make(65534, 65534, {});
    ASSERT_TRUE(security::impersonateLoggedOnUser(nobody));
    Key imp;
    EXPECT_EQ(openCurrentUser(KEY_READ, imp), ERROR_SUCCESS);
    // The key is tied to the impersonated user's file, although the process still belongs to root.
    // The identity is put back afterwards because later tests share this thread.
    EXPECT_EQ(imp.file(), userHivePath(65534));
    ASSERT_TRUE(security::revertToSelf());
}

TEST(Registry, ExportTreeAndImportText)
{
    Key k;
    // Creates Exp on the way to Sub. Exp has no values of its own but still gets a section in the
    // export below, so an import would bring it back.
    ASSERT_EQ(createKey(Key::currentUser(), "Exp\\Sub", KEY_ALL_ACCESS, k), ERROR_SUCCESS);
    ASSERT_EQ(setValue(k, "name", Value::fromString("value")), ERROR_SUCCESS);
    Key e;
    // Opened as EXP, yet the export says Exp: the text takes the stored spelling, not the one used
    // to open the key.
    ASSERT_EQ(openKey(Key::currentUser(), "EXP", KEY_READ, e), ERROR_SUCCESS);
    std::string text;
    ASSERT_EQ(exportTree(e, text), ERROR_SUCCESS);
    EXPECT_EQ(text, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Exp]\n\n"
                    "[HKEY_CURRENT_USER\\Exp\\Sub]\n\"name\"=\"value\"\n\n");

    // Sections take effect in the order they stand. The first removes the Exp tree, the next makes
    // Imported under the short root name HKCU, and the last comes back to that key under the long
    // name and removes b with "=-". One text may change both hives.
    const std::string import =
        "Windows Registry Editor Version 5.00\n\n"
        "[-HKEY_CURRENT_USER\\Exp]\n\n"
        "[HKCU\\Imported]\n\"a\"=dword:00000001\n\"b\"=\"x\"\n\n"
        "[HKEY_LOCAL_MACHINE\\Software\\M]\n\"m\"=hex(b):01,00,00,00,00,00,00,00\n\n"
        "[HKEY_CURRENT_USER\\Imported]\n\"b\"=-\n";
    int line = -1;
    ASSERT_EQ(importText(import, &line), ERROR_SUCCESS);
    Key gone;
    EXPECT_EQ(openKey(Key::currentUser(), "Exp", KEY_READ, gone), ERROR_FILE_NOT_FOUND);
    Key imp;
    ASSERT_EQ(openKey(Key::currentUser(), "Imported", KEY_READ, imp), ERROR_SUCCESS);
    Value v;
    EXPECT_EQ(queryValue(imp, "a", v), ERROR_SUCCESS);
    EXPECT_EQ(queryValue(imp, "b", v), ERROR_FILE_NOT_FOUND);
    Key m;
    ASSERT_EQ(openKey(Key::localMachine(), "Software\\M", KEY_READ, m), ERROR_SUCCESS);
    uint64_t q = 0;
    ASSERT_EQ(queryValue(m, "m", v), ERROR_SUCCESS);
    ASSERT_TRUE(v.qword(&q));
    // The hex(b) bytes run from lowest to highest, so a leading 01 followed by seven zeros is 1.
    EXPECT_EQ(q, 1u);

    // A fault anywhere writes nothing at all, in either hive.
    const std::string userBefore = testenv::readFile(hivePath(Hive::CurrentUser));
    const std::string machineBefore = testenv::readFile(hivePath(Hive::LocalMachine));
    const std::string bad = "Windows Registry Editor Version 5.00\n\n[HKCU\\New]\n\"a\"=\"b\"\n"
                            "[HKLM\\New]\n\"c\"=hex:zz\n";
    EXPECT_EQ(importText(bad, &line), ERROR_INVALID_DATA);
    EXPECT_EQ(line, 6);
    EXPECT_EQ(testenv::readFile(hivePath(Hive::CurrentUser)), userBefore);
    EXPECT_EQ(testenv::readFile(hivePath(Hive::LocalMachine)), machineBefore);
    // So does a target hive that does not parse.
    ASSERT_TRUE(testenv::writeFile(hivePath(Hive::LocalMachine), "garbage"));
    EXPECT_EQ(importText("Windows Registry Editor Version 5.00\n[HKCU\\Z]\n[HKLM\\Z]\n", &line), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(testenv::readFile(hivePath(Hive::CurrentUser)), userBefore);
}

// Answers where the system's own conformance checks pin down a detail callers may lean on:
// one row per answer.
TEST(Registry, AnswersAsTheSystemDoes)
{
    // "ThisNeverBreaks": 15 characters, 32 bytes with the terminator, in a longer buffer.
    const char16_t text[] = u"ThisNeverBreaks\0tail";
    const uint32_t full = 32;
    struct Row {
        const char* what;
        // An ASSERT inside the function leaves that function alone, so the remaining rows still
        // run after one has failed.
        std::function<void(Key&)> check;
    };
    const Row rows[] = {
        {"a text size without the terminator gets one added",
         [&](Key& k) {
             // 30 bytes go in and 32 are stored, and the memcmp spans the added zero as well. The
             // multi-string type also gets a single terminator, not the two that would close a
             // list.
             for (uint32_t type : {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ}) {
                 ASSERT_EQ(setValue(k, "t", type, text, full - 2), ERROR_SUCCESS);
                 Value v;
                 ASSERT_EQ(queryValue(k, "t", v), ERROR_SUCCESS);
                 EXPECT_EQ(v.data.size(), full) << type;
                 EXPECT_EQ(std::memcmp(v.data.data(), text, full), 0) << type;
             }
             uint32_t size = 0;
             // Counted with its terminator: nothing added. Cut inside the text: one zero
             // ends it (the caller's bytes past the size are never read).
             ASSERT_EQ(setValue(k, "t", REG_SZ, text, full), ERROR_SUCCESS);
             ASSERT_EQ(queryValue(k, "t", nullptr, nullptr, &size), ERROR_SUCCESS);
             EXPECT_EQ(size, full);
             // 10 bytes are five characters, "ThisN". With the added terminator that makes 12.
             ASSERT_EQ(setValue(k, "t", REG_SZ, text, 10), ERROR_SUCCESS);
             Value v;
             ASSERT_EQ(queryValue(k, "t", v), ERROR_SUCCESS);
             EXPECT_EQ(v.data.size(), 12u);
             EXPECT_EQ(v.text(), "ThisN");
             // Embedded zeros counted in full stay as they are; binary data is never touched.
             const char16_t breaks[] = u"This\0Breaks\0\0A\0";
             // The array ends with the literal's own zero, so the 32 bytes, 16 characters, already
             // count as terminated and nothing is added. The zeros inside do not shorten the
             // value.
             ASSERT_EQ(setValue(k, "t", REG_SZ, breaks, sizeof breaks), ERROR_SUCCESS);
             ASSERT_EQ(queryValue(k, "t", nullptr, nullptr, &size), ERROR_SUCCESS);
             EXPECT_EQ(size, sizeof breaks);
             ASSERT_EQ(setValue(k, "t", REG_BINARY, text, full - 2), ERROR_SUCCESS);
             ASSERT_EQ(queryValue(k, "t", nullptr, nullptr, &size), ERROR_SUCCESS);
             EXPECT_EQ(size, full - 2);
         }},
        {"null data with a size is ERROR_NOACCESS and stores nothing",
         [&](Key& k) {
             ASSERT_EQ(setValue(k, "kept", Value::fromDword(7)), ERROR_SUCCESS);
             const std::string before = testenv::readFile(k.file());
             // Checked against an existing value and, through the wide overload, against a new
             // name. The file comparison shows that the first is neither changed nor removed, and
             // the query below that the second was not created.
             EXPECT_EQ(setValue(k, "kept", REG_SZ, nullptr, 4), ERROR_NOACCESS);
             EXPECT_EQ(setValue(k, L"new", REG_DWORD, nullptr, 4), ERROR_NOACCESS);
             EXPECT_EQ(testenv::readFile(k.file()), before);
             Value v;
             EXPECT_EQ(queryValue(k, "new", v), ERROR_FILE_NOT_FOUND);
             // No data and no size is an empty value.
             ASSERT_EQ(setValue(k, "empty", REG_SZ, nullptr, 0), ERROR_SUCCESS);
             ASSERT_EQ(queryValue(k, "empty", v), ERROR_SUCCESS);
             EXPECT_TRUE(v.data.empty());
         }},
        {"a size-only query of a missing value answers size 0",
         [&](Key& k) {
             // The odd starting number makes it visible that the call itself writes the 0. A
             // caller that allocates by the answer would otherwise use whatever it had put there.
             uint32_t type = 0, size = 0xdeadbeef;
             EXPECT_EQ(queryValue(k, "missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
             EXPECT_EQ(size, 0u);
             char16_t buf[8];
             size = sizeof buf;
             EXPECT_EQ(queryValue(k, L"missing", &type, buf, &size), ERROR_FILE_NOT_FOUND);
             EXPECT_EQ(size, sizeof buf); // with a buffer the size stays
         }},
        {"trailing backslashes name the key before them",
         [&](Key& k) {
             Key a;
             uint32_t disposition = 0;
             // The literal holds two backslashes, and both are dropped before the key is named.
             // The enumeration below finds one child, so they did not create another with an empty
             // name.
             ASSERT_EQ(createKey(k, "Example\\\\", KEY_ALL_ACCESS, a, &disposition), ERROR_SUCCESS);
             EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
             EXPECT_EQ(a.path(), "Software\\Answers\\Example");
             Key b;
             ASSERT_EQ(openKey(Key::currentUser(), "Software\\Answers\\Example\\\\", KEY_READ, b), ERROR_SUCCESS);
             EXPECT_EQ(b.path(), "Software\\Answers\\Example");
             EXPECT_EQ(openKey(Key::currentUser(), L"Software\\Answers\\Example\\\\\\", KEY_READ, b), ERROR_SUCCESS);
             std::string name;
             ASSERT_EQ(enumKey(k, 0, name), ERROR_SUCCESS);
             EXPECT_EQ(name, "Example");
             EXPECT_EQ(enumKey(k, 1, name), ERROR_NO_MORE_ITEMS);
         }},
        {"a create ignores the parent handle's rights",
         [&](Key&) {
             // Neither right includes creating subkeys. The number in the name gives each pass its
             // own child, so the second pass creates a key too and does not merely open the first
             // one.
             for (uint32_t rights : {KEY_NOTIFY, KEY_READ}) {
                 Key parent, child;
                 ASSERT_EQ(openKey(Key::currentUser(), "Software\\Answers", rights, parent), ERROR_SUCCESS);
                 uint32_t disposition = 0;
                 ASSERT_EQ(createKey(parent, "Sub" + std::to_string(rights), KEY_SET_VALUE, child, &disposition),
                           ERROR_SUCCESS)
                     << rights;
                 EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
                 // The child's rights are those asked for in the create, not those of the parent
                 // handle: the child accepts a value while the parent refuses one.
                 EXPECT_EQ(setValue(child, "v", Value::fromDword(1)), ERROR_SUCCESS);
                 EXPECT_EQ(setValue(parent, "v", Value::fromDword(1)), ERROR_ACCESS_DENIED); // values still are checked
             }
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The result is not checked because there is no such key yet when the first row runs.
        deleteTree(Key::currentUser(), "Software\\Answers"); // each row starts on a fresh key
        Key k;
        ASSERT_EQ(createKey(Key::currentUser(), "Software\\Answers", KEY_ALL_ACCESS, k), ERROR_SUCCESS);
        row.check(k);
    }
}

TEST(Registry, AWriteKeepsTheBytesOfValuesItDoesNotTouch)
{
    // Written by some other tool in Latin-1: text that is not UTF-8, in a value and in a name.
    const std::string latin1 = "\"latin1\"=\"Gr\xFC\xDF" "e\"";
    const std::string name = "\"n\xE9\"=dword:00000001";
    const std::string path = hivePath(Hive::CurrentUser);
    ASSERT_TRUE(testenv::writeFile(path, "Windows Registry Editor Version 5.00\r\n\r\n"
                                         "[HKEY_CURRENT_USER\\Software\\Bytes]\r\n" +
                                             latin1 + "\r\n\"ok\"=\"fine\"\r\n" + name + "\r\n"));
    Key k;
    ASSERT_EQ(openKey(Key::currentUser(), "Software\\Bytes", KEY_ALL_ACCESS, k), ERROR_SUCCESS);
    std::string text;
    ASSERT_EQ(queryString(k, "latin1", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "Gr\xFC\xDF" "e"); // the stored bytes, kept through the conversions

    ASSERT_EQ(setValue(k, "other", Value::fromString("new")), ERROR_SUCCESS);
    // One value is added and one changed, with untouched Latin-1 entries on either side of the
    // changed line, so the file must be saved around them.
    ASSERT_EQ(setValue(k, "ok", Value::fromString("changed")), ERROR_SUCCESS);
    std::string file = testenv::readFile(path);
    // Searching with a line feed on both sides checks the complete line. It also shows that the
    // CRLF endings of the original have become LF, while the bytes between them stayed.
    EXPECT_NE(file.find("\n" + latin1 + "\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\n" + name + "\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\"ok\"=\"changed\"\n\"n"), std::string::npos) << file; // order kept
    ASSERT_EQ(queryString(k, "latin1", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "Gr\xFC\xDF" "e");

    // The value a write does touch is written as the tree holds it.
    ASSERT_EQ(setValue(k, "latin1", Value::fromString("Gr\xC3\xBC\xC3\x9F" "e")), ERROR_SUCCESS);
    file = testenv::readFile(path);
    EXPECT_EQ(file.find(latin1), std::string::npos);
    EXPECT_NE(file.find("\"latin1\"=\"Gr\xC3\xBC\xC3\x9F" "e\""), std::string::npos) << file;
    EXPECT_NE(file.find("\n" + name + "\n"), std::string::npos) << file;
}
