// The second codec interface a host program includes: what a viewer, a thumbnailer or a
// command needs beyond load() and image(): frames, delays, the format, the size as shown,
// the orientation, the camera metadata record and why a file did not decode.
//
// It is versioned. A host asks CreatePhotoCodecHost for the version it was built against
// (IMGKIT_HOST_INTERFACE_VERSION) and gets null when the library does not offer it. Later
// versions only add slots after the last one, so a version-1 host works with any library
// that answers version 1. The object is also an ImgkitInterface (its first slots are
// ImgkitInterface's, unchanged) and is released with ReleasePhotoCodec.
//
// The same rules as ImgkitInterface hold: QImage and QString cross by value, so the host is
// built against the same Qt 5 and C++ ABI; nothing is thrown across the interface.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>

#include "codec/ImgkitInterface.h"

#define IMGKIT_HOST_INTERFACE_VERSION 4

// The camera metadata of one file (version 1 layout). A value the file does not state is
// 0xFFFF, 0xFFFFFFFF or -1.0 for JPEG and HEIC files, 0 for camera RAW files.
struct ImgkitCameraMetadata {
    uint32_t width = 0, height = 0;
    QString dateTime; // "YYYY-MM-DD hh:mm:ss" as stated
    QString make, model, lensModel;
    float aperture = 0, apertureMax = 0, exposureTime = 0, exposureCompensation = 0;
    uint16_t isoSpeed = 0;
    float focalLength = 0;
    uint16_t meteringMode = 0, flash = 0, flashReturn = 0, flashMode = 0;
    uint32_t whiteBalance = 0;
    uint16_t lightSource = 0, exposureProgram = 0;
    uint16_t orientation = 0; // 1..8; 0 when not stated
    uint16_t thumbnailOrientation = 0;
    QImage thumbnail;
};

// Failure codes of failureCode() and cameraMetadata(); 0 is success. Every code has a text.
enum ImgkitFailure : int {
    ImgkitOk = 0,
    ImgkitNoSuchFile = 1,
    ImgkitCannotOpen = 2,
    ImgkitUnrecognisedFormat = 3,
    ImgkitNotOfFormat = 4,
    ImgkitTruncated = 5,
    ImgkitCorruptData = 6,
    ImgkitOverPixelLimit = 7,
    ImgkitNoReader = 8,
    ImgkitNoCodecPlugin = 9,
    ImgkitOutOfMemory = 10,
    ImgkitCorruptExif = 11,
    ImgkitNoExif = 12,
    ImgkitNoMetadataForFormat = 13,
    ImgkitNoRawReader = 14,
    ImgkitNoFrame = 15,
    ImgkitCodecPluginNotLoaded = 16,
    ImgkitBufferMismatch = 17, // copyRgba: the buffer does not fit the picture
};

class ImgkitHostInterface : public ImgkitInterface {
public:
    // The version this object implements (at least the one asked for).
    virtual int interfaceVersion() const = 0;
    // Frames of the current file; 0 when there is none or it did not decode.
    virtual int frameCount() = 0;
    // Frame index with the orientation applied; null for an index out of range.
    virtual QImage frame(int index) = 0;
    // Display time of a frame in milliseconds (100 for a still picture or a bad index).
    virtual int frameDelay(int index) = 0;
    virtual bool isAnimated() = 0;
    // The format id (0..44, -1 unrecognised) and its display name (empty when unrecognised).
    virtual int formatId() = 0;
    virtual QString formatName() = 0;
    // The size of frame index as shown (orientation applied; the full size when the picture
    // was downscaled), without decoding it; size(0) is the picture's size.
    virtual QSize size(int index) = 0;
    // EXIF orientation 1..8 (1 when the file states none).
    virtual int orientation() = 0;
    // The picture was decoded at screen size.
    virtual bool downscaled() = 0;
    // Fills out with the file's camera metadata: 0 when filled, else a failure code with
    // its text in reason (when not null); out is left alone then.
    virtual int cameraMetadata(ImgkitCameraMetadata* out, QString* reason) = 0;
    // Why the current file did not decode: 0 when it did (or nothing is loaded) ...
    virtual int failureCode() = 0;
    // ... and the text: "truncated PNG", "not a JPEG", "picture larger than the pixel
    // limit (40000x40000)", ...; empty when there is no failure.
    virtual QString failureReason() = 0;

