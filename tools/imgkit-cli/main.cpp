// imgkit-cli: inspect and decode image files through the codec interface.
//
//   imgkit-cli info FILE                     format, size, frames, orientation, downscaling,
//                                            and the camera metadata when the file has some
//   imgkit-cli exif FILE                     the camera metadata fields, one per line
//   imgkit-cli decode FILE OUT.png [--frame N]
//   imgkit-cli frames FILE                   one line per frame: size and delay
//   imgkit-cli bench FILE [--runs N]         time of load + image()
//
//   imgkit-cli --help | --version
//
// Errors are one line on stderr and a non-zero exit code (2 for a wrong command line);
// nothing is written then. The line ends with the reason the library gives, which names what
// the codec library said last. Qt's own messages (a plugin's complaint, the environment) are shown only with --verbose,
// anywhere on the line. Options may stand anywhere; "--" ends them.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <cstdio>
#include <cstdlib>

// Only what libimgkit.so exports.
#include "codec/ImgkitHostInterface.h"
#include "codec/gdiplus_startup.h"
#include "tools/common/CommandLine.h"
#include "tools/common/HostPlugins.h"

namespace {

bool verbose = false;

// Qt's messages go to stderr only when asked for; otherwise an error stays the one line.
void qtMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (verbose)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (type == QtFatalMsg)
        std::abort();
}

int fail(const QString& message)
{
    std::fprintf(stderr, "imgkit-cli: %s\n", message.toLocal8Bit().constData());
    return 1;
}

const char kDescription[] =
    "Inspects and decodes image files through the codec interface.\n"
    "\n"
    "Commands:\n"
    "  info FILE                  format, size, frames, orientation, downscaling and the camera\n"
    "                             metadata when the file has some\n"
    "  exif FILE                  the camera metadata fields, one per line\n"
    "  decode FILE OUT.png        frame 0 (or --frame N) written as a PNG\n"
    "  frames FILE                one line per frame: size and delay\n"
    "  bench FILE                 time of load + image() (--runs N times)";

struct Codec {
    ImgkitHostInterface* codec = CreatePhotoCodecHost(IMGKIT_HOST_INTERFACE_VERSION);
    ~Codec() { ReleasePhotoCodec(codec); }
    Codec() = default;
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;
};

// facts: the file's facts only (info, exif), no pixel decoded.
bool loadFile(Codec& c, const QString& file, QString& error, bool facts = false)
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
    const auto* path = reinterpret_cast<const char16_t*>(absolute.utf16());
    if (!c.codec || !(facts ? c.codec->loadFacts(path) : c.codec->load(path))) {
        error = QStringLiteral("%1: cannot be opened").arg(file);
        return false;
    }
    return true;
}

// "FILE: cannot be decoded: REASON", the reason the library gives.
int failDecode(Codec& c, const QString& file)
{
    const QString reason = c.codec->failureReason();
    if (reason.isEmpty())
        return fail(QStringLiteral("%1: cannot be decoded").arg(file));
    return fail(QStringLiteral("%1: cannot be decoded: %2").arg(file, reason));
}

