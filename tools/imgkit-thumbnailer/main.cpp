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
// gives 2. A thumbnail that is written prints nothing.
//
// File managers run it in a sandbox that has no session: without XDG_RUNTIME_DIR, Qt would
// make a "runtime-USER" folder in the temporary folder, leave it behind and say so. The
// thumbnailer gives Qt a private runtime folder of its own instead and removes it at exit.
#include <QDir>
#include <QGuiApplication>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "tools/common/CommandLine.h"
#include "tools/common/HostPlugins.h"
// Only what libimgkit.so exports.
#include "codec/ImgkitHostInterface.h"
#include "codec/gdiplus_startup.h"

namespace {

int fail(const QString& message)
{
    std::fprintf(stderr, "imgkit-thumbnailer: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// Qt's own messages (a plugin's complaint) are kept and shown only when no thumbnail was
// written: on success the thumbnailer is silent.
QByteArray& qtMessageLog()
{
    static QByteArray log;
    return log;
}

void keepQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    qtMessageLog() += text.toLocal8Bit() + '\n';
    if (type == QtFatalMsg) {
        std::fputs(qtMessageLog().constData(), stderr);
        std::abort();
    }
}

// A private XDG_RUNTIME_DIR (mode 0700, as Qt wants it) for a process run without a session,
// removed with everything in it when the thumbnailer ends.
class PrivateRuntimeDir {
public:
    PrivateRuntimeDir()
    {
        const QByteArray given = qgetenv("XDG_RUNTIME_DIR");
        struct stat st {};
        if (!given.isEmpty() && ::stat(given.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return;
        QByteArray base = qgetenv("TMPDIR");
        if (base.isEmpty() || ::stat(base.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            base = "/tmp";
        QByteArray pattern = base + "/imgkit-thumbnailer-XXXXXX";
        if (::mkdtemp(pattern.data())) { // made with mode 0700
            path_ = pattern;
            qputenv("XDG_RUNTIME_DIR", path_);
        }
    }
    ~PrivateRuntimeDir()
    {
        if (!path_.isEmpty())
            QDir(QString::fromLocal8Bit(path_)).removeRecursively();
    }
    PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
    PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;

private:
    QByteArray path_;
};

QString localPath(const QString& input)
{
    if (input.startsWith(QLatin1String("file:")))
        return QUrl(input).toLocalFile();
    return input;
}

// Everything but the runtime folder and the messages.
int run(int argc, char** argv)
{
    imgkit_tools::CommandLine line("imgkit-thumbnailer", IMGKIT_TOOL_VERSION,
                                   QStringLiteral("Writes OUTPUT, a PNG thumbnail of INPUT (a path or a file:// URI) no larger "
                                                  "than SIZE pixels on its longer side."));
    QCommandLineParser& parser = line.parser;
    const QCommandLineOption sizeOption(QStringLiteral("s"), QStringLiteral("The longer side of the thumbnail, 1 to 8192."),
                                        QStringLiteral("SIZE"));
    parser.addOption(sizeOption);
    parser.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The picture, a path or a file:// URI."),
                                 QStringLiteral("INPUT"));
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("The PNG to write."), QStringLiteral("OUTPUT"));
    if (const int rc = line.parse(argc, argv); rc >= 0)
        return rc;
    const QStringList args = parser.positionalArguments();
    if (!parser.isSet(sizeOption))
        return imgkit_tools::usageError(QStringLiteral("The size (-s SIZE) is missing."));
    if (args.size() < 2)
        return imgkit_tools::usageError(QStringLiteral("INPUT and OUTPUT are needed."));
    if (args.size() > 2)
        return imgkit_tools::usageError(imgkit_tools::said(imgkit_tools::words::kUnexpectedArgument, args[2]));
    bool ok = false;
    const int size = parser.value(sizeOption).toInt(&ok);
    if (!ok || size <= 0 || size > 8192)
        return imgkit_tools::usageError(QStringLiteral("Bad size '%1'.").arg(parser.value(sizeOption)));
    const QString input = localPath(args[0]);
    const QString output = args[1];

    // A thumbnailer is run by file managers and session services, with or without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The formats a thumbnailer is asked for (metafiles, workbooks, JPEG, TIFF, RAW) are
    // read by the library itself and by imgkit's own RAW plugin; Qt's other image plugins
    // are searched only when the library cannot read a file without them. Qt loads every
    // plugin of its path to write a PNG (and to probe content), which costs more than the
    // whole thumbnail of a small file.
    const QStringList qtPaths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    imgkit_tools::addHostPluginPaths();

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

} // namespace

int main(int argc, char** argv)
{
    // Made before Qt starts and removed after the application object has gone.
    const PrivateRuntimeDir runtimeDir;
    qInstallMessageHandler(keepQtMessage);
    const int rc = run(argc, argv);
    if (rc != 0)
        std::fputs(qtMessageLog().constData(), stderr);
    return rc;
}
