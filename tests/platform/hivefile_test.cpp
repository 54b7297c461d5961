// The registry export text parser and writer: faults with their lines, wrapping, round trips.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/registry/hivefile.h"
#include "platform/system/limits.h"
#include "tests/common/utf16_text.h"

using namespace reg;
using namespace reg::hivefile;

namespace {
std::string repeat(const std::string& s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}
} // namespace

TEST(HiveFile, ParserFaultsAndTheirLines)
{
    const std::string H = "Windows Registry Editor Version 5.00\n";
    struct Row {
        const char* what;
        std::string text;
        bool allowDeletions;
        ParseResult result;
        int line;
        size_t operations; // parsed before the fault
    };
    const Row rows[] = {
        {"empty file is an empty hive", "", false, ParseOk, 0, 0},
        {"old header", "REGEDIT4\n[HKCU\\A]\n\"x\"=\"y\"\n", false, ParseOk, 0, 2},
        {"no header", "[HKCU\\A]\n", false, ParseBadHeader, 1, 0},
        {"unknown root", H + "[HKEY_CLASSES_ROOT\\A]\n", false, ParseBadSection, 2, 0},
        {"unclosed section", H + "[HKCU\\A\n", false, ParseBadSection, 2, 0},
        {"empty component", H + "[HKCU\\A\\\\B]\n", false, ParseBadSection, 2, 0},
        {"value before key", H + "\"x\"=\"y\"\n", false, ParseValueOutsideKey, 2, 0},
        {"bad dword", H + "[HKCU\\A]\n\"ok\"=dword:1\n\"x\"=dword:123456789\n", false, ParseBadValue, 4, 2},
        {"bad hex item", H + "[HKCU\\A]\n\"x\"=hex:0g\n", false, ParseBadValue, 3, 1},
        {"bad hex type", H + "[HKCU\\A]\n\"x\"=hex(zz):00\n", false, ParseBadValue, 3, 1},
        {"continuation at end", H + "[HKCU\\A]\n\"x\"=hex:00,\\\n", false, ParseBadValue, 3, 1},
        {"unclosed string", H + "[HKCU\\A]\n\"x\"=\"abc\n", false, ParseBadValue, 3, 1},
        {"text after string", H + "[HKCU\\A]\n\"x\"=\"abc\" junk\n", false, ParseBadValue, 3, 1},
        {"no equals", H + "[HKCU\\A]\n\"x\" \"y\"\n", false, ParseBadValue, 3, 1},
        {"key deletion in a hive", H + "[-HKCU\\A]\n", false, ParseDeletionNotAllowed, 2, 0},
        {"value deletion in a hive", H + "[HKCU\\A]\n\"x\"=-\n", false, ParseDeletionNotAllowed, 3, 1},
        {"deletions in an import", H + "[-HKCU\\A]\n[HKCU\\B]\n\"x\"=-\n", true, ParseOk, 0, 3},
        {"values under a deleted key", H + "[-HKCU\\A]\n\"x\"=\"y\"\n", true, ParseBadValue, 3, 1},
        {"odd UTF-16", std::string("\xFF\xFE\x41", 3), false, ParseBadEncoding, 1, 0},
        {"stray line", H + "[HKCU\\A]\nnonsense\n", false, ParseBadValue, 3, 1},
        {"512 levels", H + "[HKCU" + repeat("\\a", 512) + "]\n", false, ParseOk, 0, 1},
        {"513 levels", H + "[HKCU\\B]\n[HKCU" + repeat("\\a", 513) + "]\n", false, ParseTooDeep, 3, 1},
    };
    for (const Row& r : rows) {
        const ParseOutput out = parse(r.text, r.allowDeletions);
        EXPECT_EQ(out.result, r.result) << r.what;
        EXPECT_EQ(out.line, r.line) << r.what;
        EXPECT_EQ(out.operations.size(), r.operations) << r.what;
    }
}

