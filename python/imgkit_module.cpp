// The Python module's native half: the exported host interface of libimgkit.so behind small
// Python objects. Only what the library exports is used, as any host would.
//
// Threads: every call that decodes, draws or copies pixels runs with the GIL released; a
// codec object serves one thread at a time (a lock per object), so several Python threads
// may decode different files at once and share one picture safely.
//
// The application: metafiles and SVG documents are drawn with Qt's painter, which needs a
// QGuiApplication. The first import makes one (offscreen when there is no display) unless the
// process already has an application object; it never makes a second. GDI+ is started for
// the life of the module, so metafiles open without the caller starting anything.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

#include "codec/ImgkitHostInterface.h"
#include "codec/RgbaRows.h"
#include "codec/base/BlockPool.h"
#include "codec/gdiplus_startup.h"

namespace py = pybind11;

namespace {

// ---- the application and GDI+ ------------------------------------------------------------

int appArgc = 1;
char appName[] = "imgkit-python";
char* appArgv[] = {appName, nullptr};
uintptr_t gdiplusToken = 0;

void addPluginPaths(const std::string& moduleDir)
{
    // The RAW image plugin that comes with imgkit: beside the build tree's module, or in the
    // installed layout's Qt plugin folder, ahead of any other installed RAW plugin.
    const QString dir = QString::fromStdString(moduleDir);
    const QString candidates[] = {
        dir + QStringLiteral("/../qtplugins"),
#ifdef IMGKIT_PYTHON_INSTALLED_PLUGINS
        dir + QStringLiteral("/" IMGKIT_PYTHON_INSTALLED_PLUGINS),
#endif
    };
    for (const QString& c : candidates)
        if (QFileInfo::exists(c + QStringLiteral("/imageformats/libimgkit_raw.so")))
            QCoreApplication::addLibraryPath(QFileInfo(c).canonicalFilePath());
}

// Returns true when this call made the application object.
bool startApplication(const std::string& moduleDir)
{
    bool made = false;
    if (!QCoreApplication::instance()) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY") &&
            !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Lives as long as the process: Python gives no point after the last picture at which
        // destroying it would be safe.
        new QGuiApplication(appArgc, appArgv);
        made = true;
    }
    addPluginPaths(moduleDir);
    if (gdiplusToken == 0) {
        const GdiplusStartupInput input{1, nullptr, 0, 0};
        if (GdiplusStartup(&gdiplusToken, &input, nullptr) != 0)
            gdiplusToken = 0;
    }
    return made;
}

void stopGdiplus()
{
    GdiplusShutdown(gdiplusToken);
    gdiplusToken = 0;
}

// ---- pixels ------------------------------------------------------------------------------

// Straight RGBA, one byte a channel: what Qt writes to a PNG of the same picture. A large
// picture is converted on a few threads straight into the array (the copy is the one cost
// the module adds to a decode).
py::array_t<uint8_t> toArray(const QImage& picture)
{
    QImage src;
    {
        py::gil_scoped_release unlocked;
        src = rgbaSource(picture);
    }
    const py::ssize_t h = src.height(), w = src.width();
    py::array_t<uint8_t> out({h, w, py::ssize_t(4)});
    uint8_t* dst = out.mutable_data();
    py::gil_scoped_release unlocked;
    const int rows = int(h);
    const qint64 pixels = qint64(w) * h;
    const int threads = pixels < (1 << 20) ? 1 : int(std::min<unsigned>(8, std::max(1u, std::thread::hardware_concurrency())));
    const int band = (rows + threads - 1) / std::max(1, threads);
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) {
        const int first = t * band, last = std::min(rows, first + band);
        if (first < last)
            pool.emplace_back(rgbaRows, std::cref(src), dst, size_t(w) * 4, first, last);
    }
    if (rows > 0)
        rgbaRows(src, dst, size_t(w) * 4, 0, std::min(rows, band));
    for (std::thread& t : pool)
        t.join();
    return out;
}

// ---- memory of large arrays ------------------------------------------------------------------

