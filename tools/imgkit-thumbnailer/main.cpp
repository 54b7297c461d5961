// imgkit-thumbnailer -s SIZE INPUT OUTPUT
//
// The freedesktop thumbnailer (an imgkit.thumbnailer entry names it for the MIME types it
// serves): writes OUTPUT, a PNG of at most SIZE pixels on the longer side, upright by the
// file's orientation. INPUT is a path or a file:// URI. It runs without a display.
//
// It asks for the least work that gives the thumbnail: frame 0 only (the first page of a
// TIFF document, which the library pages lazily), a huge picture decoded at reduced size
// (the library's downscaled path), a metafile drawn at the thumbnail's size. A file that
// cannot be read gives exit code 1, a message on stderr and no OUTPUT; a wrong command line
// gives 2.
#include <QGuiApplication>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QUrl>
#include <cstdio>

#include "tools/common/HostPlugins.h"
// Only what libimgkit.so exports.
#include "codec/ImgkitHostInterface.h"
#include "codec/gdiplus_startup.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: imgkit-thumbnailer -s SIZE INPUT OUTPUT\n");
    return 2;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "imgkit-thumbnailer: %s\n", message.toLocal8Bit().constData());
    return 1;
}

QString localPath(const QString& input)
{
    if (input.startsWith(QLatin1String("file:")))
        return QUrl(input).toLocalFile();
    return input;
}

} // namespace

int main(int argc, char** argv)
{
    // A thumbnailer is run by file managers and session services, with or without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The formats a thumbnailer is asked for (metafiles, workbooks, JPEG, TIFF, HEIC, RAW) are
    // read by the library itself and by imgkit's own RAW plugin; Qt's other image plugins
    // are searched only when the library cannot read a file without them. Qt loads every
    // plugin of its path to write a PNG (and to probe content), which costs more than the
    // whole thumbnail of a small file.
    const QStringList qtPaths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    imgkit_tools::addHostPluginPaths();

    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4 || args[0] != QLatin1String("-s"))
        return usage();
    bool ok = false;
    const int size = args[1].toInt(&ok);
    if (!ok || size <= 0 || size > 8192)
        return usage();
    const QString input = localPath(args[2]);
    const QString output = args[3];

    const QFileInfo info(input);
    if (!info.isFile())
        return fail(QStringLiteral("%1: no such file").arg(input));

    // As a host does: metafiles open only while GDI+ is started.
    uintptr_t token = 0;
    const GdiplusStartupInput startup{1, nullptr, 0, 0};
    if (GdiplusStartup(&token, &startup, nullptr) != 0)
        token = 0;

    int rc = 0;
    // A thumbnailer starts nothing: no launcher fetches a missing codec plugin for it.
    ImgkitHostInterface* codec = CreatePhotoCodecHost(3);
    if (codec)
        codec->setLauncherAllowed(false);
    const QString absolute = info.absoluteFilePath();
    if (!codec || !codec->loadBounded(reinterpret_cast<const char16_t*>(absolute.utf16()), size, size)) {
        rc = fail(QStringLiteral("%1: cannot be opened").arg(input));
    } else {
        QImage thumbnail = codec->scaledFrame(0, size, size);
        if (thumbnail.isNull() && (codec->failureCode() == ImgkitNoReader || codec->failureCode() == ImgkitUnrecognisedFormat)) {
            // Perhaps a format only one of Qt's plugins reads: once more with all of them.
            for (const QString& path : qtPaths)
                QCoreApplication::addLibraryPath(path);
            ImgkitHostInterface* again = CreatePhotoCodecHost(3);
            if (again)
                again->setLauncherAllowed(false);
            if (again && again->loadBounded(reinterpret_cast<const char16_t*>(absolute.utf16()), size, size)) {
                ReleasePhotoCodec(codec);
                codec = again;
                thumbnail = codec->scaledFrame(0, size, size);
            } else {
                ReleasePhotoCodec(again);
            }
        }
        if (thumbnail.isNull()) {
            const QString reason = codec->failureReason();
            rc = fail(reason.isEmpty() ? QStringLiteral("%1: cannot be decoded").arg(input)
                                       : QStringLiteral("%1: cannot be decoded: %2").arg(input, reason));
        } else {
            // An opaque picture is written without an alpha channel (a smaller file).
            if (thumbnail.hasAlphaChannel()) {
                const QImage opaque = thumbnail.convertToFormat(QImage::Format_RGB32);
                if (opaque.convertToFormat(thumbnail.format()) == thumbnail)
                    thumbnail = opaque;
            }
            // Nothing half-written is left behind: the PNG replaces OUTPUT only when complete.
            QSaveFile file(output);
            if (!file.open(QIODevice::WriteOnly) || !thumbnail.save(&file, "png", 80) || !file.commit())
                rc = fail(QStringLiteral("%1: cannot be written").arg(output));
        }
    }
    ReleasePhotoCodec(codec);
    GdiplusShutdown(token);
    return rc;
}
