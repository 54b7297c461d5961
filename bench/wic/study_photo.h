// A photo-like 4000 x 3000 test picture encoded by libjpeg-turbo without restart markers,
// for the JPEG entropy-decoding studies.
#pragma once

#include <QImage>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/common/jpeg_encode.h"

namespace benchstudy {

inline std::vector<uint8_t> photoJpeg(int w, int h, int quality)
{
    QImage img(w, h, QImage::Format_RGB888);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = img.scanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            const int n = int(rng() & 15);
            p[0] = uint8_t((x * 255 / w + n) & 0xFF);
            p[1] = uint8_t((y * 255 / h + n) & 0xFF);
            p[2] = uint8_t(((x + y) / 16 + n) & 0xFF);
        }
    }
    testenv::JpegSettings settings;
    settings.quality = quality;
    return testenv::encodeJpeg(img.constBits(), size_t(img.bytesPerLine()), w, h, settings);
}

} // namespace benchstudy
