// imgkit-cli: inspect and decode image files through the codec interface.
//
//   imgkit-cli info FILE                     format, size, frames, orientation, downscaling
//   imgkit-cli decode FILE OUT.png [--frame N]
//   imgkit-cli frames FILE                   one line per frame: size and delay
//   imgkit-cli bench FILE [--runs N]         time of load + image()
//
// Errors are one line on stderr and a non-zero exit code; nothing is written then.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "codec/ImageBase.h"
#include "codec/ImageFormats.h"
#include "codec/ImageWrapper.h"
#include "codec/ImgkitInterface.h"
#include "codec/KPhotoImage.h"

namespace {

int fail(const QString& message)
{
    std::fprintf(stderr, "imgkit-cli: %s\n", message.toLocal8Bit().constData());
    return 1;
}

void usage()
{
    std::fprintf(stderr,
                 "usage: imgkit-cli info FILE\n"
                 "       imgkit-cli decode FILE OUT.png [--frame N]\n"
                 "       imgkit-cli frames FILE\n"
                 "       imgkit-cli bench FILE [--runs N]\n");
}

struct Codec {
    ImgkitInterface* codec = CreatePhotoCodec();
    ~Codec() { ReleasePhotoCodec(codec); }
    QSharedPointer<ImageWrapper> wrapper() const
    {
        auto* photo = dynamic_cast<KPhotoImage*>(codec);
        return photo ? photo->wrapper() : QSharedPointer<ImageWrapper>();
    }
};

bool loadFile(Codec& c, const QString& file, QString& error)
{
    if (!QFileInfo::exists(file)) {
        error = QStringLiteral("%1: no such file").arg(file);
        return false;
    }
    if (QFileInfo(file).isDir()) {
        error = QStringLiteral("%1: is a directory").arg(file);
        return false;
    }
    const QString absolute = QFileInfo(file).absoluteFilePath();
    if (!c.codec || !c.codec->load(reinterpret_cast<const char16_t*>(absolute.utf16()))) {
        error = QStringLiteral("%1: cannot be opened").arg(file);
        return false;
    }
    return true;
}

bool parseInt(const QString& text, int& value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

int cmdInfo(const QString& file)
{
    Codec c;
    QString error;
    if (!loadFile(c, file, error))
        return fail(error);
    auto w = c.wrapper();
    const QImage first = c.codec->image();
    if (first.isNull())
        return fail(QStringLiteral("%1: cannot be decoded").arg(file));
    const QSize size = w->imageSize(0);
    std::printf("file: %s\n", QFile::encodeName(file).constData());
    std::printf("format: %d %s\n", w->format->id,
                w->format->description.isEmpty() ? "(unrecognised)" : w->format->description.toUtf8().constData());
    std::printf("size: %dx%d\n", size.width(), size.height());
    std::printf("frames: %d\n", w->frameCount());
    std::printf("orientation: %d\n", w->orientation);
    std::printf("downscaled: %s\n", w->downscaled ? "yes" : "no");
    std::printf("decoded: %dx%d\n", first.width(), first.height());
    return 0;
}

int cmdDecode(const QStringList& args)
{
    if (args.size() != 2 && args.size() != 4) {
        usage();
        return 2;
    }
    int frame = 0;
    if (args.size() == 4) {
        if (args[2] != QLatin1String("--frame") || !parseInt(args[3], frame) || frame < 0)
            return fail(QStringLiteral("bad frame argument"));
    }
    const QString out = args[1];
    if (!out.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return fail(QStringLiteral("%1: output must be a .png file").arg(out));
    Codec c;
    QString error;
    if (!loadFile(c, args[0], error))
        return fail(error);
    auto w = c.wrapper();
    QImage picture = frame == 0 ? c.codec->image() : w->image(frame, 0, 0);
    if (picture.isNull()) {
        if (frame > 0 && frame >= w->frameCount())
            return fail(QStringLiteral("%1: has %2 frame(s), no frame %3").arg(args[0]).arg(w->frameCount()).arg(frame));
        return fail(QStringLiteral("%1: cannot be decoded").arg(args[0]));
    }
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("%1: cannot be written").arg(out));
    if (!picture.save(&file, "png") || !file.commit())
        return fail(QStringLiteral("%1: cannot be written").arg(out));
    std::printf("%s: %dx%d\n", QFile::encodeName(out).constData(), picture.width(), picture.height());
    return 0;
}

int cmdFrames(const QString& file)
{
    Codec c;
    QString error;
    if (!loadFile(c, file, error))
        return fail(error);
    auto w = c.wrapper();
    if (c.codec->image().isNull())
        return fail(QStringLiteral("%1: cannot be decoded").arg(file));
    ImageBase* backend = w->backendObject();
    const int count = w->frameCount();
    std::printf("frames: %d animated: %s\n", count, backend && backend->isAnimated() ? "yes" : "no");
    for (int i = 0; i < count; ++i) {
        const QSize s = w->imageSize(i);
        std::printf("%d: %dx%d delay %d ms\n", i, s.width(), s.height(), backend ? backend->frameDelay(i) : 0);
    }
    return 0;
}

int cmdBench(const QStringList& args)
{
    int runs = 10;
    if (args.size() == 3) {
        if (args[1] != QLatin1String("--runs") || !parseInt(args[2], runs) || runs <= 0)
            return fail(QStringLiteral("bad runs argument"));
    } else if (args.size() != 1) {
        usage();
        return 2;
    }
    double best = 1e300, total = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        Codec c;
        QString error;
        if (!loadFile(c, args[0], error))
            return fail(error);
        if (c.codec->image().isNull())
            return fail(QStringLiteral("%1: cannot be decoded").arg(args[0]));
        const double ms = t.nsecsElapsed() / 1e6;
        best = std::min(best, ms);
        total += ms;
    }
    std::printf("load+image: best %.2f ms, mean %.2f ms over %d runs\n", best, total / runs, runs);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY") &&
        !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        usage();
        return 2;
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("info") && args.size() == 1)
        return cmdInfo(args[0]);
    if (command == QLatin1String("decode"))
        return cmdDecode(args);
    if (command == QLatin1String("frames") && args.size() == 1)
        return cmdFrames(args[0]);
    if (command == QLatin1String("bench") && !args.isEmpty())
        return cmdBench(args);
    usage();
    return 2;
}
