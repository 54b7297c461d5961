// Writes small GIF files for the tests: a logical screen, optional global and local colour
// tables, graphic control extensions, interlaced or sequential frames. Pixel data is coded
// with literal codes only (a clear code every 100 pixels keeps the code width at 9 bits),
// which every LZW decoder reads; tests cut and patch the bytes to make damaged files.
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

// The LZW minimum code size byte, the data sub-blocks and their terminator.
inline std::string lzwLiterals(const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> packed;
    uint32_t acc = 0;
    int bits = 0;
    auto code = [&](uint32_t c) {
        acc |= c << bits;
        bits += 9;
        while (bits >= 8) {
            packed.push_back(uint8_t(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    code(256);
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (i && i % 100 == 0)
            code(256);
        code(pixels[i]);
    }
    code(257);
    if (bits)
        packed.push_back(uint8_t(acc & 0xFF));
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
        out += lzwLiterals(rows);
    }
    if (g.trailer)
        out.push_back(';');
    return out;
}

} // namespace giftest
