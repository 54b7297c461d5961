// metafile-render: renders a metafile through the GDI+ stand-in into a PNG, and compares
// two PNGs. Used by compare.py to check our players against a peer renderer.
//
//   metafile-render render IN OUT.png [WIDTH HEIGHT]   (natural size without WIDTH/HEIGHT)
//   metafile-render size IN                             prints "width height" (truncated)
//   metafile-render diff A.png B.png [OUT.png]          prints the mean absolute difference
//       of R, G and B (both composed over white, B scaled to A's size when they differ) and
//       the share of pixels differing by more than 64 in some channel; with OUT.png also
//       writes both side by side
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gdiplus/gdiplus.h"

using namespace gdiplus;

namespace {

// The same steps as the metafile backend: bounds, bitmap, graphics, draw, handle, pixmap.
QImage renderFile(const char* path, int width, int height)
{
    QImage out;
    Image* image = nullptr;
    if (loadImageFromFile(QString::fromLocal8Bit(path).toStdU16String(), &image) != Status::Ok)
        return out;
    RectF b;
    Unit unit;
    if (getImageBounds(image, &b, &unit) == Status::Ok) {
        int w = width > 0 ? width : int(b.Width), h = height > 0 ? height : int(b.Height);
        Bitmap* bitmap = nullptr;
        if (w > 0 && h > 0 && createBitmapFromScan0(w, h, 0, PixelFormat32bppARGB, nullptr, &bitmap) == Status::Ok) {
            Graphics* g = nullptr;
            if (getImageGraphicsContext(bitmap, &g) == Status::Ok) {
                drawImageRectRect(g, image, 0, 0, float(w), float(h), b.X, b.Y, b.Width, b.Height,
                                  Unit::Pixel, nullptr, nullptr, nullptr);
                deleteGraphics(g);
                HBITMAP hb = nullptr;
                if (createHBITMAPFromBitmap(bitmap, &hb, 0x00FFFFFF) == Status::Ok) {
                    out = fromHBITMAP(hb, HBitmapAlpha).toImage();
                    deleteObject(hb);
                }
            }
            disposeImage(bitmap);
        }
    }
    disposeImage(image);
    return out;
}

QImage onWhite(const QImage& img, QSize size)
{
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint(0, 0), size), img);
    return out;
}

int diff(const char* a, const char* b, const char* pairPath)
{
    QImage ia(QString::fromLocal8Bit(a)), ib(QString::fromLocal8Bit(b));
    if (ia.isNull() || ib.isNull())
        return 1;
    QImage wa = onWhite(ia, ia.size()), wb = onWhite(ib, ia.size());
    double sum[3] = {0, 0, 0};
    long long bad = 0;
    for (int y = 0; y < wa.height(); ++y) {
        const QRgb* ra = reinterpret_cast<const QRgb*>(wa.constScanLine(y));
        const QRgb* rb = reinterpret_cast<const QRgb*>(wb.constScanLine(y));
        for (int x = 0; x < wa.width(); ++x) {
            int d[3] = {std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                        std::abs(qBlue(ra[x]) - qBlue(rb[x]))};
            for (int c = 0; c < 3; ++c)
                sum[c] += d[c];
            if (d[0] > 64 || d[1] > 64 || d[2] > 64)
                ++bad;
        }
    }
    double n = double(wa.width()) * wa.height();
    std::printf("%.2f %.2f %.2f %.2f\n", sum[0] / n, sum[1] / n, sum[2] / n, 100.0 * bad / n);
    if (pairPath) { // side by side, ours left
        QImage pair(wa.width() * 2 + 4, wa.height(), QImage::Format_RGB32);
        pair.fill(Qt::red);
        QPainter p(&pair);
        p.drawImage(0, 0, wa);
        p.drawImage(wa.width() + 4, 0, wb);
        p.end();
        pair.save(QString::fromLocal8Bit(pairPath), "PNG");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    StartupScope gdiplusSession;
    if (argc >= 4 && !std::strcmp(argv[1], "render")) {
        int w = argc >= 6 ? std::atoi(argv[4]) : 0, h = argc >= 6 ? std::atoi(argv[5]) : 0;
        QImage img = renderFile(argv[2], w, h);
        return !img.isNull() && img.save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
    }
    if (argc >= 3 && !std::strcmp(argv[1], "size")) {
        Image* image = nullptr;
        if (loadImageFromFile(QString::fromLocal8Bit(argv[2]).toStdU16String(), &image) != Status::Ok)
            return 1;
        RectF b;
        Unit u;
        int rc = 1;
        if (getImageBounds(image, &b, &u) == Status::Ok) {
            std::printf("%d %d\n", int(b.Width), int(b.Height));
            rc = 0;
        }
        disposeImage(image);
        return rc;
    }
    if (argc >= 4 && !std::strcmp(argv[1], "diff"))
        return diff(argv[2], argv[3], argc >= 5 ? argv[4] : nullptr);
    std::fprintf(stderr, "usage: metafile-render render IN OUT.png [W H] | size IN | diff A.png B.png [OUT.png]\n");
    return 2;
}
