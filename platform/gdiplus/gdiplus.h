// Our stand-in for the GDI+ calls the metafile backend makes: start-up and shut-down,
// loading a metafile (EMF, WMF, placeable WMF) from a file, its bounds, a 32-bit ARGB
// bitmap with a graphics context on it, drawing the metafile into a rectangle of that
// bitmap, and handing the bitmap out as a bitmap handle that converts to a QPixmap.
//
// The calls keep the shape of the flat interface (status results, out-parameters, explicit
// dispose), so calling code follows the same steps as on the original platform.
//
// Start-up: the host starts the library once with startup() and ends it with shutdown();
// calls are counted, so nested start-ups are fine. While it is not started, every call
// here answers Status::GdiplusNotInitialized and produces nothing: a metafile cannot be
// opened and nothing is drawn. Objects made while it was started stay valid to draw and
// dispose after a shutdown that comes early.
//
// Text in metafiles is drawn with Qt's fonts and needs a QGuiApplication; without one the
// pictures are drawn without their text.
#pragma once

#include <QPixmap>

#include <cstdint>
#include <string>

namespace gdiplus {

enum class Status {
    Ok = 0, GenericError = 1, InvalidParameter = 2, OutOfMemory = 3, ObjectBusy = 4,
    InsufficientBuffer = 5, NotImplemented = 6, Win32Error = 7, WrongState = 8, Aborted = 9,
    FileNotFound = 10, ValueOverflow = 11, AccessDenied = 12, UnknownImageFormat = 13,
    FontFamilyNotFound = 14, FontStyleNotFound = 15, NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17, GdiplusNotInitialized = 18,
};

enum class Unit { World = 0, Display = 1, Pixel = 2, Point = 3, Inch = 4, Document = 5, Millimeter = 6 };

using PixelFormat = int32_t;
constexpr PixelFormat PixelFormat32bppARGB = 0x26200A;

using ARGB = uint32_t;

struct RectF {
    float X = 0, Y = 0, Width = 0, Height = 0;
};

struct StartupInput {
    uint32_t GdiplusVersion = 1;
};

// Opaque objects; each is released with its own dispose call.
class Image;          // a metafile or a bitmap
class Graphics;       // a drawing context on a bitmap
class ImageAttributes;
struct BitmapHandle;  // what an HBITMAP stands for
using HBITMAP = BitmapHandle*;
using Bitmap = Image;

using DrawImageAbort = bool (*)(void* data);

Status startup(uintptr_t* token, const StartupInput* input, void* output);
void shutdown(uintptr_t token);
bool isStarted();

// Loads a metafile. Files of other kinds answer UnknownImageFormat, missing files
// FileNotFound; a metafile with broken headers or cut off (see isCutMetafile) answers
// InvalidParameter.
Status loadImageFromFile(const std::u16string& path, Image** image);
// The same over a file's bytes, which are copied (the caller keeps its own).
Status loadImageFromMemory(const uint8_t* data, size_t size, Image** image);
// Whether the file is a metafile cut off before its end: a record runs past the end of
// the file, or there is no end-of-file record. Answers whether or not GDI+ is started,
// so a caller can say why a load failed.
bool isCutMetafile(const std::u16string& path);
bool isCutMetafile(const uint8_t* data, size_t size);
Status disposeImage(Image* image);
// The picture's rectangle; metafiles report it in pixels.
Status getImageBounds(Image* image, RectF* rect, Unit* unit);

// A width x height bitmap in 32bppARGB, cleared to transparent. stride and scan0 must be 0
// and null (no caller buffer). Sizes must be positive; pictures above 16384 on a side or
// 2^27 pixels answer ValueOverflow before anything is allocated.
Status createBitmapFromScan0(int width, int height, int stride, PixelFormat format, uint8_t* scan0,
                             Bitmap** bitmap);
Status getImageGraphicsContext(Image* image, Graphics** graphics);
Status deleteGraphics(Graphics* graphics);
Status createImageAttributes(ImageAttributes** attributes);
Status disposeImageAttributes(ImageAttributes* attributes);
// Draws the part src (in srcUnit, which must be Pixel) of image into the rectangle dst.
Status drawImageRectRect(Graphics* graphics, Image* image, float dstX, float dstY, float dstWidth,
                         float dstHeight, float srcX, float srcY, float srcWidth, float srcHeight,
                         Unit srcUnit, const ImageAttributes* attributes, DrawImageAbort callback,
                         void* callbackData);

// A bitmap handle holding a copy of bitmap composed over background (ARGB); its pixels are
// straight (not premultiplied) 32-bit ARGB.
Status createHBITMAPFromBitmap(Bitmap* bitmap, HBITMAP* handle, ARGB background);
bool deleteObject(HBITMAP handle);

// How fromHBITMAP reads the alpha channel of the handle's pixels.
enum HBitmapFormat { HBitmapNoAlpha = 0, HBitmapPremultipliedAlpha = 1, HBitmapAlpha = 2 };
// The handle's pixels as a pixmap; a null pixmap for a null handle.
QPixmap fromHBITMAP(HBITMAP handle, int format = HBitmapNoAlpha);

} // namespace gdiplus

namespace gdiplus {

// Starts the library for the life of the object (a host's start-up and shut-down pair).
class StartupScope {
public:
    StartupScope()
    {
        StartupInput in;
        status_ = startup(&token_, &in, nullptr);
    }
    ~StartupScope()
    {
        if (status_ == Status::Ok)
            shutdown(token_);
    }
    StartupScope(const StartupScope&) = delete;
    StartupScope& operator=(const StartupScope&) = delete;
    Status status() const { return status_; }

private:
    uintptr_t token_ = 0;
    Status status_ = Status::GenericError;
};

} // namespace gdiplus
