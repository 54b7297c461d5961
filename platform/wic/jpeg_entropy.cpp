// The scan layout, Huffman bit reader, row-start finder and band data writer of
// jpeg_entropy.h. The tables are built and checked as libjpeg builds them, so a code reads
// here as it reads there; a file libjpeg would warn about is never taken.
#include "platform/wic/jpeg_entropy.h"

#include <algorithm>
#include <cstring>

#include "platform/system/workers.h"
#include "platform/wic/byte_order.h"

namespace wic::jpegscan {

namespace {

// Codes up to this many bits are read with one table look-up.
constexpr int kFast = 10;
// Zero bytes after the data: one MCU of any codes read from a bit within the data stays
// inside (10 blocks of 64 codes of at most 31 bits, and the 8 bytes a read loads).
constexpr size_t kPadding = 4096;
// Out of step, a decode meets codes no table holds (runs of one bits longer than any code,
// as the bytes 0xFF give); a piece that meets more than a few per kilobyte is hostile or
// damaged, and bounding them bounds the time a piece takes.
constexpr uint64_t kBadStartsPerKiB = 4;
constexpr uint64_t kBadStartsBase = 4096;
// Scans of this many bytes or more are searched for their end in parts, at once.
constexpr size_t kParallelSearchBytes = size_t(1) << 20;
// Two pieces a thread, so that a thread the system holds back leaves work to the others.
constexpr unsigned kPiecesPerThread = 2;

// The canonical codes of a table as libjpeg assigns them; false where libjpeg refuses it.
bool canonicalCodes(const HuffTable& t, uint16_t* code, uint8_t* length)
{
    unsigned p = 0;
    for (int l = 1; l <= 16; ++l)
        for (unsigned i = 0; i < t.bits[l]; ++i) {
            if (p >= 256)
                return false;
            length[p++] = static_cast<uint8_t>(l);
        }
    if (p != t.count)
        return false;
    uint32_t next = 0;
    int size = p ? length[0] : 0;
    for (unsigned i = 0; i < p;) {
        while (i < p && length[i] == size)
            code[i++] = static_cast<uint16_t>(next++);
        if (next >= (uint32_t(1) << size))
            return false;
        next <<= 1;
        ++size;
    }
    return true;
}

// One table made ready for reading. fast[i] for the next kFast bits i: 0 when the code is
// longer; for DC, code length | category << 8; for AC, code length plus extra bits | the
// step of the coefficient index << 8 (64 for an end of block).
struct Decoder {
    uint16_t fast[1 << kFast];
    int32_t maxcode[18];
    int32_t valoffset[18];
    uint8_t vals[256];

    bool build(const HuffTable& t, bool dc)
    {
        uint16_t code[256];
        uint8_t length[256];
        if (!t.defined || !canonicalCodes(t, code, length))
            return false;
        std::memcpy(vals, t.vals, sizeof vals);
        if (dc)
            for (unsigned i = 0; i < t.count; ++i)
                if (t.vals[i] > 15)
                    return false;
        unsigned p = 0;
        for (int l = 1; l <= 16; ++l) {
            if (t.bits[l]) {
                valoffset[l] = int32_t(p) - int32_t(code[p]);
                p += t.bits[l];
                maxcode[l] = code[p - 1];
            } else {
                maxcode[l] = -1;
            }
        }
        std::memset(fast, 0, sizeof fast);
        for (unsigned i = 0; i < t.count; ++i) {
            if (length[i] > kFast)
                continue;
            const unsigned sym = t.vals[i];
            uint16_t e;
            if (dc) {
                e = static_cast<uint16_t>(length[i] | sym << 8);
            } else {
                const unsigned r = sym >> 4, s = sym & 15;
                const unsigned step = s ? r + 1 : r == 15 ? 16 : 64;
                e = static_cast<uint16_t>((length[i] + s) | step << 8);
            }
            const unsigned first = unsigned(code[i]) << (kFast - length[i]);
            for (unsigned k = 0; k < (1u << (kFast - length[i])); ++k)
                fast[first + k] = e;
        }
        return true;
    }

