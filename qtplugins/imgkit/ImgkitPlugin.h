// The image-format plugin that lets every Qt program read imgkit's own formats: Windows
// metafiles (EMF, WMF) and XMind workbooks (their thumbnail), through the library's exported
// host interface only, as any host does.
//
// It claims a file by its content (ImgkitSniff.h); a suffix alone is not enough. Metafiles
// are drawn through GDI+, which the plugin starts itself for as long as it is loaded, through
// the library's exported start-up pair. A ScaledSize request draws a metafile at that size
// instead of enlarging a picture drawn at the size the file states.
#pragma once

#include <QImageIOPlugin>
#include <cstdint>

class ImgkitPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "imgkit.json")
public:
    explicit ImgkitPlugin(QObject* parent = nullptr);
    ~ImgkitPlugin() override;

    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;

private:
    uintptr_t gdiplusToken_ = 0;
};
