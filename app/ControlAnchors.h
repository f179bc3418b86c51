#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

// Keeps controls at fixed distances from the container's edges they are
// anchored to: a control anchored to both left and right (or top and bottom)
// stretches with the container, one anchored only right (or bottom) moves.
// Geometry is given for the container's design size.
class ControlAnchors : public QObject {
public:
    enum Anchor : unsigned { Left = 1, Top = 2, Right = 4, Bottom = 8 };

    ControlAnchors(QWidget* container, QSize designSize);

    void add(QWidget* control, QRect designGeometry, unsigned anchors);
    // Places every control for the container's current size.
    void apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> control;
        QRect design;
        unsigned anchors;
    };
    QWidget* mContainer;
    QSize mDesignSize;
    std::vector<Entry> mEntries;
};