bool parseInt(const QString& text, int& value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

// The camera metadata record, one "name: value" line per field the file states.
void printMetadata(const ImgkitCameraMetadata& m)
{
    auto line = [](const char* name, const QString& value) {
        if (!value.isEmpty())
            std::printf("%s: %s\n", name, value.toUtf8().constData());
    };
    // 0xFFFF, 0xFFFFFFFF and -1.0 are the parser's "not stated".
    auto u16 = [](quint16 v) { return v == 0xFFFF ? QString() : QString::number(v); };
    auto u32 = [](quint32 v) { return v == 0xFFFFFFFFu ? QString() : QString::number(v); };
    auto real = [](float v) { return v == -1.0f ? QString() : QString::number(double(v), 'g', 7); };
    line("exif.width", u32(m.width));
    line("exif.height", u32(m.height));
    line("exif.orientation", QString::number(m.orientation));
    line("exif.datetime", m.dateTime);
    line("exif.make", m.make);
    line("exif.model", m.model);
    line("exif.lens", m.lensModel);
    line("exif.exposure-time", real(m.exposureTime));
    line("exif.f-number", real(m.aperture));
    line("exif.max-aperture", real(m.apertureMax));
    line("exif.exposure-bias", QString::number(double(m.exposureCompensation), 'g', 7));
    line("exif.iso", u16(m.isoSpeed));
    line("exif.focal-length", real(m.focalLength));
    line("exif.metering-mode", u16(m.meteringMode));
    line("exif.flash", u16(m.flash));
    line("exif.white-balance", u32(m.whiteBalance));
    line("exif.light-source", u16(m.lightSource));
    line("exif.exposure-program", u16(m.exposureProgram));
    line("exif.thumbnail", m.thumbnail.isNull() ? QStringLiteral("none")
                                                : QStringLiteral("%1x%2").arg(m.thumbnail.width()).arg(m.thumbnail.height()));
}

int cmdExif(const QString& file)
{
    Codec c;
    QString error;
    if (!loadFile(c, file, error, true))
        return fail(error);
    ImgkitCameraMetadata m;
    QString reason;
    const int rc = c.codec->cameraMetadata(&m, &reason);
    if (rc == ImgkitNoMetadataForFormat)
        return fail(QStringLiteral("%1: no camera metadata for this format").arg(file));
    if (rc != 0)
        return fail(QStringLiteral("%1: no camera metadata: %2").arg(file, reason));
    printMetadata(m);
    return 0;
}

int cmdInfo(const QString& file)
{
    Codec c;
    QString error;
    if (!loadFile(c, file, error, true))
        return fail(error);
    if (c.codec->failureCode() != 0)
        return failDecode(c, file);
    const QSize size = c.codec->size(0);
    const QString name = c.codec->formatName();
    std::printf("file: %s\n", QFile::encodeName(file).constData());
    std::printf("format: %d %s\n", c.codec->formatId(), name.isEmpty() ? "(unrecognised)" : name.toUtf8().constData());
    std::printf("size: %dx%d\n", size.width(), size.height());
    std::printf("frames: %d\n", c.codec->frameCount());
    std::printf("orientation: %d\n", c.codec->orientation());
    std::printf("downscaled: %s\n", c.codec->downscaled() ? "yes" : "no");
    ImgkitCameraMetadata m;
    QString reason;
    const int rc = c.codec->cameraMetadata(&m, &reason);
    if (rc == 0)
        printMetadata(m);
    else if (rc != ImgkitNoMetadataForFormat && rc != ImgkitNoExif)
        std::printf("metadata: %s\n", reason.toUtf8().constData());
    return 0;
}

int cmdDecode(const QStringList& args, int frame)
{
    const QString out = args[1];
    if (!out.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return fail(QStringLiteral("%1: output must be a .png file").arg(out));
    Codec c;
    QString error;
    if (!loadFile(c, args[0], error))
        return fail(error);
    QImage picture = frame == 0 ? c.codec->image() : c.codec->frame(frame);
    if (picture.isNull()) {
        const int count = c.codec->frameCount();
        if (frame > 0 && count > 0 && frame >= count)
            return fail(QStringLiteral("%1: has %2 frame(s), no frame %3").arg(args[0]).arg(count).arg(frame));
        return failDecode(c, args[0]);
    }
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("%1: cannot be written").arg(out));
    if (!picture.save(&file, "png") || !file.commit())
        return fail(QStringLiteral("%1: cannot be written").arg(out));
    std::printf("%s: %dx%d\n", QFile::encodeName(out).constData(), picture.width(), picture.height());
    if (c.codec->isIncomplete())
        std::fprintf(stderr, "imgkit-cli: %s: incomplete: the file ends early; what it holds is shown\n",
                     QFile::encodeName(args[0]).constData());
    return 0;
}

int cmdFrames(const QString& file)
{
    Codec c;
    QString error;
    if (!loadFile(c, file, error))
        return fail(error);
    if (c.codec->image().isNull())
        return failDecode(c, file);
    const int count = c.codec->frameCount();
    std::printf("frames: %d animated: %s\n", count, c.codec->isAnimated() ? "yes" : "no");
    for (int i = 0; i < count; ++i) {
        const QSize s = c.codec->size(i);
        std::printf("%d: %dx%d delay %d ms\n", i, s.width(), s.height(), c.codec->frameDelay(i));
    }
    return 0;
}

int cmdBench(const QString& fileName, int runs)
{
    double best = 1e300, total = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        Codec c;
        QString error;
        if (!loadFile(c, fileName, error))
            return fail(error);
        if (c.codec->image().isNull())
            return failDecode(c, fileName);
        const double ms = t.nsecsElapsed() / 1e6;
        best = std::min(best, ms);
        total += ms;
    }
    std::printf("load+image: best %.2f ms, mean %.2f ms over %d runs\n", best, total / runs, runs);
    return 0;
}

