// The per-file image wrapper: metadata, format detection, backend creation and forwarding.
#include "codec/ImageWrapper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <exception>

#include "backends/ExifData.h"
#include "backends/ImagePixmap.h"
#include "backends/PhotoMetadata.h"
#include "codec/BackendTable.h"
#include "codec/base/ImageBase.h"
#include "platform/com/com.h"
#include "platform/system/files.h"
#include "platform/wic/messages.h"

ImageWrapper::ImageWrapper()
    : QObject(nullptr)
{
    formats = new ImageFormats;
    format = formats->unrecognised();
}

ImageWrapper::~ImageWrapper()
{
    delete backend;
    backend = nullptr;
    delete formats;
    formats = nullptr;
    metadata.reset();
}

QSharedPointer<ImageWrapper> ImageWrapper::create(const QString& path, bool allowDownscale)
{
    return create(path, allowDownscale, QSize());
}

QSharedPointer<ImageWrapper> ImageWrapper::create(const QString& path, bool allowDownscale, const QSize& decodeBox)
{
    Options options;
    options.allowDownscale = allowDownscale;
    options.decodeBox = decodeBox;
    return create(path, options);
}

QSharedPointer<ImageWrapper> ImageWrapper::create(const QString& path, const Options& options)
{
    QSharedPointer<ImageWrapper> wrapper(new ImageWrapper);
    wrapper->allowDownscale = options.allowDownscale;
    wrapper->decodeBox = options.decodeBox;
    wrapper->factsOnly = options.factsOnly;
    wrapper->launcherAllowed = options.launcherAllowed;
    wrapper->fileName = path;
    // Fixed once: a later change of the current directory must not move the wrapper's file.
    wrapper->absolutePath_ = QDir::isAbsolutePath(path) ? path : QFileInfo(path).absoluteFilePath();
    // Only a regular file (or a directory, which every reader refuses at once) goes on: a
    // FIFO or a device in a picture's place would block the first reader that opens it by
    // name. The open itself tells (it never waits, and refuses what is not a regular file).
    if (!wrapper->openSource() && errno == EINVAL) {
        wrapper->setFailure(ImageStatus::CannotOpen);
        return wrapper;
    }
    wrapper->readFileInfo(wrapper->path());

    const com::HRESULT hr = com::CoInitialize(nullptr);
    wrapper->createBackend();
    if (hr == com::S_OK || hr == com::S_FALSE)
        com::CoUninitialize();
    if (!wrapper->keepSource)
        wrapper->closeSource();
    return wrapper;
}

bool ImageWrapper::openSource()
{
    // Once, as a regular file only, and without waiting on the way.
    sourceOpen = source_.open(QFile::encodeName(path()).toStdString());
    sourceData = sourceOpen ? source_.data() : nullptr;
    sourceSize = sourceOpen ? source_.size() : 0;
    return sourceOpen;
}

void ImageWrapper::closeSource()
{
    source_.close();
    sourceData = nullptr;
    sourceSize = 0;
}

QString ImageWrapper::path() const
{
    return absolutePath_;
}

bool ImageWrapper::readFileInfo(const QString& absolutePath)
{
    if (!sourceOpen)
        return false;
    metadata.reset();
    metadataFailure_ = ImageFailure();
    try {
        QSharedPointer<PhotoMetadata> record(new PhotoMetadata);
        if (record->setSource(absolutePath, sourceData, sourceSize)) {
            const int code = record->read();
            if (code == 0) {
                size = QSize(int(record->width), int(record->height));
                orientation = record->orientation;
                metadata = record;
            } else {
                metadataFailure_.code = PhotoMetadata::statusOf(code);
                metadataFailure_.text = PhotoMetadata::errorText(code);
            }
        }
    } catch (const std::exception&) {
        metadata.reset();
    }
    return true;
}

bool ImageWrapper::createBackend()
{
    format = formats->detect(fileName, sourceData, sourceSize);
    // DNG, NEF, CR2, ARW and PEF files are TIFF-structured: they go to the camera RAW reader
    // their suffix names, as the imaging layer's TIFF decoder cannot decode sensor data.
    if (format->isTiff()) {
        const ImageFormat* bySuffix = formats->forSuffix(fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1));
        if (bySuffix->isRaw())
            format = bySuffix;
    }
    delete backend;
    backend = nullptr;

    const ImageFormat* detected = format;
    clearFailure();
    startLoadResult();
    if (factsOnly)
        return readFacts(detected);
    backend = backendRowFor(*detected).make(this);
    // Every library message of the decode is kept, for the caller to show or not.
    messages.clear();
    wic::MessageLog log;
    const bool decoded = backend->load(detected);
    takeLoadResult();
    for (const std::string& text : log.messages())
        messages << QString::fromStdString(text);
    if (sourceCut()) {
        // What was decoded ran over zeros where the file had gone: no picture of it is kept.
        delete backend;
        backend = nullptr;
        setFailure(ImageStatus::Truncated, detected->isRecognised() ? detected : nullptr,
                   QStringLiteral("the file was shortened while it was read"));
        return false;
    }
    if (decoded) {
        clearFailure();
        return true;
    }
    if (!failure.failed())
        classifyFailure(detected);
    // What the library said last tells more than the guess from the file.
    if (!messages.isEmpty() && !failure.text.contains(messages.last()))
        failure.text += QStringLiteral(": ") + messages.last();
    return false;
}

