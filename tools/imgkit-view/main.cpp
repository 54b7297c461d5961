// imgkit-view FILE...: shows image files through libimgkit.so's exported host interface (the
// keys are listed in ViewerWindow.h).
#include <QApplication>
#include <cstdio>

#include "tools/common/HostPlugins.h"
#include "ViewerWindow.h"
#include "codec/gdiplus_startup.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    imgkit_tools::addHostPluginPaths();
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: imgkit-view FILE...\n");
        return 2;
    }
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
