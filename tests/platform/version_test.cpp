// Version resources of the committed PE fixtures (tests/data/platform/make_pe_fixtures.py).
#include <gtest/gtest.h>

#include "platform/module/module.h"
#include "platform/system/errors.h"
#include "platform/version/version.h"
#include "tests/common/fresh_machine.h"

using namespace version;

namespace {
std::string fixture(const char* name) { return testenv::testDataDir() + "/platform/" + name; }
} // namespace

TEST(VersionResource, FixedInfoTranslationsAndStrings)
{
    VersionInfo info(fixture("version.dll"));
    ASSERT_TRUE(info.isValid());
    ASSERT_NE(info.fixedInfo(), nullptr);
    EXPECT_EQ(info.fixedInfo()->dwFileVersionMS >> 16, 6u);
    EXPECT_EQ(info.fixedInfo()->dwFileVersionMS & 0xFFFF, 0u);
    EXPECT_EQ(info.fileVersion(), "6.0.1.42");
    EXPECT_EQ(info.productVersion(), "6.0.1.0");
    const auto t = info.translations();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].language, 0x0409);
    EXPECT_EQ(t[0].codePage, 0x04B0);
    EXPECT_EQ(t[1].language, 0x0407);

    bool found = false;
    EXPECT_EQ(info.stringValue("ProductVersion", &found), "6.0.1.0"); // first translation
    EXPECT_TRUE(found);
    EXPECT_EQ(info.query("\\StringFileInfo\\040904B0\\ProductVersion"), "6.0.1.0");
    EXPECT_EQ(info.query("\\stringfileinfo\\040904b0\\productversion"), "6.0.1.0"); // case ignored
    EXPECT_EQ(info.stringValue("040704B0", "FileDescription"), "Bildbetrachter \xE2\x80\x93 Erweiterung");
    EXPECT_EQ(info.stringValue("Empty", &found), "");
    EXPECT_TRUE(found);
    EXPECT_EQ(info.stringValue("Missing", &found), "");
    EXPECT_FALSE(found);
    // A query naming a group directly is what the configuration reader asks first.
    info.query("\\Support\\Flag", &found);
    EXPECT_FALSE(found);

    // The raw calls: sizes, the cut buffer, lengths in characters.
    const uint32_t size = getFileVersionInfoSize(fixture("version.dll"), nullptr);
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(getFileVersionInfo(fixture("version.dll"), 0, size, block.data()));
    const void* p = nullptr;
    uint32_t len = 0;
    ASSERT_TRUE(verQueryValue(block.data(), u"\\StringFileInfo\\040904B0\\FileVersion", &p, &len));
    EXPECT_EQ(len, 9u); // "6.0.1.42" and its terminator
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(p)), u"6.0.1.42");
    ASSERT_TRUE(verQueryValue(block.data(), u"\\", &p, &len));
    EXPECT_EQ(len, sizeof(FixedFileInfo));
    std::vector<uint8_t> small(64);
    ASSERT_TRUE(getFileVersionInfo(fixture("version.dll"), 0, uint32_t(small.size()), small.data()));
    EXPECT_FALSE(verQueryValue(small.data(), u"\\StringFileInfo\\040904B0\\FileVersion", &p, &len));
}

TEST(VersionResource, FilesWithoutOne)
{
    EXPECT_EQ(getFileVersionInfoSize(fixture("noversion.dll"), nullptr), 0u);
    EXPECT_EQ(sys::getLastError(), sys::ERROR_RESOURCE_TYPE_NOT_FOUND);
    // Every ELF file, this test program included.
    EXPECT_EQ(getFileVersionInfoSize(modules::executablePath(), nullptr), 0u);
    EXPECT_EQ(sys::getLastError(), sys::ERROR_BAD_EXE_FORMAT);
    EXPECT_FALSE(VersionInfo(modules::executablePath()).isValid());
    EXPECT_EQ(getFileVersionInfoSize("/nonexistent.dll", nullptr), 0u);
    EXPECT_EQ(sys::getLastError(), sys::ERROR_FILE_NOT_FOUND);

    // Every cut of the fixture either fails cleanly or, once the whole block is inside the
    // cut, gives the whole block; nothing is read outside the data.
    const std::string full = testenv::readFile(fixture("version.dll"));
    std::vector<uint8_t> whole, out;
    ASSERT_EQ(extractVersionResource(reinterpret_cast<const uint8_t*>(full.data()), full.size(), whole), 0);
    int failed = 0;
    for (size_t n = 0; n < full.size(); ++n) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + long(n)); // exact size for the sanitizers
        if (extractVersionResource(cut.data(), cut.size(), out) == 0)
            EXPECT_EQ(out, whole) << n;
        else
            ++failed;
    }
    EXPECT_GT(failed, 0x250);
}
