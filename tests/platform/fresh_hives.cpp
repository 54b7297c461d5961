// Every test of this program starts without registry hive files. ctest runs each test in a
// process of its own; this keeps a run of the whole program in one process (the plain
// way to run it, in any order) from handing one test's hive, broken on purpose or full
// of keys, to the next.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/registry/registry.h"

namespace {

class FreshHives : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        std::remove(reg::hivePath(reg::Hive::CurrentUser).c_str());
        std::remove(reg::hivePath(reg::Hive::LocalMachine).c_str());
    }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHives);
    return true;
}();

} // namespace
