#pragma once

// Qt-side view of platform objects, for the platform's own .cpp files and for
// the user-interface code that hands Qt objects to them.

#include "platform/Graphics.h"
#include "platform/Picture.h"

#include <QImage>
#include <QPainter>

#include <memory>

struct Picture::Impl {
    QImage image;
    std::unique_ptr<Picture> mask;
    std::unique_ptr<Graphics> graphics;
};

// The picture's pixels as they are to be drawn: with the mask applied as
// alpha when there is a mask.
QImage composedImage(const Picture& pic);

// A Graphics drawing through an existing painter (owned by the caller, which
// keeps it active while the Graphics is used).
std::unique_ptr<Graphics> graphicsForPainter(QPainter* painter, int width, int height);
