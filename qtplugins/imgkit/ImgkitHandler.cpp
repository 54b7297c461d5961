// Reading through the exported host interface (see ImgkitHandler.h).
#include "ImgkitHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QVariant>

#include "ImgkitSniff.h"
#include "codec/ImgkitHostInterface.h"

namespace {

// The library's own reader of unknown content is Qt's image reader, which may come back to
// this plugin while it is inside a read: such a nested request is refused, or a file that the
// library does not recognise would be handed back and forth for ever.
thread_local int g_depth = 0;

struct DepthScope {
    DepthScope() { ++g_depth; }
    ~DepthScope() { --g_depth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

bool isPluginFormat(int id)
{
    return id == 32 || id == 33 || id == 34; // wmf, emf, xmind
}

} // namespace

ImgkitHandler::ImgkitHandler() = default;

ImgkitHandler::~ImgkitHandler()
{
    ReleasePhotoCodec(codec_);
}

bool ImgkitHandler::canRead() const
{
    if (g_depth > 0 || !device())
        return false;
    const QByteArray format = imgkitplugin::sniff(device());
    if (format.isEmpty())
        return false;
    const_cast<ImgkitHandler*>(this)->setFormat(format);
    return true;
}

bool ImgkitHandler::bind() const
{
    if (bound_ != 0)
        return bound_ > 0;
    bound_ = -1;
    if (g_depth > 0 || !device())
        return false;
    DepthScope scope;
    QString path;
    auto* file = qobject_cast<QFile*>(device());
    if (file && !file->fileName().isEmpty() && QFileInfo(file->fileName()).isFile())
        path = QFileInfo(file->fileName()).absoluteFilePath();
    if (path.isEmpty()) {
        // Not a file of its own (a buffer, a resource): the library reads files, so it gets a
        // private copy that lives as long as this handler.
        copy_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/imgkit-qt-XXXXXX.") +
                                                 QString::fromLatin1(format().isEmpty() ? QByteArray("img") : format()));
        if (!copy_->open())
            return false;
        const qint64 pos = device()->pos();
        const QByteArray data = device()->readAll();
        if (!device()->isSequential())
            device()->seek(pos);
        if (copy_->write(data) != data.size() || !copy_->flush())
            return false;
        path = copy_->fileName();
    }
    // The library tells metafiles and workbooks by their suffix; the content decided here, so
    // a file under another suffix is handed over under a name that says what it is.
    if (!format().isEmpty() && QFileInfo(path).suffix().compare(QString::fromLatin1(format()), Qt::CaseInsensitive) != 0) {
        alias_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/imgkit-qt-XXXXXX"));
        const QString named = alias_->path() + QStringLiteral("/picture.") + QString::fromLatin1(format());
        if (!alias_->isValid() || (!QFile::link(path, named) && !QFile::copy(path, named)))
            return false;
        path = named;
    }
    // Inside another program: no launcher is started to fetch a missing codec plugin.
    codec_ = CreatePhotoCodecHost(3);
    if (codec_)
        codec_->setLauncherAllowed(false);
    if (!codec_ || !codec_->load(reinterpret_cast<const char16_t*>(path.utf16())))
        return false;
    if (!isPluginFormat(codec_->formatId()) || codec_->size(0).isEmpty())
        return false;
    bound_ = 1;
    return true;
}

bool ImgkitHandler::read(QImage* image)
{
    if (!image || !bind())
        return false;
    DepthScope scope;
    QImage picture;
    if (scaledSize_.isValid() && !scaledSize_.isEmpty()) {
        picture = codec_->scaledFrame(0, scaledSize_.width(), scaledSize_.height());
        // The picture is drawn to fit the box with its aspect kept; a box of another aspect
        // (or a rounding of the fitted size) is met exactly, as Qt's readers do.
        if (!picture.isNull() && picture.size() != scaledSize_)
            picture = picture.scaled(scaledSize_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        picture = codec_->frame(0);
    }
    if (picture.isNull())
        return false;
    *image = picture;
    return true;
}

QVariant ImgkitHandler::option(ImageOption option) const
{
    if (option == Size) {
        if (!bind())
            return QVariant();
        return codec_->size(0);
    }
    if (option == ScaledSize)
        return scaledSize_;
    return QVariant();
}

void ImgkitHandler::setOption(ImageOption option, const QVariant& value)
{
    if (option == ScaledSize)
        scaledSize_ = value.toSize();
}

bool ImgkitHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ScaledSize;
}
