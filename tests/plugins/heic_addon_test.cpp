// The reference HEIC add-on through the codec plugin manager: the corpus, the phone photo
// with its rotation, hostile input, and the installing launcher.
#include <QFile>

#include <cstdio>
#include <cstdlib>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

#include "backends/ExifContainers.h"
#include "backends/PhotoMetadata.h"
#include "platform/system/files.h"
#include "plugins/PCodecPluginManager.h"
#include "tests/common/fresh_machine.h"
#include "tests/plugins/plugin_machine.h"

using plugintest::PluginMachine;

namespace {

// A failed ASSERT returns from the function it stands in, so this belongs directly in a test body;
// inside a helper it would leave the helper while the test ran on. The do/while(0) makes it one
// statement that takes a semicolon.
#define NEED_CORPUS()                                                                            \
    do {                                                                                         \
        ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();      \
    } while (0)

// Relative to the corpus directory. The picture is stored as 4032 x 3024 with three quarter turns
// recorded in the file, so it is shown as 3024 x 4032.
const char* kPhone = "heic/exiv2/2021-02-13-1929.heic";

QString corpus(const std::string& rel)
{
    return QString::fromStdString(testenv::corpusDir() + "/" + rel);
}

// expected/images.tsv rows below heic/: file -> width x height.
std::map<std::string, QSize> expectedHeicSizes()
{
    // Keyed by the path as written in the table, so the tests walk the files in path order and a
    // repeated row replaces the earlier one.
    std::map<std::string, QSize> out;
    // A table that cannot be opened ends the loop at once and gives an empty map, not an error.
    // Callers therefore check that they really had something to compare.
    std::ifstream tsv(testenv::corpusDir() + "/expected/images.tsv");
    std::string line;
    while (std::getline(tsv, line)) {
        std::vector<std::string> cols;
        std::stringstream s(line);
        std::string c;
        // getline yields no field after a trailing tab: "a\tb\t" gives two columns, not three. A
        // row whose fourth and last column is empty thus has three columns and fails the count
        // below.
        while (std::getline(s, c, '\t'))
            cols.push_back(c);
        // The count comes first because the later conditions index the columns. A row with
        // "heic/x.heic" first and "300" and "200" in its third and fourth columns becomes
        // QSize(300, 200). A row with no width is skipped; a width or height that is not a number
        // makes stoi throw and fails the test.
        if (cols.size() >= 4 && cols[0].rfind("heic/", 0) == 0 && !cols[2].empty())
            out[cols[0]] = QSize(std::stoi(cols[2]), std::stoi(cols[3]));
    }
    return out;
}

} // namespace

// Compares the size of each decoded picture with the table, then looks at one file with
// transparency by its pixels, since a size says nothing about alpha.
TEST(HeicAddon, EveryCorpusFileDecodesToItsRecordedSize)
{
    NEED_CORPUS();
    PluginMachine m;
    m.referenceAddon();
    const auto expected = expectedHeicSizes();
    // Without a lower bound, a missing or cut table would let the loop below pass without decoding
    // anything.
    ASSERT_GE(expected.size(), 7u);
    for (const auto& [file, size] : expected) {
        const QVector<QImage> frames = PCodecPluginManager::instance()->decodeFile(corpus(file));
        // Fatal, because the next line indexes the first frame.
        ASSERT_EQ(frames.size(), 1) << file;
        EXPECT_EQ(frames[0].size(), size) << file;
    }
    // The alpha channel survives.
    const QVector<QImage> alpha = PCodecPluginManager::instance()->decodeFile(
        corpus("heic/libheif/with-alpha-512x512.heic"));
    ASSERT_EQ(alpha.size(), 1);
    EXPECT_TRUE(alpha[0].hasAlphaChannel());
    // A picture can have an alpha channel and still be opaque throughout, so a corner pixel must
    // really be below full opacity.
    EXPECT_LT(qAlpha(alpha[0].pixel(0, 0)), 255);
}

