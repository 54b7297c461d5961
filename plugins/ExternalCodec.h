// The codec object that an external codec plugin hands out for one image file, and the
// plugin library's entry points as imgkit calls them.
//
// imgkit uses the object only through its virtual table, so the slot order is the contract:
//
//   slot 0  reserved()       never called by imgkit; free for the plugin
//   slot 1  decode()         decodes the file given at creation; non-zero means success
//   slot 2  exifData()       the file's EXIF block laid out as a JPEG APP1 payload ("Exif",
//                            two zero bytes, the TIFF structure); empty when there is none;
//                            may be called without decode()
//   slot 3  decodedFrames()  the decoded frames, valid until the object is released
//
// There is deliberately no virtual destructor: under the Itanium C++ ABI a virtual destructor
// takes two slots (complete and deleting), which would push decode() to slot 2. Objects are
// destroyed by the plugin's ReleasePhotoCodec, never by delete through this interface.
//
// A plugin is built with the same compiler ABI and the same Qt 5 build as imgkit, since
// QByteArray and QImage cross the boundary.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QVector>

#include <cstdint>

class ExternalCodec {
public:
    virtual void reserved() = 0;
    virtual int32_t decode() = 0;
    virtual QByteArray exifData() = 0;
    virtual QVector<QImage>& decodedFrames() = 0;

protected:
    ~ExternalCodec() = default;
};

// CreatePhotoCodec(path): path is the NUL-terminated UTF-16 path of the image file; the
// result is a new codec object or null. ReleasePhotoCodec(codec) destroys one (null allowed).
// CanRead(path) is optional.
extern "C" {
using CreatePhotoCodecFn = ExternalCodec* (*)(const char16_t* path);
using ReleasePhotoCodecFn = void (*)(ExternalCodec* codec);
using CanReadFn = int32_t (*)(const char16_t* path);
}
