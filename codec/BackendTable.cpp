// The rows of the backend table.
#include "codec/BackendTable.h"

#include "backends/ImageGdi.h"
#include "backends/ImageGif.h"
#include "backends/ImagePixmap.h"
#include "backends/ImageSvg.h"
#include "codec/base/ImageFormats.h"

namespace {

// Maps a detected format to the class that handles it: a scan of kRows yields a row, whose make or
// facts pointer ImageWrapper then calls, so narrower tests must stand before the catch-all.
template <class Backend>
ImageBase* make(ImageHost* host)
{
    // The caller owns the result; ImageWrapper deletes it through the ImageBase pointer.
    return new Backend(host);
}

bool anyFormat(const ImageFormat&)
{
    return true;
}

// svgz (compressed SVG) is not taken by the SVG backend: the Qt reader reads it.
const BackendRow kRows[] = {
    {"metafile", [](const ImageFormat& f) { return f.isMetafile(); }, make<ImageGdi>, ImageGdi::readFacts},
    {"svg", [](const ImageFormat& f) { return f.is(ImageFormat::Svg); }, make<ImageSvg>, ImageSvg::readFacts},
    {"gif", [](const ImageFormat& f) { return f.is(ImageFormat::Gif); }, make<ImageGif>, ImageGif::readFacts},
    {"pixmap", anyFormat, make<ImagePixmap>, ImagePixmap::readFacts},
};

} // namespace

const BackendRow* backendRows(int& count)
{
    count = int(sizeof kRows / sizeof kRows[0]);
    return kRows;
}

const BackendRow& backendRowFor(const ImageFormat& format)
{
    // A GIF fails the metafile and svg tests and stops at the third row.
    for (const BackendRow& row : kRows) {
        if (row.matches(format))
            return row;
    }
    // Index 4 - 1 = 3, the pixmap row; anyFormat already matches there, so the loop returns first.
    return kRows[sizeof kRows / sizeof kRows[0] - 1];
}