// Takes the EXIF block from the plugin and the rotation from the file's own bytes, then hands both
// to the metadata reader, which needs the two together to give the size and orientation of the
// upright picture.
TEST(HeicAddon, PhoneExifIsAnApp1PayloadWithTheCameraOrientation)
{
    NEED_CORPUS();
    PluginMachine m;
    m.referenceAddon();
    const QByteArray exif = PCodecPluginManager::instance()->readExifData(corpus(kPhone));
    // The length is given because the text holds zero bytes: built from the bare literal, the
    // array would end after "Exif" and the check would miss the two zeros.
    ASSERT_TRUE(exif.startsWith(QByteArray("Exif\0\0", 6)));
    PhotoMetadata meta;
    // Set by hand because the block is parsed directly, without setFile or setSource. 44 is the id
    // the codec reports for a HEIC file.
    meta.formatId = 44;
    const std::string bytes = testenv::readFile(testenv::corpusDir() + "/" + kPhone);
    // Counted in quarter turns. Three is odd, so width and height change places: 4032 x 3024
    // stored becomes 3024 x 4032.
    const int turns = heifPrimaryRotation(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EXPECT_EQ(turns, 3);
    ASSERT_EQ(meta.readExifBlock(exif, turns), 0);
    // Stored sideways, the rotation lives in the HEIF transformation: reported upright once.
    EXPECT_EQ(meta.width, 3024u);
    EXPECT_EQ(meta.height, 4032u);
    EXPECT_EQ(meta.orientation, 1);
}

// The camera metadata read from a HEIC file's own boxes (what a facts-only open uses, no
// codec object made) is the metadata of the EXIF block the plugin hands out.
TEST(HeicAddon, ExifFromTheBoxesIsThePluginsExif)
{
    NEED_CORPUS();
    PluginMachine m;
    m.referenceAddon();
    // Two empty results also compare equal, so the files that carry a camera make are counted and
    // at least one is required at the end.
    int withExif = 0;
    for (const auto& entry : expectedHeicSizes()) {
        const QString path = corpus(entry.first);
        PhotoMetadata plugin;
        // One reader gets just the path; the second, below, gets the same path plus the bytes
        // already in memory.
        ASSERT_TRUE(plugin.setFile(path)) << entry.first;
        const int viaPlugin = plugin.read();
        std::string bytes;
        ASSERT_TRUE(sys::readWholeFile(path.toStdString(), bytes));
        PhotoMetadata boxes;
        // The buffer is declared before the reader that is pointed at it, so it is still there
        // while read() runs and is destroyed after the reader.
        ASSERT_TRUE(boxes.setSource(path, reinterpret_cast<const uchar*>(bytes.data()), bytes.size()));
        // The return values are compared with each other and not with 0: a file without usable
        // EXIF passes as long as both ways report the same result.
        EXPECT_EQ(boxes.read(), viaPlugin) << entry.first;
        EXPECT_EQ(boxes.make, plugin.make) << entry.first;
        EXPECT_EQ(boxes.model, plugin.model) << entry.first;
        EXPECT_EQ(boxes.dateTime, plugin.dateTime) << entry.first;
        EXPECT_EQ(boxes.width, plugin.width) << entry.first;
        EXPECT_EQ(boxes.height, plugin.height) << entry.first;
        EXPECT_EQ(boxes.orientation, plugin.orientation) << entry.first;
        EXPECT_EQ(boxes.exposureTime, plugin.exposureTime) << entry.first;
        withExif += !plugin.make.isEmpty();
    }
    EXPECT_GE(withExif, 1);
}

// Writes damaged copies of good files and sends each one through decoding and EXIF reading. The
// sources are read anew for each case, so damage does not add up.
TEST(HeicAddon, TruncatedAndBitFlippedFilesGiveNothing)
{
    NEED_CORPUS();
    PluginMachine m;
    m.referenceAddon();
    const std::string dir = testenv::makeTempDir("bad");
    struct Case {
        const char* source;
        const char* damage;
    };
    // Each pair names a corpus file and a kind of damage; the names are matched as text below, so
    // a new kind needs its own branch there.
    const Case cases[] = {
        {"heic/libheif/example.heic", "empty"},     {"heic/libheif/example.heic", "header"},
        {"heic/libheif/example.heic", "half"},      {"heic/libheif/example.heic", "flip-boxes"},
        {"heic/exiv2/Stonehenge.heic", "truncate-1"}, {"heic/exiv2/Stonehenge.heic", "flip-every-97"},
        {"heic/libheif/rainbow-451x461.heic", "flip-boxes"}, {"heic/ianare/samplefilehub.heif", "half"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string bytes = testenv::readFile(testenv::corpusDir() + "/" + c.source);
        const std::string damage = c.damage;
        // Flipping the boxes starts at offset 8, leaving the first box's size and type intact, and
        // changes bytes 8, 21, 34 and so on below 600. Flipping every 97th byte starts at 0 and so
        // hits that first size too. XOR with a nonzero value changes each byte it touches.
        if (damage == "empty")
            bytes.clear();
        else if (damage == "header")
            bytes.resize(40);
        else if (damage == "half")
            bytes.resize(bytes.size() / 2);
        else if (damage == "truncate-1")
            bytes.pop_back();
        else if (damage == "flip-boxes")
            for (size_t i = 8; i < std::min<size_t>(bytes.size(), 600); i += 13)
                bytes[i] = char(bytes[i] ^ 0x5a);
        else if (damage == "flip-every-97")
            for (size_t i = 0; i < bytes.size(); i += 97)
                bytes[i] = char(bytes[i] ^ 0x80);
        // The running number gives each case its own file, even where two cases share a source.
        const std::string path = dir + "/" + std::to_string(n++) + ".heic";
        ASSERT_TRUE(testenv::writeFile(path, bytes));
        const QVector<QImage> frames = PCodecPluginManager::instance()->decodeFile(QString::fromStdString(path));
        // Damage in the entropy-coded data may still decode; damage in the structure may not.
        // Either way nothing crashes, and what comes out is a whole picture or nothing.
        if (damage == "empty" || damage == "header" || damage == "half") {
            // Only these three cuts must give no picture; for the other kinds of damage a decoded
            // picture is accepted as well.
            EXPECT_TRUE(frames.isEmpty()) << c.source << " " << damage;
        }
        // An empty result skips the loop, so no picture passes here, but a null picture in the
        // list does not.
        for (const QImage& f : frames)
            EXPECT_FALSE(f.isNull()) << c.source << " " << damage;
        // The result is dropped on purpose: what counts is that the call returns on damaged input.
        PCodecPluginManager::instance()->readExifData(QString::fromStdString(path));
    }
}

// Starts with no add-on in place. The single decodeFile call has to miss the plugin, run the
// launcher, find what it installed and decode with it.
TEST(HeicAddon, InstallingLauncherMakesTheFirstDecodeSucceed)
{
    NEED_CORPUS();
    ADDONTEST_NEEDS_SIGNING_KEY();
    PluginMachine m;
    m.launcher(VIEWHOST_INSTALL);
    const QVector<QImage> frames = PCodecPluginManager::instance()->decodeFile(corpus(kPhone));
    // One start and one frame together show that the decode was retried after the install within
    // the same call.
    ASSERT_EQ(m.launches().size(), 1u);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].size(), QSize(3024, 4032));
    // The add-on now lives in the pool, named by the signed list.
    QString path, version;
    // The version is part of the folder name, so the expected path is built from the version that
    // came with it: "1.2" would give photo_1.2/heifcodec.dll.
    ASSERT_TRUE(PCodecPluginManager::instance()->locatePlugin(path, version));
    EXPECT_EQ(path.toStdString(), m.pool() + "/photo_" + version.toStdString() + "/heifcodec.dll");
}

