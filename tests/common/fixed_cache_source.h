// A cache source for the benchmarks: its id is fixed and its data never changes, so every
// record a benchmark writes stays valid for the whole run.
#pragma once

#include "runtime/cache/cache.h"

namespace benchutil {

class BenchSource : public KCacheSource {
public:
    explicit BenchSource(unsigned int id) : m_id(id) {}
    bool isChanged() const override { return false; }
    unsigned int id() const override { return m_id; }

private:
    unsigned int m_id;
};

} // namespace benchutil
