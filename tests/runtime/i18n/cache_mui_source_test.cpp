// KCacheMuiSource over the language packs: the id follows the files' paths and modification
// times, and values set through it come back from the cache.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include "runtime/cache/cache.h"
#include "runtime/core/cor.h"
#include "runtime/settings/settings.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/office.h"

namespace {
// Gives two language packs the same file with a fixed modification time and compares sources built
// before and after one of them is touched. A source holds on to the state it was built from: after
// the touch the old one reports a change, while a new one has another id and reports none. Cached
// values are filed under the id, so a value stored through the new source is out of the old one's
// sight.
bool touch(const std::string& path, const QDateTime& when)
{
    // A file has to be open before its time can be set; ReadWrite does so without emptying it.
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}
} // namespace

TEST(CacheMuiSource, TouchedFilesGiveANewId)
{
    const std::string mui = runtimetest::officeDir() + "/mui";
    ASSERT_TRUE(testenv::writeFile(mui + "/en_US/lang.conf", "[Language]\n"));
    ASSERT_TRUE(testenv::writeFile(mui + "/zh_CN/lang.conf", "[Language]\n"));
    ASSERT_TRUE(testenv::writeFile(mui + "/en_US/res/skin.cfg", "en"));
    ASSERT_TRUE(testenv::writeFile(mui + "/zh_CN/res/skin.cfg", "zh"));
    runtimetest::initSuite(QStringLiteral("wps"));
    cor::settings::setValue(QStringLiteral("languages"), QStringLiteral("zh_CN;en_US"), true);
    // A fixed start makes the later step of 60 seconds a certain difference, whatever the
    // resolution of the file system's clock.
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1600000000);
    ASSERT_TRUE(touch(mui + "/en_US/res/skin.cfg", t0));
    ASSERT_TRUE(touch(mui + "/zh_CN/res/skin.cfg", t0));

    const KCacheMuiSource source(QStringLiteral("res/skin.cfg"));
    EXPECT_EQ(KCacheMuiSource(QStringLiteral("res/skin.cfg")).id(), source.id());
    // The path counts by itself: other.cfg exists in neither pack and still gives a different id.
    EXPECT_NE(KCacheMuiSource(QStringLiteral("res/other.cfg")).id(), source.id());
    EXPECT_FALSE(source.isChanged());

    // Touches the file of the second language in the list, so the id has to cover more than the
    // most preferred one.
    ASSERT_TRUE(touch(mui + "/en_US/res/skin.cfg", t0.addSecs(60)));
    EXPECT_TRUE(source.isChanged());
    const KCacheMuiSource touched(QStringLiteral("res/skin.cfg"));
    EXPECT_NE(touched.id(), source.id());
    EXPECT_FALSE(touched.isChanged());

    EXPECT_TRUE(cor::cache::setValue(touched, QStringLiteral("k"), 42));
    EXPECT_EQ(cor::cache::value(touched, QStringLiteral("k")).toInt(), 42);
    EXPECT_FALSE(cor::cache::value(source, QStringLiteral("k")).isValid());
}