    // The symbol of the code at the top of w and its length; false for a code no table holds.
    bool slow(uint64_t w, unsigned* sym, unsigned* len) const
    {
        for (int l = 1; l <= 16; ++l) {
            const int32_t c = int32_t(w >> (64 - l));
            if (c <= maxcode[l]) {
                *sym = vals[(c + valoffset[l]) & 0xFF];
                *len = unsigned(l);
                return true;
            }
        }
        return false;
    }
};

inline uint64_t peek(const uint8_t* d, uint64_t bit)
{
    uint64_t v;
    std::memcpy(&v, d + (bit >> 3), 8);
    return __builtin_bswap64(v) << (bit & 7);
}

inline int32_t extend(uint32_t r, unsigned s)
{
    return r < (1u << (s - 1)) ? int32_t(r) - int32_t((1u << s) - 1) : int32_t(r);
}

// Walks MCUs of one scan over its unstuffed data.
struct Walker {
    const uint8_t* d = nullptr;
    int blocks = 0;
    uint8_t comp[10] = {};
    const Decoder* dcOf[10] = {};
    const Decoder* acOf[10] = {};
    Decoder dc[4], ac[4];

    bool init(const Scan& scan, const uint8_t* data)
    {
        d = data;
        blocks = int(scan.blockComponent.size());
        if (blocks < 1 || blocks > 10)
            return false;
        bool dcUsed[4] = {}, acUsed[4] = {};
        for (int c = 0; c < scan.components; ++c) {
            dcUsed[scan.dcTable[c]] = true;
            acUsed[scan.acTable[c]] = true;
        }
        for (int t = 0; t < 4; ++t) {
            if (dcUsed[t] && !dc[t].build(scan.dc[t], true))
                return false;
            if (acUsed[t] && !ac[t].build(scan.ac[t], false))
                return false;
        }
        for (int b = 0; b < blocks; ++b) {
            comp[b] = scan.blockComponent[size_t(b)];
            dcOf[b] = &dc[scan.dcTable[comp[b]]];
            acOf[b] = &ac[scan.acTable[comp[b]]];
        }
        return true;
    }

    // The 64 bits from bit `at`, a multiple of 8.
    uint64_t load(uint64_t at) const
    {
        uint64_t v;
        std::memcpy(&v, d + (at >> 3), 8);
        return __builtin_bswap64(v);
    }

    // The DC difference at *bit; moves *bit past it.
    bool dcAt(const Decoder& t, uint64_t* bit, int32_t* diff) const
    {
        const uint64_t w = peek(d, *bit);
        unsigned s, len;
        const uint16_t e = t.fast[w >> (64 - kFast)];
        if (e) {
            len = e & 0xFF;
            s = e >> 8;
        } else if (!t.slow(w, &s, &len))
            return false;
        *diff = s ? extend(uint32_t((w << len) >> (64 - s)), s) : 0;
        *bit += len + s;
        return true;
    }

    // Moves *bit past the AC codes of one block.
    bool skipAc(const Decoder& t, uint64_t* bit) const
    {
        uint64_t b = *bit;
        for (unsigned k = 1; k < 64;) {
            const uint64_t w = peek(d, b);
            const uint16_t e = t.fast[w >> (64 - kFast)];
            if (e) {
                b += e & 0xFF;
                k += e >> 8;
                continue;
            }
            unsigned sym, len;
            if (!t.slow(w, &sym, &len))
                return false;
            const unsigned r = sym >> 4, s = sym & 15;
            b += len + s;
            if (s)
                k += r + 1;
            else if (r == 15)
                k += 16;
            else
                break;
        }
        *bit = b;
        return true;
    }

