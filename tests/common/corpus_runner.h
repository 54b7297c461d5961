// One runner for the shared corpus, used by every suite that checks decoded files against the
// peers' readings: the table of expected/images.tsv, the reference pictures that sit beside
// some corpus files, and the size and pixel comparisons. A suite hands in how it decodes a
// file (through the static archive or through libimgkit.so as a host does) and asserts on the
// report; the report also prints every file that could not be read or did not match.
#pragma once

#include <QImage>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

namespace corpus {

// One line of expected/images.tsv. width is 0 where the peer could not decode the file.
struct Row {
    QString file; // relative to the corpus root
    QString kind; // raster, vector or xmind-thumbnail
    int width = 0, height = 0, frames = 0, canvasWidth = 0, canvasHeight = 0;
    QString note;
};

QString root();
QString absolutePath(const QString& file);
// Every row of expected/images.tsv; empty when the corpus is missing.
QList<Row> readImages();
// The EXIF orientation the peers read (expected/exif.tsv), 1 for files it does not list.
int peerOrientation(const QString& file);

// The reference rendering of a corpus file made by its own suite (a PNG), or an empty string
// when there is none.
QString referencePicture(const QString& file);

// The picture a file should decode to, turned by orientation where the reference is a decode
// of the file itself: the suite's own reference rendering (BMP suite, libgd's TGA files), the
// non-interlaced twin of an interlaced PngSuite file, or else libpng's (PNG) or
// libjpeg-turbo's (JPEG) decode in this process. source names which ("suite rendering
// <file>", "PngSuite-twin <file>" decoded by libpng, "libpng", "libjpeg-turbo"); null when
// none applies.
QImage referenceImage(const QString& file, int orientation, QString* source = nullptr);

// How far a decoded picture is from a reference: both taken as premultiplied 32-bit ARGB.
struct PixelDiff {
    bool sameSize = false;
    int differing = 0; // pixels with a channel further off than the tolerance
    int maxDelta = 0;  // the largest channel difference seen
    QString describe() const;
};
PixelDiff comparePixels(const QImage& ours, const QImage& reference, int tolerance = 0);

// What a suite's decoder answers for a file: frame 0 upright, and the orientation that was
// applied to it (0 when the suite cannot tell; the peer's orientation is then assumed).
struct Decoded {
    QImage image;
    int orientation = 0;
};
using Decoder = std::function<Decoded(const QString& absolutePath)>;

// Why our pixels of a file differ from its reference, when that is understood and not ours
// to mend; empty for every other file.
QString knownPixelDisagreement(const QString& file);

struct Report {
    int checked = 0; // files the peer reads
    int matched = 0; // of those, decoded to the peer's size
    int pixelsChecked = 0, pixelsMatched = 0;
    // pixelMismatches fail a suite; knownPixelDisagreements (with their reason) do not.
    QStringList unreadable, peerFailed, mismatches, pixelMismatches, knownPixelDisagreements;
    // Sizes that differ from the peer's for a known fault of the peer (with the reason).
    QStringList knownSizeDisagreements;
    // How many files each kind of reference checked.
    QMap<QString, int> pixelSources;
    void print(std::ostream& out, const char* title) const;
};

// Decodes every row of the given kind and compares sizes (raster and xmind-thumbnail: the
// first frame, or the canvas of an animation, turned by the orientation) and, where a
// reference picture exists, pixels within tolerance.
Report run(const QString& kind, const Decoder& decode, int pixelTolerance = 0);

} // namespace corpus
