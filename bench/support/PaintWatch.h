#pragma once

// Notes the paints of a widget: `painted` tells whether one came since the
// last arm().
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace benchsupport {

class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    void arm() { painted = false; }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

} // namespace benchsupport
