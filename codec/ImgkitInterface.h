// The codec interface a host program includes.
//
// The host asks for a codec object with CreatePhotoCodec, hands it the path of an image file
// with load(), takes the decoded picture (frame 0, upright by its EXIF orientation) with
// image(), and gives the object back with ReleasePhotoCodec. A QImage crosses this boundary
// by value, so the host is built against the same Qt 5 and the same C++ ABI as imgkit.
//
// Paths are NUL-terminated UTF-16 strings (char16_t), as on the system this interface was
// designed for.
#pragma once

#include <QImage>
#include <cstdint>

#include "codec/imgkit_export.h"

class ImgkitInterface {
public:
    virtual ~ImgkitInterface() = default;
    // Binds the object to the file at path. False when the file does not exist (the current
    // picture stays); true otherwise, whether or not it could be decoded.
    virtual bool load(const char16_t* path) = 0;
    // Frame 0 of the current file with its orientation applied; null when there is none.
    virtual QImage image() = 0;
};

extern "C" {
// A new codec object, or null when it cannot be allocated.
IMGKIT_EXPORT ImgkitInterface* CreatePhotoCodec();
// Deletes a codec object made by CreatePhotoCodec; null does nothing.
IMGKIT_EXPORT void ReleasePhotoCodec(ImgkitInterface* codec);
// Kept for hosts that probe for it: no effect, always 0.
IMGKIT_EXPORT int32_t EntryPoint(int32_t, int32_t, int32_t, int32_t);
}
