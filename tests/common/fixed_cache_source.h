// A cache source whose id is fixed and whose data never changes, so every record written for
// it stays valid: the source of the cache tests, their worker fixture and the benchmarks.
#pragma once

#include "runtime/cache/cache.h"

namespace testenv {

class FixedCacheSource : public KCacheSource {
public:
    explicit FixedCacheSource(unsigned int id) : m_id(id) {}
    bool isChanged() const override { return false; }
    unsigned int id() const override { return m_id; }

private:
    unsigned int m_id;
};

} // namespace testenv
