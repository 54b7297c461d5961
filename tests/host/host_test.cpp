// What a host program sees through libimgkit.so: the corpus decodes to the peers' sizes and
// the reference pixels, metafiles open only while the host has started GDI+ through the
// exported pair, the start-up answers as the system's flat call does, and HEIC files open
// once the photo add-on is installed as a user installs it.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QImage>

#include <cstdlib>
#include <iostream>

#include "codec/ImgkitHostInterface.h"
#include "codec/ImgkitInterface.h"
#include "codec/gdiplus_startup.h"
#include "tests/common/corpus_runner.h"
#include "tests/common/fresh_machine.h"

namespace {

// frame 0 upright, as the host gets it; null when load refuses the path.
QImage decode(const QString& path)
{
    // Each call makes and releases its own codec, so no decoding state is carried from one file to
    // the next; a failed creation looks the same to callers as a refused file, a null image.
    ImgkitInterface* codec = CreatePhotoCodec();
    if (!codec)
        return QImage();
    QImage img;
    // utf16() points into the buffer of path, which stays alive for the length of this call. The
    // image is taken before the codec is released, and img stays null when load answers false.
    if (codec->load(reinterpret_cast<const char16_t*>(path.utf16())))
        img = codec->image();
    ReleasePhotoCodec(codec);
    return img;
}

// Adapts decode to the callback corpus::run expects; the second member is a constant 0 for every
// file.
corpus::Decoded decodeAsHost(const QString& path) { return {decode(path), 0}; }

QStringList metafiles()
{
    QStringList files;
    // The walk goes into subdirectories and gives an empty list when nothing matches, which the
    // caller has to check.
    QDirIterator it(corpus::absolutePath(QStringLiteral("metafile")), {QStringLiteral("*.wmf"), QStringLiteral("*.emf")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // Directory iteration has no defined order; sorting keeps the printed report and the sample
    // picked from it the same from run to run.
    files.sort();
    return files;
}

int32_t start(uintptr_t* token)
{
    // The thread is not suppressed here, so a null output is accepted; with suppression the same
    // call would answer 2, as the status table below shows.
    const GdiplusStartupInput in{1, nullptr, 0, 0};
    return GdiplusStartup(token, &in, nullptr);
}

} // namespace

TEST(Host, CorpusDecodesToThePeersSizeAndReferencePixels)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const corpus::Report raster = corpus::run(QStringLiteral("raster"), decodeAsHost);
    raster.print(std::cout, "host raster");
    EXPECT_TRUE(raster.mismatches.isEmpty());
    EXPECT_GT(raster.matched, raster.checked * 8 / 10) << "most of the corpus must decode";
    EXPECT_GT(raster.pixelsChecked, 0);
    EXPECT_TRUE(raster.pixelMismatches.isEmpty());

    const corpus::Report xmind = corpus::run(QStringLiteral("xmind-thumbnail"), decodeAsHost);
    xmind.print(std::cout, "host xmind");
    EXPECT_GT(xmind.checked, 0);
    EXPECT_EQ(xmind.matched, xmind.checked);
}

TEST(Host, SvgDocumentsRender)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    int rendered = 0;
    QStringList failed;
    for (const corpus::Row& r : corpus::readImages()) {
        if (r.kind != QLatin1String("vector") || !r.file.endsWith(QLatin1String(".svg")) || r.width <= 0)
            continue;
        if (decode(corpus::absolutePath(r.file)).isNull())
            failed << r.file;
        else
            ++rendered;
    }
    EXPECT_GT(rendered, 0);
    EXPECT_TRUE(failed.isEmpty()) << failed.join(QLatin1Char(' ')).toStdString();
}

