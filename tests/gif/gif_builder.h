// Writes small GIF files for the tests: a logical screen, optional global and local colour
// tables, graphic control extensions, interlaced or sequential frames. Pixel data is coded
// with literal codes only by default (a clear code every 100 pixels keeps the code width
// at 9 bits), which makes the byte layout easy to cut and patch for damaged files; with
// `compress` it is LZW-compressed the way encoders write it, for realistic sizes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace giftest {

struct Frame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices; // width * height, row by row
    bool control = true;          // write a graphic control extension
    int delay = 0;                // hundredths of a second
    int disposal = 0;
    int transparent = -1;
    std::vector<uint32_t> localTable; // 0xRRGGBB; empty: none
    bool interlaced = false;
};

struct Gif {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> globalTable; // 0xRRGGBB; empty: none
    int background = 0;
    std::vector<Frame> frames;
    bool trailer = true;
    bool compress = false;
};

// A frame of one colour index.
inline Frame solidFrame(int left, int top, int width, int height, uint8_t index)
{
    Frame f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    f.indices.assign(size_t(width) * size_t(height), index);
    return f;
}

inline void put16(std::string& out, int v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

// The size field of a colour table and the table padded to its power of two.
inline int writeTableField(const std::vector<uint32_t>& table)
{
    int field = 0;
    while ((size_t(2) << field) < table.size())
        ++field;
    return field;
}

inline void putTable(std::string& out, const std::vector<uint32_t>& table)
{
    const size_t n = size_t(2) << writeTableField(table);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = i < table.size() ? table[i] : 0;
        out.push_back(char((c >> 16) & 0xFF));
        out.push_back(char((c >> 8) & 0xFF));
        out.push_back(char(c & 0xFF));
    }
}

// Codes packed least significant bit first.
struct CodeWriter {
    std::vector<uint8_t> packed;
    uint32_t acc = 0;
    int bits = 0;
    void put(uint32_t code, int width)
    {
        acc |= code << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(uint8_t(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    }
    void flush()
    {
        if (bits)
            packed.push_back(uint8_t(acc & 0xFF));
        acc = 0;
        bits = 0;
    }
};

// The LZW minimum code size byte (8), the data sub-blocks and their terminator.
inline std::string lzwData(const std::vector<uint8_t>& pixels, bool compress)
{
    CodeWriter w;
    const uint32_t clear = 256, end = 257;
    w.put(clear, 9);
    if (!compress) {
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (i && i % 100 == 0)
                w.put(clear, 9);
            w.put(pixels[i], 9);
        }
        w.put(end, 9);
    } else if (!pixels.empty()) {
        // table[prefix * 256 + pixel]: the code of prefix followed by pixel, 0 when none.
        std::vector<uint16_t> table(size_t(4096) * 256, 0);
        uint32_t next = 258;
        int width = 9;
        uint32_t prefix = pixels[0];
        for (size_t i = 1; i < pixels.size(); ++i) {
            const size_t key = size_t(prefix) * 256 + pixels[i];
            if (table[key]) {
                prefix = table[key];
                continue;
            }
            w.put(prefix, width);
            // The reader adds an entry for every code after the first, one step behind;
            // its width grows once its next free code passes 2^width.
            if (next < 4095) {
                table[key] = uint16_t(next++);
                if (next > (1u << width) && width < 12)
                    ++width;
            } else {
                w.put(clear, width);
                std::fill(table.begin(), table.end(), 0);
                next = 258;
                width = 9;
            }
            prefix = pixels[i];
        }
        w.put(prefix, width);
        if (next < 4095 && next + 1 > (1u << width) && width < 12)
            ++width;
        w.put(end, width);
    } else {
        w.put(end, 9);
    }
    w.flush();
    const std::vector<uint8_t>& packed = w.packed;
    std::string out(1, char(8));
    for (size_t i = 0; i < packed.size(); i += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - i);
        out.push_back(char(n));
        out.append(reinterpret_cast<const char*>(packed.data() + i), n);
    }
    out.push_back('\0');
    return out;
}

inline std::string build(const Gif& g)
{
    std::string out = "GIF89a";
    put16(out, g.width);
    put16(out, g.height);
    int flags = 0x70; // 8 bits of colour resolution
    if (!g.globalTable.empty())
        flags |= 0x80 | writeTableField(g.globalTable);
    out.push_back(char(flags));
    out.push_back(char(g.background));
    out.push_back('\0');
    if (!g.globalTable.empty())
        putTable(out, g.globalTable);
    for (const Frame& f : g.frames) {
        if (f.control) {
            out += "\x21\xF9\x04";
            out.push_back(char((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)));
            put16(out, f.delay);
            out.push_back(char(f.transparent >= 0 ? f.transparent : 0));
            out.push_back('\0');
        }
        out.push_back(',');
        put16(out, f.left);
        put16(out, f.top);
        put16(out, f.width);
        put16(out, f.height);
        int fl = f.interlaced ? 0x40 : 0;
        if (!f.localTable.empty())
            fl |= 0x80 | writeTableField(f.localTable);
        out.push_back(char(fl));
        if (!f.localTable.empty())
            putTable(out, f.localTable);
        std::vector<uint8_t> rows;
        if (!f.interlaced) {
            rows = f.indices;
        } else {
            static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < f.height; y += step[p])
                    rows.insert(rows.end(), f.indices.begin() + size_t(y) * f.width,
                                f.indices.begin() + size_t(y + 1) * f.width);
        }
        out += lzwData(rows, g.compress);
    }
    if (g.trailer)
        out.push_back(';');
    return out;
}

} // namespace giftest
