// A loaded Windows metafile: enhanced (EMF), standard (WMF) or placeable WMF. Loading reads
// and checks the headers and works out the picture's bounds in pixels; play() renders any
// part of the picture into a rectangle of a QPainter through the record players.
//
// Bounds, as floats:
// - EMF: the header's frame (0.01 mm) at the reference device's resolution (device size in
//   pixels over its size in millimetres, micrometres when the header has them).
// - Placeable WMF: the bounding box at 96 pixels per inch given the file's units per inch.
// - WMF without a placeable header: the window the file sets before it draws, taken as
//   1440 units per inch; a file that sets no window is measured by a dry run of its
//   records at one unit per pixel.
// An EMF is placed by its frame, not by the bounds rectangle of its header: drawing that
// lies outside the frame is cut off, as when the system plays the file.
#pragma once

#include <QByteArray>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QRectF>
#include <QString>

#include <memory>

namespace gdiplus {

class Metafile {
public:
    enum class Kind { Emf, Wmf, PlaceableWmf };
    // Result codes of the loaders; 0 is success.
    // Truncated: a record runs past the end of the file, or there is no end-of-file record
    // (a wrong byte count in the header alone does not make a cut).
    enum Result { Ok = 0, TooShort = 1, UnknownFormat = 2, BadHeader = 3, TooLarge = 4, ReadError = 5, Truncated = 6 };

    // Files larger than this are refused before they are read.
    static constexpr qint64 kMaxFileSize = qint64(256) << 20;

    static int parse(const QByteArray& data, std::unique_ptr<Metafile>& out);
    static int loadFile(const QString& path, std::unique_ptr<Metafile>& out);
    // Whether the first bytes look like a metafile of any kind.
    static bool sniff(const QByteArray& head);

    Kind kind() const { return kind_; }
    // The picture's rectangle in pixels (origin and size), see above.
    QRectF bounds() const { return bounds_; }
    const QByteArray& data() const { return data_; }

    // Renders the part src (in the pixel space of bounds()) into dst. Returns the player's
    // result code: 0 when every record was read, 1 when playback stopped at a bad record.
    int play(QPainter& painter, const QRectF& dst, const QRectF& src) const;
    // Renders the part src through srcToOutput (which may turn or shear it), drawing nothing
    // outside clipRect (output pixels) nor, when it is not empty, outside clipPath, which
    // then lies within clipRect.
    int play(QPainter& painter, const QTransform& srcToOutput, const QRectF& src, const QRectF& clipRect,
             const QPainterPath& clipPath = QPainterPath()) const;

private:
    Metafile() = default;
    int parseEmf();
    int parseWmf(size_t offset);

    QByteArray data_;
    Kind kind_ = Kind::Emf;
    QRectF bounds_;
    // EMF
    QSizeF pixelsPerMm_;
    uint32_t handles_ = 0;
    // WMF
    size_t wmfOffset_ = 0;
    QRectF frame_; // logical units
    double unitsPerInch_ = 96;
};

} // namespace gdiplus
