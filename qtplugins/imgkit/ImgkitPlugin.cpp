// The plugin object: GDI+ for its lifetime, and the claims of the handler (see ImgkitPlugin.h).
#include "ImgkitPlugin.h"

#include "ImgkitHandler.h"
#include "ImgkitSniff.h"
#include "codec/gdiplus_startup.h"

ImgkitPlugin::ImgkitPlugin(QObject* parent)
    : QImageIOPlugin(parent)
{
    // As a host does: metafiles open only while GDI+ is started. Start-ups are counted, so a
    // host that started it too is not disturbed when this plugin stops its own.
    const GdiplusStartupInput input{1, nullptr, 0, 0};
    if (GdiplusStartup(&gdiplusToken_, &input, nullptr) != 0)
        gdiplusToken_ = 0;
}

ImgkitPlugin::~ImgkitPlugin()
{
    GdiplusShutdown(gdiplusToken_);
}

QImageIOPlugin::Capabilities ImgkitPlugin::capabilities(QIODevice* device, const QByteArray& format) const
{
    const bool ours = format == "emf" || format == "wmf" || format == "xmind";
    if (!format.isEmpty() && !ours)
        return {};
    if (!device || !device->isOpen() || !device->isReadable())
        return ours ? Capabilities(CanRead) : Capabilities();
    // The content decides, whatever the suffix said.
    return imgkitplugin::sniff(device).isEmpty() ? Capabilities() : Capabilities(CanRead);
}

QImageIOHandler* ImgkitPlugin::create(QIODevice* device, const QByteArray& format) const
{
    auto* handler = new ImgkitHandler;
    handler->setDevice(device);
    const QByteArray sniffed = imgkitplugin::sniff(device);
    handler->setFormat(sniffed.isEmpty() ? format : sniffed);
    return handler;
}
