// The format table, suffix lookups and content detection.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>

#include "codec/base/ImageFormats.h"
#include "tests/codec/codec_test_util.h"

using namespace codectest;

// Checks the registry of image formats in three ways: lookup by suffix or id, descriptions under
// an installed translator, and detection from real files in a temporary directory. Lookups hand
// back pointers to entries, so the tests compare identity as well as fields, and a miss gives a
// shared entry with id -1. Detection asks the content first and falls back on the suffix when the
// bytes settle nothing.
TEST(ImageFormats, TableLookups)
{
    ImageFormats f;
    struct Case {
        const char* suffix;
        int id;
    } cases[] = {{"JPG", 1}, {"Jpg", 1}, {"jpg", 1}, {"jpeg", 2}, {"tiff", 9}, {"TIF", 8}, {"heic", 44},
                 {"xmind", 34}, {"wbm", 43}, {"", -1}, {"abc", -1}, {"35", -1}, {".png", -1}};
    // The result is dereferenced unchecked, so a miss must still return an entry. Case is ignored,
    // but a leading dot or an id written as text ("35") matches nothing.
    for (const Case& c : cases)
        EXPECT_EQ(f.forSuffix(QString::fromLatin1(c.suffix))->id, c.id) << c.suffix;

    // Two separate entries, ids 2 and 1, that must agree in description and flags.
    EXPECT_NE(f.forSuffix("jpeg"), f.forSuffix("jpg"));
    EXPECT_EQ(f.forSuffix("jpeg")->description, f.forSuffix("jpg")->description);
    EXPECT_EQ(f.forSuffix("jpeg")->flags, f.forSuffix("jpg")->flags);
    // 35 is a gap inside the table and 45 lies just past the last id, 44; both must answer like
    // ids far out of range.
    for (int id : {35, 45, -1, 1000})
        EXPECT_EQ(f.entryAt(id), f.unrecognised()) << id;
    EXPECT_EQ(f.unrecognised()->id, -1);
    EXPECT_TRUE(f.unrecognised()->description.isEmpty());

    // Flags of a few rows, and every row's id matching its slot.
    EXPECT_EQ(f.entryAt(ImageFormat::Jpg)->flags, ImageFormat::Writable | ImageFormat::Downscalable);
    EXPECT_EQ(f.entryAt(ImageFormat::Gif)->flags, ImageFormat::MultiFrame);
    EXPECT_EQ(f.entryAt(ImageFormat::Webp)->flags, ImageFormat::MultiFrame);
    EXPECT_EQ(f.entryAt(ImageFormat::Xbm)->flags, ImageFormat::Writable);
    EXPECT_EQ(f.entryAt(ImageFormat::Heic)->flags, 0);
    EXPECT_EQ(f.entryAt(ImageFormat::Wmf)->description, QStringLiteral("Windows Metafile"));
    for (int id = 0; id <= 44; ++id) {
        if (id == 35)
            continue;
        EXPECT_EQ(f.entryAt(id)->id, id);
        ASSERT_EQ(f.entryAt(id)->suffixes.size(), id == ImageFormat::Heic ? 2 : 1);
        // The round trip compares pointers, so two ids can't claim the same suffix.
        for (const QString& suffix : f.entryAt(id)->suffixes)
            EXPECT_EQ(f.forSuffix(suffix), f.entryAt(id));
    }
    // HEIC is also known by "heif"; "heic" stays its first suffix (the one saved with).
    EXPECT_EQ(f.entryAt(ImageFormat::Heic)->suffixes, QStringList({QStringLiteral("heic"), QStringLiteral("heif")}));
}

