// GoogleTest main with a QApplication on the offscreen platform, on a fresh temporary machine.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/common/fresh_machine.h"

int main(int argc, char** argv)
{
    testenv::setUpFreshMachine();
    ::testing::InitGoogleTest(&argc, argv);
    int rc;
    {
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    testenv::tearDownFreshMachine();
    return rc;
}
