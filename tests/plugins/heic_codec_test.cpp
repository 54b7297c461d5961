// HEIC through the whole codec once the reference add-on is in place: metadata, the wrapper's
// decode, the host interface, and damaged files.
#include <gtest/gtest.h>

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

QImage hostImage(const QString& path)
{
    ImgkitInterface* codec = CreatePhotoCodec();
    const std::u16string wide = path.toStdU16String();
    QImage out;
    if (codec->load(wide.c_str()))
        out = codec->image();
    ReleasePhotoCodec(codec);
    return out;
}

} // namespace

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
    EXPECT_TRUE(m.launches().empty());
    const auto wrapper = ImageWrapper::create(file, true);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->failure.code, ImageStatus::NoCodecPlugin);
    EXPECT_EQ(m.launches().size(), 1u);
}

TEST(HeicCodec, DamagedFilesGiveANullPicture)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    PluginMachine m;
    m.referenceAddon();
    const std::string dir = testenv::makeTempDir("bad");
    const std::string good = testenv::readFile(testenv::corpusDir() + "/heic/libheif/example.heic");
    ASSERT_GT(good.size(), 1000u);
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
        EXPECT_EQ(wrapper->failure.code, ImageStatus::CorruptData) << what;
    }
}
