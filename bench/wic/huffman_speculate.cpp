// A study for JPEG files without restart markers: speculative parallel entropy decoding on
// libjpeg-turbo's own pieces. The entropy-coded data is cut at guessed byte offsets; each
// piece gets a stream of its own (the file's headers, the data from the guessed offset on,
// an end marker) and libjpeg-turbo's coefficient read decodes it with the file's own Huffman
// tables. A piece starts at a byte boundary that is almost never a code boundary, and in the
// wrong block of its MCU, so it decodes garbage until the codes fall back into step.
// Against one sequential coefficient read of the whole file the study reports:
//   - where each piece comes back into step (the first MCU from which 16 MCUs in a row carry
//     exactly the sequential pass's AC coefficients) and whether every MCU after it up to the
//     next piece matches, with DC differing by one constant per component (the DC predictor
//     starts from 0 in the piece);
//   - the wall time of the pieces' reads on several threads against the sequential read.
// libjpeg-turbo has no public way from coefficients to pixels other than writing a new file,
// so this times the entropy stage only; nothing of it is in the library.
#include <QGuiApplication>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

#include <jpeglib.h>

#include "bench/common/ratio_reporter.h"
#include "bench/wic/study_photo.h"
#include "platform/system/environment.h"

namespace {

struct QuietError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void quietExit(j_common_ptr c) { std::longjmp(reinterpret_cast<QuietError*>(c->err)->jump, 1); }
void quietMessage(j_common_ptr, int) {}

// The MCUs of a coefficient read, one after the other: for each component its blocks of the
// MCU in raster order, 64 coefficients each.
struct Mcus {
    size_t perMcu = 0; // coefficients an MCU
    size_t count = 0;
    std::vector<int> componentOf; // per block of an MCU
    std::vector<int16_t> coef;
    const int16_t* at(size_t m) const { return coef.data() + m * perMcu; }
};

// Reads the coefficients of stream [data, data + n); flatten = false only times the read.
bool readCoefficients(const uint8_t* data, size_t n, Mcus* out)
{
    jpeg_decompress_struct c;
    QuietError err;
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = quietExit;
    err.pub.emit_message = quietMessage;
    jpeg_create_decompress(&c);
    bool ok = false;
    if (setjmp(err.jump) == 0) {
        jpeg_mem_src(&c, data, static_cast<unsigned long>(n));
        jpeg_read_header(&c, TRUE);
        jvirt_barray_ptr* arrays = jpeg_read_coefficients(&c);
        if (out) {
            out->componentOf.clear();
            for (int ci = 0; ci < c.num_components; ++ci)
                for (int b = 0; b < c.comp_info[ci].h_samp_factor * c.comp_info[ci].v_samp_factor; ++b)
                    out->componentOf.push_back(ci);
            out->perMcu = out->componentOf.size() * 64;
            const size_t mx = c.MCUs_per_row, my = c.MCU_rows_in_scan;
            out->count = mx * my;
            out->coef.assign(out->count * out->perMcu, 0);
            size_t offset = 0;
            for (int ci = 0; ci < c.num_components; ++ci) {
                const jpeg_component_info& comp = c.comp_info[ci];
                const int h = comp.h_samp_factor, v = comp.v_samp_factor;
                for (size_t y = 0; y < my * size_t(v); ++y) {
                    JBLOCKARRAY row = c.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&c), arrays[ci],
                                                                JDIMENSION(y), 1, FALSE);
                    for (size_t x = 0; x < mx * size_t(h); ++x) {
                        const size_t m = (y / v) * mx + x / h;
                        const size_t block = size_t((y % v) * h + x % h);
                        std::memcpy(&out->coef[m * out->perMcu + (offset + block) * 64], row[0][x],
                                    64 * sizeof(int16_t));
                    }
                }
                offset += size_t(h * v);
            }
        }
        ok = true;
    }
    jpeg_destroy_decompress(&c);
    return ok;
}

uint64_t acHash(const Mcus& s, size_t m)
{
    const int16_t* p = s.at(m);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < s.perMcu; ++i)
        if (i % 64)
            h = (h ^ uint16_t(p[i])) * 1099511628211ull;
    return h;
}

