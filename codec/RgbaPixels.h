// A decoded picture written into a host's memory as straight RGBA bytes (R, G, B, A, not
// premultiplied), with the host's row stride: the bytes a PNG that Qt writes of the picture
// holds, since Qt's own conversion to Format_RGBA8888 does the unpremultiplying.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>

// Writes every row of picture into dst, rows stride bytes apart (at least width * 4). Large
// pictures are converted on the library's worker threads. False for a null picture.
bool copyToRgba(const QImage& picture, uint8_t* dst, size_t stride);
