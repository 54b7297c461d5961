// Identifiers of the imaging layer: class, interface, container and pixel-format ids, their
// sizes and names, and the texts of status codes.
#include <cstdio>
#include <cstring>

#include "platform/wic/wic.h"

namespace wic {

// Gives the imaging layer one definition of each identifier it compares at run time, and turns
// identifiers and status codes into facts and text. Equality here is what the table lookups rest
// on: bitsPerPixel and formatName both scan one shared table of pixel-format and container ids and
// take the first entry whose id matches. statusText works the same way over a table of its own,
// keyed by status code. The tables are constant and nothing here keeps changing state, so the
// functions can be called in any order and from several threads.
bool operator==(const Guid& a, const Guid& b)
{
    // The fields are compared one by one, cheapest first, and memcmp covers just the eight bytes
    // of d4, so padding inside the struct could never affect the result.
    return a.d1 == b.d1 && a.d2 == b.d2 && a.d3 == b.d3 && std::memcmp(a.d4, b.d4, 8) == 0;
}

// A namespace-scope const has internal linkage unless an earlier declaration says extern, so the
// header must stay included above these definitions for other files to link to them.
const Guid GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const Guid CLSID_WICImagingFactory = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
const Guid IID_IWICImagingFactory = {0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};

const Guid GUID_ContainerFormatBmp = {0x0af1d87e, 0xfcfe, 0x4188, {0xbd, 0xeb, 0xa7, 0x90, 0x64, 0x71, 0xcb, 0xe3}};
const Guid GUID_ContainerFormatPng = {0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};
const Guid GUID_ContainerFormatJpeg = {0x19e4a5aa, 0x5662, 0x4fc5, {0xa0, 0xc0, 0x17, 0x58, 0x02, 0x8e, 0x10, 0x57}};
const Guid GUID_ContainerFormatTiff = {0x163bcc30, 0xe2e9, 0x4f0b, {0x96, 0x1d, 0xa3, 0xe9, 0xfd, 0xb7, 0x88, 0xa3}};
const Guid GUID_ContainerFormatGif = {0x1f8a5601, 0x7d4d, 0x4cbd, {0x9c, 0x82, 0x1b, 0xc8, 0xd4, 0xee, 0xb9, 0xa5}};
const Guid GUID_ContainerFormatIco = {0xa3a860c4, 0x338f, 0x4c17, {0x91, 0x9a, 0xfb, 0xa4, 0xb5, 0x62, 0x8f, 0x21}};
// This id and the three after it share everything but the second field, numbered 1 to 4, and the
// three letters in the tail. Another format in this family needs an unused number to stay
// distinct.
const Guid GUID_ContainerFormatTga = {0x696d676b, 0x0001, 0x4000, {0x80, 0x00, 't', 'g', 'a', 0, 0, 0}};
const Guid GUID_ContainerFormatPcx = {0x696d676b, 0x0002, 0x4000, {0x80, 0x00, 'p', 'c', 'x', 0, 0, 0}};
const Guid GUID_ContainerFormatXbm = {0x696d676b, 0x0003, 0x4000, {0x80, 0x00, 'x', 'b', 'm', 0, 0, 0}};
const Guid GUID_ContainerFormatPbm = {0x696d676b, 0x0004, 0x4000, {0x80, 0x00, 'p', 'b', 'm', 0, 0, 0}};

// The pixel formats built here differ in their last byte alone. PIXEL_FORMAT(24bppBGR, 0x0c)
// defines GUID_WICPixelFormat24bppBGR, whose tail ends 0xc9, 0x0c. A name may begin with a digit
// because it is pasted onto a prefix that makes it a valid identifier.
#define PIXEL_FORMAT(name, last) \
    const Guid GUID_WICPixelFormat##name = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, last}};
// DontCare has no row in the lookup table, so bitsPerPixel gives 0 for it and formatName gives
// "unknown".
PIXEL_FORMAT(DontCare, 0x00)
PIXEL_FORMAT(1bppIndexed, 0x01)
PIXEL_FORMAT(2bppIndexed, 0x02)
PIXEL_FORMAT(4bppIndexed, 0x03)
PIXEL_FORMAT(8bppIndexed, 0x04)
PIXEL_FORMAT(BlackWhite, 0x05)
PIXEL_FORMAT(8bppGray, 0x08)
PIXEL_FORMAT(16bppBGR555, 0x09)
PIXEL_FORMAT(16bppBGR565, 0x0a)
PIXEL_FORMAT(16bppGray, 0x0b)
PIXEL_FORMAT(24bppBGR, 0x0c)
PIXEL_FORMAT(24bppRGB, 0x0d)
PIXEL_FORMAT(32bppBGR, 0x0e)
PIXEL_FORMAT(32bppBGRA, 0x0f)
PIXEL_FORMAT(32bppPBGRA, 0x10)
PIXEL_FORMAT(48bppRGB, 0x15)
PIXEL_FORMAT(64bppRGBA, 0x16)
PIXEL_FORMAT(32bppCMYK, 0x1c)
#undef PIXEL_FORMAT
const Guid GUID_WICPixelFormat8bppAlpha = {0xe6cd0116, 0xeeba, 0x4161, {0xaa, 0x85, 0x27, 0xdd, 0x9f, 0xb3, 0xa8, 0x95}};
// Like 8bppAlpha, this id lies outside the common prefix and cannot come from the macro, so a
// pixel format must not be recognised by its first fifteen bytes.
const Guid GUID_WICPixelFormat32bppRGBA = {0xf5c7ad2d, 0x6a8d, 0x43dd, {0xa7, 0xa8, 0xa2, 0x99, 0x35, 0x26, 0x1a, 0xe9}};

namespace {
// Holds a pointer to the id rather than a copy, so each row refers to the definition above.
struct FormatInfo {
    const Guid* id;
    uint32_t bits;
    const char* name;
};
// A new format needs a row here as well as its id, or both lookups treat it as unknown. Container
// rows carry 0 bits because they serve formatName alone. Bit counts do not identify a format:
// 1bppIndexed and BlackWhite both have 1.
const FormatInfo formats[] = {
    {&GUID_WICPixelFormat1bppIndexed, 1, "1bppIndexed"},
    {&GUID_WICPixelFormat2bppIndexed, 2, "2bppIndexed"},
    {&GUID_WICPixelFormat4bppIndexed, 4, "4bppIndexed"},
    {&GUID_WICPixelFormat8bppIndexed, 8, "8bppIndexed"},
    {&GUID_WICPixelFormatBlackWhite, 1, "BlackWhite"},
    {&GUID_WICPixelFormat8bppGray, 8, "8bppGray"},
    {&GUID_WICPixelFormat16bppGray, 16, "16bppGray"},
    {&GUID_WICPixelFormat8bppAlpha, 8, "8bppAlpha"},
    {&GUID_WICPixelFormat16bppBGR555, 16, "16bppBGR555"},
    {&GUID_WICPixelFormat16bppBGR565, 16, "16bppBGR565"},
    {&GUID_WICPixelFormat24bppBGR, 24, "24bppBGR"},
    {&GUID_WICPixelFormat24bppRGB, 24, "24bppRGB"},
    {&GUID_WICPixelFormat32bppBGR, 32, "32bppBGR"},
    {&GUID_WICPixelFormat32bppBGRA, 32, "32bppBGRA"},
    {&GUID_WICPixelFormat32bppPBGRA, 32, "32bppPBGRA"},
    {&GUID_WICPixelFormat32bppRGBA, 32, "32bppRGBA"},
    {&GUID_WICPixelFormat32bppCMYK, 32, "32bppCMYK"},
    {&GUID_WICPixelFormat48bppRGB, 48, "48bppRGB"},
    {&GUID_WICPixelFormat64bppRGBA, 64, "64bppRGBA"},
    {&GUID_ContainerFormatBmp, 0, "Bmp"},
    {&GUID_ContainerFormatPng, 0, "Png"},
    {&GUID_ContainerFormatJpeg, 0, "Jpeg"},
    {&GUID_ContainerFormatTiff, 0, "Tiff"},
    {&GUID_ContainerFormatGif, 0, "Gif"},
    {&GUID_ContainerFormatIco, 0, "Ico"},
    {&GUID_ContainerFormatTga, 0, "Tga"},
    {&GUID_ContainerFormatPcx, 0, "Pcx"},
    {&GUID_ContainerFormatXbm, 0, "Xbm"},
    {&GUID_ContainerFormatPbm, 0, "Pbm"},
};
} // namespace

// Bits for one whole pixel, not per channel: 48bppRGB gives 48.
uint32_t bitsPerPixel(const Guid& pixelFormat)
{
    for (const FormatInfo& f : formats)
        if (*f.id == pixelFormat)
            return f.bits;
    // 0 means "no pixel size", for container ids as well as unlisted ones, so a caller must check
    // it before dividing by it or sizing a buffer.
    return 0;
}

// The result points to a string literal: it stays valid for the life of the program and must not
// be freed.
const char* formatName(const Guid& format)
{
    for (const FormatInfo& f : formats)
        if (*f.id == format)
            return f.name;
    return "unknown";
}

// Returns a string by value because the fallback text is built in a local buffer.
std::string statusText(HRESULT hr)
{
    struct Name {
        HRESULT hr;
        const char* text;
    };
    static const Name names[] = {
        {com::S_OK, "S_OK"},
        {com::S_FALSE, "S_FALSE"},
        {com::E_FAIL, "E_FAIL"},
        {com::E_INVALIDARG, "E_INVALIDARG"},
        {com::E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {com::E_POINTER, "E_POINTER"},
        {com::E_NOTIMPL, "E_NOTIMPL"},
        {com::E_NOINTERFACE, "E_NOINTERFACE"},
        {com::CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
        {WIC_E_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND"},
        {WINCODEC_ERR_WRONGSTATE, "WINCODEC_ERR_WRONGSTATE"},
        {WINCODEC_ERR_VALUEOUTOFRANGE, "WINCODEC_ERR_VALUEOUTOFRANGE"},
        {WINCODEC_ERR_UNKNOWNIMAGEFORMAT, "WINCODEC_ERR_UNKNOWNIMAGEFORMAT"},
        {WINCODEC_ERR_NOTINITIALIZED, "WINCODEC_ERR_NOTINITIALIZED"},
        {WINCODEC_ERR_PROPERTYNOTFOUND, "WINCODEC_ERR_PROPERTYNOTFOUND"},
        {WINCODEC_ERR_CODECNOTHUMBNAIL, "WINCODEC_ERR_CODECNOTHUMBNAIL"},
        {WINCODEC_ERR_PALETTEUNAVAILABLE, "WINCODEC_ERR_PALETTEUNAVAILABLE"},
        {WINCODEC_ERR_CODECTOOMANYSCANLINES, "WINCODEC_ERR_CODECTOOMANYSCANLINES"},
        {WINCODEC_ERR_COMPONENTNOTFOUND, "WINCODEC_ERR_COMPONENTNOTFOUND"},
        {WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "WINCODEC_ERR_IMAGESIZEOUTOFRANGE"},
        {WINCODEC_ERR_BADIMAGE, "WINCODEC_ERR_BADIMAGE"},
        {WINCODEC_ERR_BADHEADER, "WINCODEC_ERR_BADHEADER"},
        {WINCODEC_ERR_FRAMEMISSING, "WINCODEC_ERR_FRAMEMISSING"},
        {WINCODEC_ERR_BADMETADATAHEADER, "WINCODEC_ERR_BADMETADATAHEADER"},
        {WINCODEC_ERR_BADSTREAMDATA, "WINCODEC_ERR_BADSTREAMDATA"},
        {WINCODEC_ERR_STREAMWRITE, "WINCODEC_ERR_STREAMWRITE"},
        {WINCODEC_ERR_STREAMREAD, "WINCODEC_ERR_STREAMREAD"},
        {WINCODEC_ERR_STREAMNOTAVAILABLE, "WINCODEC_ERR_STREAMNOTAVAILABLE"},
        {WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, "WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT"},
        {WINCODEC_ERR_UNSUPPORTEDOPERATION, "WINCODEC_ERR_UNSUPPORTEDOPERATION"},
        {WINCODEC_ERR_INSUFFICIENTBUFFER, "WINCODEC_ERR_INSUFFICIENTBUFFER"},
        {WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE, "WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE"},
        {WINCODEC_ERR_INVALIDQUERYREQUEST, "WINCODEC_ERR_INVALIDQUERYREQUEST"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
    };
    // The first match wins, so if two constants ever shared a value, the earlier row would name
    // both.
    for (const Name& n : names)
        if (n.hr == hr)
            return n.text;
    // The fallback needs 11 bytes: "0x", eight digits and the terminator.
    char buf[16];
    // The cast matches what %X expects, and failure codes, which are negative as signed values,
    // print as their usual eight digits. An unlisted code 5 gives "0x00000005".
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

} // namespace wic