struct Layout {
    size_t sofHeightAt = 0, scanStart = 0, scanEnd = 0;
    unsigned mcuRows = 0, mcuHeight = 8;
};

bool parse(const std::vector<uint8_t>& d, Layout* L)
{
    size_t pos = 2;
    unsigned maxV = 1;
    while (pos + 4 <= d.size() && d[pos] == 0xFF) {
        const uint8_t m = d[pos + 1];
        const size_t len = size_t(d[pos + 2]) << 8 | d[pos + 3];
        if (m == 0xC0 || m == 0xC1) {
            L->sofHeightAt = pos + 5;
            for (unsigned i = 0; i < d[pos + 9]; ++i)
                maxV = std::max<unsigned>(maxV, d[pos + 11 + 3 * i] & 15);
            L->mcuHeight = 8 * maxV;
            L->mcuRows = ((unsigned(d[pos + 5]) << 8 | d[pos + 6]) + L->mcuHeight - 1) / L->mcuHeight;
        }
        if (m == 0xDD)
            return false; // restart markers: not this study's case
        if (m == 0xDA) {
            L->scanStart = pos + 2 + len;
            L->scanEnd = d.size() - 2; // the end marker
            return L->sofHeightAt != 0;
        }
        pos += 2 + len;
    }
    return false;
}

// The stream of a piece: headers, data [from, to), an end marker; its frame is cut to the
// MCU rows the piece can reach.
std::vector<uint8_t> pieceStream(const std::vector<uint8_t>& d, const Layout& L, size_t from, size_t to)
{
    std::vector<uint8_t> s(d.begin(), d.begin() + std::ptrdiff_t(L.scanStart));
    const double share = double(to - from) / double(L.scanEnd - L.scanStart);
    const unsigned rows = std::min(L.mcuRows, unsigned(share * L.mcuRows * 1.5) + 4);
    const unsigned height = rows * L.mcuHeight;
    s[L.sofHeightAt] = uint8_t(height >> 8);
    s[L.sofHeightAt + 1] = uint8_t(height);
    s.insert(s.end(), d.begin() + std::ptrdiff_t(from), d.begin() + std::ptrdiff_t(to));
    s.push_back(0xFF);
    s.push_back(0xD9);
    return s;
}