// Arrays of frame 0 are written by the library straight into their memory. A large block is
// 2 MiB-aligned, marked for huge pages and populated in one call, so the decoder writes into
// mapped memory instead of faulting 4 KiB at a time; a block whose array is freed goes back to
// a small pool (as the library's own frames do), so the next picture of that size neither
// faults nor waits for the kernel to zero its pages again.
struct Block {
    void* p = nullptr;
    size_t bytes = 0; // rounded to huge pages; 0 for a plain malloc
};

HugeBlockPool& blockPool()
{
    // Never destroyed: arrays may outlive the module's static objects.
    static HugeBlockPool* pool = new HugeBlockPool;
    return *pool;
}

Block takeBlock(size_t bytes)
{
    if (bytes < baselimits::HugePageBytes)
        return Block{std::malloc(std::max<size_t>(bytes, 1)), 0};
    const size_t rounded = hugeBlockBytes(bytes);
    void* p = blockPool().take(rounded);
    return Block{p ? p : allocateHugeBlock(rounded), rounded};
}

// Keeps the block for the next array of its size, or frees it.
void giveBlock(const Block& b)
{
    if (b.bytes == 0)
        std::free(b.p);
    else
        blockPool().give(b.p, b.bytes);
}

// Memory for a width x height RGBA array, owned until it becomes the array's (release()).
class RgbaMemory {
public:
    RgbaMemory() = default;
    ~RgbaMemory() { reset(); }
    RgbaMemory(const RgbaMemory&) = delete;
    RgbaMemory& operator=(const RgbaMemory&) = delete;

    bool allocate(int width, int height)
    {
        reset();
        if (width <= 0 || height <= 0)
            return false;
        width_ = width;
        height_ = height;
        block_ = takeBlock(size_t(width) * size_t(height) * 4);
        return block_.p != nullptr;
    }
    uint8_t* data() const { return static_cast<uint8_t*>(block_.p); }
    qint64 stride() const { return qint64(width_) * 4; }
    qint64 bytes() const { return stride() * height_; }
    // The array over the memory, which it then owns (the GIL held).
    py::array_t<uint8_t> toArray()
    {
        auto* owned = new Block(block_);
        block_ = Block();
        py::capsule owner(owned, [](void* p) {
            auto* b = static_cast<Block*>(p);
            giveBlock(*b);
            delete b;
        });
        return py::array_t<uint8_t>({py::ssize_t(height_), py::ssize_t(width_), py::ssize_t(4)},
                                    {py::ssize_t(stride()), py::ssize_t(4), py::ssize_t(1)},
                                    static_cast<uint8_t*>(owned->p), owner);
    }

private:
    void reset()
    {
        if (block_.p)
            giveBlock(block_);
        block_ = Block();
    }
    Block block_;
    int width_ = 0, height_ = 0;
};

// Writes picture to path as format ("png", "jpg", "webp"): a JPEG is flattened on white, as
// the library's own export does, since it has no alpha. False with a reason when it fails.
bool writePicture(const QImage& picture, const std::string& path, const std::string& format, int quality,
                  std::string& error)
{
    QImage out = picture;
    const QByteArray fmt = QByteArray::fromStdString(format).toLower();
    if (fmt == "jpg" || fmt == "jpeg") {
        QImage flat(picture.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, picture);
        p.end();
        out = flat;
    }
    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::WriteOnly)) {
        error = "cannot be written: " + file.errorString().toStdString();
        return false;
    }
    if (!out.save(&file, fmt == "jpeg" ? "jpg" : fmt.constData(), quality)) {
        file.cancelWriting();
        error = "cannot be encoded as " + format;
        return false;
    }
    if (!file.commit()) {
        error = "cannot be written: " + file.errorString().toStdString();
        return false;
    }
    return true;
}

// ---- the codec object --------------------------------------------------------------------

