// Headers of small crafted TGA and PCX files, for tests and benchmarks that claim a picture
// size in a header: 32-bit TGA (image type given) and 8-bit three-plane PCX.
#pragma once

#include <QByteArray>

namespace testenv {

inline void putLe16(QByteArray& b, int at, int v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

inline QByteArray tgaHeader(int type, int width, int height)
{
    QByteArray h(18, '\0');
    h[2] = char(type);
    putLe16(h, 12, width);
    putLe16(h, 14, height);
    h[16] = 32;
    h[17] = 8;
    return h;
}

inline QByteArray pcxHeader(int width, int height)
{
    QByteArray h(128, '\0');
    h[0] = 0x0A, h[1] = 5, h[2] = 1, h[3] = 8;
    putLe16(h, 8, width - 1);
    putLe16(h, 10, height - 1);
    h[65] = 3;
    putLe16(h, 66, width);
    return h;
}

} // namespace testenv
