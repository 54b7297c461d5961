// The shared corpus runner: peer table, reference pictures, size and pixel comparisons.
#include "tests/common/corpus_runner.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>

#include "tests/common/fresh_machine.h"
#include "tests/common/reference_decoders.h"

#include <QTransform>

namespace corpus {

namespace {

// Checks a decoder against the tables and pictures of the shared corpus. run takes the rows of one
// kind from readImages, decodes each file, settles its orientation, and compares its size with the
// peer's; only files that pass go on to referenceImage and comparePixels. Two tables of known
// disagreements keep explained differences apart from failures. Nothing here asserts: results are
// gathered in a Report, and a missing images.tsv gives a report with nothing checked.
QList<QStringList> readTsv(const QString& name)
{
    QList<QStringList> lines;
    QFile f(root() + QStringLiteral("/expected/") + name);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream in(&f);
    in.readLine(); // header
    // Empty fields are kept by split, so the column numbers used by the readers hold even when a
    // cell is blank.
    while (!in.atEnd())
        lines << in.readLine().split(QLatin1Char('\t'));
    return lines;
}

QSize turned(const QSize& s, int orientation)
{
    // Orientations 5 to 8 are quarter turns, which swap the sides: 6 x 4 becomes 4 x 6. Other
    // values, 0 and 9 included, leave the size alone.
    return orientation >= 5 && orientation <= 8 ? s.transposed() : s;
}

// Folders whose files have reference renderings made by the suite they come from: the
// reference of <files>/<name>.<ext> is <references>/<name>.png.
struct ReferenceFolder {
    const char* files;
    const char* references;
};
// The files entry is compared for equality with the folder part of a corpus path, so it takes no
// trailing slash and does not cover subfolders.
const ReferenceFolder kReferenceFolders[] = {
    {"bmp/bmpsuite-g", "bmp/bmpsuite-ref"},
    {"misc/tga/libgd", "misc/tga/libgd/expected"},
};

// Files whose pixels are known to differ from their reference, and why.
struct Disagreement {
    const char* file;
    const char* reason;
};
// An entry is consulted only after the comparison has failed; a listed file whose pixels do match
// counts as a match.
const Disagreement kKnownPixelDisagreements[] = {
    {"bmp/bmpsuite-g/pal8.bmp", "the reference is one level off in some palette entries; ours are the palette's bytes"},
    {"bmp/bmpsuite-g/pal8w124.bmp", "as pal8.bmp: the reference is one level off the palette's bytes"},
    {"bmp/bmpsuite-g/pal8w125.bmp", "as pal8.bmp: the reference is one level off the palette's bytes"},
    {"bmp/bmpsuite-g/pal8w126.bmp", "as pal8.bmp: the reference is one level off the palette's bytes"},
};

// Files whose size we read otherwise than the peer, and why the peer is wrong.
struct SizeDisagreement {
    const char* file;
    // Compared with the decoded picture as it is handed in, so this is the size after any turn.
    int width, height;
    const char* reason;
};
const SizeDisagreement kKnownSizeDisagreements[] = {
    {"misc/ico/oregon.ico", 300, 225,
     "the directory's width byte holds 300 mod 256 = 44; the embedded bitmap says 300 x 225"},
};

// The result points into the static table above and is null for a file that is not listed.
const SizeDisagreement* knownSize(const QString& file)
{
    for (const SizeDisagreement& d : kKnownSizeDisagreements)
        if (file == QLatin1String(d.file))
            return &d;
    return nullptr;
}

// PngSuite's own reference: an interlaced file shows the same picture as its
// non-interlaced twin (basi0g01 / basn0g01, s01i3p01 / s01n3p01).
QString pngSuiteTwin(const QString& file)
{
    const QFileInfo info(file);
    if (info.path() != QLatin1String("png/pngsuite"))
        return QString();
    QString name = info.fileName();
    const int i = 3; // the interlace letter in both naming schemes
    // The length test comes first and keeps the index within the name. In basi0g01.png and
    // s01i3p01.png alike, the character at index 3 is the i.
    if (name.size() < 8 || name[i] != QLatin1Char('i'))
        return QString();
    name[i] = QLatin1Char('n');
    const QString twin = info.path() + QLatin1Char('/') + name;
    // A name that merely has an i in that place has no twin on disk and is dropped here.
    return QFileInfo::exists(absolutePath(twin)) ? twin : QString();
}

QImage turnedBy(const QImage& image, int orientation)
{
    // The mirrored orientations are turned but not mirrored, the rule that the wrapper's tests
    // expect: 4 is treated as 3, 5 as 6, and 7 as 8. A positive angle turns clockwise, since y
    // grows downwards.
    const int angle = orientation == 3 || orientation == 4 ? 180
                      : orientation == 5 || orientation == 6 ? 90
                      : orientation == 7 || orientation == 8 ? -90 : 0;
    return angle ? image.transformed(QTransform().rotate(angle)) : image;
}

} // namespace

// An empty answer means that the file is not listed, so a reason in the table must not be empty.
QString knownPixelDisagreement(const QString& file)
{
    for (const Disagreement& d : kKnownPixelDisagreements)
        if (file == QLatin1String(d.file))
            return QString::fromLatin1(d.reason);
    return QString();
}

QString root() { return QString::fromStdString(testenv::corpusDir()); }

QString absolutePath(const QString& file) { return root() + QLatin1Char('/') + file; }

QList<Row> readImages()
{
    QList<Row> rows;
    for (const QStringList& c : readTsv(QStringLiteral("images.tsv"))) {
        // The seven columns up to the canvas height are required; shorter lines, such as a blank
        // one, are skipped.
        if (c.size() < 7)
            continue;
        Row r;
        r.file = c[0];
        r.kind = c[1];
        // toInt gives 0 for a blank or non-numeric cell, which run treats as a file the peer could
        // not decode.
        r.width = c[2].toInt();
        r.height = c[3].toInt();
        r.frames = c[4].toInt();
        r.canvasWidth = c[5].toInt();
        r.canvasHeight = c[6].toInt();
        // value answers with an empty string when the line has no ninth column, where an index
        // would be out of range.
        r.note = c.value(8);
        rows << r;
    }
    return rows;
}

int peerOrientation(const QString& file)
{
    // Read once, on the first call, and kept for the life of the process.
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        // Values outside 1 to 8 are left out of the table, so such files get the default of 1
        // below.
        for (const QStringList& c : readTsv(QStringLiteral("exif.tsv")))
            if (c.size() > 2 && c[2].toInt() >= 1 && c[2].toInt() <= 8)
                t.insert(c[0], c[2].toInt());
        return t;
    }();
    return table.value(file, 1);
}

