// One read of an EMF, WMF or XMind file for Qt's image reader, through a codec object of the
// library's exported host interface.
#pragma once

#include <QImageIOHandler>
#include <QSize>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <memory>

class ImgkitHostInterface;

class ImgkitHandler : public QImageIOHandler {
public:
    ImgkitHandler();
    ~ImgkitHandler() override;

    bool canRead() const override;
    bool read(QImage* image) override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant& value) override;
    bool supportsOption(ImageOption option) const override;
    int imageCount() const override { return 1; }

private:
    // Binds the codec object to the device's file (or a copy of a device that is no file);
    // false when the library does not read it as one of this plugin's formats.
    bool bind() const;

    mutable ImgkitHostInterface* codec_ = nullptr;
    mutable std::unique_ptr<QTemporaryFile> copy_;
    mutable std::unique_ptr<QTemporaryDir> alias_;
    mutable int bound_ = 0; // 0 not tried, 1 bound, -1 failed
    QSize scaledSize_;
};
