// HEIC through the whole codec once the reference add-on is in place: metadata, the wrapper's
// decode, the host interface, and damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "backends/PhotoMetadata.h"
#include "codec/ImageWrapper.h"
#include "codec/ImgkitInterface.h"
#include "tests/common/fresh_machine.h"
#include "tests/plugins/plugin_machine.h"

using plugintest::PluginMachine;

namespace {

QString corpus(const char* rel)
{
    return QString::fromStdString(testenv::corpusDir() + "/" + rel);
}

// Decodes by way of the host interface with a codec of its own for each call. A failed load gives
// a null picture, which callers test with isNull() or by its size.
QImage hostImage(const QString& path)
{
    ImgkitInterface* codec = CreatePhotoCodec();
    // Kept in a named variable so that the pointer given to load() stays valid for the whole call.
    const std::u16string wide = path.toStdU16String();
    QImage out;
    if (codec->load(wide.c_str()))
        out = codec->image();
    // The picture is fetched before this, since the codec must not be used once released.
    ReleasePhotoCodec(codec);
    return out;
}

} // namespace

// Asks the metadata reader, the wrapper and the host interface about one photo. All three must
// agree on 3024 x 4032; a second turn anywhere would show as swapped sides or an orientation other
// than 1.
TEST(HeicCodec, PhonePhotoIsUprightOnce)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    PluginMachine m;
    m.referenceAddon();
    const QString phone = corpus("heic/exiv2/2021-02-13-1929.heic");

    PhotoMetadata meta;
    ASSERT_TRUE(meta.setFile(phone));
    ASSERT_EQ(meta.read(), 0);
    EXPECT_EQ(meta.width, 3024u);
    EXPECT_EQ(meta.height, 4032u);
    EXPECT_EQ(meta.orientation, 1);

    const auto wrapper = ImageWrapper::create(phone, true);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->orientation, 1);
    EXPECT_EQ(wrapper->imageSize(0), QSize(3024, 4032));
    EXPECT_EQ(hostImage(phone).size(), QSize(3024, 4032));
}

// The same photo with its rotation property set to no turn: the plugin hands the picture over
// as stored (4032 x 3024), and the EXIF size, whatever the EXIF orientation (6) says, is that
// picture's size, not a swapped one.
TEST(HeicCodec, PhotoWithoutATurnKeepsItsStoredSize)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    PluginMachine m;
    m.referenceAddon();
    std::string bytes = testenv::readFile(testenv::corpusDir() + "/heic/exiv2/2021-02-13-1929.heic");
    // Finds the four-letter type of the rotation box; the byte right after it, at offset 4, holds
    // the number of quarter turns.
    const size_t irot = bytes.find("irot");
    ASSERT_NE(irot, std::string::npos);
    // Makes sure the byte found is the expected three turns before it is overwritten, so a chance
    // match elsewhere in the file is noticed.
    ASSERT_EQ(bytes[irot + 4], 3);
    // One byte is replaced by another, so the box sizes and offsets in the file stay right.
    bytes[irot + 4] = 0;
    const std::string path = testenv::makeTempDir("heic") + "/unturned.heic";
    ASSERT_TRUE(testenv::writeFile(path, bytes));

    PhotoMetadata meta;
    ASSERT_TRUE(meta.setFile(QString::fromStdString(path)));
    ASSERT_EQ(meta.read(), 0);
    EXPECT_EQ(meta.width, 4032u);
    EXPECT_EQ(meta.height, 3024u);
    EXPECT_EQ(meta.orientation, 1);
    // Compared with the metadata and not with fixed numbers: the point is that both describe the
    // same picture.
    EXPECT_EQ(hostImage(QString::fromStdString(path)).size(), QSize(int(meta.width), int(meta.height)));
}

TEST(HeicCodec, HeifSuffixOpens)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    PluginMachine m;
    m.referenceAddon();
    EXPECT_EQ(hostImage(corpus("heic/ianare/samplefilehub.heif")).size(), QSize(640, 426));
}

