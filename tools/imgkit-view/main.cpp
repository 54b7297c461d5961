// imgkit-view FILE...: shows image files through libimgkit.so's exported host interface (the
// keys are listed in ViewerWindow.h).
#include <QApplication>

#include "tools/common/CommandLine.h"
#include "tools/common/HostPlugins.h"
#include "ViewerWindow.h"
#include "codec/gdiplus_startup.h"

int main(int argc, char** argv)
{
    // Parsed before the application object, which needs a display: --help and --version
    // answer without one.
    imgkit_tools::CommandLine line("imgkit-view", IMGKIT_TOOL_VERSION,
                                   QStringLiteral("Shows image files: arrow keys, Page Up/Down, Home and End page frames and "
                                                  "pages, Space plays and pauses, N and P open the next and previous file, "
                                                  "Q or Escape closes."));
    line.parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("The pictures to show."),
                                      QStringLiteral("FILE..."));
    if (const int rc = line.parse(argc, argv); rc >= 0)
        return rc;
    const QStringList files = line.parser.positionalArguments();
    if (files.isEmpty())
        return imgkit_tools::usageError(QStringLiteral("No file given."));
    QApplication app(argc, argv);
    imgkit_tools::addHostPluginPaths();
    // As a host does: GDI+ is started for the life of the program, before any metafile opens.
    uintptr_t token = 0;
    const GdiplusStartupInput startup{1, nullptr, 0, 0};
    if (GdiplusStartup(&token, &startup, nullptr) != 0)
        token = 0;
    int rc = 0;
    {
        ViewerWindow window(files);
        window.show();
        rc = app.exec();
    }
    GdiplusShutdown(token);
    return rc;
}
