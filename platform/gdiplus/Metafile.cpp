// Metafile loading, header checks, bounds and playback set-up.
#include "platform/gdiplus/Metafile.h"

#include <QFile>
#include <QImage>

#include <cmath>
#include <unistd.h>

#include "platform/system/ByteReader.h"
#include "platform/system/files.h"
#include "platform/gdiplus/DeviceContext.h"
#include "platform/gdiplus/EmfPlayer.h"
#include "platform/gdiplus/WmfPlayer.h"

namespace gdiplus {

using sys::ByteReader;
namespace {

// Recognises the metafile kind from its first bytes, works out its bounds in pixels and replays
// its records through a QPainter. loadFile() reads the file and hands it to parse(), which picks
// parseEmf() or parseWmf() by signature. Those two fill in the bounds and the scale that play()
// later needs, so play() relies on a successful parse. play() walks the stored bytes afresh and
// leaves the object unchanged.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kEmfSignature = 0x464D4520u;

ByteReader reader(const QByteArray& a)
{
    return ByteReader(reinterpret_cast<const uint8_t*>(a.constData()), size_t(a.size()));
}

// The second word is the header length in 16-bit words: 9 words are 18 bytes, the smallest size
// parse() accepts.
bool plainWmfHeader(ByteReader r, size_t at)
{
    uint16_t type = r.u16(at), words = r.u16(at + 2), version = r.u16(at + 4);
    return r.ok() && (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}

// NaN makes comparisons such as width <= 0 false, so size checks alone would let it through.
bool sane(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width())
           && std::isfinite(r.height());
}

// Whether the records of an EMF are all inside the file up to its end-of-file record. A
// record whose size is below the minimum or not a multiple of four is damage the player
// stops at, not a cut.
bool emfRecordsComplete(ByteReader r)
{
    constexpr uint32_t kEof = 14;
    size_t off = 0;
    while (r.has(off, 8)) {
        const uint32_t type = r.u32(off), size = r.u32(off + 4);
        if (size < 8 || (size & 3))
            return true;
        if (!r.has(off, size))
            return false;
        if (type == kEof)
            return true;
        off += size;
    }
    return false;
}

// The same for the records of a WMF after its header at `at`; a record of fewer than three
// words is damage the player stops at.
bool wmfRecordsComplete(ByteReader r, size_t at)
{
    size_t off = at + size_t(r.u16(at + 2)) * 2;
    while (r.has(off, 6)) {
        const uint32_t words = r.u32(off);
        if (r.u16(off + 4) == 0) // META_EOF
            return true;
        if (words < 3)
            return true;
        if (words > (r.size() - off) / 2)
            return false;
        off += size_t(words) * 2;
    }
    return false;
}

} // namespace

// Tests signatures only, so parse() may still reject the file. The EMF test reads bytes 40 to 43,
// so head should hold at least 44 bytes.
bool Metafile::sniff(const QByteArray& head)
{
    ByteReader r = reader(head);
    if (r.u32(0) == 1 && r.u32(40) == kEmfSignature)
        return true;
    r = reader(head);
    if (r.u32(0) == kPlaceableKey)
        return true;
    return plainWmfHeader(reader(head), 0);
}

int Metafile::loadFile(const QString& path, std::unique_ptr<Metafile>& out)
{
    out.reset();
    // A regular file only: a FIFO or a device in a picture's place would stall the read.
    QFile f;
    const int fd = sys::openRegularFile(QFile::encodeName(path).toStdString());
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return ReadError;
    }
    if (f.size() > kMaxFileSize)
        return TooLarge;
    QByteArray data = f.readAll();
    if (data.size() != f.size())
        return ReadError;
    return parse(data, out);
}

int Metafile::parse(const QByteArray& data, std::unique_ptr<Metafile>& out)
{
    out.reset();
    if (data.size() > kMaxFileSize)
        return TooLarge;
    if (data.size() < 18)
        return TooShort;
    std::unique_ptr<Metafile> m(new Metafile);
    m->data_ = data;
    ByteReader r = reader(data);
    int rc;
    if (r.u32(0) == 1 && r.u32(40) == kEmfSignature) {
        m->kind_ = Kind::Emf;
        rc = m->parseEmf();
    } else if (r.u32(0) == kPlaceableKey) {
        m->kind_ = Kind::PlaceableWmf;
        rc = m->parseWmf(22);
    } else if (plainWmfHeader(r, 0)) {
        m->kind_ = Kind::Wmf;
        rc = m->parseWmf(0);
    } else {
        return UnknownFormat;
    }
    // A file whose records end early (a record running past the end, no end-of-file record)
    // was cut off: it would draw only part of the picture, or nothing.
    if (rc == Ok && !(m->kind_ == Kind::Emf ? emfRecordsComplete(r) : wmfRecordsComplete(r, m->wmfOffset_)))
        rc = Truncated;
    if (rc == Ok)
        out = std::move(m);
    return rc;
}

