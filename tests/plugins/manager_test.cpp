// PCodecPluginManager on a machine with a suite installed: the add-on located through
// addonseek, the version map, the download request and its retry.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "codec/ImgkitHostInterface.h"
#include "plugins/PCodecPluginManager.h"
#include "tests/common/fresh_machine.h"
#include "tests/plugins/plugin_machine.h"

using plugintest::PluginMachine;

namespace {

// Nothing creates this file. The fake codec answers without reading it, so these tests depend on
// the manager alone.
const QString kHeic = QStringLiteral("/nowhere/photo.heic");

std::vector<std::string> downloadCall(const PluginMachine& m)
{
    return {"run", m.photoDll(), "/downloadcodecplugin"};
}

// Copies the same library under different names, so that versions can point to separate files.
std::string codecCopy(const PluginMachine& m, const std::string& name)
{
    const std::string path = m.installRoot + "/codecs/" + name;
    PluginMachine::copy(FAKE_CODEC_DLL, path);
    return path;
}

} // namespace

TEST(PCodecPluginManager, InstallRootAndOfficeDirFromTheRegistry)
{
    PluginMachine m;
    EXPECT_EQ(PCodecPluginManager::installRoot().toStdString(), m.installRoot);
    EXPECT_EQ(PCodecPluginManager::officeDir().toStdString(), m.office());
}

// Uses a manager of its own, not the shared instance, so no wrapper from another test is in its
// version map.
TEST(PCodecPluginManager, WithoutAddonEachDecodeRequestsOneDownloadAndFails)
{
    PluginMachine m;
    m.launcher(VIEWHOST_RECORD);
    PCodecPluginManager manager;
    QString path, version;
    EXPECT_FALSE(manager.locatePlugin(path, version));
    EXPECT_EQ(manager.codecWrapper(), nullptr);

    // Has to come before the first decode, while the log is still empty, to show that reading EXIF
    // requests nothing.
    EXPECT_TRUE(manager.readExifData(kHeic).isEmpty());
    EXPECT_TRUE(m.launches().empty()) << "reading EXIF never downloads";

    EXPECT_TRUE(manager.decodeFile(kHeic).isEmpty());
    EXPECT_EQ(m.launches(), std::vector<std::vector<std::string>>{downloadCall(m)});
    // The first failure is not remembered: a second decode asks again and the log grows to two.
    EXPECT_TRUE(manager.decodeFile(kHeic).isEmpty());
    EXPECT_EQ(m.launches().size(), 2u);
}

// Through the host interface: a host that turned the launcher off, and any facts-only load,
// never start it (the picture fails for want of the plugin); a host that did not asks once.
TEST(PCodecPluginManager, HostsThatStartNothingNeverRunTheLauncher)
{
    PluginMachine m;
    m.launcher(VIEWHOST_RECORD);
    // These loads go through the host interface, so they get a real HEIC file and not the made-up
    // path.
    const std::string file = testenv::makeTempDir("heic") + "/photo.heic";
    PluginMachine::copy(IMGKIT_CORPUS_DIR "/heic/libheif/example.heic", file);
    const QString heic = QString::fromStdString(file);
    // Points into the string's own buffer, so the string has to live, unchanged, as long as the
    // pointer is used.
    const auto* path = reinterpret_cast<const char16_t*>(heic.utf16());
    {
        ImgkitHostInterface* quiet = CreatePhotoCodecHost(3);
        ASSERT_NE(quiet, nullptr);
        // Set before load(), because loading is what would start the launcher.
        quiet->setLauncherAllowed(false);
        // The load itself succeeds; the lack of a plugin shows in the null picture and the failure
        // code.
        ASSERT_TRUE(quiet->load(path));
        EXPECT_TRUE(quiet->image().isNull());
        EXPECT_EQ(quiet->failureCode(), ImgkitNoCodecPlugin);
        ReleasePhotoCodec(quiet);
    }
    {
        ImgkitHostInterface* facts = CreatePhotoCodecHost(3);
        // The launcher was not turned off here: a load for facts alone must leave it unused by
        // itself, yet still report the format and the missing plugin.
        ASSERT_TRUE(facts->loadFacts(path));
        EXPECT_EQ(facts->formatId(), 44);
        EXPECT_EQ(facts->failureCode(), ImgkitNoCodecPlugin);
        ReleasePhotoCodec(facts);
    }
    // One log serves all hosts in this test, so this covers both blocks above and must precede the
    // viewer's load.
    EXPECT_TRUE(m.launches().empty());
    ImgkitHostInterface* viewer = CreatePhotoCodecHost(3);
    ASSERT_TRUE(viewer->load(path));
    ReleasePhotoCodec(viewer);
    EXPECT_EQ(m.launches().size(), 1u);
}