TEST(Host, MetafilesOpenOnlyWhileTheHostHasStartedGdiplus)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const QStringList files = metafiles();
    ASSERT_FALSE(files.isEmpty());
    for (const QString& f : files)
        EXPECT_TRUE(decode(f).isNull()) << "decoded before GDI+ was started: " << f.toStdString();

    uintptr_t token = 0;
    ASSERT_EQ(start(&token), 0);
    ASSERT_NE(token, 0u);
    QStringList decoded, failed;
    for (const QString& f : files)
        (decode(f).isNull() ? failed : decoded) << QDir(corpus::root()).relativeFilePath(f);
    std::cout << "metafiles: " << decoded.size() << " of " << files.size() << " decode once GDI+ is started\n";
    for (const QString& f : failed)
        std::cout << "  not decoded: " << f.toStdString() << "\n";
    // A4 pages drawn for a 1200-dpi reference device: 14030x9920 at natural size is over the
    // pixel limit, so they open only at a bounded size. Two of them are damaged besides.
    const QStringList overThePixelLimit = {
        QStringLiteral("metafile/emfplus/bad_corrupted_2014-12-07-163010.emf"),
        QStringLiteral("metafile/emfplus/bad_corrupted_2017-02-11-230400.emf"),
        QStringLiteral("metafile/emfplus/test-038.emf"),
        QStringLiteral("metafile/emfplus/test_libuemf_p_ref.emf"),
    };
    for (const QString& f : failed)
        EXPECT_TRUE(overThePixelLimit.contains(f)) << "not decoded: " << f.toStdString();

    // Nested start-ups are counted: the picture stays until the last shut-down.
    uintptr_t second = 0;
    ASSERT_EQ(start(&second), 0);
    GdiplusShutdown(second);
    const QString sample = corpus::absolutePath(decoded.value(0));
    EXPECT_FALSE(decode(sample).isNull());
    GdiplusShutdown(token);
    EXPECT_TRUE(decode(sample).isNull()) << "still decoded after the host stopped GDI+";
}

TEST(Host, GdiplusStartupAnswersAsTheFlatCallDoes)
{
    uintptr_t token = 0;
    GdiplusStartupInput in{1, nullptr, 0, 0};
    struct Case {
        const char* what;
        uint32_t version;
        int32_t suppressThread;
        bool withToken, withInput, withOutput;
        int32_t status;
    };
    // In these rows an unaccepted version answers 17 and a missing pointer 2. An output is
    // required only when the background thread is suppressed, because the hooks are handed back
    // through it.
    const Case cases[] = {
        {"version 2 is not this layout", 2, 0, true, true, true, 17},
        {"version 0", 0, 0, true, true, false, 17},
        {"no token", 1, 0, false, true, false, 2},
        {"no input", 1, 0, true, false, false, 2},
        {"background thread suppressed, nowhere to put the hooks", 1, 1, true, true, false, 2},
        {"plain start, no output", 1, 0, true, true, false, 0},
        {"plain start with an output", 1, 0, true, true, true, 0},
        {"suppressed thread with an output", 1, 1, true, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        in.GdiplusVersion = c.version;
        in.SuppressBackgroundThread = c.suppressThread;
        GdiplusStartupOutput out{nullptr, nullptr};
        // Cleared on each round so that a non-zero token below can only come from this call.
        token = 0;
        const int32_t status =
            GdiplusStartup(c.withToken ? &token : nullptr, c.withInput ? &in : nullptr, c.withOutput ? &out : nullptr);
        EXPECT_EQ(status, c.status);
        // A refused start leaves nothing to shut down.
        if (status != 0)
            continue;
        EXPECT_NE(token, 0u);
        if (c.suppressThread) {
            // The host runs the hooks itself when it suppresses the background thread.
            ASSERT_NE(out.NotificationHook, nullptr);
            ASSERT_NE(out.NotificationUnhook, nullptr);
            uintptr_t hookToken = 0;
            EXPECT_EQ(out.NotificationHook(&hookToken), 0);
            // The unhook takes the token its own hook call wrote, and runs before the shut-down
            // that ends this start.
            out.NotificationUnhook(hookToken);
        }
        // Balances the start of this round, so no start-up count leaks into the next row or into
        // the metafile test.
        GdiplusShutdown(token);
    }
    GdiplusShutdown(0); // a token of 0 does nothing
}

TEST(Host, HeicOpensOnceThePhotoAddOnIsInstalled)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    QList<corpus::Row> heic;
    for (const corpus::Row& r : corpus::readImages())
        if (r.file.startsWith(QLatin1String("heic/")) && r.width > 0)
            heic << r;
    ASSERT_FALSE(heic.isEmpty());
    // No add-on yet: nothing opens (the launcher the lookup would run is not there either).
    EXPECT_TRUE(decode(corpus::absolutePath(heic.first().file)).isNull());

    const std::string install = "bash " IMGKIT_SOURCE_DIR "/tools/install-photo-addon.sh --build " IMGKIT_BINARY_DIR
                                " >/dev/null 2>&1";
    if (std::system(install.c_str()) != 0)
        GTEST_SKIP() << "the add-on could not be installed (a build given a release list key signs elsewhere)";
    QStringList wrong;
    for (const corpus::Row& r : heic) {
        const QImage img = decode(corpus::absolutePath(r.file));
        if (img.size() != QSize(r.width, r.height))
            wrong << QStringLiteral("%1: %2x%3").arg(r.file).arg(img.width()).arg(img.height());
        // Rows without padding: Qt 5.15 converts between RGBA and RGBX by copying whole source
        // lines, past the end of its result when they are padded (the plugin's stride is).
        if (!img.isNull() && img.depth() == 32 && img.bytesPerLine() != img.width() * 4)
            wrong << QStringLiteral("%1: rows of %2 bytes").arg(r.file).arg(img.bytesPerLine());
        // The facts, read from the file's boxes without the plugin, agree with the decode.
        const QString path = corpus::absolutePath(r.file);
        ImgkitHostInterface* facts = CreatePhotoCodecHost(3);
        ASSERT_TRUE(facts->loadFacts(reinterpret_cast<const char16_t*>(path.utf16())));
        if (facts->failureCode() != 0 || facts->formatId() != 44 || facts->frameCount() != 1)
            wrong << QStringLiteral("%1: facts %2 %3").arg(r.file, facts->failureReason()).arg(facts->formatId());
        if (!img.isNull() && facts->size(0) != img.size())
            wrong << QStringLiteral("%1: facts size %2x%3").arg(r.file).arg(facts->size(0).width()).arg(facts->size(0).height());
        ReleasePhotoCodec(facts);
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1String(", ")).toStdString();
}

