// XBM decoder of the imaging layer, our own: X11 bitmaps (an array of chars, 8 pixels a value)
// and X10 bitmaps (an array of shorts, 16 pixels a value); rows padded to whole values, the
// lowest bit leftmost, a set bit black, a clear one white. The width and height come from the
// "_width" and "_height" defines; the file must hold enough text for every value before a
// decoder is made, and a value list that ends early fails.
#include <cstring>
#include <string>

#include "platform/wic/formats.h"

namespace wic {

namespace {

struct XbmInfo {
    uint32_t width = 0, height = 0;
    bool x10 = false;
    size_t values = 0; // offset just after the '{'
};

// The first "#define <name>_<key> <number>" of the text; false when absent or out of range.
bool defineValue(const char* d, size_t n, const char* key, uint32_t* out)
{
    const std::string text(d, n);
    const std::string suffix = std::string("_") + key;
    size_t at = 0;
    while ((at = text.find("#define", at)) != std::string::npos) {
        size_t p = at + 7;
        while (p < n && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        size_t nameEnd = p;
        while (nameEnd < n && text[nameEnd] != ' ' && text[nameEnd] != '\t' && text[nameEnd] != '\n')
            ++nameEnd;
        const std::string name = text.substr(p, nameEnd - p);
        at = nameEnd;
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        p = nameEnd;
        while (p < n && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        uint64_t v = 0;
        size_t digits = 0;
        while (p < n && text[p] >= '0' && text[p] <= '9' && v <= 0xFFFFFFFFu) {
            v = v * 10 + uint32_t(text[p++] - '0');
            ++digits;
        }
        if (digits == 0 || v == 0 || v > 0xFFFFFFu)
            return false;
        *out = uint32_t(v);
        return true;
    }
    return false;
}

HRESULT parse(const uint8_t* d, size_t n, XbmInfo* info)
{
    if (!d || n == 0)
        return WINCODEC_ERR_BADHEADER;
    const char* t = reinterpret_cast<const char*>(d);
    // The header lies before the value list; only that part is searched.
    const void* brace = std::memchr(t, '{', n);
    if (!brace)
        return WINCODEC_ERR_BADHEADER;
    const size_t head = size_t(static_cast<const char*>(brace) - t);
    if (!defineValue(t, head, "width", &info->width) || !defineValue(t, head, "height", &info->height))
        return WINCODEC_ERR_BADHEADER;
    const std::string header(t, head);
    const size_t bits = header.rfind("_bits");
    if (bits == std::string::npos)
        return WINCODEC_ERR_BADHEADER;
    info->x10 = header.find("short") != std::string::npos;
    info->values = head + 1;
    const uint64_t perRow = info->x10 ? (uint64_t(info->width) + 15) / 16 : (uint64_t(info->width) + 7) / 8;
    // Every value takes at least two characters ("0,"), the last one.
    if (perRow * info->height * 2 - 1 > n - info->values)
        return WINCODEC_ERR_BADSTREAMDATA;
    return com::S_OK;
}

class XbmFrame : public WholeFrame {
public:
    XbmFrame(const DecoderSource& src, const XbmInfo& info)
        : WholeFrame(info.width, info.height, false), src_(src), info_(info)
    {
    }

private:
    // The next number of the list (hex with 0x, or decimal); false at its end.
    bool next(size_t& p, uint32_t* v) const
    {
        const char* t = reinterpret_cast<const char*>(src_.data);
        const size_t n = src_.size;
        while (p < n && !(t[p] >= '0' && t[p] <= '9')) {
            if (t[p] == '}')
                return false;
            ++p;
        }
        if (p >= n)
            return false;
        uint32_t value = 0;
        if (t[p] == '0' && p + 1 < n && (t[p + 1] == 'x' || t[p + 1] == 'X')) {
            p += 2;
            for (; p < n; ++p) {
                const char c = t[p];
                const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
                if (digit < 0)
                    break;
                value = (value << 4 | uint32_t(digit)) & 0xFFFFu;
            }
        } else {
            for (; p < n && t[p] >= '0' && t[p] <= '9'; ++p)
                value = (value * 10 + uint32_t(t[p] - '0')) & 0xFFFFu;
        }
        *v = value;
        return true;
    }

    HRESULT decodeAll(uint8_t* out, size_t stride) override
    {
        const uint32_t bitsPer = info_.x10 ? 16 : 8;
        const uint32_t perRow = (info_.width + bitsPer - 1) / bitsPer;
        size_t p = info_.values;
        for (uint32_t y = 0; y < info_.height; ++y) {
            uint8_t* o = out + size_t(y) * stride;
            for (uint32_t k = 0; k < perRow; ++k) {
                uint32_t v = 0;
                if (!next(p, &v))
                    return WINCODEC_ERR_BADSTREAMDATA;
                for (uint32_t b = 0; b < bitsPer; ++b) {
                    const uint32_t x = k * bitsPer + b;
                    if (x >= info_.width)
                        break;
                    const uint8_t c = (v >> b) & 1 ? 0 : 255;
                    uint8_t* px = o + size_t(x) * 4;
                    px[0] = px[1] = px[2] = c;
                    px[3] = 255;
                }
            }
        }
        return com::S_OK;
    }

    DecoderSource src_;
    XbmInfo info_;
};

} // namespace

bool sniffXbm(const uint8_t* d, size_t n)
{
    return n >= 8 && std::memcmp(d, "#define ", 8) == 0;
}

HRESULT createXbmDecoder(const DecoderSource& source, BitmapDecoder** decoder)
{
    XbmInfo info;
    HRESULT hr = parse(source.data, source.size, &info);
    if (com::failed(hr))
        return hr;
    return createOneFrameDecoder(GUID_ContainerFormatXbm, new XbmFrame(source, info), decoder);
}

} // namespace wic
