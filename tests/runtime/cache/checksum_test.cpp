// The record checksum: both branches against zlib's standard Adler-32 and CRC-32, whatever
// this processor has.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <zlib.h>

#include "runtime/cache/checksum.h"

using namespace cor::cache;

namespace {
std::string filled(size_t n, char c) { return std::string(n, c); }
std::string randomBytes(size_t n)
{
    std::mt19937 rng(14);
    std::string s(n, '\0');
    for (char& c : s)
        c = char(rng());
    return s;
}
} // namespace

TEST(FastChecksum, BothBranchesAgreeWithZlibOnATableOfInputs)
{
    // Lengths around zlib's 5552-byte block and runs of 0xFF push the sums to their modulus.
    const std::string inputs[] = {std::string(), "a", "abc", "123456789", filled(5551, '\xff'),
                                  filled(5552, '\xff'), filled(5553, '\xff'), filled(70000, '\xff'),
                                  filled(3, '\0'), randomBytes(1 << 20)};
    for (const std::string& in : inputs) {
        SCOPED_TRACE(in.size());
        const auto* bytes = reinterpret_cast<const Bytef*>(in.data());
        // The usual Adler-32 starts its first sum at 1, which adds 1 to the first sum and the
        // length to the second: take that away and the two must agree.
        const uint32_t standard = uint32_t(adler32(adler32(0L, Z_NULL, 0), bytes, uInt(in.size())));
        const uint32_t s1 = ((standard & 0xFFFF) + 65521 - 1) % 65521;
        const uint32_t s2 = ((standard >> 16) + 65521 - uint32_t(in.size() % 65521)) % 65521;
        EXPECT_EQ(adler32FromZero(in.data(), in.size()), (s2 << 16) | s1);
        // The CRC register is the standard CRC-32 before its final inversion.
        EXPECT_EQ(crc32Register(in.data(), in.size()), ~uint32_t(crc32(0L, bytes, uInt(in.size()))));
        EXPECT_EQ(fastChecksum(in.data(), in.size()), fastChecksumUsesAdler() ? adler32FromZero(in.data(), in.size())
                                                                             : crc32Register(in.data(), in.size()));
    }
    // Known values: "a" gives both sums 97; the check string's CRC-32 is 0xCBF43926.
    EXPECT_EQ(adler32FromZero("a", 1), 0x00610061u);
    EXPECT_EQ(adler32FromZero(nullptr, 0), 0u);
    EXPECT_EQ(crc32Register("123456789", 9), ~0xCBF43926u);
    EXPECT_EQ(crc32Register(nullptr, 0), 0xFFFFFFFFu);
    EXPECT_EQ(fastChecksumUsesAdler(), bool(__builtin_cpu_supports("ssse3")));
}