TEST(PCodecPluginManager, MissingLauncherFailsAtOnce)
{
    // No launcher is put in place, so the decode has nothing to start and must simply return
    // empty.
    PluginMachine m;
    PCodecPluginManager manager;
    EXPECT_TRUE(manager.decodeFile(kHeic).isEmpty());
    EXPECT_TRUE(m.launches().empty());
}

TEST(PCodecPluginManager, AddonAnsweringNullOrLackingEntriesIsNotLocated)
{
    PluginMachine m;
    const std::string codec = codecCopy(m, "codec.dll");
    PCodecPluginManager manager;
    QString path, version;
    // photo.dll stays loaded once loaded: it is put in place once, its answers change.
    m.fakeAddon(codec, "");
    // Each pair lacks one half: a path without a version, then a version without a path. An empty
    // text makes that entry answer null.
    for (const auto& [p, v] : {std::pair<std::string, std::string>{codec, ""}, {"", "1.0"}}) {
        m.answer(p, v);
        EXPECT_FALSE(manager.locatePlugin(path, version));
        EXPECT_EQ(manager.codecWrapper(), nullptr);
    }
    // The same manager now succeeds, which shows that the earlier misses were not kept.
    m.answer(codec, "1.0");
    ASSERT_TRUE(manager.locatePlugin(path, version));
    EXPECT_EQ(path.toStdString(), codec);
    EXPECT_EQ(version, QStringLiteral("1.0"));
}

TEST(PCodecPluginManager, AddonLackingItsEntriesIsNotLocated)
{
    PluginMachine m;
    // The fake codec takes the place of photo.dll: a real library, but without the two entries the
    // lookup needs.
    PluginMachine::copy(FAKE_CODEC_DLL, m.photoDll());
    PCodecPluginManager manager;
    QString path, version;
    EXPECT_FALSE(manager.locatePlugin(path, version));
}

// Feeds one manager several versions in turn and watches which wrapper it returns. Wrappers of
// earlier versions stay in its map, so the current one need not be the version answered last.
TEST(PCodecPluginManager, GreatestVersionInStringOrderIsCurrent)
{
    PluginMachine m;
    const std::string a = codecCopy(m, "a.dll"), b = codecCopy(m, "b.dll");
    PCodecPluginManager manager;
    m.fakeAddon(a, "10.0");
    PCodecWrapper* ten = manager.codecWrapper();
    ASSERT_NE(ten, nullptr);
    m.answer(b, "2.0");
    PCodecWrapper* two = manager.codecWrapper();
    ASSERT_NE(two, nullptr);
    EXPECT_NE(two, ten);
    m.answer(a, "10.0");
    // The comparison is by character, not by number: '2' is greater than '1', so "2.0" wins over
    // "10.0" although ten is the larger number.
    EXPECT_EQ(manager.codecWrapper(), two) << "\"2.0\" > \"10.0\" in code-unit order";
    // A version whose file is missing adds nothing; the current wrapper is still used.
    m.answer(m.installRoot + "/codecs/missing.dll", "9.0");
    // "9.0" would come after "2.0" in this order, so getting the old wrapper shows that the
    // missing file was not entered in the map.
    EXPECT_EQ(manager.codecWrapper(), two);
}

