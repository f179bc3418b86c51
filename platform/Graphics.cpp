#include "platform/Graphics.h"

#include "platform/QtBridge.h"

#include <optional>

struct Graphics::Impl {
    QImage* image = nullptr;      // drawing into a picture
    QPainter* external = nullptr; // drawing through a caller's painter
    int width = 0;
    int height = 0;
    Color fore;

    // Calls fn with an active painter: the caller's, or a short-lived one on
    // the picture's image (the image must not stay locked by a painter, since
    // its pixels are read directly between drawing calls).
    template <class Fn>
    void paint(Fn&& fn) {
        if (external) {
            external->save();
            fn(*external);
            external->restore();
            return;
        }
        if (!image || image->isNull()) return;
        QPainter p(image);
        fn(p);
    }

    QColor qcolor() const { return QColor(fore.Red(), fore.Green(), fore.Blue()); }
};

Graphics::Graphics(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
Graphics::~Graphics() = default;

int Graphics::Width() const { return d->width; }
int Graphics::Height() const { return d->height; }
Color Graphics::ForeColor() const { return d->fore; }
void Graphics::setForeColor(Color c) { d->fore = Color(c.rgb()); }

void Graphics::FillRect(double x, double y, double w, double h) {
    if (w <= 0 || h <= 0) return;
    d->paint([&](QPainter& p) { p.fillRect(QRect(int(x), int(y), int(w), int(h)), d->qcolor()); });
}

void Graphics::DrawRect(double x, double y, double w, double h) {
    if (w <= 0 || h <= 0) return;
    d->paint([&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(d->qcolor(), 0));
        p.setBrush(Qt::NoBrush);
        // Qt's aliased outline covers w+1 pixels; ours covers exactly w.
        p.drawRect(QRect(int(x), int(y), int(w) - 1, int(h) - 1));
    });
}

void Graphics::DrawLine(double x1, double y1, double x2, double y2) {
    d->paint([&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(d->qcolor(), 0));
        p.drawLine(QPoint(int(x1), int(y1)), QPoint(int(x2), int(y2)));
    });
}

void Graphics::DrawPicture(const Picture& pic, double x, double y) {
    DrawPicture(pic, x, y, pic.Width(), pic.Height(), 0, 0, pic.Width(), pic.Height());
}

void Graphics::DrawPicture(const Picture& pic, double x, double y, double w, double h, double sx, double sy,
                           double sw, double sh) {
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;
    QImage src = composedImage(pic);
    d->paint([&](QPainter& p) {
        p.drawImage(QRect(int(x), int(y), int(w), int(h)), src, QRect(int(sx), int(sy), int(sw), int(sh)));
    });
}

std::unique_ptr<Graphics> graphicsForPainter(QPainter* painter, int width, int height) {
    auto impl = std::make_unique<Graphics::Impl>();
    impl->external = painter;
    impl->width = width;
    impl->height = height;
    return std::make_unique<Graphics>(std::move(impl));
}

std::unique_ptr<Graphics> graphicsForImage(QImage* image) {
    auto impl = std::make_unique<Graphics::Impl>();
    impl->image = image;
    impl->width = image->width();
    impl->height = image->height();
    return std::make_unique<Graphics>(std::move(impl));
}
