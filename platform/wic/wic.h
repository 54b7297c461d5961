// The imaging layer: factory, streams, decoders, frames, format converter, palettes,
// metadata query readers and encoders, shaped like the Windows imaging interfaces that the
// decoding code calls. Every object is reference counted (com::IUnknown) and created with one
// reference held by its creator; failures are HRESULT-shaped status codes, never exceptions.
//
// Decoding is pull-based: a decoder only parses headers when it is created, a frame reports
// its size and pixel format before any pixel is decoded, and CopyPixels decodes the asked
// rectangle straight into the caller's buffer. A FormatConverter to 32bppPBGRA passes the
// caller's buffer down to the frame when the frame can produce that layout itself (JPEG, PNG,
// TIFF, BMP all can), so a whole-frame copy decodes once, with no intermediate image.
// 32bppPBGRA is QImage::Format_ARGB32_Premultiplied on this little-endian machine.
//
// Paths are UTF-16 (char16_t, as QString::utf16() gives them); they are converted to the
// file system's UTF-8 inside the layer.
//
// Threading: objects are not shared between threads by this layer; the factory can only be
// created on a thread that has called com::CoInitialize (CO_E_NOTINITIALIZED otherwise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com/com.h"
#include "platform/com/propvariant.h"

namespace wic {

using com::HRESULT;

// ---------------------------------------------------------------------------------------
// Identifiers.
struct Guid {
    uint32_t d1;
    uint16_t d2;
    uint16_t d3;
    uint8_t d4[8];
};
bool operator==(const Guid& a, const Guid& b);
inline bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }
extern const Guid GUID_NULL;

// Class and interface ids used with CoCreateInstance.
extern const Guid CLSID_WICImagingFactory;
extern const Guid IID_IWICImagingFactory;
constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;

// Container formats.
extern const Guid GUID_ContainerFormatBmp;
extern const Guid GUID_ContainerFormatPng;
extern const Guid GUID_ContainerFormatJpeg;
extern const Guid GUID_ContainerFormatTiff;
extern const Guid GUID_ContainerFormatGif;
extern const Guid GUID_ContainerFormatIco;
// Containers without an identifier of the system's own; these are ours.
extern const Guid GUID_ContainerFormatTga;
extern const Guid GUID_ContainerFormatPcx;
extern const Guid GUID_ContainerFormatXbm;
extern const Guid GUID_ContainerFormatPbm;

// Pixel formats. Byte order in memory is the order of the letters (BGRA: blue first).
// "P" is premultiplied alpha. Indexed formats take their colours from the frame's palette.
extern const Guid GUID_WICPixelFormatDontCare;
extern const Guid GUID_WICPixelFormat1bppIndexed;
extern const Guid GUID_WICPixelFormat2bppIndexed;
extern const Guid GUID_WICPixelFormat4bppIndexed;
extern const Guid GUID_WICPixelFormat8bppIndexed;
extern const Guid GUID_WICPixelFormatBlackWhite;
extern const Guid GUID_WICPixelFormat8bppGray;
extern const Guid GUID_WICPixelFormat16bppGray;
extern const Guid GUID_WICPixelFormat8bppAlpha;
extern const Guid GUID_WICPixelFormat16bppBGR555;
extern const Guid GUID_WICPixelFormat16bppBGR565;
extern const Guid GUID_WICPixelFormat24bppBGR;
extern const Guid GUID_WICPixelFormat24bppRGB;
extern const Guid GUID_WICPixelFormat32bppBGR;
extern const Guid GUID_WICPixelFormat32bppBGRA;
extern const Guid GUID_WICPixelFormat32bppPBGRA;
extern const Guid GUID_WICPixelFormat32bppRGBA;
extern const Guid GUID_WICPixelFormat32bppCMYK;
extern const Guid GUID_WICPixelFormat48bppRGB;
extern const Guid GUID_WICPixelFormat64bppRGBA;

// Bits per pixel of a pixel format above; 0 for an unknown one.
uint32_t bitsPerPixel(const Guid& pixelFormat);
// A readable name of a pixel or container format ("32bppPBGRA", "Png"), for messages and tests.
const char* formatName(const Guid& format);

