// A codec plugin for the plugin tests (no CanRead). What its objects do is set by the
// environment variable FAKE_CODEC_MODE, read when an object is created:
//   "null"    CreatePhotoCodec answers null
//   "fail"    decode() fails
//   otherwise decode() gives one 3 x 2 frame, exifData() the bytes "Exif\0\0" + the path
// FakeCodecCounts reports how many objects were created and released (nulls counted apart).
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "plugins/ExternalCodec.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> g_created{0}, g_released{0}, g_releasedNull{0};

class FakeCodec final : public ExternalCodec {
public:
    FakeCodec(QString p, bool fail) : path(std::move(p)), failing(fail) {}
    void reserved() override {}
    int32_t decode() override
    {
        if (failing)
            return 0;
        QImage frame(3, 2, QImage::Format_ARGB32);
        frame.fill(0xff102030);
        frames = {frame};
        return 1;
    }
    QByteArray exifData() override { return QByteArray("Exif\0\0", 6) + path.toUtf8(); }
    QVector<QImage>& decodedFrames() override { return frames; }

    QString path;
    bool failing;
    QVector<QImage> frames;
};

} // namespace

FAKE_EXPORT ExternalCodec* CreatePhotoCodec(const char16_t* path)
{
    const char* mode = std::getenv("FAKE_CODEC_MODE");
    if (mode && std::strcmp(mode, "null") == 0)
        return nullptr;
    ++g_created;
    return new FakeCodec(QString::fromUtf16(path), mode && std::strcmp(mode, "fail") == 0);
}

FAKE_EXPORT void ReleasePhotoCodec(ExternalCodec* codec)
{
    if (!codec) {
        ++g_releasedNull;
        return;
    }
    ++g_released;
    delete static_cast<FakeCodec*>(codec);
}

FAKE_EXPORT void FakeCodecCounts(int* created, int* released, int* releasedNull)
{
    *created = g_created;
    *released = g_released;
    *releasedNull = g_releasedNull;
}
