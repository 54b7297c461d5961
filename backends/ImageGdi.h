// The backend for Windows metafiles (WMF, placeable WMF, EMF): keeps the vector picture
// loaded through the GDI+ stand-in and renders it anew on every request, at its natural
// size or scaled to fit a box. One frame, never animated, never editable.
//
// The host must have started GDI+ (GdiplusStartup, codec/gdiplus_startup.h) before a metafile
// is opened; without it load() fails with the reason "GDI+ was not started" and the wrapper
// has no picture. A metafile whose records end early is refused as truncated.
#pragma once

#include "codec/base/ImageBase.h"
#include "platform/gdiplus/gdiplus.h"

class ImageGdi : public ImageBase {
public:
    explicit ImageGdi(ImageHost* owner);
    ~ImageGdi() override;

    // The facts of host's file (ImagePixmap::readFacts), without drawing it.
    static bool readFacts(ImageHost* host, const ImageFormat* format);
    bool load(const ImageFormat* format) override;
    // The owner's size for any index, never swapped for the orientation.
    QSize frameSize(int frame) override;
    int frameCount() override;
    // Frame 0 rendered at natural size, or scaled (up or down) to fit maxWidth x maxHeight
    // when both are positive; a null pixmap for other frames or when any step fails.
    QPixmap pixmap(int frame, int maxWidth, int maxHeight) override;
    QImage image(int frame, int maxWidth, int maxHeight) override;
    bool saveAs(const ImageFormat* target, const QString& path, bool write) override;
    bool isEditable(bool forSaving) override;
    bool isUsable() override;
    bool isAnimated() override;
    bool exportTo(const ImageFormat* target, const QString& path) override;

private:
    // The loaded picture with the status of the last call made on it.
    struct Picture {
        gdiplus::Image* image = nullptr;
        gdiplus::Status lastStatus = gdiplus::Status::Ok;
    };
    void dispose();

    Picture picture;
    bool animated = false;
};