struct Codec {
    ImgkitHostInterface* host = nullptr;
    std::mutex lock;
    Codec() : host(CreatePhotoCodecHost(IMGKIT_HOST_INTERFACE_VERSION)) {}
    ~Codec() { ReleasePhotoCodec(host); }
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;
};

// A codec object bound to one file. Every call holds the object's lock with the GIL released.
class Picture {
public:
    // Fails (code, reason) when the file cannot be loaded; a decode failure shows on image().
    // factsOnly: the file's facts without its pixels (they are decoded when first asked for).
    // launcher: whether a HEIC load may start the suite's viewer launcher to fetch a missing
    // codec plugin (an interactive program: off unless the caller asks).
    // rgba: frame 0 is decoded straight into the array to_numpy() hands out (a JPEG shown as
    // stored goes from its decoder into the array); the file is then loaded for its facts
    // first, and loaded whole when those show a failure (whose reason is a decode's).
    Picture(const std::string& path, int maxWidth, int maxHeight, bool factsOnly, bool launcher, bool rgba)
        : codec_(std::make_shared<Codec>()), rgba_(rgba && maxWidth <= 0)
    {
        if (!codec_->host)
            throw std::bad_alloc();
        const QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).absoluteFilePath();
        bool loaded = false;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> hold(codec_->lock);
            codec_->host->setLauncherAllowed(launcher);
            const char16_t* p = reinterpret_cast<const char16_t*>(name.utf16());
            loaded = factsOnly || rgba_               ? codec_->host->loadFacts(p)
                     : maxWidth > 0 && maxHeight > 0 ? codec_->host->loadBounded(p, maxWidth, maxHeight)
                                                      : codec_->host->load(p);
            if (loaded && rgba_ && !factsOnly && codec_->host->failureCode() != 0)
                loaded = codec_->host->load(p);
            if (loaded && factsOnly && codec_->host->failureCode() != 0)
                failure_ = {codec_->host->failureCode(), codec_->host->failureReason().toStdString()};
        }
        if (!loaded)
            failure_ = {ImgkitNoSuchFile, "no such file"};
    }

    int failureCode() const { return failure_.first; }
    const std::string& failureText() const { return failure_.second; }

    // Decodes frame 0 (once; the codec keeps it). A failure is kept as code and reason.
    bool decode()
    {
        if (failure_.first != 0)
            return false;
        if (decoded_)
            return true;
        if (rgba_ && decodesIntoArray())
            return decodeRgba();
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> hold(codec_->lock);
        const QImage first = codec_->host->image();
        if (first.isNull()) {
            keepDecodeFailure(codec_->host);
            return false;
        }
        decoded_ = true;
        return true;
    }

    // Frame 0 as an array of its own: the one decode() made, handed out once (the caller owns
    // it); after that, or when decode() made none, written anew by copyRgba. None when the
    // picture was not opened for that (a bounded open) or it fails.
    py::object takeFirstFrame()
    {
        if (first_) {
            py::object taken = std::move(first_);
            first_ = py::object();
            return taken;
        }
        if (!rgba_ || !decoded_)
            return py::none();
        RgbaMemory memory;
        int rc = 0;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> hold(codec_->lock);
            rc = copyFrameZero(codec_->host, memory);
        }
        return rc == 0 ? py::object(memory.toArray()) : py::none();
    }

    // Whether a decoded frame 0 is held (not yet handed out).
    bool holdsFirstFrame() const { return bool(first_); }
    // The held frame 0 (a new reference, None when there is none), and a picture over an
    // array's memory, valid while that reference lives.
    py::object firstFrame() const { return first_ ? first_ : py::none(); }
    static QImage viewOf(const py::object& array)
    {
        if (array.is_none())
            return QImage();
        const py::array_t<uint8_t> a = array.cast<py::array_t<uint8_t>>();
        return QImage(a.data(), int(a.shape(1)), int(a.shape(0)), int(a.strides(0)), QImage::Format_RGBA8888);
    }

    template <typename F>
    auto call(F f)
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> hold(codec_->lock);
        return f(codec_->host);
    }

