#pragma once

#include "platform/Color.h"

#include <memory>
#include <string>

class Graphics;

// A bitmap with an optional mask. The mask is a picture of the same size:
// black is opaque, white transparent, greys in between. Drawing a picture
// that has a mask draws it through the mask.
class Picture {
public:
    // A new picture filled with white; depth is kept for callers that ask.
    Picture(int width, int height, int depth = 32);
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    int Width() const;
    int Height() const;
    int Depth() const;

    // A drawing context on this picture. The picture owns it.
    Graphics& graphics();

    // The mask, made (all black, so all opaque) on first request when
    // `create` is true; null when there is none and `create` is false.
    Picture* Mask(bool create = true);
    bool HasMask() const;

    Color Pixel(int x, int y) const;
    void SetPixel(int x, int y, Color c);

    // Loads an image file; null when it cannot be read.
    static std::shared_ptr<Picture> Open(const std::string& path);
    // Loads a picture resource of the application by file name; null when
    // it cannot be read.
    static std::shared_ptr<Picture> LoadResource(const std::string& fileName);

    struct Impl;
    Impl& impl() { return *d; }
    const Impl& impl() const { return *d; }

private:
    Picture();
    std::unique_ptr<Impl> d;
};
