// The RAW plugin's factory: capabilities by suffix, one handler per reader.
#include "qtplugins/raw/RawPlugin.h"

#include "qtplugins/raw/RawHandler.h"

QImageIOPlugin::Capabilities RawPlugin::capabilities(QIODevice* device, const QByteArray& format) const
{
    if (!RawHandler::isRawSuffix(format))
        return {};
    if (device && !device->isReadable())
        return {};
    return CanRead;
}

QImageIOHandler* RawPlugin::create(QIODevice* device, const QByteArray& format) const
{
    auto* handler = new RawHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
}