QString referencePicture(const QString& file)
{
    const QFileInfo info(file);
    const QString folder = info.path();
    for (const ReferenceFolder& r : kReferenceFolders) {
        if (folder != QLatin1String(r.files))
            continue;
        // completeBaseName drops only the last suffix: a.b.bmp looks for a.b.png.
        const QString ref = QLatin1String(r.references) + QLatin1Char('/') + info.completeBaseName() +
                            QStringLiteral(".png");
        // A file without a rendering is not an error; referenceImage then tries its other sources.
        if (QFileInfo::exists(absolutePath(ref)))
            return ref;
    }
    return QString();
}

QString PixelDiff::describe() const
{
    if (!sameSize)
        return QStringLiteral("size differs");
    return QStringLiteral("%1 pixels differ, largest channel difference %2").arg(differing).arg(maxDelta);
}

PixelDiff comparePixels(const QImage& ours, const QImage& reference, int tolerance)
{
    PixelDiff d;
    // The early return leaves differing at 0, so a caller must test sameSize too before it takes 0
    // for a match.
    if (ours.size() != reference.size() || ours.isNull())
        return d;
    d.sameSize = true;
    // Premultiplied on both sides, as every backend hands its pictures out: a nearly
    // transparent pixel's colour is not known better than that.
    const QImage a = ours.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = reference.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // A pixel is judged by its worst channel. If red is 200 against 198 and the rest
            // agree, delta is 2: it counts as differing at tolerance 1 but not at tolerance 2.
            const int delta = std::max({std::abs(qAlpha(pa[x]) - qAlpha(pb[x])), std::abs(qRed(pa[x]) - qRed(pb[x])),
                                        std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                        std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
            // Updated before the tolerance test, so maxDelta can be above 0 while differing is 0.
            d.maxDelta = std::max(d.maxDelta, delta);
            if (delta > tolerance)
                ++d.differing;
        }
    }
    return d;
}

QImage referenceImage(const QString& file, int orientation, QString* source)
{
    // The order of the sources matters: a suite's rendering comes before the twin, and both come
    // before a decode of the file itself. The first two are returned without applying orientation.
    const QString path = referencePicture(file);
    if (!path.isEmpty()) {
        if (source)
            *source = QStringLiteral("suite rendering ") + path;
        return QImage(absolutePath(path));
    }
    const QString twin = pngSuiteTwin(file);
    if (!twin.isEmpty()) {
        if (source)
            *source = QStringLiteral("PngSuite-twin ") + twin;
        return libpngDecode(absolutePath(twin));
    }
    // With another suffix the picture stays null and source is not written.
    const QString suffix = QFileInfo(file).suffix().toLower();
    QImage img;
    if (suffix == QLatin1String("png")) {
        img = libpngDecode(absolutePath(file));
        if (source)
            *source = QStringLiteral("libpng");
    } else if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        // Turned here so that the reference is upright like the picture a suite hands in.
        img = turnedBy(libjpegDecode(absolutePath(file)), orientation);
        if (source)
            *source = QStringLiteral("libjpeg-turbo");
    }
    return img;
}

