#include "platform/Beep.h"

#include <QApplication>

namespace {
std::function<void()>& sink() {
    static std::function<void()> replacement;
    return replacement;
}
} // namespace

void beep() {
    if (sink()) {
        sink()();
        return;
    }
    QApplication::beep();
}

void setBeepSink(std::function<void()> replacement) { sink() = std::move(replacement); }