    // One MCU from at->bit: at ends at the next MCU's start with its predictors. The hot
    // loop of the walk reads 64 bits at a multiple of 32 and uses at most the first 31 of
    // them before it moves on by 32, so the longest code with its extra bits (31) always lies
    // within the window; the next window is loaded while the codes of this one are read, and
    // moving on is a register move, not a load the next code waits for.
    bool mcu(McuStart* at) const
    {
        uint64_t base = at->bit & ~uint64_t(31);
        unsigned used = unsigned(at->bit & 31);
        uint64_t w = load(base), next = load(base + 32);
        auto consume = [&](unsigned n) {
            used += n;
            const unsigned step = used & 32; // used < 64
            w = step ? next : w;
            used -= step;
            base += step;
            next = load(base + 32);
        };
        for (int b = 0; b < blocks; ++b) {
            const Decoder& dt = *dcOf[b];
            uint64_t cur = w << used;
            unsigned s, len;
            const uint16_t e = dt.fast[cur >> (64 - kFast)];
            if (e) {
                len = e & 0xFF;
                s = e >> 8;
            } else if (!dt.slow(cur, &s, &len))
                return false;
            const int32_t diff = s ? extend(uint32_t((cur << len) >> (64 - s)), s) : 0;
            at->dc[comp[b]] = int32_t(uint32_t(at->dc[comp[b]]) + uint32_t(diff));
            consume(len + s);
            const Decoder& t = *acOf[b];
            for (unsigned k = 1; k < 64;) {
                cur = w << used;
                const uint16_t a = t.fast[cur >> (64 - kFast)];
                if (a) {
                    k += a >> 8;
                    consume(a & 0xFF);
                    continue;
                }
                unsigned sym, l;
                if (!t.slow(cur, &sym, &l))
                    return false;
                const unsigned r = sym >> 4, z = sym & 15;
                consume(l + z);
                if (z)
                    k += r + 1;
                else if (r == 15)
                    k += 16;
                else
                    break;
            }
        }
        at->bit = base + used;
        return true;
    }
};

// What one thread found in its piece of the data.
struct Piece {
    uint64_t begin = 0, end = 0;
    std::vector<McuStart> starts; // in bit order; each the state after the one before, but:
    // where the MCU after starts[i - 1] held a code no table holds, (i, the state at that
    // MCU's start); starts[i] begins afresh one bit on.
    std::vector<std::pair<size_t, McuStart>> breaks;
    McuStart after; // the state after the last start's MCU
    bool failed = false;
};

void decodePiece(const Walker& w, uint64_t dataBits, uint64_t total, uint64_t expected, Piece* p)
{
    McuStart cur;
    cur.bit = p->begin;
    uint64_t bad = 0;
    const uint64_t maxBad = kBadStartsBase + (p->end - p->begin) / 8192 * kBadStartsPerKiB;
    p->starts.reserve(size_t(std::min(expected, total)) + 64);
    while (cur.bit < p->end && cur.bit <= dataBits) {
        McuStart next = cur;
        if (w.mcu(&next)) {
            // No piece holds more MCUs than the whole scan: past that it is out of step for
            // good (hostile codes of a bit or two), and its starts would outgrow the picture.
            if (p->starts.size() > total) {
                p->failed = true;
                return;
            }
            p->starts.push_back(cur);
            cur = next;
            continue;
        }
        // Out of step (or damage): start again one bit on. The starts recorded so far lead
        // into this code, so a true decode that meets one of them fails here too.
        if (++bad > maxBad) {
            p->failed = true;
            return;
        }
        p->breaks.emplace_back(p->starts.size(), cur);
        const uint64_t failedAt = cur.bit;
        cur = McuStart();
        cur.bit = failedAt + 1;
    }
    p->after = cur;
}

int category(int32_t v)
{
    const uint32_t a = uint32_t(v < 0 ? -int64_t(v) : v);
    return a ? 32 - __builtin_clz(a) : 0;
}

bool hasSymbol(const HuffTable& t, unsigned sym)
{
    return std::find(t.vals, t.vals + t.count, uint8_t(sym)) != t.vals + t.count;
}

// Stuffs bits into bytes as the entropy coder writes them, appending to a vector that it
// grows in large steps and trims when done.
class BitWriter {
public:
    BitWriter(std::vector<uint8_t>* out, size_t expected) : out_(out), at_(out->size())
    {
        out_->resize(at_ + expected + 64);
    }
    ~BitWriter() { out_->resize(at_); }
    BitWriter(const BitWriter&) = delete;
    BitWriter& operator=(const BitWriter&) = delete;