int Metafile::parseEmf()
{
    ByteReader r = reader(data_);
    uint32_t headerSize = r.u32(4);
    // The fields up to the millimetre height end at byte 88, so a shorter header cannot hold them.
    if (headerSize < 88 || !r.has(0, headerSize))
        return BadHeader;
    double fl = r.i32(24), ft = r.i32(28), fr = r.i32(32), fb = r.i32(36);
    handles_ = r.u16(48);
    double devW = r.i32(72), devH = r.i32(76), mmW = r.i32(80), mmH = r.i32(84);
    // The micrometre sizes of the extended header are used only when the header really has
    // them: some writers put the description string where they would be.
    uint32_t nDescription = r.u32(60), offDescription = r.u32(64);
    // The micrometre fields end at byte 108; a description starting earlier would overlap them.
    bool extended = headerSize >= 108 && (nDescription == 0 || offDescription >= 108);
    if (extended) {
        double umW = r.i32(100), umH = r.i32(104);
        // The finer sizes must agree with the whole millimetres: 320400 against 320 mm differs by
        // 0.4 and is used, 322000 differs by 2 and is ignored.
        if (umW > 0 && umH > 0 && std::fabs(umW / 1000.0 - mmW) < 1.5 && std::fabs(umH / 1000.0 - mmH) < 1.5) {
            mmW = umW / 1000.0;
            mmH = umH / 1000.0;
        }
    }
    if (!r.ok() || devW <= 0 || devH <= 0 || mmW <= 0 || mmH <= 0)
        return BadHeader;
    // 1920 pixels over 480 mm give 4 per mm, so a frame 2540 units wide becomes 2540 * 0.04 =
    // 101.6 pixels.
    pixelsPerMm_ = QSizeF(devW / mmW, devH / mmH);
    // The frame is in hundredths of a millimetre.
    double kx = pixelsPerMm_.width() / 100.0, ky = pixelsPerMm_.height() / 100.0;
    bounds_ = QRectF(fl * kx, ft * ky, (fr - fl) * kx, (fb - ft) * ky).normalized();
    if (!sane(bounds_))
        return BadHeader;
    return Ok;
}

int Metafile::parseWmf(size_t offset)
{
    ByteReader r = reader(data_);
    wmfOffset_ = offset;
    // For a placeable file this is the first check of the inner header, as parse() saw only the
    // key.
    if (!plainWmfHeader(r, offset))
        return BadHeader;
    ByteReader records = r.sub(offset, size_t(data_.size()) - offset);
    if (kind_ == Kind::PlaceableWmf) {
        double l = r.i16(6), t = r.i16(8), rr = r.i16(10), b = r.i16(12);
        unitsPerInch_ = r.u16(14);
        // Also keeps the division by unitsPerInch_ below from dividing by zero.
        if (unitsPerInch_ == 0)
            unitsPerInch_ = 1440;
        frame_ = QRectF(QPointF(l, t), QPointF(rr, b)).normalized();
    } else if (WmfPlayer::findWindow(records, frame_)) {
        unitsPerInch_ = 1440;
    } else {
        // No window: measure what the records draw, in units of one pixel.
        unitsPerInch_ = 96;
        QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&scratch);
        QRectF acc;
        DeviceContext dc(p, QTransform(), QSizeF(96 / 25.4, 96 / 25.4));
        // The result code of this measuring run is ignored, so a damaged file is sized by what it
        // drew before stopping.
        dc.setMeasure(&acc);
        WmfPlayer::play(records, dc, QRectF(0, 0, 1, 1));
        p.end();
        // The frame starts at the origin, keeping the blank margin: drawing from (10, 20) to (110,
        // 70) gives 110 by 70.
        frame_ = acc.isValid() ? QRectF(QPointF(0, 0), acc.bottomRight()) : QRectF();
        if (frame_.width() < 1 || frame_.height() < 1)
            frame_ = QRectF(0, 0, std::max(1.0, frame_.width()), std::max(1.0, frame_.height()));
    }
    if (frame_.width() <= 0 || frame_.height() <= 0)
        return BadHeader;
    double k = 96.0 / unitsPerInch_;
    bounds_ = QRectF(frame_.x() * k, frame_.y() * k, frame_.width() * k, frame_.height() * k);
    return sane(bounds_) ? Ok : BadHeader;
}

int Metafile::play(QPainter& painter, const QRectF& dst, const QRectF& src) const
{
    if (src.width() == 0 || src.height() == 0 || !sane(src) || !sane(dst))
        return Ok;
    // Pixel space of the bounds onto the destination.
    QTransform pixelsToOutput = QTransform::fromTranslate(-src.x(), -src.y())
                                * QTransform::fromScale(dst.width() / src.width(), dst.height() / src.height())
                                * QTransform::fromTranslate(dst.x(), dst.y());
    return play(painter, pixelsToOutput, src, dst);
}

int Metafile::play(QPainter& painter, const QTransform& pixelsToOutput, const QRectF& src, const QRectF& clipRect,
                   const QPainterPath& clipPath) const
{
    const QTransform& t = pixelsToOutput;
    for (double v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.dx(), t.dy(), t.m33()})
        if (!std::isfinite(v))
            return Ok;
    if (src.width() == 0 || src.height() == 0 || !sane(src) || !sane(clipRect))
        return Ok;
    ByteReader r = reader(data_);
    painter.save();
    painter.setClipRect(clipRect, Qt::IntersectClip);
    if (!clipPath.isEmpty())
        painter.setClipPath(clipPath, Qt::IntersectClip);
    int rc;
    if (kind_ == Kind::Emf) {
        DeviceContext dc(painter, pixelsToOutput, pixelsPerMm_);
        dc.setBaseClip(clipRect, clipPath);
        rc = EmfPlayer::play(r, dc, handles_);
    } else {
        double k = 96.0 / unitsPerInch_;
        DeviceContext dc(painter, QTransform::fromScale(k, k) * pixelsToOutput, QSizeF(96 / 25.4, 96 / 25.4));
        dc.setBaseClip(clipRect, clipPath);
        rc = WmfPlayer::play(r.sub(wmfOffset_, size_t(data_.size()) - wmfOffset_), dc, frame_);
    }
    painter.restore();
    return rc;
}

} // namespace gdiplus
