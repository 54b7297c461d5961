// The exported codec entry points and KPhotoImage's load/image contract.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "codec/ImageWrapper.h"
#include "tests/codec/codec_test_util.h"

using namespace codectest;

TEST(EntryPoints, CreateReleaseAndEntryPoint)
{
    // Releasing null must be harmless. It is called directly because unique_ptr does not run its
    // deleter on a null pointer.
    ReleasePhotoCodec(nullptr);
    EXPECT_EQ(EntryPoint(0, 0, 0, 0), 0);
    EXPECT_EQ(EntryPoint(-1, 7, 0x7fffffff, -0x7fffffff), 0);
    Codec c = makeCodec();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->image().isNull()) << "no picture before the first load";
    // Goes past the load helper, whose QString::utf16() never yields a null pointer.
    EXPECT_FALSE(c->load(nullptr));
}

TEST(EntryPoints, SamePathDecodedOnceOtherSpellingDecodedAgain)
{
    const QString dir = tempDir("same");
    const QString path = writePng(dir, QStringLiteral("a.png"), cornerImage(8, 4));
    Codec c = makeCodec();
    ASSERT_TRUE(load(c.get(), path));
    // Holding this shared pointer keeps the first wrapper alive, so a later one cannot reuse its
    // address and pass for the same object.
    auto first = wrapperOf(c.get());
    ASSERT_TRUE(first);
    EXPECT_EQ(c->image().size(), QSize(8, 4));

    // Replace the file on disk: the same path string keeps the wrapper and its old picture.
    writePng(dir, QStringLiteral("a.png"), cornerImage(3, 3));
    ASSERT_TRUE(load(c.get(), path));
    EXPECT_EQ(wrapperOf(c.get()), first);
    EXPECT_EQ(c->image().size(), QSize(8, 4));

    // Another spelling of the same file is another wrapper, decoded again.
    const QString other = dir + QStringLiteral("/./a.png");
    // The extra "/./" changes only the string, not the file. Getting 3x3 instead of 8x4 proves the
    // replaced file was really read.
    ASSERT_TRUE(load(c.get(), other));
    EXPECT_NE(wrapperOf(c.get()), first);
    EXPECT_EQ(c->image().size(), QSize(3, 3));
}

// A failed load returns false and changes nothing: a fresh codec stays without a picture, and a
// loaded one keeps both its wrapper and its image.
TEST(EntryPoints, MissingFileKeepsThePreviousPicture)
{
    const QString dir = tempDir("missing");
    const QString path = writePng(dir, QStringLiteral("good.png"), cornerImage(5, 6));
    Codec c = makeCodec();
    EXPECT_FALSE(load(c.get(), dir + QStringLiteral("/nothing.png")));
    EXPECT_TRUE(c->image().isNull());
    ASSERT_TRUE(load(c.get(), path));
    auto w = wrapperOf(c.get());
    EXPECT_FALSE(load(c.get(), dir + QStringLiteral("/gone.png")));
    EXPECT_EQ(wrapperOf(c.get()), w);
    EXPECT_EQ(c->image().size(), QSize(5, 6));
}

// A true result from load does not promise a picture. For a file that exists but cannot be
// decoded, only a null image() tells the caller.
TEST(EntryPoints, UndecodableFileLoadsButHasNoPicture)
{
    const QString dir = tempDir("text");
    const QString path = dir + QStringLiteral("/notes.png");
    testenv::writeFile(path.toStdString(), "this is plain text, not a picture\n");
    Codec c = makeCodec();
    EXPECT_TRUE(load(c.get(), path));
    EXPECT_TRUE(c->image().isNull());
    // An empty file too.
    const QString empty = dir + QStringLiteral("/empty.jpg");
    testenv::writeFile(empty.toStdString(), "");
    EXPECT_TRUE(load(c.get(), empty));
    EXPECT_TRUE(c->image().isNull());
}

TEST(EntryPoints, RelativePathIsTakenFromTheCurrentDirectory)
{
    const QString dir = tempDir("rel");
    QDir().mkpath(dir + QStringLiteral("/sub"));
    writePng(dir + QStringLiteral("/sub"), QStringLiteral("x.png"), cornerImage(7, 2));
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir));
    Codec c = makeCodec();
    const bool ok = load(c.get(), QStringLiteral("sub/x.png"));
    // The current directory belongs to the whole process, so it is restored before the assertion
    // on ok, which would leave the test early and strand later tests in the temporary directory.
    QDir::setCurrent(saved);
    ASSERT_TRUE(ok);
    auto w = wrapperOf(c.get());
    // The wrapper holds the absolute path, so it still names the right file after the directory
    // has changed back.
    EXPECT_EQ(w->path(), QDir(dir).absolutePath() + QStringLiteral("/sub/x.png"));
    EXPECT_EQ(c->image().size(), QSize(7, 2));
}
