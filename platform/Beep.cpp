#include "platform/Beep.h"

#include <QApplication>

#include <mutex>

namespace {
std::mutex beepMutex;
std::function<void()> beepOverride;
} // namespace

void Beep() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(beepMutex);
        handler = beepOverride;
    }
    if (handler) {
        handler();
        return;
    }
    // Without a widget application (plain tools) there is nothing to sound.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

void setBeepHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(beepMutex);
    beepOverride = std::move(handler);
}