TEST(InstallScript, MergesIntoAnExistingListAndRefusesAForeignOne)
{
    ADDONTEST_NEEDS_SIGNING_KEY();
    PluginMachine m;
    // The output is thrown away, so the exit status is what the test sees. A later call appends "
    // --remove" behind the redirections, which the shell still passes to the script as an
    // argument.
    const std::string script = "bash " IMGKIT_SOURCE_DIR "/tools/install-photo-addon.sh --build " IMGKIT_BINARY_DIR
                               " >/dev/null 2>&1";
    const std::string other = addonreg::pluginElement(
        "plugin", {{"name", "other"}, {"version", "2.1"}, {"type", "codec"}, {"host", "nimbo"}});
    // The foreign entry has to be in the list before the script runs; otherwise there would be
    // nothing to merge with.
    m.writeList({other});
    ASSERT_EQ(std::system(script.c_str()), 0);
    QString path, version;
    ASSERT_TRUE(PCodecPluginManager::instance()->locatePlugin(path, version));
    EXPECT_EQ(path.toStdString(), m.pool() + "/photo_" + version.toStdString() + "/heifcodec.dll");
    const std::string shown = testenv::runCommand(IMGKIT_BINARY_DIR "/tools/addon-registry/addon-registry show "
                                                  + m.listFile());
    EXPECT_NE(shown.find("name=\"other\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("name=\"photo\""), std::string::npos) << shown;

    // --remove takes only its own entry and its pool folder away.
    ASSERT_EQ(std::system((script + " --remove").c_str()) , 0);
    // The version was read before the removal and still names the folder that has to be gone.
    EXPECT_FALSE(std::filesystem::exists(m.pool() + "/photo_" + version.toStdString()));
    EXPECT_TRUE(std::filesystem::exists(m.listFile()));

    // A list signed with another key is neither changed nor used for the install.
    ASSERT_TRUE(addonreg::writeSignedList(m.listFile(), "<plugins>" + other + "</plugins>",
                                          addontest::otherSigningKeyHex()));
    // Taken after the list was rewritten with the other key, so the comparison below covers every
    // byte the script could have altered.
    const std::string before = testenv::readFile(m.listFile());
    EXPECT_NE(std::system(script.c_str()), 0);
    EXPECT_EQ(testenv::readFile(m.listFile()), before);
    EXPECT_FALSE(std::filesystem::exists(m.pool() + "/photo_" + version.toStdString()));
}

