// Bounds-checked little-endian reads over one buffer (a metafile record, a ZIP header, a
// version resource). Every read outside the buffer answers 0 and marks the reader as
// failed, so a structure whose fields lie about its size is detected after the fact
// instead of reading past the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sys {

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t size() const { return size_; }
    const uint8_t* data() const { return data_; }
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

    // Whether [offset, offset + count) lies inside the buffer; written so it cannot overflow.
    bool has(size_t offset, size_t count) const
    {
        return offset <= size_ && count <= size_ - offset;
    }
    // Whether count elements of elemSize bytes fit from offset.
    bool hasArray(size_t offset, size_t count, size_t elemSize) const
    {
        if (!has(offset, 0) || elemSize == 0)
            return has(offset, 0);
        return count <= (size_ - offset) / elemSize;
    }

    uint8_t u8(size_t at)
    {
        if (!has(at, 1))
            return fail(), 0;
        return data_[at];
    }
    uint16_t u16(size_t at)
    {
        if (!has(at, 2))
            return fail(), 0;
        return static_cast<uint16_t>(data_[at] | (data_[at + 1] << 8));
    }
    int16_t i16(size_t at) { return static_cast<int16_t>(u16(at)); }
    uint32_t u32(size_t at)
    {
        if (!has(at, 4))
            return fail(), 0;
        return static_cast<uint32_t>(data_[at]) | (static_cast<uint32_t>(data_[at + 1]) << 8)
               | (static_cast<uint32_t>(data_[at + 2]) << 16)
               | (static_cast<uint32_t>(data_[at + 3]) << 24);
    }
    int32_t i32(size_t at) { return static_cast<int32_t>(u32(at)); }
    float f32(size_t at)
    {
        uint32_t bits = u32(at);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // A sub-range of the buffer; an empty reader (and failure) when it does not fit.
    ByteReader sub(size_t offset, size_t count)
    {
        if (!has(offset, count)) {
            fail();
            return ByteReader();
        }
        return ByteReader(data_ + offset, count);
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool ok_ = true;
};

} // namespace sys
