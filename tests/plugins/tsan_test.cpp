// Eight threads at once decoding HEIC files, reading their EXIF blocks and locating the
// plugin directly (as the metadata reader does), each through codec objects of its own.
// Built in the thread-sanitizer tree, where any race in the manager, the lookup or the
// process-wide search directory ends the test.
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "plugins/PCodecPluginManager.h"
#include "tests/common/fresh_machine.h"

namespace {

void setInstallRoot(const std::string& root)
{
    reg::Key key;
    ASSERT_EQ(reg::createKey(reg::Key::currentUser(), "Software\\Tavrin\\Office\\6.0\\Common", reg::KEY_ALL_ACCESS,
                             key),
              reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::setValue(key, "InstallRoot", reg::Value::fromString(root)), reg::ERROR_SUCCESS);
}

} // namespace

TEST(PluginThreads, EightThreadsDecodeAndReadExifAtOnce)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    // No add-on list: the lookup answers the default folder <office>/addons/photo.
    const std::string root = testenv::makeTempDir("install");
    setInstallRoot(root);
    const std::string addon = root + "/office6/addons/photo";
    std::filesystem::create_directories(addon);
    std::filesystem::copy_file(PHOTO_DLL, addon + "/photo.dll");
    std::filesystem::copy_file(HEIFCODEC_DLL, addon + "/heifcodec.dll");

    struct File {
        const char* path;
        QSize size;
        bool exif;
    };
    const File files[] = {
        {"heic/exiv2/Stonehenge.heic", QSize(300, 200), true},
        {"heic/libheif/rainbow-451x461.heic", QSize(451, 461), false},
        {"heic/libheif/with-alpha-512x512.heic", QSize(512, 512), false},
    };
    // Nothing touches the plugin before the threads start: the lookup's first use, which
    // fills addonseek's process-wide values, happens on all of them at once.
    constexpr int kThreads = 8;
    std::vector<int> failures(kThreads, 0);
    std::vector<int> exifBlocks(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            PCodecPluginManager* manager = PCodecPluginManager::instance();
            for (int round = 0; round < 3; ++round) {
                const File& f = files[(t + round) % 3];
                const QString path = QString::fromStdString(testenv::corpusDir() + "/" + f.path);
                QString codecPath, codecVersion;
                if (!manager->locatePlugin(codecPath, codecVersion))
                    ++failures[t];
                const QVector<QImage> frames = manager->decodeFile(path);
                if (frames.size() != 1 || frames[0].size() != f.size)
                    ++failures[t];
                const QByteArray exif = manager->readExifData(path);
                if (f.exif && exif.startsWith(QByteArray("Exif\0\0", 6)))
                    ++exifBlocks[t];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    const bool stonehengeHasExif =
        !PCodecPluginManager::instance()
             ->readExifData(QString::fromStdString(testenv::corpusDir() + "/" + files[0].path))
             .isEmpty();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
        // Stonehenge comes once in every thread's three rounds.
        EXPECT_EQ(exifBlocks[t], stonehengeHasExif ? 1 : 0) << "thread " << t;
    }
}