// REGEDIT4 files store hex(2) and hex(7) text as single bytes, so the loader has to widen it. Here
// 25,48,4f,4d,45,25,00 is "%HOME%" with its terminator, and 61,00,62,00,00 is "a", "b" and the
// empty string that ends the list.
TEST(HiveFile, OldFormatTextDataBecomesUtf16)
{
    const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"e\"=hex(2):25,48,4f,4d,45,25,00\n"
                             "\"m\"=hex(7):61,00,62,00,00\n\"b\"=hex:61,00\n";
    Node root;
    ASSERT_EQ(loadHive(text, Hive::CurrentUser, root), ParseOk);
    // The section is spelled "A" and looked up as "a": key names match without regard to case.
    const Node* a = root.child(u"a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(*a->value(u"e"), Value::fromString("%HOME%", REG_EXPAND_SZ));
    EXPECT_EQ(*a->value(u"m"), Value::fromMultiString({"a", "b"}));
    EXPECT_EQ(a->value(u"b")->data, (std::vector<uint8_t>{0x61, 0x00})); // binary stays bytes
}

TEST(HiveFile, WriterWrapsLongDataAndReadsItBack)
{
    Node root;
    Node* k = root.addChild(u"Software")->addChild(u"Big");
    std::vector<uint8_t> bytes(300);
    // The cast keeps the low byte, so index 37 gives 259 - 256 = 3. As 7 is odd, the first 256
    // entries run through every byte value once.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    k->setValue(u"blob", Value::fromBinary(bytes.data(), bytes.size()));
    k->setValue(u"list", Value::fromMultiString({"first item", "second item", "third item", "fourth"}));
    k->setValue(u"with \"quotes\" and \\", Value::fromString("x"));
    const std::string text = write(root, u"HKEY_CURRENT_USER");

    std::istringstream lines(text);
    std::string line;
    int continued = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 80u) << line;
        // The quote test leaves out a value's first line, which holds the quoted name. A middle
        // line of wrapped data is counted twice, here for its backslash and below for its indent.
        if (!line.empty() && line.back() == '\\' && line.find('"') == std::string::npos)
            ++continued;
        if (line.rfind("  ", 0) == 0)
            ++continued;
    }
    // 300 bytes at two digits and a comma take about 900 characters, so lines of at most 80 need
    // at least eleven continuation lines.
    EXPECT_GT(continued, 10);

    Node back;
    ASSERT_EQ(loadHive(text, Hive::CurrentUser, back), ParseOk);
    // The conditional keeps a missing "software" key from being dereferenced; the assertion below
    // then reports it.
    const Node* b = back.child(u"software") ? back.child(u"software")->child(u"BIG") : nullptr;
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->value(u"blob"), nullptr);
    EXPECT_EQ(b->value(u"blob")->data, bytes);
    EXPECT_EQ(*b->value(u"list"), Value::fromMultiString({"first item", "second item", "third item", "fourth"}));
    EXPECT_NE(b->value(u"WITH \"QUOTES\" AND \\"), nullptr);
    // Writing what was read gives the same text.
    EXPECT_EQ(write(back, u"HKEY_CURRENT_USER"), text);
}

// The first part of a file that goes on past the size limit: everything on its whole lines
// is read, the line where the reading stopped is the fault, and a fault before it wins.
TEST(HiveFile, ACutFileIsReadUpToItsLastWholeLine)
{
    const std::string H = "Windows Registry Editor Version 5.00\n";
    struct Row {
        const char* what;
        std::string text;
        ParseResult result;
        int line;
        size_t operations;
    };
    const Row rows[] = {
        {"cut inside a value", H + "[HKCU\\A]\n\"x\"=\"y\"\n\"z\"=\"partial", ParseTooLarge, 4, 2},
        {"cut after a line end", H + "[HKCU\\A]\n\"x\"=\"y\"\n", ParseTooLarge, 3, 1},
        {"fault before the cut", H + "[HKCU\\A]\nnonsense\n\"z\"=\"y\"", ParseBadValue, 3, 1},
        {"UTF-16 cut inside a character", testenv::utf16WithBom(H + "[HKCU\\A]\n\"x") + "X", ParseTooLarge, 3, 1},
    };
    for (const Row& r : rows) {
        const ParseOutput out = parse(r.text, false, true);
        EXPECT_EQ(out.result, r.result) << r.what;
        EXPECT_EQ(out.line, r.line) << r.what;
        EXPECT_EQ(out.operations.size(), r.operations) << r.what;
    }
}

// A tree as deep as a file can make it is built, written and taken apart without recursion
// (under ASan a recursive destructor overflows the stack well before these depths).
TEST(HiveFile, DeepTreesNeedNoStack)
{
    {
        Node root;
        Node* n = &root;
        for (int i = 0; i < 200000; ++i)
            n = n->addChild(u"a");
    }
    Node root; // every key is a section, so the text grows with the square of the depth
    Node* n = &root;
    for (int i = 0; i < 3000; ++i)
        n = n->addChild(u"a");
    n->setValue(u"v", Value::fromDword(7));
    const std::string text = write(root, u"HKEY_CURRENT_USER");
    EXPECT_NE(text.find(repeat("\\a", 3000) + "]\n\"v\"=dword:00000007\n"), std::string::npos);

    // A section 200 000 levels deep is a fault; the keys before it are read.
    const std::string H = "Windows Registry Editor Version 5.00\n";
    Node back;
    int line = -1;
    EXPECT_EQ(loadHive(H + "[HKCU\\Keep]\n\"x\"=\"y\"\n[HKCU" + repeat("\\a", 200000) + "]\n",
                       Hive::CurrentUser, back, &line),
              ParseTooDeep);
    EXPECT_EQ(line, 4);
    ASSERT_NE(back.child(u"keep"), nullptr);
    EXPECT_NE(back.child(u"keep")->value(u"x"), nullptr);
    EXPECT_EQ(back.child(u"a"), nullptr);
}

TEST(HiveFile, KeysPastTheBoundAreAFaultOnTheirSection)
{
    std::string text = "Windows Registry Editor Version 5.00\n";
    const size_t perSection = 512;
    const size_t sections = platformlimits::RegistryMaxKeys / perSection + 1;
    for (size_t s = 0; s < sections; ++s) // a fresh deep path each section: many keys, few bytes
        text += "[HKCU\\k" + std::to_string(s) + repeat("\\a", perSection - 1) + "]\n";
    Node root;
    int line = 0;
    EXPECT_EQ(loadHive(text, Hive::CurrentUser, root, &line), ParseTooManyKeys);
    EXPECT_EQ(line, int(sections) + 1);
    EXPECT_NE(root.child(u"k0"), nullptr);
}
