// libFuzzer target for one metafile player: the input is a whole file (EMF or WMF); it is
// parsed and played into a small bitmap, so every record is read, whatever the bounds say
// (a file cut off before its end-of-file record gets one, so its records are played too).
// Built three times, with METAFILE_FUZZ_KIND naming the player the input is steered to: inputs
// that are not of that kind get the matching header put in front of them (for EMF+, they are
// the EMF+ records of an EMF that begins with an EMF+ header).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/gdiplus/Metafile.h"

namespace {

QByteArray withHeader(const uint8_t* data, size_t size)
{
    QByteArray in(reinterpret_cast<const char*>(data), int(size));
    if (gdiplus::Metafile::sniff(in))
        return in;
#if METAFILE_FUZZ_KIND == 3
    // EMF header, then the input as EMF+ records in comments after an EMF+ header record:
    // the input is cut into comments at each 0xFFFFFFFF marker, so that state and objects
    // in pieces carry across comments.
    static const uint32_t header[27] = {1, 108, 0, 0, 100, 100, 0, 0, 1000, 1000, 0x464D4520u, 0x10000, 0,
                                        0, 8, 0, 0, 0, 1000, 1000, 100, 100, 0, 0, 0, 100000, 100000};
    static const uint32_t plusHeader[7] = {0x00014001u, 28, 16, 0xDBC01002u, 1, 96, 96};
    QByteArray out(reinterpret_cast<const char*>(header), sizeof header);
    auto comment = [&out](const QByteArray& records) {
        QByteArray c = QByteArray("EMF+", 4) + records;
        while (c.size() % 4)
            c.append('\0');
        const uint32_t head[3] = {70, uint32_t(c.size() + 12), uint32_t(c.size())};
        out.append(reinterpret_cast<const char*>(head), sizeof head);
        out.append(c);
    };
    QByteArray first(reinterpret_cast<const char*>(plusHeader), sizeof plusHeader);
    int at = 0;
    for (;;) {
        int cut = in.indexOf(QByteArray("\xFF\xFF\xFF\xFF", 4), at);
        first.append(in.mid(at, cut < 0 ? -1 : cut - at));
        comment(first);
        first.clear();
        if (cut < 0)
            break;
        at = cut + 4;
    }
    const uint32_t eof[5] = {14, 20, 0, 16, 20};
    out.append(reinterpret_cast<const char*>(eof), sizeof eof);
    return out;
#elif METAFILE_FUZZ_KIND == 1
    // EMF header: frame 10 x 10 mm at 10 px/mm, 8 handles; the input is the record stream.
    static const uint32_t header[27] = {1, 108, 0, 0, 100, 100, 0, 0, 1000, 1000, 0x464D4520u, 0x10000, 0,
                                        0, 8, 0, 0, 0, 1000, 1000, 100, 100, 0, 0, 0, 100000, 100000};
    QByteArray out(reinterpret_cast<const char*>(header), sizeof header);
    out.append(in);
    return out;
#else
    // Placeable WMF header, 1000 x 1000 units at 960 per inch, then the standard header.
    static const uint8_t header[40] = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0xE8, 0x03, 0xC0, 0x03,
                                       0, 0, 0, 0, 0, 0, 1, 0, 9, 0, 0, 3, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    QByteArray out(reinterpret_cast<const char*>(header), sizeof header);
    out.append(in);
    return out;
#endif
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Text is drawn only with a GUI application; keep it for the life of the process.
    new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::unique_ptr<gdiplus::Metafile> mf;
    const QByteArray file = withHeader(data, size);
    int rc = gdiplus::Metafile::parse(file, mf);
    // A file whose records end early is refused as cut before any record is played: the
    // records still reach the player with an end-of-file record after them.
    if (rc == gdiplus::Metafile::Truncated) {
#if METAFILE_FUZZ_KIND == 1
        static const uint32_t eof[5] = {14, 20, 0, 16, 20};
#else
        static const uint16_t eof[3] = {3, 0, 0};
#endif
        rc = gdiplus::Metafile::parse(file + QByteArray(reinterpret_cast<const char*>(eof), sizeof eof), mf);
    }
    if (rc != gdiplus::Metafile::Ok)
        return 0;
    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    QRectF b = mf->bounds();
    if (b.width() > 0 && b.height() > 0)
        mf->play(p, QRectF(0, 0, 64, 64), b);
    return 0;
}
