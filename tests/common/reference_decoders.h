// Reference decodes of a corpus file by the established libraries themselves, in this
// process: libpng for PNG and libjpeg-turbo for JPEG, each to 32-bit ARGB with the plainest
// transforms (palette and grey expanded, 16-bit samples cut to 8, no gamma). A null image
// when the library refuses the file or for layouts it has no plain RGB answer for (CMYK).
#pragma once

#include <QImage>
#include <QString>

namespace corpus {

QImage libpngDecode(const QString& path);
QImage libjpegDecode(const QString& path);

} // namespace corpus
