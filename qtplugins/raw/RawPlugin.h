// The image-format plugin for camera RAW files (the RAW suffixes of the format table).
//
// It answers only for those suffixes and never claims a file by its content, so it cannot
// take TIFF or JPEG files away from their own readers. Several installed plugins may name the
// same suffixes; Qt's image reader takes the plugin that was found first, in the order of
// QCoreApplication::libraryPaths(). Entries of QT_PLUGIN_PATH come before the system plugin
// folder, and QCoreApplication::addLibraryPath() puts its folder in front, so naming
// <build>/qtplugins in either (before the first image is read) makes this plugin answer.
#pragma once

#include <QImageIOPlugin>

class RawPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "raw.json")
public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};
