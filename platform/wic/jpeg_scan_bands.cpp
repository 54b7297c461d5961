// Multi-threaded decode of a JPEG without restart markers, identical to one libjpeg-turbo
// decode. The MCU-row starts are found on several threads by our own walk of the file's
// Huffman codes (jpeg_entropy.h); then each band is decoded by libjpeg-turbo on its own
// thread from a stream of its own: the file's headers with the frame height cut to the band,
// the band's entropy-coded data realigned to begin on a byte with its first MCU's DC values
// made absolute (the DC tables carrying any category that needs, appended as the longest
// codes), an end marker. Where chroma is upsampled vertically (4:2:0), one MCU row of
// context is decoded above and below each band and thrown away, so that the upsampling at
// band edges sees the rows it sees in the whole decode. Anything that does not check answers false, and the caller decodes on one
// thread as before (with the usual result and messages for a damaged file).
//
// Memory: the scan's data once without its stuffed bytes, and the band streams, about the
// size of the file together; the MCU starts of the walk (20 bytes an MCU) while it runs.
#include <algorithm>
#include <mutex>
#include <exception>
#include <vector>

#include "platform/system/workers.h"
#include "platform/wic/codec_support.h"
#include "platform/wic/jpeg_entropy.h"

namespace wic {

namespace {

using jpegscan::DcPatch;
using jpegscan::McuStart;
using jpegscan::Scan;
using jpegscan::Unstuffed;

// Bands of fewer MCU rows than this cost more in context rows than they save.
constexpr uint32_t kMinBandRows = 8;
// Two bands a thread: a thread that the system holds back leaves its second band to others.
constexpr unsigned kBandsPerThread = 2;

void appendDht(std::vector<uint8_t>* s, int id, const jpegscan::HuffTable& t)
{
    const unsigned len = 2 + 1 + 16 + t.count;
    s->insert(s->end(), {0xFF, 0xC4, uint8_t(len >> 8), uint8_t(len), uint8_t(id)});
    s->insert(s->end(), t.bits + 1, t.bits + 17);
    s->insert(s->end(), t.vals, t.vals + t.count);
}

// The stream of MCU rows [from, to) of the picture.
bool bandStream(const uint8_t* d, const Scan& scan, const Unstuffed& data, const std::vector<McuStart>& rows,
                uint32_t from, uint32_t to, std::vector<uint8_t>* s)
{
    DcPatch patch;
    if (!jpegscan::planBand(scan, data, rows[from], &patch))
        return false;
    const uint32_t height = std::min(scan.height, to * scan.mcuHeight) - from * scan.mcuHeight;
    const uint64_t dataBytes = (rows[to].bit - rows[from].bit) / 8;
    s->reserve(scan.scanStart + 512 + size_t(dataBytes + dataBytes / 64));
    s->assign(d, d + scan.sosAt);
    (*s)[scan.sofHeightAt] = uint8_t(height >> 8);
    (*s)[scan.sofHeightAt + 1] = uint8_t(height);
    for (int t = 0; t < 4; ++t)
        if (patch.changed[t])
            appendDht(s, t, patch.table[t]);
    s->insert(s->end(), d + scan.sosAt, d + scan.scanStart);
    jpegscan::writeBandData(scan, data, rows[from], rows[to].bit, patch, s);
    s->push_back(0xFF);
    s->push_back(0xD9);
    return true;
}

bool decodeBands(const uint8_t* d, size_t size, int space, unsigned num, uint32_t stride, uint8_t* buffer,
                 unsigned threads)
{
    Scan scan;
    if (!jpegscan::parseScan(d, size, &scan) || scan.restartInterval)
        return false;
    if (uint64_t(scan.width) * scan.height < bandDecodeMinPixels())
        return false;
    // Output rows of picture row y (a multiple of the MCU height above the last row).
    if (uint64_t(scan.mcuHeight) * num % 8)
        return false;
    auto outRow = [&](uint64_t y) { return uint32_t((y * num + 7) / 8); };
    const unsigned bands = std::min<unsigned>(threads * kBandsPerThread, scan.mcuRows / kMinBandRows);
    if (bands < 2)
        return false;
    Unstuffed data;
    jpegscan::RowStarts finder;
    if (!jpegscan::unstuff(d, scan, threads, &data) || !finder.begin(scan, data, threads))
        return false;
    std::vector<uint32_t> edges;
    for (unsigned b = 0; b <= bands; ++b)
        edges.push_back(uint32_t(uint64_t(scan.mcuRows) * b / bands));
    const uint32_t context = scan.verticalUpsampling ? 1 : 0;
    auto streamRows = [&](unsigned b, uint32_t* from, uint32_t* to) {
        *from = edges[b] > context ? edges[b] - context : 0;
        *to = std::min(edges[b + 1] + context, scan.mcuRows);
    };
    std::vector<char> ok(bands, 0);
    const std::vector<McuStart>& rows = finder.rows();
    auto decode = [&](unsigned b) {
        const uint32_t first = edges[b], last = edges[b + 1];
        uint32_t from, to;
        streamRows(b, &from, &to);
        std::vector<uint8_t> stream;
        if (!bandStream(d, scan, data, rows, from, to, &stream))
            return;
        const uint32_t top = outRow(uint64_t(from) * scan.mcuHeight);
        const uint32_t keepTop = outRow(uint64_t(first) * scan.mcuHeight);
        const uint32_t keepEnd = outRow(std::min<uint64_t>(scan.height, uint64_t(last) * scan.mcuHeight));
        ok[b] = decodeJpegStreamRows(stream.data(), stream.size(), space, num, keepTop - top, keepEnd - keepTop,
                                     buffer + size_t(keepTop) * stride, stride);
    };
    // Each piece, once walked, is stitched as soon as the pieces before it are; each band
    // starts as soon as the rows its stream runs between are known, while later pieces are
    // still being walked.
    std::mutex m;
    unsigned started = 0;
    bool failed = false;
    {
        sys::TaskGroup group;
        for (unsigned p = 0; p < finder.pieces(); ++p)
            group.run([&, p] {
                finder.walk(p);
                std::lock_guard<std::mutex> lock(m);
                const uint32_t known = finder.walked(p);
                failed = finder.failed();
                for (; !failed && started < bands; ++started) {
                    uint32_t from, to;
                    streamRows(started, &from, &to);
                    if (to >= known)
                        break;
                    group.run([&decode, b = started] { decode(b); });
                }
            });
        group.wait();
    }
    if (failed || started < bands)
        return false;
    return std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; });
}

} // namespace

bool decodeJpegScanBands(const uint8_t* data, size_t size, int space, unsigned scaleNum, uint32_t stride,
                         uint8_t* buffer, unsigned threads)
{
    // The walk costs about 0.6 of a whole decode and nearly all of a decode at 1/8: on two
    // threads a scaled decode gains nothing.
    if (threads < (scaleNum < 8 ? 3u : 2u) || scaleNum < 1 || scaleNum > 8 || !data || !buffer)
        return false;
    try {
        return decodeBands(data, size, space, scaleNum, stride, buffer, threads);
    } catch (const std::exception&) { // memory for the data or a stream: one decode then
        return false;
    }
}

} // namespace wic
