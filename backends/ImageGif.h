// The backend for animated GIF files: decodes every frame through the imaging layer, reads
// each frame's placement, delay and disposal from the GIF metadata, and builds the full
// picture of frame n on demand by painting the frames up to n over each other. Composed
// pictures of frame 0 and of every multiple of 10 that was asked for are kept, so once the
// multiple of ten below a frame is composed, showing it repaints at most 9 frames; the
// frame composed last is kept too, so playing forward repaints one frame per step.
//
// The canvas is the logical screen, enlarged where frame 0 reaches beyond it, with frame 0
// painted at its own place; later frames are clipped to it. Disposal 2 (restore to
// background) clears the frame's rectangle to transparent before the next frame is drawn;
// disposal 0, 1 and 3 leave the canvas as it is (3 is not restored to the previous picture).
//
// Every frame is held decoded, so sizes from the file are bounded before anything is
// allocated: a frame or a canvas above PixelLimit is left out, and so are the frames after
// frame 0 that would take the decoded frames and kept keyframes beyond DecodedBytesBudget,
// as if their memory could not be had (a damaged 100-byte file may name a canvas of
// 130000 x 130000 pixels, or six frames of 10240 x 10240).
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QSize>
#include <QVector>

#include "backends/Limits.h"
#include "codec/base/ImageBase.h"

class ImageGif : public ImageBase {
public:
    // The limits and their reasons are in backends/Limits.h.
    static constexpr quint64 PixelLimit = quint64(backendlimits::PixelLimit);  // one picture
    static constexpr quint64 DecodedBytesBudget = backendlimits::GifDecodedBytesBudget;

    explicit ImageGif(ImageHost* owner);
    ~ImageGif() override;

    // The facts of host's file (ImagePixmap::readFacts): the frame count and size without
    // decoding a pixel.
    static bool readFacts(ImageHost* host, const ImageFormat* format);
    bool load(const ImageFormat* format) override;
    QSize frameSize(int frame) override;
    int frameCount() override;
    // The decoded frame at its own size, not placed on the canvas and not rotated.
    QPixmap pixmap(int frame, int maxWidth, int maxHeight) override;
    // The composed canvas of the frame, turned by the owner's orientation.
    QImage image(int frame, int maxWidth, int maxHeight) override;
    bool saveAs(const ImageFormat* target, const QString& path, bool write) override;
    bool isEditable(bool forSaving) override;
    bool isUsable() override;
    bool isAnimated() override;
    // Milliseconds; 100 for an index out of range or a stored delay below 1.
    int frameDelay(int frame) override;
    // Encodes the composed, turned frame 0 (the base implementation).
    bool exportTo(const ImageFormat* target, const QString& path) override;

    // Saving shared with the SVG backend: an SVG target copies the unmodified file, a
    // writable target gets frame 0 of backend's pixmap, anything else fails.
    static bool saveFrameAs(ImageHost* owner, ImageBase* backend, const ImageFormat* target,
                            const QString& path, bool write);

    // What composing and loading left behind, for callers that measure or inspect.
    int lastRepaintCount() const { return repaints; }
    QList<int> cachedFrames() const { return composedFrames.keys(); }
    QRectF frameRect(int frame) const { return frameRects.value(frame); }
    int frameDisposal(int frame) const { return disposals.value(frame, 0); }
    QColor background() const { return backgroundColor; }

private:
    QImage compose(int frame);

    QSize firstFrameSize;              // the size of composed frame 0 (the canvas)
    QVector<QImage> frames;            // decoded frames, each at its own size
    QMap<int, QImage> composedFrames;  // frame 0 and the multiples of 10 asked for
    QVector<int> delays;               // milliseconds
    QVector<QRectF> frameRects;        // placement on the canvas
    QVector<int> disposals;            // GIF disposal methods
    bool animated = false;
    QColor backgroundColor = Qt::black;
    QSize screenSize;                  // the logical screen, when the file names one
    QImage lastComposed;               // the frame composed last, when it was not cached
    int lastComposedFrame = -1;
    int repaints = 0;
    quint64 decodedBytes = 0;          // decoded frames and kept keyframes, against the budget
};
