// The codec object of the reference HEIC add-on: one HEIF file over libheif. decode() gives
// the primary image, upright as the file's transformations say (rotation, mirroring,
// cropping applied by libheif); exifData() gives the primary image's EXIF block laid out as
// a JPEG APP1 payload.
#pragma once

#include <string>

#include "plugins/ExternalCodec.h"

struct heif_context;
struct heif_image_handle;

class HeifCodec final : public ExternalCodec {
public:
    explicit HeifCodec(std::string path);
    ~HeifCodec();
    HeifCodec(const HeifCodec&) = delete;
    HeifCodec& operator=(const HeifCodec&) = delete;

    void reserved() override {}
    int32_t decode() override;
    QByteArray exifData() override;
    QVector<QImage>& decodedFrames() override { return frames; }

private:
    // Opens the file and its primary image once; false when libheif refuses either.
    bool open();

    std::string path;      // file-system bytes
    heif_context* context = nullptr;
    heif_image_handle* primary = nullptr;
    bool opened = false;
    QVector<QImage> frames;
};
