// The texts of the load results, and the host's record of the last failure.
#include "codec/base/ImageStatus.h"

#include "codec/base/ImageFormats.h"
#include "codec/base/ImageHost.h"

// Turns a load result into English text and keeps both on the host as its latest failure. Control
// runs from setFailure through ImageFailure::of to imageStatusText, which picks the text, and the
// finished record then overwrites the host's old one whole. A format name reaches only the texts
// with a placeholder; the others ignore it.
QString imageStatusText(ImageStatus code, const QString& formatName)
{
    // Without a name the texts still read as sentences: Truncated gives "truncated image".
    const QString name = formatName.isEmpty() ? QStringLiteral("image") : formatName;
    switch (code) {
    case ImageStatus::Ok:
        return QStringLiteral("no failure");
    case ImageStatus::NoSuchFile:
        return QStringLiteral("no such file");
    case ImageStatus::CannotOpen:
        return QStringLiteral("cannot be opened");
    case ImageStatus::UnrecognisedFormat:
        return QStringLiteral("unrecognised format");
    case ImageStatus::NotOfFormat:
        return QStringLiteral("not a %1").arg(name);
    case ImageStatus::Truncated:
        return QStringLiteral("truncated %1").arg(name);
    case ImageStatus::CorruptData:
        return QStringLiteral("corrupt %1 data").arg(name);
    case ImageStatus::OverPixelLimit:
        return QStringLiteral("picture larger than the pixel limit");
    case ImageStatus::NoReader:
        return QStringLiteral("no reader for %1 pictures").arg(name);
    case ImageStatus::NoCodecPlugin:
        return QStringLiteral("no %1 codec plugin installed").arg(name);
    case ImageStatus::OutOfMemory:
        return QStringLiteral("out of memory");
    case ImageStatus::CorruptExif:
        return QStringLiteral("corrupt EXIF data");
    case ImageStatus::NoExif:
        return QStringLiteral("no EXIF data");
    case ImageStatus::NoMetadataForFormat:
        return QStringLiteral("no camera metadata for this format");
    case ImageStatus::NoRawReader:
        return QStringLiteral("no camera RAW reader takes the file");
    case ImageStatus::NoFrame:
        return QStringLiteral("no such frame");
    case ImageStatus::CodecPluginNotLoaded:
        return QStringLiteral("the %1 codec plugin could not be loaded").arg(name);
    case ImageStatus::BufferMismatch:
        return QStringLiteral("the buffer does not fit the picture");
    }
    // Reached only by a value outside the enumeration, such as a cast 99, which gives "failure
    // 99".
    return QStringLiteral("failure %1").arg(int(code));
}

ImageFailure ImageFailure::of(ImageStatus code, const ImageFormat* format, const QString& detail)
{
    ImageFailure f;
    f.code = code;
    f.text = imageStatusText(code, format ? format->shortName() : QString());
    // The detail is filled into its own literal and then appended, so a "%1" inside it stays as it
    // is. Truncated for PNG with detail "row 5" gives "truncated PNG (row 5)".
    if (!detail.isEmpty())
        f.text += QStringLiteral(" (%1)").arg(detail);
    return f;
}

// Passing Ok records "no failure", after which failed() answers false.
void ImageHost::setFailure(ImageStatus code, const ImageFormat* of, const QString& detail)
{
    failure = ImageFailure::of(code, of, detail);
}
