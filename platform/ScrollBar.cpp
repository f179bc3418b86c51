/*
 * Wraps a Qt scroll bar that its window owns. It passes 64-bit values to the bar's int properties
 * after clamping them and relays the bar's valueChanged signal to the ValueChanged callback. The
 * guarded pointer in Impl becomes null once Qt destroys the bar, which is why every getter and
 * setter checks it first.
 */
#include "platform/ScrollBar.h"

#include "platform/DebugLog.h"

#include <QPointer>
#include <QScrollBar>

#include <climits>
#include <exception>

namespace {
// Saturates instead of wrapping: 5000000000 becomes 2147483647.
int clampToInt(int64_t v) { return int(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v); }
} // namespace

struct ScrollBar::Impl {
    QPointer<QScrollBar> bar;
    QMetaObject::Connection connection;
};

ScrollBar::ScrollBar(QScrollBar* bar) : d(std::make_unique<Impl>()) {
    d->bar = bar;
    if (!bar) return;
    // The lambda captures this, so the destructor must disconnect it before the object goes away.
    d->connection = QObject::connect(bar, &QScrollBar::valueChanged, [this](int value) {
        if (!ValueChanged) return;
        // Exceptions from the callback are logged and swallowed, so none propagates into Qt's
        // signal dispatch.
        try {
            ValueChanged(value);
        } catch (const std::exception& e) {
            systemDebugLog(std::string("ScrollBar.ValueChanged:") + e.what());
        } catch (...) {
            systemDebugLog("ScrollBar.ValueChanged:unknown exception");
        }
    });
}

ScrollBar::~ScrollBar() { QObject::disconnect(d->connection); }

int64_t ScrollBar::Maximum() const { return d->bar ? d->bar->maximum() : 0; }
void ScrollBar::setMaximum(int64_t value) {
    if (d->bar) d->bar->setMaximum(clampToInt(value));
}
int64_t ScrollBar::PageStep() const { return d->bar ? d->bar->pageStep() : 0; }
void ScrollBar::setPageStep(int64_t value) {
    if (d->bar) d->bar->setPageStep(clampToInt(value));
}
int64_t ScrollBar::LineStep() const { return d->bar ? d->bar->singleStep() : 0; }
void ScrollBar::setLineStep(int64_t value) {
    if (d->bar) d->bar->setSingleStep(clampToInt(value));
}
int64_t ScrollBar::Value() const { return d->bar ? d->bar->value() : 0; }
void ScrollBar::setValue(int64_t value) {
    if (d->bar) d->bar->setValue(clampToInt(value));
}
// Returns false both when the bar is disabled and when it no longer exists.
bool ScrollBar::Enabled() const { return d->bar && d->bar->isEnabled(); }
void ScrollBar::setEnabled(bool on) {
    if (d->bar) d->bar->setEnabled(on);
}
