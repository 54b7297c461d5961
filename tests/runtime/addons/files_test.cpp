// The installed-files walk against ordinary and hostile add-on directories.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QString>

#include <filesystem>
#include <string>

#include "runtime/addons/installedfiles.h"
#include "runtime/addons/registryfile.h"
#include "tests/common/fresh_machine.h"
#include "tools/addon-registry/RegistryWriter.h"

using cor::addons::checkInstalledFiles;

namespace {

constexpr const char* kTime = "2021-09-23 18:30:00";

std::string file(const std::string& dir, const std::string& name, const char* time = kTime)
{
    const std::string path = dir + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testenv::writeFile(path, "x");
    addonreg::setLocalWriteTime(path, time);
    return path;
}

void linkTime(const std::string& path)
{
    const QDateTime t = QDateTime::fromString(kTime, "yyyy-MM-dd hh:mm:ss");
    const struct timespec times[2] = {{time_t(t.toSecsSinceEpoch()), 0}, {time_t(t.toSecsSinceEpoch()), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

TEST(InstalledFiles, TimesAndLists)
{
    const std::string dir = testenv::makeTempDir("addon");
    file(dir, "photo.dll");
    file(dir, "res/a.png", "2021-09-23 18:30:01");
    file(dir, "late/b.png", "2021-09-23 18:30:02");
    file(dir, "__ATTR.plg", "2030-01-01 00:00:00"); // never checked, any case
    file(dir, "download.7z", "2030-01-01 00:00:00");
    const struct {
        const char* list;
        bool expected;
    } rows[] = {
        {"photo.dll;res", true},            // up to the installation time + 1 s
        {"photo.dll;late", false},          // 18:30:02 is later
        {"", false},                        // everything: late/ too
        {"*.*", false},
        {"<NONE>", true},
        {"photo.dll;missing/x;gone", true}, // listed but not present: skipped
        {"res/../photo.dll", true},
        {"res/../../outside", false},       // climbs out of the directory
        {"photo.dll;;", false},             // an empty item is the directory itself
    };
    for (const auto& r : rows)
        EXPECT_EQ(checkInstalledFiles(QString::fromStdString(dir), kTime, r.list), r.expected) << r.list;
    EXPECT_FALSE(checkInstalledFiles(QString::fromStdString(dir), "not a time", "photo.dll"));
}

TEST(InstalledFiles, HostileLayoutsEndPromptly)
{
    const std::string dir = testenv::makeTempDir("addon");
    file(dir, "photo.dll");
    // A lattice of links, two per level to the next: followed, it would be 2^24 paths.
    for (int k = 0; k <= 24; ++k)
        std::filesystem::create_directories(dir + "/lattice/" + std::to_string(k));
    for (int k = 0; k < 24; ++k)
        for (const char* n : {"a", "b"}) {
            const std::string link = dir + "/lattice/" + std::to_string(k) + "/" + n;
            ASSERT_EQ(symlink(("../" + std::to_string(k + 1)).c_str(), link.c_str()), 0);
            linkTime(link);
        }
    for (int k = 0; k <= 24; ++k)
        addonreg::setLocalWriteTime(dir + "/lattice/" + std::to_string(k), kTime);
    addonreg::setLocalWriteTime(dir + "/lattice", kTime);
    const QString d = QString::fromStdString(dir);
    EXPECT_TRUE(checkInstalledFiles(d, kTime, "photo.dll;lattice"));
    // A listed path through a link fails; a link to a late file outside is not followed.
    const std::string outside = testenv::makeTempDir("outside");
    file(outside, "late", "2030-01-01 00:00:00");
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/out").c_str()), 0);
    linkTime(dir + "/out");
    EXPECT_FALSE(checkInstalledFiles(d, kTime, "out/late"));
    EXPECT_TRUE(checkInstalledFiles(d, kTime, "out"));
    // A FIFO is compared by its time, never opened.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    addonreg::setLocalWriteTime(dir + "/fifo", kTime);
    EXPECT_TRUE(checkInstalledFiles(d, kTime, "fifo"));
}

TEST(InstalledFiles, DeepChainFailsOnASmallStack)
{
    const std::string dir = testenv::makeTempDir("addon");
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(mkdirat(fd, "c", 0755), 0);
        const int next = openat(fd, "c", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    close(fd);
    struct Call {
        QString dir;
        bool result = true;
    } call{QString::fromStdString(dir)};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256u << 10);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      auto* c = static_cast<Call*>(p);
                      c->result = checkInstalledFiles(c->dir, "2100-01-01 00:00:00", "c");
                      return nullptr;
                  },
                  &call),
              0);
    pthread_join(thread, nullptr);
    EXPECT_FALSE(call.result) << "deeper than an add-on is";
}

TEST(RegistryFiles, OnlyRegularFilesAreRead)
{
    const std::string dir = testenv::makeTempDir("reg");
    ASSERT_EQ(mkfifo((dir + "/__attr.plg").c_str(), 0600), 0);
    QByteArray bytes;
    EXPECT_FALSE(cor::addons::readRegistryFile(QString::fromStdString(dir + "/__attr.plg"), bytes, 1 << 20));
    EXPECT_FALSE(cor::addons::readRegistryFile(QString::fromStdString(dir), bytes, 1 << 20));
    testenv::writeFile(dir + "/big", std::string(300 << 10, 'a'));
    EXPECT_FALSE(cor::addons::readRegistryFile(QString::fromStdString(dir + "/big"), bytes, 256 << 10));
    EXPECT_TRUE(cor::addons::readRegistryFile(QString::fromStdString(dir + "/big"), bytes, 1 << 20));
}
