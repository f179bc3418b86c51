// Test entry point: every suite runs with a QApplication on Qt's offscreen
// platform, so timers, main-thread posting and widgets work headless. A test
// that checks what happens before the application object exists runs in a
// process of its own started without one (testsupport::runWithoutApplication).
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::unique_ptr<QApplication> app;
    if (!std::getenv("CPC_TEST_WITHOUT_APPLICATION")) app = std::make_unique<QApplication>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