private:
    void keepDecodeFailure(ImgkitHostInterface* host)
    {
        int code = host->failureCode();
        std::string reason = host->failureReason().toStdString();
        if (code == 0)
            code = ImgkitCorruptData;
        if (reason.empty())
            reason = "cannot be decoded";
        failure_ = {code, reason};
    }

    // Frame 0 into an array of its own: the size the facts state first, then (a picture
    // decoded smaller, or a format whose decode tells otherwise) the size the decode found.
    // Whether copyRgba decodes this file straight into the array, keeping nothing (a JPEG
    // shown as stored): its array is then made by decode(). Any other picture is decoded and
    // kept by the codec as before, and its array written from it when asked for, so the
    // pixels are not held twice meanwhile.
    bool decodesIntoArray()
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> hold(codec_->lock);
        ImgkitHostInterface* host = codec_->host;
        const int turn = host->orientation();
        return host->formatId() == 1 && !host->downscaled() && !(turn >= 3 && turn <= 8);
    }

    // Frame 0 into memory made for it: at the size the facts state first, then (a picture
    // decoded smaller, or a format whose decode tells otherwise) at the size copyRgba found.
    // The codec's lock is held and the GIL released.
    static int copyFrameZero(ImgkitHostInterface* host, RgbaMemory& memory)
    {
        QSize want = host->downscaled() ? QSize() : host->size(0);
        int rc = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (want.isValid() && !want.isEmpty() && !memory.allocate(want.width(), want.height()))
                return ImgkitOutOfMemory;
            QSize actual;
            rc = host->copyRgba(memory.data(), want.width(), want.height(), memory.stride(), memory.bytes(), &actual);
            if (rc != ImgkitBufferMismatch || !actual.isValid() || actual == want)
                break;
            want = actual;
        }
        return rc;
    }

    bool decodeRgba()
    {
        RgbaMemory memory;
        int rc = 0;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> hold(codec_->lock);
            ImgkitHostInterface* host = codec_->host;
            rc = copyFrameZero(host, memory);
            if (rc != 0 && rc != ImgkitOutOfMemory && rc != ImgkitBufferMismatch)
                keepDecodeFailure(host);
        }
        if (rc == ImgkitOutOfMemory)
            failure_ = {rc, "out of memory"};
        else if (rc == ImgkitBufferMismatch)
            failure_ = {ImgkitCorruptData, "cannot be decoded"};
        if (rc != 0)
            return false;
        first_ = memory.toArray();
        decoded_ = true;
        return true;
    }

    std::shared_ptr<Codec> codec_;
    std::pair<int, std::string> failure_{0, std::string()};
    bool decoded_ = false;
    bool rgba_ = false;
    py::object first_;
};

// A float of the record as the decimal it was stated as (seven digits, as imgkit-cli prints it),
// not the binary neighbourhood a float widened to a double shows.
double decimal(float v)
{
    return QString::number(double(v), 'g', 7).toDouble();
}

py::dict metadataDict(const ImgkitCameraMetadata& m, bool rawZeros)
{
    // Values the file does not state are left out: 0xFFFF, 0xFFFFFFFF and -1.0 for JPEG and
    // HEIC files, 0 for camera RAW files, an empty text for any.
    py::dict d;
    auto text = [&](const char* name, const QString& v) {
        if (!v.isEmpty())
            d[name] = v.toStdString();
    };
    auto u16 = [&](const char* name, uint16_t v) {
        if (v != 0xFFFF && !(rawZeros && v == 0))
            d[name] = v;
    };
    auto u32 = [&](const char* name, uint32_t v) {
        if (v != 0xFFFFFFFFu && !(rawZeros && v == 0))
            d[name] = v;
    };
    auto real = [&](const char* name, float v) {
        if (v != -1.0f && !(rawZeros && v == 0.0f))
            d[name] = decimal(v);
    };
    u32("width", m.width);
    u32("height", m.height);
    text("dateTime", m.dateTime);
    text("make", m.make);
    text("model", m.model);
    text("lensModel", m.lensModel);
    real("aperture", m.aperture);
    real("apertureMax", m.apertureMax);
    real("exposureTime", m.exposureTime);
    real("exposureCompensation", m.exposureCompensation);
    u16("isoSpeed", m.isoSpeed);
    real("focalLength", m.focalLength);
    u16("meteringMode", m.meteringMode);
    u16("flash", m.flash);
    u16("flashReturn", m.flashReturn);
    u16("flashMode", m.flashMode);
    u32("whiteBalance", m.whiteBalance);
    u16("lightSource", m.lightSource);
    u16("exposureProgram", m.exposureProgram);
    if (m.orientation != 0)
        d["orientation"] = m.orientation;
    if (m.thumbnailOrientation != 0)
        d["thumbnailOrientation"] = m.thumbnailOrientation;
    if (!m.thumbnail.isNull())
        d["thumbnail"] = toArray(m.thumbnail);
    return d;
}

} // namespace

