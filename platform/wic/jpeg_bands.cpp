// Multi-threaded decode of a JPEG with restart markers, pixel-identical to one libjpeg-turbo
// decode: the scan is cut into bands at restart markers that begin an MCU row, and each band
// is decoded by libjpeg-turbo on a worker of the pool, from a stream of its own (the file's
// headers with the frame height cut to the band, the band's entropy-coded data with its
// restart markers renumbered from 0, an end marker), straight into its rows of the frame.
// One MCU row of context is decoded above and below each band and thrown away, so the
// upsampling of chroma at band edges sees the rows it sees in the whole decode. Any warning
// or error of any band answers false, and the caller decodes on one thread as before (which
// also gives damaged files their usual result and messages).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "platform/system/workers.h"
#include "platform/wic/codec_support.h"
#include "platform/wic/byte_order.h"

namespace wic {

namespace {

// What the band streams are built from.
struct Layout {
    size_t sofHeightAt = 0; // offset of the frame height in the SOF segment
    size_t scanStart = 0;   // first byte of entropy-coded data (just after SOS)
    uint32_t mcuRows = 0, mcuHeight = 0, mcusPerRow = 0, interval = 0;
    uint32_t rowStep = 0;              // MCU rows that begin a restart interval are its multiples
    std::vector<size_t> intervalStart; // per restart interval: offset of its data
};

// Parses the markers of a baseline or extended sequential single-scan file with restart
// markers; false for anything else.
bool parseLayout(const uint8_t* d, size_t n, uint32_t width, uint32_t height, Layout* out)
{
    size_t pos = 2;
    uint32_t interval = 0, maxH = 0, maxV = 0;
    bool sof = false;
    while (pos + 4 <= n) {
        if (d[pos] != 0xFF)
            return false;
        const uint8_t m = d[pos + 1];
        if (m == 0xFF) {
            ++pos;
            continue;
        }
        const uint16_t len = be16(d + pos + 2);
        if (len < 2 || n - pos - 2 < len)
            return false;
        const uint8_t* seg = d + pos + 4;
        if (m == 0xC0 || m == 0xC1) {
            if (len < 8 || sof)
                return false;
            const int comps = seg[5];
            if (len < 8 + 3 * comps)
                return false;
            for (int k = 0; k < comps; ++k) {
                maxH = std::max<uint32_t>(maxH, seg[7 + 3 * k] >> 4);
                maxV = std::max<uint32_t>(maxV, seg[7 + 3 * k] & 15);
            }
            out->sofHeightAt = pos + 5;
            sof = true;
        } else if ((m >= 0xC2 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)) {
            return false; // progressive, lossless or arithmetic: not handled here
        } else if (m == 0xDD) {
            if (len < 4)
                return false;
            interval = be16(seg);
        } else if (m == 0xDA) {
            // A scan of every component (one interleaved scan) is what bands can split.
            if (!sof || len < 3 || seg[0] < 1)
                return false;
            out->scanStart = pos + 2 + len;
            break;
        }
        pos += 2 + len;
    }
    if (!sof || !out->scanStart || !interval || !maxH || !maxV || maxH > 4 || maxV > 4)
        return false;
    const uint32_t mcuW = 8 * maxH;
    out->mcuHeight = 8 * maxV;
    out->mcusPerRow = (width + mcuW - 1) / mcuW;
    out->mcuRows = (height + out->mcuHeight - 1) / out->mcuHeight;
    out->interval = interval;
    // MCU row r begins an interval when r * mcusPerRow is a multiple of the interval.
    uint32_t a = out->mcusPerRow, b = interval;
    while (b) {
        const uint32_t t = a % b;
        a = b;
        b = t;
    }
    out->rowStep = interval / a;
    // Restart markers in order; marker k ends interval k.
    out->intervalStart.push_back(out->scanStart);
    uint32_t expect = 0;
    for (size_t i = out->scanStart; i + 1 < n; ++i) {
        // memchr finds the few 0xFF bytes of the entropy-coded data many bytes at a time.
        const void* ff = std::memchr(d + i, 0xFF, n - 1 - i);
        if (!ff)
            break;
        i = size_t(static_cast<const uint8_t*>(ff) - d);
        const uint8_t m = d[i + 1];
        if (m == 0x00 || m == 0xFF)
            continue;
        if (m >= 0xD0 && m <= 0xD7) {
            if (uint32_t(m - 0xD0) != expect)
                return false;
            expect = (expect + 1) & 7;
            out->intervalStart.push_back(i + 2);
            ++i;
            continue;
        }
        break; // EOI or another marker: the scan ends
    }
    return uint64_t(out->intervalStart.size()) * interval >= uint64_t(out->mcuRows) * out->mcusPerRow;
}

// Decodes MCU rows [first, last) of the picture into their rows of buffer, with one MCU row
// of context either side where there is one.
bool decodeBand(const uint8_t* d, size_t n, const Layout& L, uint32_t height, uint32_t first, uint32_t last,
                uint32_t stride, uint8_t* buffer, int space, std::vector<uint8_t>& stream)
{
    const uint32_t from = first > 0 ? first - 1 : 0;
    const uint32_t to = std::min(last + 1, L.mcuRows);
    // Start at the last interval-beginning row at or above `from`; end with the interval that
    // begins at or below `to`.
    const uint32_t startRow = from / L.rowStep * L.rowStep;
    const uint32_t startInterval = uint32_t(uint64_t(startRow) * L.mcusPerRow / L.interval);
    const uint64_t endMcu = uint64_t(to) * L.mcusPerRow;
    const uint64_t endInterval = (endMcu + L.interval - 1) / L.interval;
    const size_t dataStart = L.intervalStart[startInterval];
    const size_t dataEnd = endInterval < L.intervalStart.size() ? L.intervalStart[size_t(endInterval)] : n;
    const uint32_t bandPixelsTop = startRow * L.mcuHeight;
    const uint32_t bandHeight = std::min(height, to * L.mcuHeight) - bandPixelsTop;

    stream.assign(d, d + L.scanStart);
    stream[L.sofHeightAt] = static_cast<uint8_t>(bandHeight >> 8);
    stream[L.sofHeightAt + 1] = static_cast<uint8_t>(bandHeight);
    stream.insert(stream.end(), d + dataStart, d + dataEnd);
    // Restart markers count from 0 again in the band's own stream.
    const uint8_t shift = static_cast<uint8_t>(startInterval & 7);
    for (size_t i = L.scanStart; i + 1 < stream.size(); ++i) {
        const void* ff = std::memchr(stream.data() + i, 0xFF, stream.size() - 1 - i);
        if (!ff)
            break;
        i = size_t(static_cast<const uint8_t*>(ff) - stream.data());
        if (stream[i + 1] >= 0xD0 && stream[i + 1] <= 0xD7) {
            stream[i + 1] = static_cast<uint8_t>(0xD0 + ((stream[i + 1] - 0xD0 - shift) & 7));
            ++i;
        }
    }
    stream.push_back(0xFF);
    stream.push_back(0xD9);

    // Rows past the band's own are not asked for: the row of context below is decoded only
    // as far as the band's last rows need it.
    const uint32_t keepTop = first * L.mcuHeight, keepEnd = std::min(height, last * L.mcuHeight);
    return decodeJpegStreamRows(stream.data(), stream.size(), space, 8, keepTop - bandPixelsTop,
                                keepEnd - keepTop, buffer, stride);
}

} // namespace

namespace {
constexpr uint64_t kDefaultBandMinPixels = uint64_t(1) << 20;
std::atomic<uint64_t> g_bandMinPixels{kDefaultBandMinPixels};
} // namespace

uint64_t bandDecodeMinPixels()
{
    return g_bandMinPixels.load(std::memory_order_relaxed);
}

void setBandDecodeMinPixels(uint64_t pixels)
{
    g_bandMinPixels.store(pixels ? pixels : kDefaultBandMinPixels, std::memory_order_relaxed);
}

bool decodeJpegBands(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint32_t stride,
                     uint8_t* buffer, unsigned threads, int space)
{
    if (threads < 2 || height > 0xFFFF || (space != JCS_EXT_BGRA && space != JCS_EXT_RGBA))
        return false;
    Layout L;
    if (!parseLayout(data, size, width, height, &L))
        return false;
    // Bands begin at rows that begin an interval, at least 8 MCU rows each.
    const uint32_t steps = (L.mcuRows + L.rowStep - 1) / L.rowStep;
    const uint32_t minSteps = std::max<uint32_t>(1, (8 + L.rowStep - 1) / L.rowStep);
    const unsigned bands = std::min<unsigned>(threads, steps / minSteps);
    if (bands < 2)
        return false;
    std::vector<uint32_t> edges;
    for (unsigned b = 0; b <= bands; ++b)
        edges.push_back(std::min(L.mcuRows, static_cast<uint32_t>(uint64_t(steps) * b / bands) * L.rowStep));
    std::vector<char> ok(bands, 0);
    auto run = [&](unsigned b) {
        std::vector<uint8_t> stream;
        ok[b] = decodeBand(data, size, L, height, edges[b], edges[b + 1], stride,
                           buffer + static_cast<size_t>(edges[b]) * L.mcuHeight * stride, space, stream);
    };
    sys::parallelFor(bands, run);
    return std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; });
}

} // namespace wic
