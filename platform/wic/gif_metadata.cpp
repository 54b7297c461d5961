// Query readers over the GIF descriptors that the record walk collected.
#include "platform/wic/gif_metadata.h"

namespace wic {

namespace {

// Wraps the fields of the walked GIF descriptors in typed PropVariants and sets them under fixed
// paths in a new MapQueryReader, one for the screen or one for a frame. The reference to that
// reader goes to the caller. Running out of memory is thrown, not returned, so callers have to
// catch bad_alloc.
com::PropVariant boolValue(bool v)
{
    com::PropVariant p;
    p.vt = com::VT_BOOL;
    p.boolVal = v;
    return p;
}

com::PropVariant ui1Value(uint8_t v)
{
    com::PropVariant p;
    p.vt = com::VT_UI1;
    p.bVal = v;
    return p;
}

com::PropVariant ui2Value(uint16_t v)
{
    com::PropVariant p;
    p.vt = com::VT_UI2;
    p.uiVal = v;
    return p;
}

// The 3-bit size field of a colour table of `count` entries (count = 2 ^ (field + 1)).
uint8_t tableSizeField(size_t count)
{
    uint8_t field = 0;
    // Finds the smallest field whose table holds count: 5 entries give 2 (2 and 4 are too small, 8
    // fits), 256 give 7. The cap at 7 keeps the result within 3 bits; 0 entries give 0, the same
    // as 2 entries.
    while (field < 7 && (size_t(2) << field) < count)
        ++field;
    return field;
}

} // namespace

com::ComPtr<MetadataQueryReader> createGifScreenMetadata(const gif::Screen& screen,
                                                         const uint8_t* signature)
{
    auto reader = com::ComPtr<MapQueryReader>::attach(new MapQueryReader(GUID_ContainerFormatGif));
    if (signature) {
        com::PropVariant sig;
        sig.vt = com::VT_VECTOR | com::VT_UI1;
        // Reads exactly 6 bytes, so signature must have that many. The decoder passes the start of
        // a file the walk accepted, and the walk refuses anything shorter.
        sig.blob.assign(signature, signature + 6);
        reader->set(u"/logscrdesc/Signature", sig);
    }
    reader->set(u"/logscrdesc/Width", ui2Value(screen.width));
    reader->set(u"/logscrdesc/Height", ui2Value(screen.height));
    reader->set(u"/logscrdesc/GlobalColorTableFlag", boolValue(screen.hasGlobalTable));
    reader->set(u"/logscrdesc/ColorResolution", ui1Value(screen.colorResolution));
    reader->set(u"/logscrdesc/SortFlag", boolValue(screen.sorted));
    // 0 stands for no table as well as for a table of 2 entries; GlobalColorTableFlag tells them
    // apart.
    reader->set(u"/logscrdesc/GlobalColorTableSize",
                ui1Value(screen.hasGlobalTable ? tableSizeField(screen.globalColors.size()) : 0));
    reader->set(u"/logscrdesc/BackgroundColorIndex", ui1Value(screen.backgroundIndex));
    reader->set(u"/logscrdesc/PixelAspectRatio", ui1Value(screen.aspectByte));
    return reader;
}

com::ComPtr<MetadataQueryReader> createGifFrameMetadata(const gif::Frame& frame)
{
    auto reader = com::ComPtr<MapQueryReader>::attach(new MapQueryReader(GUID_ContainerFormatGif));
    reader->set(u"/imgdesc/Left", ui2Value(frame.left));
    reader->set(u"/imgdesc/Top", ui2Value(frame.top));
    reader->set(u"/imgdesc/Width", ui2Value(frame.width));
    reader->set(u"/imgdesc/Height", ui2Value(frame.height));
    reader->set(u"/imgdesc/LocalColorTableFlag", boolValue(frame.hasLocalTable));
    reader->set(u"/imgdesc/InterlaceFlag", boolValue(frame.interlaced));
    reader->set(u"/imgdesc/SortFlag", boolValue(frame.localSorted));
    reader->set(u"/imgdesc/LocalColorTableSize",
                ui1Value(frame.hasLocalTable ? tableSizeField(frame.localColors.size()) : 0));
    const gif::Control& c = frame.control;
    if (c.present) {
        reader->set(u"/grctlext/Disposal", ui1Value(c.disposal));
        reader->set(u"/grctlext/UserInputFlag", boolValue(c.userInput));
        reader->set(u"/grctlext/TransparencyFlag", boolValue(c.transparentIndex >= 0));
        reader->set(u"/grctlext/Delay", ui2Value(c.delay));
        // With no transparent colour the index is negative and goes out as 0, which is also a real
        // index; TransparencyFlag tells the two apart.
        reader->set(u"/grctlext/TransparentColorIndex",
                    ui1Value(c.transparentIndex >= 0 ? uint8_t(c.transparentIndex) : 0));
    }
    return reader;
}

} // namespace wic