PYBIND11_MODULE(_imgkit, m)
{
    m.doc() = "imgkit's decoders through the exported host interface (the native half of imgkit)";
    m.attr("HOST_INTERFACE_VERSION") = IMGKIT_HOST_INTERFACE_VERSION;

    m.def("_start", &startApplication, py::arg("module_dir"),
          "Makes the application object unless there is one and starts GDI+; true when it made one.");
    m.def("_stop", &stopGdiplus, "Ends the module's GDI+ start-up.");
    // What a C++ host does for one picture, for the benchmark beside the Python path: a codec
    // object, load, image, release; the pixels are touched once and dropped.
    m.def("_host_decode", [](const std::string& path) {
        py::gil_scoped_release unlocked;
        const QString name = QFile::decodeName(QByteArray::fromStdString(path));
        ImgkitHostInterface* codec = CreatePhotoCodecHost(IMGKIT_HOST_INTERFACE_VERSION);
        bool ok = false;
        if (codec && codec->load(reinterpret_cast<const char16_t*>(name.utf16()))) {
            const QImage picture = codec->image();
            ok = !picture.isNull();
            if (ok) {
                const volatile uchar first = picture.constBits()[0];
                (void)first;
            }
        }
        ReleasePhotoCodec(codec);
        return ok;
    });

    // The same host with version 4: a codec object, the file's facts, frame 0 straight into
    // the host's RGBA buffer (one kept for the run, as a host showing pictures of one size
    // would), release.
    m.def("_host_decode_rgba", [](const std::string& path) {
        py::gil_scoped_release unlocked;
        static std::vector<uint8_t>* buffer = new std::vector<uint8_t>;
        const QString name = QFile::decodeName(QByteArray::fromStdString(path));
        ImgkitHostInterface* codec = CreatePhotoCodecHost(4);
        bool ok = false;
        if (codec && codec->loadFacts(reinterpret_cast<const char16_t*>(name.utf16()))) {
            const QSize size = codec->size(0);
            const qint64 bytes = qint64(size.width()) * size.height() * 4;
            if (bytes > 0) {
                if (buffer->size() != size_t(bytes))
                    buffer->assign(size_t(bytes), 0);
                ok = codec->copyRgba(buffer->data(), size.width(), size.height(), qint64(size.width()) * 4, bytes,
                                     nullptr) == 0;
            }
        }
        ReleasePhotoCodec(codec);
        return ok;
    });

    py::class_<Picture>(m, "_Codec")
        .def(py::init<const std::string&, int, int, bool, bool, bool>(), py::arg("path"), py::arg("max_width") = 0,
             py::arg("max_height") = 0, py::arg("facts_only") = false, py::arg("launcher") = false,
             py::arg("rgba") = false)
        .def("incomplete", [](Picture& p) { return p.call([](ImgkitHostInterface* h) { return h->isIncomplete(); }); })
        .def("decode", &Picture::decode)
        .def_property_readonly("failure_code", &Picture::failureCode)
        .def_property_readonly("failure_reason", &Picture::failureText)
        .def("format_id", [](Picture& p) { return p.call([](ImgkitHostInterface* h) { return h->formatId(); }); })
        .def("format_name",
             [](Picture& p) { return p.call([](ImgkitHostInterface* h) { return h->formatName().toStdString(); }); })
        .def("frame_count", [](Picture& p) { return p.call([](ImgkitHostInterface* h) { return h->frameCount(); }); })
        .def("orientation", [](Picture& p) { return p.call([](ImgkitHostInterface* h) { return h->orientation(); }); })
        .def("downscaled", [](Picture& p) { return p.call([](ImgkitHostInterface* h) { return h->downscaled(); }); })
        .def("animated", [](Picture& p) { return p.call([](ImgkitHostInterface* h) { return h->isAnimated(); }); })
        .def("size",
             [](Picture& p, int index) {
                 const QSize s = p.call([index](ImgkitHostInterface* h) { return h->size(index); });
                 return std::make_pair(s.width(), s.height());
             },
             py::arg("index") = 0)
        .def("delay", [](Picture& p, int index) { return p.call([index](ImgkitHostInterface* h) { return h->frameDelay(index); }); },
             py::arg("index"))
        .def("frame_pixels",
             [](Picture& p, int index, int maxWidth, int maxHeight) -> py::object {
                 // Frame 0 in an array of its own, written by the library (straight from the
                 // decoder for a JPEG shown as stored).
                 if (index == 0 && (maxWidth <= 0 || maxHeight <= 0)) {
                     py::object first = p.takeFirstFrame();
                     if (!first.is_none())
                         return first;
                 }
                 const QImage img = p.call([&](ImgkitHostInterface* h) {
                     if (maxWidth > 0 && maxHeight > 0)
                         return h->scaledFrame(index, maxWidth, maxHeight);
                     return index == 0 ? h->image() : h->frame(index);
                 });
                 if (img.isNull())
                     return py::none();
                 return toArray(img);
             },
             py::arg("index"), py::arg("max_width") = 0, py::arg("max_height") = 0)
        .def("save_frame",
             [](Picture& p, int index, const std::string& path, const std::string& format, int quality, int maxWidth,
                int maxHeight) {
                 std::string error;
                 // Frame 0 held as decoded: written from the array (its straight pixels
                 // premultiply back to the decoder's exactly), not decoded again.
                 const bool whole = index == 0 && (maxWidth <= 0 || maxHeight <= 0);
                 const py::object array = whole ? p.firstFrame() : py::none();
                 const QImage held = Picture::viewOf(array);
                 const bool ok = p.call([&](ImgkitHostInterface* h) {
                     if (!held.isNull())
                         return writePicture(held, path, format, quality, error);
                     const QImage img = maxWidth > 0 && maxHeight > 0 ? h->scaledFrame(index, maxWidth, maxHeight)
                                        : index == 0                  ? h->image()
                                                                      : h->frame(index);
                     if (img.isNull()) {
                         error = h->failureReason().toStdString();
                         if (error.empty())
                             error = "no frame " + std::to_string(index);
                         return false;
                     }
                     return writePicture(img, path, format, quality, error);
                 });
                 return std::make_pair(ok, error);
             },
             py::arg("index"), py::arg("path"), py::arg("format"), py::arg("quality") = -1, py::arg("max_width") = 0,
             py::arg("max_height") = 0)
        .def("metadata", [](Picture& p, bool withThumbnail) -> py::object {
            ImgkitCameraMetadata meta;
            QString reason;
            int formatId = -1;
            const int rc = p.call([&](ImgkitHostInterface* h) {
                formatId = h->formatId();
                return withThumbnail ? h->cameraMetadata(&meta, &reason) : h->cameraFields(&meta, &reason);
            });
            if (rc != 0)
                return py::make_tuple(rc, reason.toStdString());
            // Camera RAW formats (ids 19..30) state absence as 0.
            return metadataDict(meta, formatId >= 19 && formatId <= 30);
        }, py::arg("with_thumbnail") = false);
}