void study(int quality, unsigned threads)
{
    const std::vector<uint8_t> jpg = benchstudy::photoJpeg(4000, 3000, quality);
    Layout L;
    if (!parse(jpg, &L)) {
        std::printf("q%d: no baseline scan found\n", quality);
        return;
    }
    Mcus truth;
    readCoefficients(jpg.data(), jpg.size(), &truth);
    std::vector<uint64_t> truthHash(truth.count);
    for (size_t m = 0; m < truth.count; ++m)
        truthHash[m] = acHash(truth, m);

    // Pieces start at even shares of the data (never right after a 0xFF byte) and read
    // 16 KiB past the next piece's start, where the next piece comes back into step.
    const size_t dataLen = L.scanEnd - L.scanStart, overlap = 16384;
    std::vector<size_t> starts;
    for (unsigned i = 0; i < threads; ++i) {
        size_t k = L.scanStart + dataLen * i / threads;
        while (k > L.scanStart && jpg[k - 1] == 0xFF)
            ++k;
        starts.push_back(k);
    }
    starts.push_back(L.scanEnd);
    std::vector<std::vector<uint8_t>> streams;
    for (unsigned i = 0; i < threads; ++i)
        streams.push_back(pieceStream(jpg, L, starts[i], std::min(L.scanEnd, starts[i + 1] + overlap)));

    // Where each piece comes back into step, checked against the sequential pass.
    std::vector<long> delta(threads, 0), syncAt(threads, 0);
    bool allMatch = true;
    size_t worstSync = 0, worstBytes = 0;
    std::vector<Mcus> pieces(threads);
    for (unsigned i = 0; i < threads; ++i)
        readCoefficients(streams[i].data(), streams[i].size(), &pieces[i]);
    for (unsigned i = 1; i < threads; ++i) {
        const Mcus& s = pieces[i];
        const long guess = long(double(starts[i] - L.scanStart) / double(dataLen) * double(truth.count));
        const long window = long(truth.count / threads);
        std::unordered_multimap<uint64_t, long> where;
        for (long j = std::max(0L, guess - window); j < std::min(long(truth.count), guess + window); ++j)
            where.emplace(truthHash[size_t(j)], j);
        bool found = false;
        for (size_t m = 0; m + 16 < s.count && m < 4096 && !found; ++m) {
            auto range = where.equal_range(acHash(s, m));
            for (auto it = range.first; it != range.second && !found; ++it) {
                const long j = it->second;
                bool run = j + 16 < long(truth.count);
                for (size_t r = 1; r < 16 && run; ++r)
                    run = acHash(s, m + r) == truthHash[size_t(j) + r];
                if (run) {
                    found = true;
                    syncAt[i] = long(m);
                    delta[i] = j - long(m);
                }
            }
        }
        if (!found) {
            std::printf("q%d piece %u: never came back into step within 4096 MCUs\n", quality, i);
            allMatch = false;
            continue;
        }
        worstSync = std::max(worstSync, size_t(syncAt[i]));
        // Bytes until back in step, roughly: the piece's MCUs before it times the mean size.
        worstBytes = std::max(worstBytes, size_t(double(syncAt[i]) * double(dataLen) / double(truth.count)));
    }
    // Every MCU from a piece's step-in point to the next piece's matches the sequential pass,
    // DC shifted by one constant per component.
    for (unsigned i = 0; i < threads && allMatch; ++i) {
        const long first = i == 0 ? 0 : delta[i] + syncAt[i];
        const long last = i + 1 < threads ? delta[i + 1] + syncAt[i + 1] + 16 : long(truth.count);
        std::vector<int> dc(truth.componentOf.size() ? size_t(*std::max_element(truth.componentOf.begin(),
                                                                                truth.componentOf.end()) + 1)
                                                     : 0,
                            0);
        std::vector<bool> dcSet(dc.size(), false);
        for (long j = first; j < last && allMatch; ++j) {
            const long m = j - delta[i];
            if (m < 0 || size_t(m) >= pieces[i].count) {
                allMatch = false;
                break;
            }
            const int16_t* a = pieces[i].at(size_t(m));
            const int16_t* t = truth.at(size_t(j));
            for (size_t b = 0; b < truth.componentOf.size() && allMatch; ++b) {
                const int ci = truth.componentOf[b];
                const int diff = int(a[b * 64]) - int(t[b * 64]);
                if (!dcSet[size_t(ci)])
                    dc[size_t(ci)] = diff, dcSet[size_t(ci)] = true;
                allMatch = diff == dc[size_t(ci)] && std::memcmp(a + b * 64 + 1, t + b * 64 + 1, 63 * 2) == 0;
            }
        }
        if (!allMatch)
            std::printf("q%d piece %u: a mismatch against the sequential pass after stepping in\n", quality, i);
    }
    std::printf("q%d, %u pieces: back in step after at most %zu MCUs (about %zu bytes); all MCUs %s\n", quality,
                threads, worstSync, worstBytes, allMatch ? "match the sequential pass" : "DO NOT match");

    // Wall time: the pieces' reads on `threads` threads (streams built inside) against one read.
    char label[96];
    std::snprintf(label, sizeof label, "q%d entropy stage: %u speculative pieces / one thread", quality, threads);
    benchutil::compare(
        label, benchutil::rounds(9),
        [&] {
            std::vector<std::thread> pool;
            for (unsigned i = 0; i < threads; ++i)
                pool.emplace_back([&, i] {
                    const std::vector<uint8_t> s =
                        pieceStream(jpg, L, starts[i], std::min(L.scanEnd, starts[i + 1] + overlap));
                    readCoefficients(s.data(), s.size(), nullptr);
                });
            for (std::thread& t : pool)
                t.join();
        },
        [&] { readCoefficients(jpg.data(), jpg.size(), nullptr); }, "below 1: the entropy stage beats one thread");
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const unsigned threads = std::max(2u, std::min(6u, sys::usableCores()));
    for (int quality : {75, 90, 97})
        study(quality, threads);
    return 0;
}