    // n <= 32 bits, the low n bits of v.
    void put(uint32_t v, unsigned n)
    {
        if (!n)
            return;
        acc_ = (acc_ << n) | (uint64_t(v) & ((uint64_t(1) << n) - 1));
        bits_ += n;
        room(10);
        uint8_t* p = out_->data() + at_;
        while (bits_ >= 8) {
            bits_ -= 8;
            const uint8_t b = uint8_t(acc_ >> bits_);
            *p++ = b;
            if (b == 0xFF)
                *p++ = 0;
        }
        at_ = size_t(p - out_->data());
        acc_ &= (uint64_t(1) << bits_) - 1;
    }
    // Bits [from, to) of the unstuffed data: four bytes at a time where none is 0xFF.
    void copy(const uint8_t* d, uint64_t from, uint64_t to)
    {
        while (to - from >= 32) {
            const uint64_t v = uint64_t(peek(d, from) >> 32);
            const uint32_t four = uint32_t(((acc_ << 32) | v) >> bits_);
            const uint32_t inv = ~four;
            if (((inv - 0x01010101u) & ~inv & 0x80808080u) == 0) { // no byte of `four` is 0xFF
                room(8);
                const uint32_t be = __builtin_bswap32(four);
                std::memcpy(out_->data() + at_, &be, 4);
                at_ += 4;
                acc_ = v & ((uint64_t(1) << bits_) - 1);
            } else {
                put(uint32_t(v), 32);
            }
            from += 32;
        }
        if (to > from)
            put(uint32_t(peek(d, from) >> (64 - (to - from))), unsigned(to - from));
    }
    // One bits up to a whole byte.
    void pad()
    {
        if (bits_)
            put(0xFF, 8 - bits_);
    }

private:
    void room(size_t n)
    {
        if (out_->size() - at_ < n)
            out_->resize(out_->size() + out_->size() / 2 + n);
    }

