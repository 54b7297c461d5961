// Why a load failed: a small integer code (0 for success) and its text, kept on the host
// after every load and offered to the program through the codec's host interface.
#pragma once

#include <QString>

enum class ImageStatus : int {
    Ok = 0,
    NoSuchFile = 1,
    CannotOpen = 2,
    UnrecognisedFormat = 3,
    NotOfFormat = 4,
    Truncated = 5,
    CorruptData = 6,
    OverPixelLimit = 7,
    NoReader = 8,
    NoCodecPlugin = 9,
    OutOfMemory = 10,
    CorruptExif = 11,
    NoExif = 12,
    NoMetadataForFormat = 13,
    NoRawReader = 14,
    NoFrame = 15,
    CodecPluginNotLoaded = 16, // the add-on names a codec plugin that does not load or makes no codec
    BufferMismatch = 17,       // a host's buffer does not fit the picture (size, row stride, length)
};

// The text of code; formatName (a short name such as "PNG") fills the texts that name a
// format. An unknown code answers "failure <n>".
QString imageStatusText(ImageStatus code, const QString& formatName = QString());

struct ImageFormat;

struct ImageFailure {
    ImageStatus code = ImageStatus::Ok;
    QString text;
    bool failed() const { return code != ImageStatus::Ok; }
    // code with its text; format names the format in it ("truncated PNG"), detail follows
    // in parentheses.
    static ImageFailure of(ImageStatus code, const ImageFormat* format = nullptr, const QString& detail = QString());
};
