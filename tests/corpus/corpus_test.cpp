// Every raster file of the shared corpus decodes through the codec interface to the size a
// peer (ImageMagick's identify, in expected/images.tsv) reads. Files that no backend or
// installed Qt image plugin can read are listed in the test output, not hidden.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTextStream>
#include <iostream>
#include <map>
#include <QMap>

#include "codec/ImageBase.h"
#include "codec/ImageWrapper.h"
#include "codec/ImgkitInterface.h"
#include "codec/KPhotoImage.h"
#include "tests/common/fresh_machine.h"

namespace {

struct Row {
    QString file, kind;
    int width = 0, height = 0, frames = 0, canvasWidth = 0, canvasHeight = 0;
    QString note;
};

QList<Row> readExpected()
{
    QList<Row> rows;
    QFile f(QString::fromStdString(testenv::corpusDir() + "/expected/images.tsv"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    QTextStream in(&f);
    in.readLine();
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(QLatin1Char('\t'));
        if (c.size() < 7)
            continue;
        Row r;
        r.file = c[0];
        r.kind = c[1];
        r.width = c[2].toInt();
        r.height = c[3].toInt();
        r.frames = c[4].toInt();
        r.canvasWidth = c[5].toInt();
        r.canvasHeight = c[6].toInt();
        r.note = c.value(8);
        rows << r;
    }
    return rows;
}

// Files where the peer is known to be wrong, with what we read and why.
const struct {
    const char* file;
    QSize size;
    const char* why;
} peerMistakes[] = {
    {"misc/ico/oregon.ico", QSize(300, 225),
     "the directory's width byte holds 300 mod 256 = 44; the embedded bitmap says 300 x 225"},
};

QSize knownSize(const QString& file)
{
    for (const auto& m : peerMistakes)
        if (file == QLatin1String(m.file))
            return m.size;
    return QSize();
}

} // namespace

TEST(Corpus, RasterFilesDecodeToThePeersSize)
{
    if (!testenv::corpusAvailable())
        GTEST_SKIP() << "corpus not available";
    const QList<Row> rows = readExpected();
    ASSERT_GT(rows.size(), 500);
    int checked = 0, matched = 0;
    QStringList unreadable, peerFailed, mismatches;
    for (const Row& r : rows) {
        if (r.kind != QLatin1String("raster"))
            continue;
        const QString path = QString::fromStdString(testenv::corpusDir()) + QLatin1Char('/') + r.file;
        ImgkitInterface* codec = CreatePhotoCodec();
        ASSERT_TRUE(codec->load(reinterpret_cast<const char16_t*>(path.utf16()))) << r.file.toStdString();
        const QImage img = codec->image();
        auto wrapper = static_cast<KPhotoImage*>(codec)->wrapper();
        const int orientation = wrapper->orientation;
        ReleasePhotoCodec(codec);

        if (r.width <= 0) {
            // The peer could not decode it either: we only ask for a clean result.
            peerFailed << QStringLiteral("%1 (%2)").arg(r.file, img.isNull() ? QStringLiteral("null") : QStringLiteral("decoded"));
            continue;
        }
        ++checked;
        if (img.isNull()) {
            unreadable << r.file;
            continue;
        }
        // Animations are composed on their canvas; stills compare with the first frame.
        QSize expect = r.frames > 1 ? QSize(r.canvasWidth, r.canvasHeight) : QSize(r.width, r.height);
        expect = ImageBase::orientedSize(expect, orientation);
        QSize alt = r.frames > 1 ? QSize(r.width, r.height) : QSize(r.canvasWidth, r.canvasHeight);
        if (knownSize(r.file).isValid())
            expect = alt = knownSize(r.file);
        if (img.size() == expect || img.size() == ImageBase::orientedSize(alt, orientation)) {
            ++matched;
        } else {
            mismatches << QStringLiteral("%1: ours %2x%3, peer %4x%5 (orientation %6)")
                              .arg(r.file)
                              .arg(img.width())
                              .arg(img.height())
                              .arg(expect.width())
                              .arg(expect.height())
                              .arg(orientation);
        }
    }
    std::cout << "corpus: " << checked << " raster files the peer reads, " << matched << " match, "
              << unreadable.size() << " unreadable here, " << mismatches.size() << " size mismatches\n";
    for (const QString& s : unreadable)
        std::cout << "  unreadable: " << s.toStdString() << "\n";
    for (const QString& s : peerFailed)
        std::cout << "  peer failed too: " << s.toStdString() << "\n";
    for (const QString& s : mismatches)
        std::cout << "  MISMATCH " << s.toStdString() << "\n";
    EXPECT_TRUE(mismatches.isEmpty());
    EXPECT_GT(matched, checked * 8 / 10) << "most of the corpus must decode";
}

namespace {

// The digests of every raster file of the corpus, decoded in a fresh process whose heap
// hands out memory filled with `perturb` (glibc's MALLOC_PERTURB_).
QMap<QString, QString> digestsUnder(int perturb, const QStringList& files)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MALLOC_PERTURB_"), QString::number(perturb));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CORPUS_DIGEST), QStringList());
    p.write(files.join(QLatin1Char('\n')).toUtf8() + "\n");
    p.closeWriteChannel();
    QMap<QString, QString> out;
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return out;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab > 0)
            out.insert(line.left(tab), line.mid(tab + 1));
    }
    return out;
}

} // namespace

// A picture never carries bytes that no reader wrote: two decodes of the whole corpus, in
// processes whose fresh heap memory holds different garbage, give the same pixels. (A BMP
// that ends before its last row once came out with whatever the heap held in its missing rows.)
TEST(Corpus, PicturesHoldNoUninitialisedBytes)
{
    if (!testenv::corpusAvailable())
        GTEST_SKIP() << "corpus not available";
    QStringList files;
    for (const Row& r : readExpected())
        if (r.kind == QLatin1String("raster"))
            files << QString::fromStdString(testenv::corpusDir()) + QLatin1Char('/') + r.file;
    ASSERT_GT(files.size(), 500);
    const QMap<QString, QString> a = digestsUnder(0x55, files);
    const QMap<QString, QString> b = digestsUnder(0xAA, files);
    ASSERT_EQ(a.size(), files.size());
    ASSERT_EQ(b.size(), files.size());
    QStringList differ;
    for (auto it = a.constBegin(); it != a.constEnd(); ++it)
        if (b.value(it.key()) != it.value())
            differ << it.key();
    EXPECT_TRUE(differ.isEmpty()) << "pixels differ between two decodes: " << differ.join(QStringLiteral(", ")).toStdString();
}