    std::vector<uint8_t>* out_;
    size_t at_;
    uint64_t acc_ = 0; // the bits_ (< 8) not yet written, in its low bits
    unsigned bits_ = 0;
};

// The DC differences of the first block of each component in the MCU at `from`.
bool firstDiffs(const Walker& w, const McuStart& from, int32_t* diff)
{
    bool seen[3] = {};
    uint64_t bit = from.bit;
    for (int b = 0; b < w.blocks; ++b) {
        int32_t d;
        if (!w.dcAt(*w.dcOf[b], &bit, &d) || !w.skipAc(*w.acOf[b], &bit))
            return false;
        if (!seen[w.comp[b]]) {
            seen[w.comp[b]] = true;
            diff[w.comp[b]] = d;
        }
    }
    return true;
}

} // namespace

bool parseScan(const uint8_t* d, size_t n, Scan* out)
{
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return false;
    size_t pos = 2;
    bool sof = false;
    uint8_t ids[3] = {}, hv[3] = {};
    uint32_t maxH = 0, maxV = 0;
    while (true) {
        if (pos + 4 > n || d[pos] != 0xFF)
            return false;
        const uint8_t m = d[pos + 1];
        if (m == 0xFF) {
            ++pos;
            continue;
        }
        if (m == 0xD8 || m == 0xD9 || m == 0x01 || (m >= 0xD0 && m <= 0xD7))
            return false;
        const uint16_t len = be16(d + pos + 2);
        if (len < 2 || n - pos - 2 < len)
            return false;
        const uint8_t* seg = d + pos + 4;
        const size_t segLen = len - 2u;
        if (m == 0xC0 || m == 0xC1) {
            if (sof || segLen < 6)
                return false;
            const int comps = seg[5];
            if (seg[0] != 8 || (comps != 1 && comps != 3) || segLen < 6u + 3u * comps)
                return false;
            out->height = be16(seg + 1);
            out->width = be16(seg + 3);
            if (!out->height || !out->width) // a DNL marker would give the height
                return false;
            out->components = comps;
            for (int k = 0; k < comps; ++k) {
                ids[k] = seg[6 + 3 * k];
                hv[k] = seg[7 + 3 * k];
                const uint32_t h = hv[k] >> 4, v = hv[k] & 15;
                if (h < 1 || h > 4 || v < 1 || v > 4)
                    return false;
                maxH = std::max(maxH, h);
                maxV = std::max(maxV, v);
            }
            for (int k = 0; k < comps; ++k)
                out->verticalUpsampling |= (hv[k] & 15u) < maxV;
            out->sofHeightAt = pos + 5;
            sof = true;
        } else if (m >= 0xC2 && m <= 0xCF && m != 0xC4) {
            return false; // progressive, lossless, arithmetic or reserved
        } else if (m == 0xC4) {
            size_t at = 0;
            while (at < segLen) {
                if (segLen - at < 17)
                    return false;
                const unsigned cls = seg[at] >> 4, id = seg[at] & 15;
                if (cls > 1 || id > 3)
                    return false;
                HuffTable t;
                unsigned count = 0;
                for (int l = 1; l <= 16; ++l) {
                    t.bits[l] = seg[at + size_t(l)];
                    count += t.bits[l];
                }
                if (count > 256 || segLen - at - 17 < count)
                    return false;
                std::memcpy(t.vals, seg + at + 17, count);
                t.count = count;
                t.defined = true;
                (cls ? out->ac : out->dc)[id] = t;
                at += 17 + count;
            }
        } else if (m == 0xDD) {
            if (segLen < 2)
                return false;
            out->restartInterval = be16(seg);
        } else if (m == 0xDA) {
            if (!sof || segLen < 1)
                return false;
            const int ns = seg[0];
            if (ns != out->components || segLen < 4u + 2u * ns)
                return false;
            out->blockComponent.clear();
            for (int k = 0; k < ns; ++k) {
                int f = -1;
                for (int j = 0; j < out->components; ++j)
                    if (ids[j] == seg[1 + 2 * k])
                        f = j;
                if (f < 0)
                    return false;
                for (int j = 0; j < k; ++j)
                    if (ids[j] == seg[1 + 2 * k])
                        return false;
                out->dcTable[k] = seg[2 + 2 * k] >> 4;
                out->acTable[k] = seg[2 + 2 * k] & 15;
                if (out->dcTable[k] > 3 || out->acTable[k] > 3)
                    return false;
                // Blocks of an MCU go in scan order; a lone component's MCU is one block.
                const unsigned blocks = ns == 1 ? 1 : (hv[f] >> 4) * (hv[f] & 15);
                for (unsigned b = 0; b < blocks; ++b)
                    out->blockComponent.push_back(uint8_t(k));
            }
            const uint8_t* tail = seg + 1 + 2 * ns;
            if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0)
                return false;
            if (ns > 1 && out->blockComponent.size() > 10)
                return false;
            if (ns == 1) {
                // One component: blocks of its own size, in the component's own grid.
                const uint32_t h = hv[0] >> 4, v = hv[0] & 15;
                const uint32_t cw = uint32_t((uint64_t(out->width) * h + maxH - 1) / maxH);
                const uint32_t ch = uint32_t((uint64_t(out->height) * v + maxV - 1) / maxV);
                out->mcusPerRow = (cw + 7) / 8;
                out->mcuRows = (ch + 7) / 8;
                out->mcuHeight = 8 * maxV / v;
                if (8 * maxV % v)
                    return false;
            } else {
                out->mcusPerRow = (out->width + 8 * maxH - 1) / (8 * maxH);
                out->mcuRows = (out->height + 8 * maxV - 1) / (8 * maxV);
                out->mcuHeight = 8 * maxV;
            }
            out->sosAt = pos;
            out->scanStart = pos + 2 + len;
            break;
        }
        pos += 2 + len;
    }
    // The data runs to the first marker; every 0xFF in it is a stuffed 0xFF 0x00. Every 0xFF
    // of the data is the first byte of a pair (the second byte of a pair is never 0xFF), so
    // the first 0xFF not followed by a zero can be looked for in parts at once.
    const size_t from = out->scanStart;
    const unsigned parts = n - from >= kParallelSearchBytes ? 8 : 1;
    std::vector<size_t> found(parts, n);
    auto search = [&](unsigned p) {
        const size_t begin = from + (n - from) / parts * p;
        const size_t end = p + 1 < parts ? from + (n - from) / parts * (p + 1) : n;
        for (size_t i = begin; i < end;) {
            const void* ff = std::memchr(d + i, 0xFF, end - i);
            if (!ff)
                return;
            i = size_t(static_cast<const uint8_t*>(ff) - d);
            if (i + 1 >= n || d[i + 1] != 0x00) {
                found[p] = i;
                return;
            }
            i += 2;
        }
    };
    if (parts > 1)
        sys::parallelFor(parts, search);
    else
        search(0);
    const size_t i = *std::min_element(found.begin(), found.end());
    if (i + 1 >= n)
        return false; // no end marker
    size_t j = i + 1;
    while (j < n && d[j] == 0xFF)
        ++j;
    if (j >= n || d[j] != 0xD9)
        return false; // a restart or any other marker, another scan, fill before a zero
    out->scanEnd = i;
    return true;
}