// Starts GDI+ through the library's exported pair for the life of the command, as a host does.
class GdiplusSession {
public:
    GdiplusSession()
    {
        const GdiplusStartupInput input{1, nullptr, 0, 0};
        if (GdiplusStartup(&token_, &input, nullptr) != 0)
            token_ = 0;
    }
    ~GdiplusSession() { GdiplusShutdown(token_); }
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

private:
    uintptr_t token_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    imgkit_tools::CommandLine line("imgkit-cli", IMGKIT_TOOL_VERSION, QString::fromLatin1(kDescription));
    QCommandLineParser& parser = line.parser;
    const QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Shows Qt's own messages."));
    const QCommandLineOption frameOption(QStringLiteral("frame"), QStringLiteral("decode: the frame to write."),
                                         QStringLiteral("N"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("bench: how many times (10)."),
                                        QStringLiteral("N"));
    parser.addOptions({verboseOption, frameOption, runsOption});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("info, exif, decode, frames or bench."),
                                 QStringLiteral("COMMAND FILE [OUT.png]"));
    if (const int rc = line.parse(argc, argv); rc >= 0)
        return rc;

    // The files each command takes, and the options only one command has.
    struct Shape {
        const char* name;
        int files;
        const QCommandLineOption* option;
    };
    const Shape shapes[] = {
        {"info", 1, nullptr}, {"exif", 1, nullptr}, {"decode", 2, &frameOption}, {"frames", 1, nullptr}, {"bench", 1, &runsOption},
    };
    QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return imgkit_tools::usageError(QString::fromLatin1(imgkit_tools::words::kNoCommand));
    const QString command = args.takeFirst();
    const Shape* shape = nullptr;
    for (const Shape& s : shapes)
        if (command == QLatin1String(s.name))
            shape = &s;
    if (!shape)
        return imgkit_tools::usageError(imgkit_tools::said(imgkit_tools::words::kUnknownCommand, command));
    if (args.size() < shape->files)
        return imgkit_tools::usageError(imgkit_tools::said(imgkit_tools::words::kMissingArguments, command));
    if (args.size() > shape->files)
        return imgkit_tools::usageError(imgkit_tools::said(imgkit_tools::words::kUnexpectedArgument, args[shape->files]));
    for (const QCommandLineOption* option : {&frameOption, &runsOption})
        if (option != shape->option && parser.isSet(*option))
            return imgkit_tools::usageError(QStringLiteral("--%1 is not an option of %2.").arg(option->names().first(), command));
    int frame = 0, runs = 10;
    if (parser.isSet(frameOption) && (!parseInt(parser.value(frameOption), frame) || frame < 0))
        return imgkit_tools::usageError(QStringLiteral("Bad frame number '%1'.").arg(parser.value(frameOption)));
    if (parser.isSet(runsOption) && (!parseInt(parser.value(runsOption), runs) || runs <= 0))
        return imgkit_tools::usageError(QStringLiteral("Bad number of runs '%1'.").arg(parser.value(runsOption)));

    // Before the application object: it already speaks (a missing XDG_RUNTIME_DIR, say).
    verbose = parser.isSet(verboseOption);
    qInstallMessageHandler(qtMessages);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY") &&
        !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the host does: metafiles open only while GDI+ is started.
    GdiplusSession gdiplusSession;
    // The build's RAW plugin folder goes in front of Qt's own plugin folders, so it, not
    // another installed RAW plugin, reads camera RAW files (before any image is read).
    const QString rawPlugins = QCoreApplication::applicationDirPath() + QStringLiteral("/../../qtplugins");
    if (QFileInfo::exists(rawPlugins + QStringLiteral("/imageformats/libimgkit_raw.so")))
        QCoreApplication::addLibraryPath(rawPlugins);
    imgkit_tools::addHostPluginPaths(); // and the installed layout's plugin folder
    if (command == QLatin1String("info"))
        return cmdInfo(args[0]);
    if (command == QLatin1String("exif"))
        return cmdExif(args[0]);
    if (command == QLatin1String("decode"))
        return cmdDecode(args, frame);
    if (command == QLatin1String("frames"))
        return cmdFrames(args[0]);
    return cmdBench(args[0], runs);
}