// ---------------------------------------------------------------------------------------
// Status codes (beyond the general ones of platform/com).
constexpr HRESULT WINCODEC_ERR_GENERIC_ERROR = com::E_FAIL;
// A success of CopyPixels whose picture is incomplete: the data ends early and what it holds
// was decoded (the rest in the decoder's own fill, libjpeg's mid-grey). Only the JPEG decoder
// answers it; every other decoder refuses data that ends early.
constexpr HRESULT WINCODEC_S_INCOMPLETE = static_cast<HRESULT>(0x00082F01u);
constexpr HRESULT WINCODEC_ERR_WRONGSTATE = static_cast<HRESULT>(0x88982F04u);
constexpr HRESULT WINCODEC_ERR_VALUEOUTOFRANGE = static_cast<HRESULT>(0x88982F05u);
constexpr HRESULT WINCODEC_ERR_UNKNOWNIMAGEFORMAT = static_cast<HRESULT>(0x88982F07u);
constexpr HRESULT WINCODEC_ERR_NOTINITIALIZED = static_cast<HRESULT>(0x88982F0Cu);
constexpr HRESULT WINCODEC_ERR_PROPERTYNOTFOUND = static_cast<HRESULT>(0x88982F40u);
constexpr HRESULT WINCODEC_ERR_CODECNOTHUMBNAIL = static_cast<HRESULT>(0x88982F44u);
constexpr HRESULT WINCODEC_ERR_PALETTEUNAVAILABLE = static_cast<HRESULT>(0x88982F45u);
constexpr HRESULT WINCODEC_ERR_CODECTOOMANYSCANLINES = static_cast<HRESULT>(0x88982F46u);
constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = static_cast<HRESULT>(0x88982F50u);
constexpr HRESULT WINCODEC_ERR_IMAGESIZEOUTOFRANGE = static_cast<HRESULT>(0x88982F51u);
constexpr HRESULT WINCODEC_ERR_BADIMAGE = static_cast<HRESULT>(0x88982F60u);
constexpr HRESULT WINCODEC_ERR_BADHEADER = static_cast<HRESULT>(0x88982F61u);
constexpr HRESULT WINCODEC_ERR_FRAMEMISSING = static_cast<HRESULT>(0x88982F62u);
constexpr HRESULT WINCODEC_ERR_BADMETADATAHEADER = static_cast<HRESULT>(0x88982F63u);
constexpr HRESULT WINCODEC_ERR_BADSTREAMDATA = static_cast<HRESULT>(0x88982F70u);
constexpr HRESULT WINCODEC_ERR_STREAMWRITE = static_cast<HRESULT>(0x88982F71u);
constexpr HRESULT WINCODEC_ERR_STREAMREAD = static_cast<HRESULT>(0x88982F72u);
constexpr HRESULT WINCODEC_ERR_STREAMNOTAVAILABLE = static_cast<HRESULT>(0x88982F73u);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT = static_cast<HRESULT>(0x88982F80u);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDOPERATION = static_cast<HRESULT>(0x88982F81u);
constexpr HRESULT WINCODEC_ERR_INSUFFICIENTBUFFER = static_cast<HRESULT>(0x88982F8Cu);
constexpr HRESULT WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE = static_cast<HRESULT>(0x88982F8Eu);
constexpr HRESULT WINCODEC_ERR_INVALIDQUERYREQUEST = static_cast<HRESULT>(0x88982F90u);
// The Win32 "file not found" status (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)).
constexpr HRESULT WIC_E_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);

// A short text for a status code ("WINCODEC_ERR_BADHEADER", "S_OK", "0x80004005").
std::string statusText(HRESULT hr);

// ---------------------------------------------------------------------------------------
// Options.
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;

enum WICDecodeOptions : uint32_t {
    WICDecodeMetadataCacheOnDemand = 0,
    WICDecodeMetadataCacheOnLoad = 1,
};
enum WICBitmapDitherType : uint32_t {
    WICBitmapDitherTypeNone = 0,
};
enum WICBitmapPaletteType : uint32_t {
    WICBitmapPaletteTypeCustom = 0,
};
enum WICBitmapEncoderCacheOption : uint32_t {
    WICBitmapEncoderCacheInMemory = 0,
    WICBitmapEncoderCacheTempFile = 1,
    WICBitmapEncoderNoCache = 2,
};
enum StreamSeekOrigin : uint32_t {
    STREAM_SEEK_SET = 0,
    STREAM_SEEK_CUR = 1,
    STREAM_SEEK_END = 2,
};

// A pixel rectangle; a null rectangle argument means the whole bitmap.
struct WICRect {
    int32_t X;
    int32_t Y;
    int32_t Width;
    int32_t Height;
};

// ---------------------------------------------------------------------------------------
// Interfaces.

// A colour table: colours are 0xAARRGGBB.
class Palette : public com::IUnknown {
public:
    virtual HRESULT InitializeCustom(const uint32_t* colors, uint32_t count) = 0;
    virtual HRESULT InitializeFromPalette(Palette* source) = 0;
    virtual HRESULT GetColorCount(uint32_t* count) = 0;
    // Copies up to count colours; actual receives how many were copied.
    virtual HRESULT GetColors(uint32_t count, uint32_t* colors, uint32_t* actual) = 0;
    virtual HRESULT HasAlpha(bool* hasAlpha) = 0;
};