bool unstuff(const uint8_t* data, const Scan& scan, unsigned threads, Unstuffed* out)
{
    const size_t begin = scan.scanStart, end = scan.scanEnd;
    const unsigned parts = std::max(1u, std::min<unsigned>(threads, unsigned((end - begin) >> 16) + 1));
    std::vector<size_t> cut(parts + 1);
    for (unsigned p = 0; p <= parts; ++p) {
        size_t c = begin + size_t((unsigned __int128)(end - begin) * p / parts);
        if (c > begin && c < end && data[c - 1] == 0xFF)
            ++c; // never between a 0xFF and its stuffed zero
        cut[p] = std::min(c, end);
    }
    std::vector<size_t> stuffed(parts, 0);
    sys::parallelFor(parts, [&](unsigned p) {
        size_t count = 0;
        for (size_t i = cut[p]; i < cut[p + 1];) {
            const void* ff = std::memchr(data + i, 0xFF, cut[p + 1] - i);
            if (!ff)
                break;
            ++count;
            i = size_t(static_cast<const uint8_t*>(ff) - data) + 2;
        }
        stuffed[p] = count;
    });
    std::vector<size_t> at(parts + 1, 0);
    for (unsigned p = 0; p < parts; ++p)
        at[p + 1] = at[p] + (cut[p + 1] - cut[p]) - stuffed[p];
    // Only the padding is cleared: the rest is written below.
    out->bytes.reset(new uint8_t[at[parts] + kPadding]);
    out->bits = uint64_t(at[parts]) * 8;
    uint8_t* o = out->bytes.get();
    std::memset(o + at[parts], 0, kPadding);
    sys::parallelFor(parts, [&](unsigned p) {
        uint8_t* w = o + at[p];
        for (size_t i = cut[p]; i < cut[p + 1];) {
            const void* ff = std::memchr(data + i, 0xFF, cut[p + 1] - i);
            const size_t stop = ff ? size_t(static_cast<const uint8_t*>(ff) - data) + 1 : cut[p + 1];
            std::memcpy(w, data + i, stop - i);
            w += stop - i;
            i = stop + (ff ? 1 : 0);
        }
    });
    return true;
}

struct RowStarts::State {
    const Scan* scan = nullptr;
    const Unstuffed* data = nullptr;
    Walker w;
    uint64_t total = 0, perRow = 0;
    std::vector<Piece> pieces;
    std::vector<char> walked;
    std::vector<McuStart> rows;
    unsigned next = 0;  // the first piece not stitched
    McuStart cur;       // the true state at MCU `index`
    uint64_t index = 0;
    bool failed = false, done = false;

