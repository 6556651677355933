#include <gtest/gtest.h>

#ifdef CORVANE_TEST_MODEL
#include <QCoreApplication>
#endif

// The adapter's tests need one Qt application for the whole program; the tests run on its thread.
int main(int argc, char** argv) {
#ifdef CORVANE_TEST_MODEL
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
