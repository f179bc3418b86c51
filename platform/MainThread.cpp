#include "platform/MainThread.h"

#include "platform/DebugLog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void runOnMainThread(std::function<void()> fn) {
    auto guarded = [fn = std::move(fn)] {
        try {
            fn();
        } catch (const std::exception& e) {
            systemDebugLog(std::string("runOnMainThread:") + e.what());
        } catch (...) {
            systemDebugLog("runOnMainThread:unknown exception");
        }
    };
    auto* app = QCoreApplication::instance();
    if (!app) {
        guarded();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(guarded), Qt::QueuedConnection);
}