void Report::print(std::ostream& out, const char* title) const
{
    out << title << ": " << checked << " files the peer reads, " << matched << " match, " << unreadable.size()
        << " unreadable here, " << mismatches.size() << " size mismatches; pixels: " << pixelsMatched << " of "
        << pixelsChecked << " references match\n";
    for (auto it = pixelSources.constBegin(); it != pixelSources.constEnd(); ++it)
        out << "  pixels compared against " << it.key().toStdString() << ": " << it.value() << " files\n";
    for (const QString& s : unreadable)
        out << "  unreadable: " << s.toStdString() << "\n";
    for (const QString& s : peerFailed)
        out << "  peer failed too: " << s.toStdString() << "\n";
    for (const QString& s : mismatches)
        out << "  MISMATCH " << s.toStdString() << "\n";
    for (const QString& s : knownSizeDisagreements)
        out << "  known size disagreement: " << s.toStdString() << "\n";
    for (const QString& s : knownPixelDisagreements)
        out << "  known pixel disagreement: " << s.toStdString() << "\n";
    for (const QString& s : pixelMismatches)
        out << "  PIXELS " << s.toStdString() << "\n";
}

Report run(const QString& kind, const Decoder& decode, int pixelTolerance)
{
    Report report;
    for (const Row& r : readImages()) {
        if (r.kind != kind)
            continue;
        // Decoding comes before the look at the peer's width, so files that the peer could not
        // read still go through the decoder.
        const Decoded got = decode(absolutePath(r.file));
        const QImage& img = got.image;
        if (r.width <= 0) {
            // The peer could not decode it either: only a clean result is asked for.
            report.peerFailed << QStringLiteral("%1 (%2)").arg(r.file, img.isNull() ? QStringLiteral("null")
                                                                                     : QStringLiteral("decoded"));
            continue;
        }
        // From here each file ends in exactly one of unreadable, matched or mismatches, so these
        // add up to checked.
        ++report.checked;
        if (img.isNull()) {
            report.unreadable << r.file;
            continue;
        }
        // The orientation the decoder reports wins; the peer's is used only when the decoder gives
        // none.
        const int orientation = got.orientation > 0 ? got.orientation : peerOrientation(r.file);
        // Animations are composed on their canvas; stills compare with the first frame.
        const QSize first(r.width, r.height), canvas(r.canvasWidth, r.canvasHeight);
        const QSize expect = turned(r.frames > 1 ? canvas : first, orientation);
        // The other of the two sizes is accepted as well. An animation with a 20 x 10 first frame
        // on a 40 x 30 canvas may come out as either; with orientation 6 these are 10 x 20 and 30
        // x 40.
        const QSize alt = turned(r.frames > 1 ? first : canvas, orientation);
        const SizeDisagreement* knownSz = knownSize(r.file);
        // Tried before the peer's size, so that the match is listed with its reason. oregon.ico at
        // 300 x 225 counts as matched here.
        if (knownSz && img.size() == QSize(knownSz->width, knownSz->height)) {
            ++report.matched;
            report.knownSizeDisagreements << QStringLiteral("%1: %2x%3 (%4)").arg(r.file).arg(knownSz->width)
                                                 .arg(knownSz->height).arg(QLatin1String(knownSz->reason));
        } else if (img.size() == expect || img.size() == alt) {
            ++report.matched;
        } else {
            report.mismatches << QStringLiteral("%1: ours %2x%3, peer %4x%5 (orientation %6)")
                                     .arg(r.file)
                                     .arg(img.width())
                                     .arg(img.height())
                                     .arg(expect.width())
                                     .arg(expect.height())
                                     .arg(orientation);
            continue;
        }
        QString ref;
        const QImage reference = referenceImage(r.file, orientation, &ref);
        // Without a reference the file keeps its size result and does not enter the pixel counts.
        if (reference.isNull())
            continue;
        ++report.pixelsChecked;
        // A suite's rendering, premultiplied by Qt here and by us there, may round a partly
        // transparent pixel the other way; a library's decode in this process must be exact.
        const bool rendering = ref.startsWith(QLatin1String("suite rendering"));
        // With pixelTolerance 0, a suite rendering is compared at 1 and a library decode at 0; a
        // caller's larger tolerance holds for both.
        const PixelDiff diff = comparePixels(img, reference, rendering ? std::max(pixelTolerance, 1) : pixelTolerance);
        const QString known = knownPixelDisagreement(r.file);
        if (diff.sameSize && diff.differing == 0)
            ++report.pixelsMatched;
        else if (!known.isEmpty())
            report.knownPixelDisagreements << QStringLiteral("%1: %2 (%3)").arg(r.file, diff.describe(), known);
        else
            report.pixelMismatches << QStringLiteral("%1 against %2: %3").arg(r.file, ref, diff.describe());
        report.pixelSources[rendering ? QStringLiteral("suite rendering") : ref.section(QLatin1Char(' '), 0, 0)]++;
    }
    return report;
}

} // namespace corpus
