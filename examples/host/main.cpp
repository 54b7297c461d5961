// imgkit-host FILE OUT.png: the smallest host of the codec. It starts GDI+ (for metafiles),
// asks for a codec object of the host interface, loads FILE, writes its first frame (upright)
// to OUT.png and says what it read.
#include <QGuiApplication>
#include <QFileInfo>
#include <QImage>
#include <cstdio>

#include <imgkit/codec/ImgkitHostInterface.h>
#include <imgkit/codec/gdiplus_startup.h>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // metafiles draw text, which needs the GUI application
    if (argc != 3) {
        std::fprintf(stderr, "usage: imgkit-host FILE OUT.png\n");
        return 2;
    }
    uintptr_t token = 0;
    const GdiplusStartupInput startup{1, nullptr, 0, 0};
    GdiplusStartup(&token, &startup, nullptr);

    int rc = 1;
    // Ask for the version this host was built against; null means the library is too old.
    ImgkitHostInterface* codec = CreatePhotoCodecHost(IMGKIT_HOST_INTERFACE_VERSION);
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    if (codec && codec->load(reinterpret_cast<const char16_t*>(path.utf16()))) {
        const QImage picture = codec->image();
        if (picture.isNull()) {
            std::fprintf(stderr, "%s: %s\n", argv[1], codec->failureReason().toUtf8().constData());
        } else if (picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
            std::printf("%s %dx%d, %d frame(s)\n", codec->formatName().toUtf8().constData(), picture.width(),
                        picture.height(), codec->frameCount());
            rc = 0;
        }
    }
    ReleasePhotoCodec(codec);
    GdiplusShutdown(token);
    return rc;
}