// Installing the add-on again over the installed one, while it decodes on threads: the
// running decoders keep the files they have mapped, and every decode gives its image.
TEST(InstallScript, ReinstallingUnderRunningDecodersLosesNoDecode)
{
    NEED_CORPUS();
    ADDONTEST_NEEDS_SIGNING_KEY();
    PluginMachine m;
    const std::string script = "bash " IMGKIT_SOURCE_DIR "/tools/install-photo-addon.sh --build " IMGKIT_BINARY_DIR
                               " >/dev/null 2>&1";
    // The first install happens before any thread starts, so a failed decode later cannot be
    // blamed on an add-on that was not there yet.
    ASSERT_EQ(std::system(script.c_str()), 0);
    const QString file = corpus("heic/libheif/with-alpha-512x512.heic");
    ASSERT_EQ(PCodecPluginManager::instance()->decodeFile(file).size(), 1);

    // Shared by the main thread and six decoding threads without a lock, hence atomic.
    std::atomic<bool> done{false};
    std::atomic<int> decoded{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            // Each thread decodes over and over until told to stop, so decodes overlap the
            // installs at whatever moment they happen to fall.
            while (!done) {
                const QVector<QImage> frames = PCodecPluginManager::instance()->decodeFile(file);
                (frames.size() == 1 && frames[0].size() == QSize(512, 512) ? decoded : failed)++;
            }
        });
    // Counted here and checked after the join. A fatal assertion at this point would return with
    // threads still running, and destroying a joinable std::thread ends the process.
    int installs = 0;
    for (int i = 0; i < 3; ++i)
        installs += std::system(script.c_str()) == 0;
    done = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(installs, 3);
    // No failures means nothing if no decode finished, so at least one success is required.
    EXPECT_GT(decoded.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    // Nothing of the installs is left beside the installed files.
    QString path, version;
    ASSERT_TRUE(PCodecPluginManager::instance()->locatePlugin(path, version));
    // Looks in the folder of the version now in use; a name containing ".new-" would be a leftover
    // of an install.
    for (const auto& entry : std::filesystem::directory_iterator(m.pool() + "/photo_" + version.toStdString()))
        EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();
}
