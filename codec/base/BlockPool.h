// Memory for large decoded pictures: 2 MiB-aligned blocks marked for huge pages and populated
// in one call, so a decoder writes into mapped memory instead of faulting 4 KiB at a time,
// and a small pool of released blocks that keep their pages for the next picture of their
// size. Header-only, so that the library's frames and the Python module's arrays (the module
// sees only the exported interface) allocate alike, each with a pool of its own.
#pragma once

#include "codec/base/Limits.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <vector>

// bytes rounded up to whole huge pages.
inline size_t hugeBlockBytes(size_t bytes)
{
    return (bytes + baselimits::HugePageBytes - 1) & ~(baselimits::HugePageBytes - 1);
}

// A new block of rounded bytes (from hugeBlockBytes), or null. Blocks above
// PopulateFrameBytes (only a header that lies about its size asks for one) are not
// populated, so a lie costs no real memory.
inline void* allocateHugeBlock(size_t rounded)
{
    void* p = std::aligned_alloc(baselimits::HugePageBytes, rounded);
    if (p) {
        ::madvise(p, rounded, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
        if (rounded <= baselimits::PopulateFrameBytes)
            ::madvise(p, rounded, MADV_POPULATE_WRITE);
#endif
    }
    return p;
}

// Released blocks, at most FramePoolFrames of them and FramePoolBytes together.
class HugeBlockPool {
public:
    // A kept block of exactly rounded bytes, or null.
    void* take(size_t rounded)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < blocks_.size(); ++i)
            if (blocks_[i].bytes == rounded) {
                void* p = blocks_[i].p;
                held_ -= rounded;
                blocks_.erase(blocks_.begin() + long(i));
                return p;
            }
        return nullptr;
    }
    // Keeps the block, or frees it when the pool is full (the oldest blocks go first).
    void give(void* p, size_t rounded)
    {
        std::vector<Entry> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (rounded <= baselimits::FramePoolBytes) {
                blocks_.push_back({p, rounded});
                held_ += rounded;
                p = nullptr;
                while (blocks_.size() > baselimits::FramePoolFrames || held_ > baselimits::FramePoolBytes) {
                    dropped.push_back(blocks_.front());
                    held_ -= blocks_.front().bytes;
                    blocks_.erase(blocks_.begin());
                }
            }
        }
        std::free(p);
        for (const Entry& e : dropped)
            std::free(e.p);
    }

private:
    struct Entry {
        void* p;
        size_t bytes;
    };
    std::mutex mutex_;
    std::vector<Entry> blocks_;
    size_t held_ = 0;
};
