/*
 * Implements Picture over a 32-bit ARGB QImage, with a drawing context and a mask made on first
 * request. Color keeps transparency where Qt keeps alpha, so pixel access converts with 255 minus
 * the value. composedImage turns the mask into alpha for drawing.
 */
#include "platform/Picture.h"

#include "platform/QtBridge.h"
#include "platform/ResourceFolder.h"

#include <QString>

std::unique_ptr<Graphics> graphicsForImage(QImage* image);

Picture::Picture() : d(std::make_unique<Impl>()) {}

Picture::Picture(int width, int height, int /*depth*/) : d(std::make_unique<Impl>()) {
    // A negative or zero size gives an empty image.
    d->image = QImage(width > 0 ? width : 0, height > 0 ? height : 0, QImage::Format_ARGB32);
    d->image.fill(Qt::white);
}

Picture::~Picture() = default;

int Picture::Width() const { return d->image.width(); }
int Picture::Height() const { return d->image.height(); }
int Picture::Depth() const { return 32; }

Graphics& Picture::graphics() {
    // Made on first call and kept, drawing into this picture's own image.
    if (!d->graphics) d->graphics = graphicsForImage(&d->image);
    return *d->graphics;
}

Picture* Picture::Mask(bool create) {
    if (!d->mask && create) {
        // The mask takes the picture's size at this moment.
        d->mask.reset(new Picture(Width(), Height()));
        d->mask->d->image.fill(Qt::black);
    }
    return d->mask.get();
}

bool Picture::HasMask() const { return d->mask != nullptr; }

Color Picture::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return Color();
    QRgb p = d->image.pixel(x, y);
    // Qt alpha 255 (opaque) becomes transparency 0; a position outside the image gives a default
    // Color.
    return Color::RGB(qRed(p), qGreen(p), qBlue(p), 255 - qAlpha(p));
}

void Picture::SetPixel(int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return;
    d->image.setPixel(x, y, qRgba(c.Red(), c.Green(), c.Blue(), 255 - c.Transparency()));
}

std::shared_ptr<Picture> Picture::Open(const std::string& path) {
    QImage img(QString::fromStdString(path));
    if (img.isNull()) return nullptr;
    std::shared_ptr<Picture> pic(new Picture());
    pic->d->image = img.convertToFormat(QImage::Format_ARGB32);
    return pic;
}

std::shared_ptr<Picture> Picture::LoadResource(const std::string& fileName) {
    return Open(resourcePath(fileName));
}

QImage composedImage(const Picture& pic) {
    const auto& d = pic.impl();
    if (!d.mask) return d.image;
    QImage out = d.image.convertToFormat(QImage::Format_ARGB32);
    const QImage& m = d.mask->impl().image;
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            int alpha = 255;
            // Mask grey is inverted into alpha: grey 128 over an opaque pixel gives 127, and
            // pixels beyond a smaller mask keep their own alpha.
            if (x < m.width() && y < m.height()) alpha = 255 - qGray(m.pixel(x, y));
            row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), alpha * qAlpha(row[x]) / 255);
        }
    }
    return out;
}