    // Version 2.
    // Frame index fitted into maxWidth x maxHeight with its aspect kept: a metafile or an SVG
    // drawing is drawn at that size (sharp, enlarged when the box is larger), a raster
    // picture is scaled down to fit (never up). No bound when either is 0 or less; null for
    // an index out of range.
    virtual QImage scaledFrame(int index, int maxWidth, int maxHeight) = 0;
    // load() for a host that wants the picture at most maxWidth x maxHeight (a thumbnail):
    // frame 0 is decoded no larger than that needs (a JPEG shrunk by its decoder, the first
    // page of a long TIFF document only). size() still answers the full size; frame(0) may
    // be smaller than it (downscaled() says so). A box of 0 or less is load().
    virtual bool loadBounded(const char16_t* path, int maxWidth, int maxHeight) = 0;

    // Version 3.
    // load() for a host that wants the file's facts, not its pixels (an information panel, a
    // file list): format, size, frameCount() (the frames the container holds), orientation,
    // downscaled() as a decode would set it, the camera metadata and failureCode() as far as
    // the file's header shows them (it cannot be opened, its format is unrecognised, it is
    // not of its format, it is over the pixel limit, no codec plugin reads it). No pixel is
    // decoded and no launcher is started; damaged data shows only when the picture is
    // decoded, which image(), frame() and scaledFrame() then do (failureCode() says what the
    // decode found).
    virtual bool loadFacts(const char16_t* path) = 0;
    // The decoded picture is incomplete: the file ends early, and what it holds is shown
    // (what it could not hold in the decoder's fill). failureCode() stays 0.
    virtual bool isIncomplete() = 0;
    // Whether a load may start the viewer launcher to fetch a missing codec plugin (it may
    // unless turned off). A host that must not start anything (a thumbnailer, an image plugin
    // inside another program) turns it off before it loads.
    virtual void setLauncherAllowed(bool allowed) = 0;
    // cameraMetadata() without the thumbnail (out->thumbnail is left null), for a host that
    // lists fields (a file list, an information panel): nothing is decoded. cameraMetadata()
    // decodes the thumbnail when first asked and keeps it for the object's file.
    virtual int cameraFields(ImgkitCameraMetadata* out, QString* reason) = 0;

    // Version 4.
    // Frame 0 as image() gives it (upright), written into the host's buffer as straight RGBA
    // bytes (R, G, B, A in memory, not premultiplied: what Qt's conversion to
    // Format_RGBA8888 gives, so the pixels of a PNG Qt writes of image()). The picture must
    // be width x height; rows are stride bytes apart (at least width * 4) and the buffer
    // holds bufferSize bytes (at least stride * (height - 1) + width * 4). actual, when not
    // null, is set to the picture's size once it is known (also when it is not the one asked
    // for), so a host can make its buffer again and ask once more.
    // After loadFacts() a JPEG shown as stored is decoded straight into the buffer and not
    // kept (image() decodes it again); any other file is decoded as image() decodes it (and
    // kept) and its picture converted. isIncomplete() and failureCode() then say what the
    // decode found. Returns 0 when the buffer was filled, ImgkitBufferMismatch when width,
    // height, stride or bufferSize do not fit the picture (the buffer is not touched), else
    // the decode's failure code (failureReason() gives its text).
    virtual int copyRgba(uint8_t* buffer, int width, int height, qint64 stride, qint64 bufferSize,
                         QSize* actual) = 0;
};

extern "C" {
// A new codec object offering version of the host interface, or null when this library
// does not offer that version or allocation fails. Released with ReleasePhotoCodec.
IMGKIT_EXPORT ImgkitHostInterface* CreatePhotoCodecHost(int version);
}