TEST(HeicCodec, WithoutAddonMetadataIsNotReadableAndDecodeNamesThePlugin)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    PluginMachine m;
    m.launcher(VIEWHOST_RECORD);
    const QString file = corpus("heic/libheif/example.heic");
    PhotoMetadata meta;
    EXPECT_FALSE(meta.setFile(file));
    // Checked before the wrapper is made, because that step does start the launcher and the log
    // covers the whole test.
    EXPECT_TRUE(m.launches().empty());
    const auto wrapper = ImageWrapper::create(file, true);
    // A failed open still gives a wrapper object; the reason is carried in its failure field.
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->failure.code, ImageStatus::NoCodecPlugin);
    EXPECT_EQ(m.launches().size(), 1u);
}

// The add-on is there but its codec plugin is not usable: the reason names the plugin, not
// the file, which is good.
TEST(HeicCodec, ACodecPluginThatDoesNotLoadIsNamedAsSuch)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    PluginMachine m;
    m.referenceAddon();
    // Only the codec library goes; photo.dll stays and can still answer, which separates this case
    // from an add-on that is not there at all.
    std::remove((m.addonDir() + "/heifcodec.dll").c_str());
    const auto wrapper = ImageWrapper::create(corpus("heic/libheif/example.heic"), true);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->failure.code, ImageStatus::CodecPluginNotLoaded);
    EXPECT_EQ(wrapper->failure.text, "the HEIC codec plugin could not be loaded");
}

TEST(HeicCodec, ACodecPluginMakingNoCodecObjectIsNamedAsSuch)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    PluginMachine m;
    const std::string codec = m.installRoot + "/codecs/codec.dll";
    PluginMachine::copy(FAKE_CODEC_DLL, codec);
    m.fakeAddon(codec, "1.0");
    // Set for the whole process and read by the fake codec, so it also reaches code that runs
    // later and is cleared at the end.
    setenv("FAKE_CODEC_MODE", "null", 1);
    const auto wrapper = ImageWrapper::create(corpus("heic/libheif/example.heic"), true);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->failure.code, ImageStatus::CodecPluginNotLoaded);
    // A codec that is made but cannot decode the file still says so.
    setenv("FAKE_CODEC_MODE", "fail", 1);
    // A new wrapper for the same file and plugin: just the mode differs, so the change from a
    // plugin failure to corrupt data comes from an object having been made.
    const auto failing = ImageWrapper::create(corpus("heic/libheif/example.heic"), true);
    ASSERT_TRUE(failing);
    EXPECT_EQ(failing->failure.code, ImageStatus::CorruptData);
    unsetenv("FAKE_CODEC_MODE");
}

TEST(HeicCodec, DamagedFilesGiveANullPicture)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    PluginMachine m;
    m.referenceAddon();
    const std::string dir = testenv::makeTempDir("bad");
    const std::string good = testenv::readFile(testenv::corpusDir() + "/heic/libheif/example.heic");
    // The flipping below writes up to offset 395 without checking, so the file has to be longer
    // than that.
    ASSERT_GT(good.size(), 1000u);
    // The labels appear in failure messages. The flipped case changes bytes 24, 31, 38 up to 395
    // and keeps the length, while the first two cases shorten the file.
    const std::pair<const char*, std::string> cases[] = {
        {"ftyp only", good.substr(0, 32)},
        {"boxes cut", good.substr(0, good.size() / 8)},
        {"meta box flipped", [&] {
             std::string b = good;
             for (size_t i = 24; i < 400; i += 7)
                 b[i] = char(b[i] ^ 0xff);
             return b;
         }()},
        {"not HEIF at all", std::string(4096, '\x11')},
    };
    int n = 0;
    for (const auto& [what, bytes] : cases) {
        const std::string path = dir + "/" + std::to_string(n++) + ".heic";
        ASSERT_TRUE(testenv::writeFile(path, bytes));
        const QString qpath = QString::fromStdString(path);
        EXPECT_TRUE(hostImage(qpath).isNull()) << what;
        const auto wrapper = ImageWrapper::create(qpath, true);
        ASSERT_TRUE(wrapper) << what;
        // Even bytes that are no HEIF at all count as corrupt data here; the file name ends in
        // .heic and the plugin is present.
        EXPECT_EQ(wrapper->failure.code, ImageStatus::CorruptData) << what;
    }
}