// Each registry translates its descriptions with the translators installed when it is built,
// and keeps them: registries share their table, never their translations.
TEST(ImageFormats, DescriptionsTakeTheTranslatorsOfTheirConstruction)
{
    struct Translator : QTranslator {
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            // A null string tells Qt that there is no translation here, so other descriptions,
            // such as PNG's, keep their source text.
            return qstrcmp(context, "ImageFormats") == 0 && qstrcmp(source, "Bitmap") == 0
                       ? QStringLiteral("Rastergrafik")
                       : QString();
        }
        // Without a loaded file a QTranslator counts as empty, and installTranslator() would then
        // return false.
        bool isEmpty() const override { return false; }
    };
    ImageFormats before;
    Translator t;
    ASSERT_TRUE(QCoreApplication::installTranslator(&t));
    ImageFormats during;
    QCoreApplication::removeTranslator(&t);
    ImageFormats after;
    // Read after the translator is gone: "during" can only still answer "Rastergrafik" if it
    // stored the text when built.
    EXPECT_EQ(before.entryAt(ImageFormat::Bmp)->description, QStringLiteral("Bitmap"));
    EXPECT_EQ(during.entryAt(ImageFormat::Bmp)->description, QStringLiteral("Rastergrafik"));
    EXPECT_EQ(during.entryAt(ImageFormat::Png)->description, QStringLiteral("Portable Network Graphics"));
    EXPECT_EQ(after.entryAt(ImageFormat::Bmp)->description, QStringLiteral("Bitmap"));
    EXPECT_EQ(during.forSuffix("bmp"), during.entryAt(ImageFormat::Bmp));
}

TEST(ImageFormats, ContentDetection)
{
    const QString dir = tempDir("sniff");
    // Seven bytes of the eight-byte PNG signature sniff as -1, so seven.png gets 6 from its
    // suffix; with all eight, content overrules ".jpg".
    struct Case {
        const char* name;
        std::string bytes;
        int sniffed;   // content result
        int detected;  // content, then suffix
    } cases[] = {
        {"seven.png", std::string("\x89PNG\r\n\x1a", 7), -1, 6},
        {"png-named.jpg", std::string("\x89PNG\r\n\x1a\n", 8), 6, 6},
        {"two.bin", std::string("\xFF\xD8", 2), 1, 1},
        {"one.jpg", std::string("\xFF", 1), -1, 1},
        {"array.dat", "BA", 0, 0},
        {"bitmap.gif", "BM\x01\x02", 0, 0},
        {"big-endian.tiff", std::string("MM\x00\x2A", 4), 8, 8},
        {"little.tiff", std::string("II\x2A\x00", 4), 8, 8},
        {"bigtiff.jpg", std::string("II\x2B\x00", 4), 8, 8},
        {"bigtiff-be.x", std::string("MM\x00\x2B", 4), 8, 8},
        {"gif-named.png", "GIF89a\x01\x00", -1, 6},
        {"IMAGE.GIF", "GIF89a\x01\x00", -1, 7},
        {"movie.webp", "RIFF\0\0\0\0WEBP", -1, 31},
        {"empty.heic", "", -1, 44},
    };
    ImageFormats f;
    for (const Case& c : cases) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(c.name);
        testenv::writeFile(path.toStdString(), c.bytes);
        // No format has this id, so a sniff that left it unwritten would show.
        int id = 12345;
        EXPECT_EQ(ImageFormats::sniff(path, id), c.sniffed >= 0) << c.name;
        EXPECT_EQ(id, c.sniffed) << c.name;
        EXPECT_EQ(f.detect(path)->id, c.detected) << c.name;
    }
    // Starts as a valid id, which a file that can't be opened must reset to -1.
    int id = 7;
    EXPECT_FALSE(ImageFormats::sniff(dir + QStringLiteral("/absent.png"), id));
    EXPECT_EQ(id, -1);
}

TEST(ImageFormats, SuffixIsTakenAfterTheLastDotOfTheWholePath)
{
    const QString dir = tempDir("dots") + QStringLiteral("/my.photos");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/picture");
    // GIF bytes aren't recognised by content, which leaves the decision to the suffix alone.
    testenv::writeFile(path.toStdString(), "GIF89a");
    ImageFormats f;
    EXPECT_EQ(f.detect(path)->id, -1) << "the suffix taken is photos/picture";
}