    // Stitches piece p onto the true decode; false when the data does not check.
    bool stitch(unsigned p)
    {
        Piece& piece = pieces[p];
        if (piece.failed)
            return false;
        // The true decode, carried on until it meets a start of this piece.
        size_t j = 0;
        bool met = false;
        while (index < total) {
            while (j < piece.starts.size() && piece.starts[j].bit < cur.bit)
                ++j;
            if (j < piece.starts.size() && piece.starts[j].bit == cur.bit) {
                met = true;
                break;
            }
            if (cur.bit >= piece.end || cur.bit > data->bits)
                break;
            if (index % perRow == 0)
                rows[size_t(index / perRow)] = cur;
            if (!w.mcu(&cur))
                return false;
            ++index;
        }
        if (!met)
            return true;
        // From here on the piece's decode is the true one, its predictors off by a constant.
        int32_t off[3];
        for (int c = 0; c < 3; ++c)
            off[c] = int32_t(uint32_t(cur.dc[c]) - uint32_t(piece.starts[j].dc[c]));
        auto corrected = [&](const McuStart& st) {
            McuStart t = st;
            for (int c = 0; c < 3; ++c)
                t.dc[c] = int32_t(uint32_t(t.dc[c]) + uint32_t(off[c]));
            return t;
        };
        // The starts that follow one another from j on, and the state after them.
        size_t chainEnd = piece.starts.size();
        McuStart chainAfter = piece.after;
        bool broken = false;
        for (const auto& b : piece.breaks)
            if (b.first > j) {
                chainEnd = b.first;
                chainAfter = b.second;
                broken = true;
                break;
            }
        const uint64_t available = chainEnd - j; // MCUs from index on
        const uint64_t take = std::min(available, total - index);
        for (uint64_t k = (perRow - index % perRow) % perRow; k < take; k += perRow)
            rows[size_t((index + k) / perRow)] = corrected(piece.starts[size_t(j + k)]);
        index += take;
        cur = take < available ? corrected(piece.starts[size_t(j + take)]) : corrected(chainAfter);
        // A stitched piece's starts are not needed again.
        std::vector<McuStart>().swap(piece.starts);
        return !(broken && index < total); // else the true decode meets a code no table holds
    }
};

RowStarts::RowStarts() : s_(new State) {}
RowStarts::~RowStarts() = default;

bool RowStarts::begin(const Scan& scan, const Unstuffed& data, unsigned threads)
{
    State& s = *s_;
    if (scan.restartInterval || !scan.mcusPerRow || !scan.mcuRows || !s.w.init(scan, data.bytes.get()))
        return false;
    s.scan = &scan;
    s.data = &data;
    s.total = uint64_t(scan.mcusPerRow) * scan.mcuRows;
    s.perRow = scan.mcusPerRow;
    const unsigned wanted = threads > 1 ? threads * kPiecesPerThread : 1;
    const unsigned parts = std::max(1u, std::min<unsigned>(wanted, unsigned(std::min<uint64_t>(s.total / 64, 64))));
    s.pieces.assign(parts, Piece());
    s.walked.assign(parts, 0);
    for (unsigned p = 0; p < parts; ++p) {
        s.pieces[p].begin = p ? data.bits * p / parts / 8 * 8 : 0;
        s.pieces[p].end = p + 1 < parts ? data.bits * (p + 1) / parts / 8 * 8 : data.bits;
    }
    s.rows.assign(size_t(scan.mcuRows) + 1, McuStart());
    return true;
}

unsigned RowStarts::pieces() const
{
    return unsigned(s_->pieces.size());
}

void RowStarts::walk(unsigned p)
{
    State& s = *s_;
    const uint64_t parts = s.pieces.size();
    decodePiece(s.w, s.data->bits, s.total, s.total / parts + s.total / parts / 8, &s.pieces[p]);
}

uint32_t RowStarts::walked(unsigned p)
{
    State& s = *s_;
    s.walked[p] = 1;
    while (!s.failed && !s.done && s.next < s.pieces.size() && s.walked[s.next]) {
        if (!s.stitch(s.next++))
            s.failed = true;
        if (s.index == s.total || s.next == s.pieces.size()) {
            // Every MCU decoded, ending in the last byte of the data.
            const uint64_t bits = s.data->bits;
            if (s.failed || s.index != s.total || s.cur.bit > bits || bits - s.cur.bit >= 8) {
                s.failed = true;
            } else {
                s.rows[s.scan->mcuRows] = s.cur;
                s.done = true;
            }
        }
    }
    if (s.failed)
        return 0;
    return s.done ? s.scan->mcuRows + 1 : uint32_t((s.index + s.perRow - 1) / s.perRow);
}

bool RowStarts::failed() const
{
    return s_->failed;
}

