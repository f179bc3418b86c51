#pragma once

#include "platform/Color.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Picture;

// A drawing context over a picture or (in the user interface) a widget's
// painter. Coordinates are pixels; floating-point values are truncated
// toward zero. A pen draws right of and below its coordinate: an outline of
// width w covers exactly w pixels, a line of pen width n is n pixels thick
// to the right of and below the points it joins.
//
// Text: the font is a family name ("System" or "" for the application's
// default family, SystemFixedFont for the desktop's fixed-width font) and
// the size is in pixels (0 for the default size, 12).
// The y of DrawString is the baseline. Font metrics are made once per
// family, size, style and device resolution and kept for the process.
class Graphics {
public:
    // The family name that stands for the desktop's fixed-width system font.
    static constexpr const char* SystemFixedFont = "System Fixed-Width";

    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    int Width() const;
    int Height() const;

    Color ForeColor() const;
    void setForeColor(Color c);
    int PenWidth() const;
    void setPenWidth(int width); // at least 1

    const std::string& TextFont() const;
    void setTextFont(const std::string& family);
    double TextSize() const;
    void setTextSize(double size);
    bool Bold() const;
    void setBold(bool on);
    bool Italic() const;
    void setItalic(bool on);
    bool Underline() const;
    void setUnderline(bool on);

    // Whole pixels of the current font and style: ascent, and ascent plus
    // descent.
    int TextAscent() const;
    int TextHeight() const;
    // The advance width of the text in the current font and style.
    double StringWidth(std::u32string_view text) const;
    // The x of every character boundary of the text laid out in one piece,
    // in the current font and style: element k is the left edge of character
    // k, the last element the whole width. Empty when the text is not laid
    // out one glyph per character in one font (ligatures, combining marks,
    // characters outside the Basic Multilingual Plane, fallback fonts): the
    // caller then measures prefixes with StringWidth.
    std::vector<double> CharacterEdges(std::u32string_view text) const;
    // Draws the text in the fore colour with its baseline at y.
    void DrawString(std::u32string_view text, double x, double y);
    // Text wrapped at a width: at white space, and inside a word that is
    // wider than the width. The height of all its lines in whole pixels (0
    // for no text), and drawing it in the fore colour with the first
    // baseline at y.
    int WrappedTextHeight(std::u32string_view text, double width) const;
    void DrawWrappedString(std::u32string_view text, double x, double y, double width);

    void FillRect(double x, double y, double w, double h);
    void DrawRect(double x, double y, double w, double h);
    void DrawLine(double x1, double y1, double x2, double y2);
    // Rectangles with curved corners; cornerW and cornerH are the full width
    // and height of the ellipse that rounds each corner.
    void FillRoundRect(double x, double y, double w, double h, double cornerW, double cornerH);
    void DrawRoundRect(double x, double y, double w, double h, double cornerW, double cornerH);
    // The outline of the ellipse inside the rectangle.
    void DrawOval(double x, double y, double w, double h);

    // Draws the whole picture at x, y, through its mask when it has one.
    void DrawPicture(const Picture& pic, double x, double y);
    // Draws the source rectangle sx, sy, sw, sh of the picture into the
    // destination rectangle x, y, w, h, scaling when the sizes differ.
    void DrawPicture(const Picture& pic, double x, double y, double w, double h, double sx, double sy,
                     double sw, double sh);

    // Coverage of every later drawing, from 0 (nothing shows) to 1 (opaque,
    // the default): a fill at 0.5 blends the fore colour half over what lies
    // below.
    double Opacity() const;
    void setOpacity(double opacity);
    // Fills the rectangle x, y, w, h except the inside of the rounded
    // rectangle hx, hy, hw, hh (corner ellipse cornerW by cornerH).
    void FillRectOutsideRoundRect(double x, double y, double w, double h, double hx, double hy, double hw, double hh,
                                  double cornerW, double cornerH);
    // Limits every later drawing to the rectangle, until clearClip.
    void setClip(double x, double y, double w, double h);
    void clearClip();
    // The part of the surface that the drawing which follows can change, a
    // hint for callers that skip work: drawing outside it changes nothing
    // there (a paint of part of a widget). The whole surface until set.
    void setPaintBounds(double x, double y, double w, double h);
    void clearPaintBounds();
    // Whether the rectangle meets the paint bounds.
    bool Reaches(double x, double y, double w, double h) const;

    struct Impl;
    explicit Graphics(std::unique_ptr<Impl> impl);
    Impl& impl() { return *d; }

private:
    std::unique_ptr<Impl> d;
};