// Something that has pixels: a decoded frame, a converter.
class BitmapSource : public com::IUnknown {
public:
    virtual HRESULT GetSize(uint32_t* width, uint32_t* height) = 0;
    virtual HRESULT GetPixelFormat(Guid* pixelFormat) = 0;
    virtual HRESULT GetResolution(double* dpiX, double* dpiY) = 0;
    // WINCODEC_ERR_PALETTEUNAVAILABLE when the source has no palette.
    virtual HRESULT CopyPalette(Palette* palette) = 0;
    // Decodes rect (null: everything) in the source's pixel format into buffer, row by row
    // with stride bytes between rows. E_INVALIDARG when the rectangle is outside the source,
    // the stride is below a row's bytes or bufferSize cannot hold the rectangle; nothing
    // beyond bufferSize is ever written.
    virtual HRESULT CopyPixels(const WICRect* rect, uint32_t stride, uint32_t bufferSize,
                               uint8_t* buffer) = 0;
};

// Named metadata of a container or a frame: "/logscrdesc/GlobalColorTableFlag",
// "/imgdesc/Left", ... WINCODEC_ERR_PROPERTYNOTFOUND when the name has no value.
class MetadataQueryReader : public com::IUnknown {
public:
    virtual HRESULT GetContainerFormat(Guid* format) = 0;
    virtual HRESULT GetMetadataByName(const char16_t* name, com::PropVariant* value) = 0;
    HRESULT GetMetadataByName(const std::u16string& name, com::PropVariant* value)
    {
        return GetMetadataByName(name.c_str(), value);
    }
};

// One frame of a decoder.
class FrameDecode : public BitmapSource {
public:
    // WINCODEC_ERR_UNSUPPORTEDOPERATION when the format keeps no frame metadata.
    virtual HRESULT GetMetadataQueryReader(MetadataQueryReader** reader) = 0;

    // Reduced-size decoding while decoding (JPEG: its DCT scales 1/1, 1/2, 1/4, 1/8).
    // GetClosestSize turns the wanted size, in place, into the smallest size the frame can
    // decode to directly that is not below it (the frame's own size when none is smaller).
    // CopyScaledPixels decodes the whole frame at such a size into buffer in format (one
    // of the converter's targets). Frames without it answer WINCODEC_ERR_UNSUPPORTEDOPERATION.
    virtual HRESULT GetClosestSize(uint32_t* width, uint32_t* height)
    {
        (void)width, (void)height;
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    }
    virtual HRESULT CopyScaledPixels(uint32_t width, uint32_t height, const Guid& format,
                                     uint32_t stride, uint32_t bufferSize, uint8_t* buffer)
    {
        (void)width, (void)height, (void)format, (void)stride, (void)bufferSize, (void)buffer;
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    }
};

// An opened image container.
class BitmapDecoder : public com::IUnknown {
public:
    virtual HRESULT GetContainerFormat(Guid* format) = 0;
    // The container's global palette (GIF); WINCODEC_ERR_PALETTEUNAVAILABLE otherwise.
    virtual HRESULT CopyPalette(Palette* palette) = 0;
    virtual HRESULT GetMetadataQueryReader(MetadataQueryReader** reader) = 0;
    virtual HRESULT GetFrameCount(uint32_t* count) = 0;
    // WINCODEC_ERR_FRAMEMISSING for an index not below the frame count.
    virtual HRESULT GetFrame(uint32_t index, FrameDecode** frame) = 0;
};

// Converts a source to another pixel format on the fly, while pixels are copied out of it.
// Targets: 32bppPBGRA, 32bppBGRA, 32bppBGR. Holds a reference on its source.
class FormatConverter : public BitmapSource {
public:
    virtual HRESULT Initialize(BitmapSource* source, const Guid& dstFormat,
                               WICBitmapDitherType dither, Palette* palette,
                               double alphaThresholdPercent, WICBitmapPaletteType paletteType) = 0;
    virtual HRESULT CanConvert(const Guid& srcFormat, const Guid& dstFormat, bool* canConvert) = 0;
};