TEST(PCodecPluginManager, MissingPluginFileWithEmptyMapGivesNoWrapper)
{
    PluginMachine m;
    m.launcher(VIEWHOST_RECORD);
    m.fakeAddon(m.installRoot + "/codecs/missing.dll", "1.0");
    PCodecPluginManager manager;
    // With no earlier version to fall back on, a missing file leaves no wrapper at all, and the
    // decode below turns to the launcher.
    EXPECT_EQ(manager.codecWrapper(), nullptr);
    EXPECT_TRUE(manager.decodeFile(kHeic).isEmpty());
    EXPECT_EQ(m.launches().size(), 1u);
}

TEST(PCodecPluginManager, UnloadablePluginIsRememberedAndEveryDecodeRequestsADownload)
{
    PluginMachine m;
    m.launcher(VIEWHOST_RECORD);
    const std::string garbage = m.installRoot + "/codecs/garbage.dll";
    // The file exists but cannot be loaded, unlike the missing file above, which never gets a
    // wrapper.
    ASSERT_TRUE(testenv::writeFile(garbage, "not a shared object"));
    m.fakeAddon(garbage, "3.0");
    PCodecPluginManager manager;
    PCodecWrapper* w = manager.codecWrapper();
    // A wrapper is made because the file is there; the failure shows when a codec object is asked
    // for.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->createCodec(kHeic), nullptr);
    // Even once a loadable file takes its place, the version keeps its failed wrapper.
    std::filesystem::remove(garbage);
    PluginMachine::copy(FAKE_CODEC_DLL, garbage);
    // The version is still "3.0", so the manager returns the wrapper it already holds and does not
    // try the new file.
    EXPECT_EQ(manager.codecWrapper(), w);
    EXPECT_TRUE(manager.decodeFile(kHeic).isEmpty());
    EXPECT_TRUE(manager.decodeFile(kHeic).isEmpty());
    // Two decodes, two requests: the remembered failure does not keep later decodes from asking.
    EXPECT_EQ(m.launches(), (std::vector<std::vector<std::string>>{downloadCall(m), downloadCall(m)}));
}

TEST(PCodecPluginManager, CodecOutcomes)
{
    PluginMachine m;
    m.launcher(VIEWHOST_RECORD);
    m.fakeAddon(codecCopy(m, "codec.dll"), "1.0");
    PCodecPluginManager manager;

    const QVector<QImage> frames = manager.decodeFile(kHeic);
    ASSERT_EQ(frames.size(), 1);
    // The fake's pixel is opaque with red 0x10, green 0x20 and blue 0x30, which shows that the
    // colours arrive in the right order.
    EXPECT_EQ(frames[0].pixel(2, 1), 0xff102030u);
    // The fake appends the path it was given to the EXIF header, so this also shows that the path
    // reaches the codec unchanged.
    EXPECT_EQ(manager.readExifData(kHeic), QByteArray("Exif\0\0", 6) + kHeic.toUtf8());
    EXPECT_TRUE(m.launches().empty());

    // A decode that fails: nothing, and no download (an object was made).
    setenv("FAKE_CODEC_MODE", "fail", 1);
    EXPECT_TRUE(manager.decodeFile(kHeic).isEmpty());
    EXPECT_TRUE(m.launches().empty());

    // No object: one download request, then nothing.
    setenv("FAKE_CODEC_MODE", "null", 1);
    EXPECT_TRUE(manager.decodeFile(kHeic).isEmpty());
    EXPECT_TRUE(manager.readExifData(kHeic).isEmpty());
    // One request for two calls: the decode asked for the plugin, and the EXIF read after it did
    // not.
    EXPECT_EQ(m.launches().size(), 1u);
    unsetenv("FAKE_CODEC_MODE");
}

TEST(PCodecPluginManager, InstancesIsOneObject)
{
    EXPECT_EQ(PCodecPluginManager::instance(), PCodecPluginManager::instance());
}
