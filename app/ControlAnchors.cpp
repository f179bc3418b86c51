/*
 * Lays out controls against a container's edges. Each entry keeps its geometry for the design
 * size, and `apply` shifts or stretches it by how far the container's size differs. For example,
 * with a design width of 400 and a container 500 wide, a control at x 300 anchored right moves to
 * x 400; one 80 wide anchored left and right grows to 180.
 */
#include "app/ControlAnchors.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

// Parented to the container, so it is deleted with it.
ControlAnchors::ControlAnchors(QWidget* container, QSize designSize)
    : QObject(container), mContainer(container), mDesignSize(designSize) {
    container->installEventFilter(this);
}

void ControlAnchors::add(QWidget* control, QRect designGeometry, unsigned anchors) {
    mEntries.push_back({control, designGeometry, anchors});
    control->setGeometry(designGeometry);
    apply();
}

void ControlAnchors::apply() {
    const int dw = mContainer->width() - mDesignSize.width();
    const int dh = mContainer->height() - mDesignSize.height();
    for (const Entry& e : mEntries) {
        // Controls deleted since they were added are skipped.
        if (!e.control) continue;
        int x = e.design.x(), y = e.design.y(), w = e.design.width(), h = e.design.height();
        if ((e.anchors & Left) && (e.anchors & Right))
            w += dw;
        else if (e.anchors & Right)
            x += dw;
        if ((e.anchors & Top) && (e.anchors & Bottom))
            h += dh;
        else if (e.anchors & Bottom)
            y += dh;
        e.control->setGeometry(x, y, std::max(w, 0), std::max(h, 0));
    }
}

bool ControlAnchors::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mContainer && event->type() == QEvent::Resize) apply();
    // Never consumes the event; the container still gets its resize.
    return QObject::eventFilter(watched, event);
}