bool RowStarts::done() const
{
    return s_->done;
}

const std::vector<McuStart>& RowStarts::rows() const
{
    return s_->rows;
}

bool findRowStarts(const Scan& scan, const Unstuffed& data, unsigned threads, std::vector<McuStart>* rows)
{
    RowStarts finder;
    if (!finder.begin(scan, data, threads))
        return false;
    sys::parallelFor(finder.pieces(), [&](unsigned p) { finder.walk(p); });
    for (unsigned p = 0; p < finder.pieces(); ++p)
        finder.walked(p);
    if (!finder.done())
        return false;
    *rows = finder.rows();
    return true;
}

bool planBand(const Scan& scan, const Unstuffed& data, const McuStart& from, DcPatch* patch)
{
    Walker w;
    if (!w.init(scan, data.bytes.get()))
        return false;
    int32_t diff[3] = {};
    if (!firstDiffs(w, from, diff))
        return false;
    for (int t = 0; t < 4; ++t) {
        patch->table[t] = scan.dc[t];
        patch->changed[t] = false;
    }
    for (int c = 0; c < scan.components; ++c) {
        const int64_t v = int64_t(from.dc[c]) + diff[c];
        if (v < -32767 || v > 32767)
            return false;
        const unsigned cat = unsigned(category(int32_t(v)));
        HuffTable& t = patch->table[scan.dcTable[c]];
        if (hasSymbol(t, cat))
            continue;
        // Append it as a code of 16 bits after every code of the table; the all-ones code
        // stays free, as libjpeg requires.
        uint32_t used = 0;
        for (int l = 1; l <= 16; ++l)
            used += uint32_t(t.bits[l]) << (16 - l);
        if (used + 1 >= 65536u || t.count >= 256 || t.bits[16] == 255)
            return false;
        t.bits[16]++;
        t.vals[t.count++] = uint8_t(cat);
        patch->changed[scan.dcTable[c]] = true;
    }
    return true;
}

void writeBandData(const Scan& scan, const Unstuffed& data, const McuStart& from, uint64_t endBit,
                   const DcPatch& patch, std::vector<uint8_t>* out)
{
    Walker w;
    w.init(scan, data.bytes.get());
    // The codes of each DC table's categories, as the band stream defines them.
    uint16_t code[4][16] = {}, length[4][16] = {};
    for (int t = 0; t < 4; ++t) {
        uint16_t c[256];
        uint8_t l[256];
        if (!patch.table[t].defined || !canonicalCodes(patch.table[t], c, l))
            continue;
        for (unsigned i = patch.table[t].count; i-- > 0;)
            if (patch.table[t].vals[i] < 16) {
                code[t][patch.table[t].vals[i]] = c[i];
                length[t][patch.table[t].vals[i]] = l[i];
            }
    }
    BitWriter out_(out, size_t((endBit - from.bit) / 8 + (endBit - from.bit) / 512));
    bool seen[3] = {};
    uint64_t bit = from.bit;
    int32_t pred[3] = {from.dc[0], from.dc[1], from.dc[2]};
    for (int b = 0; b < w.blocks; ++b) {
        const int c = w.comp[b];
        const uint64_t dcStart = bit;
        int32_t d = 0;
        w.dcAt(*w.dcOf[b], &bit, &d);
        if (!seen[c]) {
            seen[c] = true;
            const int32_t v = int32_t(uint32_t(pred[c]) + uint32_t(d));
            const int cat = category(v);
            const int t = scan.dcTable[c];
            out_.put(code[t][cat], length[t][cat]);
            if (cat)
                out_.put(uint32_t(v < 0 ? v - 1 : v), unsigned(cat));
        } else {
            out_.copy(data.bytes.get(), dcStart, bit);
        }
        pred[c] = int32_t(uint32_t(pred[c]) + uint32_t(d));
        const uint64_t acStart = bit;
        w.skipAc(*w.acOf[b], &bit);
        out_.copy(data.bytes.get(), acStart, bit);
    }
    out_.copy(data.bytes.get(), bit, endBit);
    out_.pad();
}

} // namespace wic::jpegscan
