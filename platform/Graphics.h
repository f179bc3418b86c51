#pragma once

#include "platform/Color.h"

#include <memory>

class Picture;

// A drawing context over a picture or (in the user interface) a widget's
// painter. Coordinates are pixels; floating-point values are truncated
// toward zero. A pen draws right of and below its coordinate.
class Graphics {
public:
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    int Width() const;
    int Height() const;

    Color ForeColor() const;
    void setForeColor(Color c);

    void FillRect(double x, double y, double w, double h);
    void DrawRect(double x, double y, double w, double h);
    void DrawLine(double x1, double y1, double x2, double y2);

    // Draws the whole picture at x, y, through its mask when it has one.
    void DrawPicture(const Picture& pic, double x, double y);
    // Draws the source rectangle sx, sy, sw, sh of the picture into the
    // destination rectangle x, y, w, h, scaling when the sizes differ.
    void DrawPicture(const Picture& pic, double x, double y, double w, double h, double sx, double sy,
                     double sw, double sh);

    struct Impl;
    explicit Graphics(std::unique_ptr<Impl> impl);
    Impl& impl() { return *d; }

private:
    std::unique_ptr<Impl> d;
};
