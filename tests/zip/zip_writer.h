// A small ZIP writer for tests: builds archives in memory with every header field under the
// test's control (so that inconsistent or hostile archives are easy to make). Deflate and
// CRC-32 come from zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ziptest {

inline std::string deflateRaw(const std::string& data, int level = Z_DEFAULT_COMPRESSION)
{
    z_stream s{};
    deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, uLong(data.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

inline uint32_t crcOf(const std::string& data)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// DOS date and time as stored (date in the high 16 bits).
inline uint32_t dosDateTime(int year, int month, int day, int hour, int minute, int second)
{
    const uint32_t date = uint32_t(((year - 1980) << 9) | (month << 5) | day);
    const uint32_t time = uint32_t((hour << 11) | (minute << 5) | (second / 2));
    return (date << 16) | time;
}

// An extended-timestamp ("UT") extra field with the given flags and times in order.
inline std::string utField(uint8_t flags, const std::vector<uint32_t>& times, int sizeOverride = -1)
{
    std::string body(1, char(flags));
    for (uint32_t t : times)
        for (int i = 0; i < 4; ++i)
            body.push_back(char((t >> (8 * i)) & 0xFF));
    const size_t size = sizeOverride >= 0 ? size_t(sizeOverride) : body.size();
    std::string f = "UT";
    f.push_back(char(size & 0xFF));
    f.push_back(char(size >> 8));
    return f + body;
}

struct Entry {
    std::string name;
    std::string data;               // uncompressed content
    uint16_t method = 8;            // 0 stored, 8 deflated
    uint16_t flags = 0;
    uint32_t dosTime = dosDateTime(2020, 9, 13, 12, 26, 40);
    uint16_t versionMadeBy = 0x031E; // Unix, 3.0
    uint32_t externalAttributes = 0100644u << 16;
    std::string localExtra{};
    std::string centralExtra{};
    // Overrides of what the headers say (the data written stays the real one).
    std::optional<std::string> rawData{};          // bytes written instead of the compressed data
    std::optional<uint32_t> centralCrc{}, localCrc{};
    std::optional<uint32_t> centralCompressed{}, centralUncompressed{};
    std::optional<uint32_t> localCompressed{}, localUncompressed{};
    std::optional<uint16_t> localMethod{}, centralMethod{};
    std::optional<std::string> localName{};
    std::optional<uint32_t> localSignature{};
    std::optional<uint16_t> localExtraLength{}; // what the local header claims
};

struct Archive {
    std::vector<Entry> entries;
    std::string prefix;   // bytes in front of the archive (offsets stay relative to the archive)
    std::string comment;  // after the end record
    std::optional<uint16_t> diskNumber, centralDisk, entriesHere, entriesTotal;
    std::optional<uint32_t> centralSizeOverride, centralOffsetOverride;
};

inline void put16(std::string& s, uint32_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}
inline void put32(std::string& s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

inline std::string build(const Archive& a)
{
    std::string body;   // everything from the first local header (offset 0)
    std::string central;
    for (const Entry& e : a.entries) {
        const std::string stored =
            e.rawData ? *e.rawData : (e.method == 8 ? deflateRaw(e.data) : e.data);
        const uint32_t crc = crcOf(e.data);
        const uint32_t offset = uint32_t(body.size());
        const bool descriptor = (e.flags & 0x8) != 0;
        const std::string localName = e.localName ? *e.localName : e.name;

        put32(body, e.localSignature ? *e.localSignature : 0x04034B50u);
        put16(body, 20);
        put16(body, e.flags);
        put16(body, e.localMethod ? *e.localMethod : e.method);
        put32(body, e.dosTime);
        put32(body, e.localCrc ? *e.localCrc : descriptor ? 0 : crc);
        put32(body, e.localCompressed ? *e.localCompressed : descriptor ? 0 : uint32_t(stored.size()));
        put32(body, e.localUncompressed ? *e.localUncompressed : descriptor ? 0 : uint32_t(e.data.size()));
        put16(body, uint32_t(localName.size()));
        put16(body, e.localExtraLength ? *e.localExtraLength : uint32_t(e.localExtra.size()));
        body += localName + e.localExtra + stored;
        if (descriptor) {
            put32(body, 0x08074B50u);
            put32(body, crc);
            put32(body, uint32_t(stored.size()));
            put32(body, uint32_t(e.data.size()));
        }

        put32(central, 0x02014B50u);
        put16(central, e.versionMadeBy);
        put16(central, 20);
        put16(central, e.flags);
        put16(central, e.centralMethod ? *e.centralMethod : e.method);
        put32(central, e.dosTime);
        put32(central, e.centralCrc ? *e.centralCrc : crc);
        put32(central, e.centralCompressed ? *e.centralCompressed : uint32_t(stored.size()));
        put32(central, e.centralUncompressed ? *e.centralUncompressed : uint32_t(e.data.size()));
        put16(central, uint32_t(e.name.size()));
        put16(central, uint32_t(e.centralExtra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.externalAttributes);
        put32(central, offset);
        central += e.name + e.centralExtra;
    }
    std::string end;
    const uint16_t n = uint16_t(a.entries.size());
    put32(end, 0x06054B50u);
    put16(end, a.diskNumber ? *a.diskNumber : 0);
    put16(end, a.centralDisk ? *a.centralDisk : 0);
    put16(end, a.entriesHere ? *a.entriesHere : n);
    put16(end, a.entriesTotal ? *a.entriesTotal : n);
    put32(end, a.centralSizeOverride ? *a.centralSizeOverride : uint32_t(central.size()));
    put32(end, a.centralOffsetOverride ? *a.centralOffsetOverride : uint32_t(body.size()));
    put16(end, uint32_t(a.comment.size()));
    return a.prefix + body + central + end + a.comment;
}

} // namespace ziptest