// A facts-only open agrees with a decode on every corpus file: a file that decodes has facts
// without a failure and with the decode's format, size, orientation and downscaling, and at
// least as many frames (a decode may keep fewer than the container holds); a file whose facts
// fail does not decode either.
TEST(Host, FactsAgreeWithTheDecodeOverTheCorpus)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    uintptr_t token = 0;
    ASSERT_EQ(start(&token), 0);
    QStringList files;
    for (const char* kind : {"bmp", "exif", "gif", "metafile", "misc", "orientation", "png", "raw", "svg", "tiff", "webp", "xmind"}) {
        QDirIterator it(corpus::absolutePath(QLatin1String(kind)), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    ASSERT_GT(files.size(), 100);
    QStringList disagree;
    int decoded = 0;
    for (const QString& f : files) {
        const auto* path = reinterpret_cast<const char16_t*>(f.utf16());
        ImgkitHostInterface* full = CreatePhotoCodecHost(3);
        ImgkitHostInterface* facts = CreatePhotoCodecHost(3);
        ASSERT_TRUE(full && facts);
        full->setLauncherAllowed(false);
        ASSERT_TRUE(full->load(path));
        ASSERT_TRUE(facts->loadFacts(path));
        const QString name = QDir(corpus::root()).relativeFilePath(f);
        const bool ok = !full->image().isNull();
        decoded += ok;
        QStringList why;
        if (ok) {
            if (facts->failureCode() != 0)
                why << QStringLiteral("facts fail: ") + facts->failureReason();
            if (facts->formatId() != full->formatId())
                why << QStringLiteral("format %1 vs %2").arg(facts->formatId()).arg(full->formatId());
            if (facts->size(0) != full->size(0))
                why << QStringLiteral("size %1x%2 vs %3x%4")
                           .arg(facts->size(0).width()).arg(facts->size(0).height())
                           .arg(full->size(0).width()).arg(full->size(0).height());
            if (facts->orientation() != full->orientation())
                why << QStringLiteral("orientation");
            if (facts->downscaled() != full->downscaled())
                why << QStringLiteral("downscaled");
            if (facts->frameCount() < full->frameCount())
                why << QStringLiteral("frames %1 vs %2").arg(facts->frameCount()).arg(full->frameCount());
        }
        if (facts->failureCode() != 0 && ok)
            why << QStringLiteral("facts refuse a file that decodes");
        if (!why.isEmpty())
            disagree << name + QStringLiteral(": ") + why.join(QStringLiteral(", "));
        ReleasePhotoCodec(full);
        ReleasePhotoCodec(facts);
    }
    GdiplusShutdown(token);
    std::cout << "facts: " << files.size() << " files, " << decoded << " decode\n";
    for (const QString& d : disagree)
        std::cout << "  " << d.toStdString() << "\n";
    EXPECT_TRUE(disagree.isEmpty());
}
