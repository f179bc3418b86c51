#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QScrollBar;

// A scroll bar of the user interface as the editor drives it: range 0 ..
// Maximum, page and line steps, value and enabled state. The bar belongs to
// its window; once the window has destroyed it, every call does nothing and
// the getters give 0 (false).
class ScrollBar {
public:
    // Over an existing bar (not owned).
    explicit ScrollBar(QScrollBar* bar);
    ~ScrollBar();
    ScrollBar(const ScrollBar&) = delete;
    ScrollBar& operator=(const ScrollBar&) = delete;

    int64_t Maximum() const;
    void setMaximum(int64_t value);
    int64_t PageStep() const;
    void setPageStep(int64_t value);
    int64_t LineStep() const;
    void setLineStep(int64_t value);
    // Kept within the bar's range by the bar.
    int64_t Value() const;
    void setValue(int64_t value);
    bool Enabled() const;
    void setEnabled(bool on);

    // Called on the main thread with the new value whenever the value
    // changes, by the user or by setValue.
    std::function<void(int64_t value)> ValueChanged;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
