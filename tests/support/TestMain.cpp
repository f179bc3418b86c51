// Test entry point: every suite runs with a QApplication on Qt's offscreen
// platform, so timers, main-thread posting and widgets work headless. A test
// that checks what happens before the application object exists runs in a
// process of its own started without one (testsupport::runWithoutApplication).
#include <gtest/gtest.h>

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::unique_ptr<QApplication> app;
    if (!std::getenv("CPC_TEST_WITHOUT_APPLICATION")) app = std::make_unique<QApplication>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (app) {
        // Windows a test left open go before the application object does, so
        // their editors stop and join their highlighter threads while
        // everything those threads use still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!w->parentWidget()) windows.append(w);
        for (const QPointer<QWidget>& w : windows) delete w.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return result;
}
