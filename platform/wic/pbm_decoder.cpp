// Plain PBM decoder of the imaging layer, our own ("P1": the bits as the characters 0 and 1,
// blanks between them optional, comments from # to the line's end); 1 is black. The binary
// and grey/colour kinds are left to Qt's reader, which reads them right. The file must hold a
// character for every pixel before a decoder is made; bits that end early fail.
#include <cstring>

#include "platform/wic/formats.h"

namespace wic {

namespace {

inline bool blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips blanks and comments.
void skip(const uint8_t* d, size_t n, size_t& p)
{
    while (p < n) {
        if (blank(d[p])) {
            ++p;
        } else if (d[p] == '#') {
            while (p < n && d[p] != '\n')
                ++p;
        } else {
            break;
        }
    }
}

bool number(const uint8_t* d, size_t n, size_t& p, uint32_t* out)
{
    skip(d, n, p);
    uint64_t v = 0;
    size_t digits = 0;
    while (p < n && d[p] >= '0' && d[p] <= '9' && v <= 0xFFFFFFu) {
        v = v * 10 + uint32_t(d[p++] - '0');
        ++digits;
    }
    if (digits == 0 || v == 0 || v > 0xFFFFFFu)
        return false;
    *out = uint32_t(v);
    return true;
}

class PbmFrame : public WholeFrame {
public:
    PbmFrame(const DecoderSource& src, uint32_t width, uint32_t height, size_t data)
        : WholeFrame(width, height, false), src_(src), data_(data)
    {
    }

private:
    HRESULT decodeAll(uint8_t* out, size_t stride) override
    {
        const uint8_t* d = src_.data;
        const size_t n = src_.size;
        size_t p = data_;
        uint32_t w = 0, h = 0;
        GetSize(&w, &h);
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* o = out + size_t(y) * stride;
            for (uint32_t x = 0; x < w; ++x, o += 4) {
                skip(d, n, p);
                if (p >= n || (d[p] != '0' && d[p] != '1'))
                    return WINCODEC_ERR_BADSTREAMDATA;
                const uint8_t c = d[p++] == '1' ? 0 : 255;
                o[0] = o[1] = o[2] = c;
                o[3] = 255;
            }
        }
        return com::S_OK;
    }

    DecoderSource src_;
    size_t data_;
};

} // namespace

bool sniffPbm(const uint8_t* d, size_t n)
{
    return n >= 3 && d[0] == 'P' && d[1] == '1' && (blank(d[2]) || d[2] == '#');
}

HRESULT createPbmDecoder(const DecoderSource& source, BitmapDecoder** decoder)
{
    const uint8_t* d = source.data;
    const size_t n = source.size;
    if (!sniffPbm(d, n))
        return WINCODEC_ERR_BADHEADER;
    size_t p = 2;
    uint32_t w = 0, h = 0;
    if (!number(d, n, p, &w) || !number(d, n, p, &h) || p >= n || !blank(d[p]))
        return WINCODEC_ERR_BADHEADER;
    ++p;
    if (uint64_t(w) * h > n - p)
        return WINCODEC_ERR_BADSTREAMDATA;
    return createOneFrameDecoder(GUID_ContainerFormatPbm, new PbmFrame(source, w, h, p), decoder);
}

} // namespace wic
