// GoogleTest main without Qt, on a fresh temporary machine.
#include <gtest/gtest.h>

#include "tests/common/fresh_machine.h"

int main(int argc, char** argv)
{
    testenv::setUpFreshMachine();
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    testenv::tearDownFreshMachine();
    return rc;
}
