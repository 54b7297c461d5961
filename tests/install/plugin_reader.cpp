// plugin-reader PLUGINS FILE [WxH [OUT.png]]: reads FILE with QImageReader in a process whose
// only plugin folder is PLUGINS (the platform plugin aside), optionally at a scaled size, and
// prints "format WxH" of what it read, or "error: ..." with exit code 1.
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLibraryInfo>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    // Only PLUGINS is searched for image plugins; the offscreen platform comes from Qt's own
    // folder, named on its own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", (QLibraryInfo::location(QLibraryInfo::PluginsPath) + "/platforms").toLocal8Bit());
    qunsetenv("QT_PLUGIN_PATH");
    QCoreApplication::setLibraryPaths({QString::fromLocal8Bit(argv[1])});
    QGuiApplication app(argc, argv);
    QCoreApplication::setLibraryPaths({QString::fromLocal8Bit(argv[1])});

    QImageReader reader(QString::fromLocal8Bit(argv[2]));
    if (argc >= 4) {
        int w = 0, h = 0;
        if (std::sscanf(argv[3], "%dx%d", &w, &h) != 2)
            return 2;
        reader.setScaledSize(QSize(w, h));
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        std::printf("error: %s\n", reader.errorString().toUtf8().constData());
        return 1;
    }
    if (argc >= 5 && !image.save(QString::fromLocal8Bit(argv[4]), "PNG"))
        return 3;
    std::printf("%s %dx%d\n", reader.format().constData(), image.width(), image.height());
    return 0;
}