void ImageWrapper::startLoadResult()
{
    loaded = ImageLoadResult();
    loaded.format = format;
    loaded.size = size;
    loaded.downscaled = downscaled;
}

void ImageWrapper::takeLoadResult()
{
    format = loaded.format ? loaded.format : formats->unrecognised();
    size = loaded.size;
    downscaled = loaded.downscaled;
    incomplete = loaded.incomplete;
    if (loaded.failure.failed())
        failure = loaded.failure;
}

bool ImageWrapper::readFacts(const ImageFormat* detected)
{
    messages.clear();
    wic::MessageLog log;
    const bool read = backendRowFor(*detected).facts(this, detected);
    takeLoadResult();
    factsFrameCount = loaded.frameCount;
    for (const std::string& text : log.messages())
        messages << QString::fromStdString(text);
    if (read && !sourceCut()) {
        clearFailure();
        return true;
    }
    factsFrameCount = 0;
    if (!failure.failed())
        classifyFailure(detected);
    // A header that does not read is not of the format; damaged data shows only in a decode.
    if (failure.code == ImageStatus::CorruptData)
        setFailure(ImageStatus::NotOfFormat, detected);
    if (!messages.isEmpty() && !failure.text.contains(messages.last()))
        failure.text += QStringLiteral(": ") + messages.last();
    return false;
}

namespace {

// The id whose end marker looksTruncated knows, for a format found by name.
int truncationId(const ImageFormat* f)
{
    return f->isJpegFamily() ? int(ImageFormat::Jpg) : f->id;
}

} // namespace

void ImageWrapper::classifyFailure(const ImageFormat* detected)
{
    const int contentId = sourceData ? ImageFormats::sniffBytes(sourceData, sourceSize) : -1;
    // Formats whose signature the content sniffer knows: a file named as one of them that
    // lacks the signature is not of that format.
    const bool sniffable = detected->is(ImageFormat::Png) || detected->is(ImageFormat::Bmp) ||
                           detected->isTiff() || detected->isJpegFamily();
    if (!sourceOpen)
        setFailure(ImageStatus::CannotOpen);
    else if (sourceSize == 0)
        setFailure(ImageStatus::Truncated, detected->isRecognised() ? detected : nullptr, QStringLiteral("empty file"));
    else if (ImageFormats::looksTruncatedBytes(sourceData, sourceSize,
                                               contentId >= 0 ? contentId : truncationId(detected)))
        setFailure(ImageStatus::Truncated, contentId >= 0 ? formats->entryAt(contentId) : detected);
    else if (contentId < 0 && sniffable)
        setFailure(ImageStatus::NotOfFormat, detected);
    else if (!detected->isRecognised())
        setFailure(ImageStatus::UnrecognisedFormat);
    else
        setFailure(ImageStatus::CorruptData, detected);
}

bool ImageWrapper::takesRgba()
{
    return factsOnly && ImagePixmap::takesRgba(this, format);
}

bool ImageWrapper::decodeRgba(uint8_t* buffer, int width, int height, size_t stride, size_t bufferSize)
{
    if (!takesRgba() || backend)
        return false;
    // The bytes are read once more, as a load reads them.
    const bool opened = !sourceData;
    if (opened && !openSource())
        return false;
    const com::HRESULT hr = com::CoInitialize(nullptr);
    startLoadResult();
    bool decoded = false;
    {
        wic::MessageLog log;
        decoded = ImagePixmap::decodeRgba(this, format, buffer, width, height, stride, bufferSize);
    }
    if (hr == com::S_OK || hr == com::S_FALSE)
        com::CoUninitialize();
    // Pixels read while the file was being shortened are not the file's.
    decoded = decoded && !sourceCut();
    if (decoded)
        incomplete = loaded.incomplete;
    if (opened)
        closeSource();
    return decoded;
}

QImage ImageWrapper::image(int frame, int maxWidth, int maxHeight)
{
    return backend ? backend->image(frame, maxWidth, maxHeight) : QImage();
}

QSize ImageWrapper::imageSize(int frame)
{
    if (downscaled)
        return size;
    if (factsOnly)
        return factsFrameCount > 0 ? ImageBase::orientedSize(size, orientation) : QSize();
    return backend ? backend->frameSize(frame) : QSize();
}

int ImageWrapper::frameCount()
{
    if (factsOnly)
        return factsFrameCount;
    return backend ? backend->frameCount() : 0;
}

bool ImageWrapper::copyFileTo(const QString& target, bool overwrite)
{
    const QString from = QDir::toNativeSeparators(path());
    const QString to = QDir::toNativeSeparators(target);
    // Saving a picture onto its own file has nothing to copy.
    if (overwrite && QFileInfo::exists(to) && QFileInfo(to).canonicalFilePath() == QFileInfo(from).canonicalFilePath())
        return true;
    // The system's copy: a target the caller may not write is refused, and an existing one is
    // replaced by a single rename of the finished copy, so it is never missing meanwhile.
    return sys::copyFile(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), !overwrite);
}

// The meta-object code of the header, compiled with this file: an object library's separate
// moc unit is not always among the objects that the libraries are made of.
#include "moc_ImageWrapper.cpp"