// A byte stream over a file or over memory the caller keeps alive.
class Stream : public com::IUnknown {
public:
    virtual HRESULT Read(void* buffer, uint32_t size, uint32_t* read) = 0;
    virtual HRESULT Write(const void* buffer, uint32_t size, uint32_t* written) = 0;
    virtual HRESULT Seek(int64_t move, StreamSeekOrigin origin, uint64_t* newPosition) = 0;
    virtual HRESULT GetSize(uint64_t* size) = 0;
    // access GENERIC_READ opens an existing file; GENERIC_WRITE creates or truncates it.
    virtual HRESULT InitializeFromFilename(const char16_t* path, uint32_t access) = 0;
    // Reads (and writes in place) the caller's buffer, which is not copied: it must stay
    // valid until the stream and every decoder made from it are released.
    virtual HRESULT InitializeFromMemory(uint8_t* buffer, uint32_t size) = 0;
    // The whole readable content in one piece, valid while the stream lives (a memory
    // buffer or a read-only mapping of the file); E_NOTIMPL for a write stream.
    virtual HRESULT GetView(const uint8_t** data, uint64_t* size) = 0;
};

// Name/value options of a frame encoder ("ImageQuality": VT_R4 0..1 for JPEG).
class PropertyBag : public com::IUnknown {
public:
    virtual HRESULT Write(const char16_t* name, const com::PropVariant& value) = 0;
    virtual HRESULT Read(const char16_t* name, com::PropVariant* value) = 0;
};

// One frame being written.
class FrameEncode : public com::IUnknown {
public:
    virtual HRESULT Initialize(PropertyBag* options) = 0;
    virtual HRESULT SetSize(uint32_t width, uint32_t height) = 0;
    virtual HRESULT SetResolution(double dpiX, double dpiY) = 0;
    // Takes the requested pixel format and answers, in place, the layout the encoder will
    // read from WritePixels (it never fails for a known format; it may pick another one).
    virtual HRESULT SetPixelFormat(Guid* pixelFormat) = 0;
    virtual HRESULT SetPalette(Palette* palette) = 0;
    // Appends lineCount rows of the answered layout. Indexed pixels need a palette first
    // (WINCODEC_ERR_PALETTEUNAVAILABLE).
    virtual HRESULT WritePixels(uint32_t lineCount, uint32_t stride, uint32_t bufferSize,
                                const uint8_t* pixels) = 0;
    // Writes the frame; every row must have been given (WINCODEC_ERR_WRONGSTATE otherwise).
    virtual HRESULT Commit() = 0;
};

// Writes an image container to a stream.
class BitmapEncoder : public com::IUnknown {
public:
    virtual HRESULT Initialize(Stream* stream, WICBitmapEncoderCacheOption cacheOption) = 0;
    virtual HRESULT GetContainerFormat(Guid* format) = 0;
    virtual HRESULT SetPalette(Palette* palette) = 0;
    // options may be null; when given it receives a new property bag for the frame.
    virtual HRESULT CreateNewFrame(FrameEncode** frame, PropertyBag** options) = 0;
    virtual HRESULT Commit() = 0;
};

// Creates every other object of the layer.
class ImagingFactory : public com::IUnknown {
public:
    // The decoder is chosen by the file's first bytes (the vendor argument is ignored).
    // WIC_E_FILE_NOT_FOUND for a missing file, WINCODEC_ERR_COMPONENTNOTFOUND for content
    // no decoder recognises, the decoder's status for a bad header.
    virtual HRESULT CreateDecoderFromFilename(const char16_t* path, const Guid* vendor,
                                              uint32_t access, WICDecodeOptions options,
                                              BitmapDecoder** decoder) = 0;
    // The decoder holds a reference on the stream.
    virtual HRESULT CreateDecoderFromStream(Stream* stream, const Guid* vendor,
                                            WICDecodeOptions options, BitmapDecoder** decoder) = 0;
    virtual HRESULT CreateFormatConverter(FormatConverter** converter) = 0;
    virtual HRESULT CreatePalette(Palette** palette) = 0;
    virtual HRESULT CreateStream(Stream** stream) = 0;
    // Bmp, Png, Jpeg, Tiff; WINCODEC_ERR_COMPONENTNOTFOUND for another container.
    virtual HRESULT CreateEncoder(const Guid& containerFormat, const Guid* vendor,
                                  BitmapEncoder** encoder) = 0;
};

// Creates the imaging factory: clsid CLSID_WICImagingFactory and iid IID_IWICImagingFactory,
// no outer object. CO_E_NOTINITIALIZED when the calling thread has not initialised COM,
// E_NOINTERFACE / CLASS_E_CLASSNOTAVAILABLE-shaped failures for other ids.
HRESULT CoCreateInstance(const Guid& clsid, com::IUnknown* outer, uint32_t clsContext,
                         const Guid& iid, void** object);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

// Shorthand: CoCreateInstance of the factory into a ComPtr.
HRESULT createImagingFactory(com::ComPtr<ImagingFactory>& factory);

} // namespace wic
