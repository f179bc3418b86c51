#include "platform/Graphics.h"

#include "platform/QtBridge.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainterPath>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace {

constexpr double DefaultTextSize = 12;

// The advance widths of short texts measured in one font, kept because a
// document repeats its words: a line of a million words is measured at the
// cost of its distinct words. Bounded: full, it starts again.
class WidthMemo {
public:
    static constexpr std::size_t kLongestText = 32;

    // The width of the text, measured by `measure` the first time.
    template <class Measure> double get(std::u32string_view text, Measure&& measure) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            auto it = widths.find(text);
            if (it != widths.end()) return it->second;
        }
        const double w = measure();
        std::lock_guard<std::mutex> guard(mutex);
        if (widths.size() >= kMostTexts) widths.clear();
        widths.emplace(std::u32string(text), w);
        return w;
    }

private:
    static constexpr std::size_t kMostTexts = 1 << 16;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::u32string_view s) const { return std::hash<std::u32string_view>()(s); }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(std::u32string_view a, std::u32string_view b) const { return a == b; }
    };
    std::mutex mutex;
    std::unordered_map<std::u32string, double, Hash, Equal> widths;
};

// A font with its metrics, made once per family, size, style and device
// resolution and kept for the life of the process (the set of styles an
// editor uses is small).
struct FontEntry {
    QFont font;
    QFontMetricsF metrics;
    int ascent;
    int height;
    mutable WidthMemo widths{};
};

const FontEntry& fontEntry(const std::string& family, double size, bool bold, bool italic, bool underline,
                           const QPaintDevice* device) {
    static std::mutex lock;
    static std::unordered_map<std::string, std::unique_ptr<FontEntry>> entries;
    const int dpi = device ? device->logicalDpiY() : 72;
    std::string key = family;
    key += '\0';
    key += std::to_string(size);
    key += char('0' + (bold ? 1 : 0) + (italic ? 2 : 0) + (underline ? 4 : 0));
    key += std::to_string(dpi);
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = entries[key];
    if (!slot) {
        QFont font;
        if (!family.empty() && family != "System") {
            font.setFamily(QString::fromStdString(family));
        } else if (QGuiApplication::instance()) {
            font.setFamily(QGuiApplication::font().family());
        }
        const double pixels = size > 0 ? size : DefaultTextSize;
        // Sizes are pixels: turn them into points at the device's resolution.
        font.setPointSizeF(pixels * 72.0 / (dpi > 0 ? dpi : 72));
        font.setBold(bold);
        font.setItalic(italic);
        font.setUnderline(underline);
        QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
        const int ascent = int(std::ceil(metrics.ascent()));
        const int height = ascent + int(std::ceil(metrics.descent()));
        slot.reset(new FontEntry{font, metrics, ascent, height});
    }
    return *slot;
}

QString toQString(std::u32string_view text) {
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

} // namespace

struct Graphics::Impl {
    QImage* image = nullptr;      // drawing into a picture
    QPainter* external = nullptr; // drawing through a caller's painter
    int width = 0;
    int height = 0;
    Color fore;
    int penWidth = 1;
    std::string font = "System";
    double size = 0;
    bool bold = false, italic = false, underline = false;
    std::optional<QRect> clip;
    double opacity = 1.0;
    mutable const FontEntry* current = nullptr; // of the style above; null when it changed
    // The entries of the eight styles of one family and size, as found, so
    // that switching styles back and forth looks nothing up.
    mutable std::string styledFont;
    mutable double styledSize = -1;
    mutable const FontEntry* styled[8] = {};

    const QPaintDevice* device() const {
        if (external) return external->device();
        return image;
    }

    const FontEntry& entry() const {
        if (current) return *current;
        if (styledSize != size || styledFont != font) {
            std::fill(std::begin(styled), std::end(styled), nullptr);
            styledFont = font;
            styledSize = size;
        }
        const FontEntry*& slot = styled[(bold ? 1 : 0) + (italic ? 2 : 0) + (underline ? 4 : 0)];
        if (!slot) slot = &fontEntry(font, size, bold, italic, underline, device());
        current = slot;
        return *current;
    }

    // Calls fn with an active painter: the caller's, or a short-lived one on
    // the picture's image (the image must not stay locked by a painter, since
    // its pixels are read directly between drawing calls).
    template <class Fn>
    void paint(Fn&& fn) {
        if (external) {
            external->save();
            if (clip) external->setClipRect(*clip);
            external->setOpacity(opacity);
            fn(*external);
            external->restore();
            return;
        }
        if (!image || image->isNull()) return;
        QPainter p(image);
        if (clip) p.setClipRect(*clip);
        p.setOpacity(opacity);
        fn(p);
    }

    QColor qcolor() const { return QColor(fore.Red(), fore.Green(), fore.Blue()); }

    void fill(QPainter& p, int x, int y, int w, int h) const {
        if (w > 0 && h > 0) p.fillRect(QRect(x, y, w, h), qcolor());
    }
};

Graphics::Graphics(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
Graphics::~Graphics() = default;

int Graphics::Width() const { return d->width; }
int Graphics::Height() const { return d->height; }
Color Graphics::ForeColor() const { return d->fore; }
void Graphics::setForeColor(Color c) { d->fore = Color(c.rgb()); }
int Graphics::PenWidth() const { return d->penWidth; }
void Graphics::setPenWidth(int width) { d->penWidth = std::max(1, width); }

const std::string& Graphics::TextFont() const { return d->font; }
void Graphics::setTextFont(const std::string& family) {
    if (family == d->font) return;
    d->font = family;
    d->current = nullptr;
}
double Graphics::TextSize() const { return d->size; }
void Graphics::setTextSize(double size) {
    if (size == d->size) return;
    d->size = size;
    d->current = nullptr;
}
bool Graphics::Bold() const { return d->bold; }
void Graphics::setBold(bool on) {
    if (on == d->bold) return;
    d->bold = on;
    d->current = nullptr;
}
bool Graphics::Italic() const { return d->italic; }
void Graphics::setItalic(bool on) {
    if (on == d->italic) return;
    d->italic = on;
    d->current = nullptr;
}
bool Graphics::Underline() const { return d->underline; }
void Graphics::setUnderline(bool on) {
    if (on == d->underline) return;
    d->underline = on;
    d->current = nullptr;
}

int Graphics::TextAscent() const { return d->entry().ascent; }
int Graphics::TextHeight() const { return d->entry().height; }

namespace {

// The widths this thread measured last, in front of the fonts' memos (which
// take a lock): a long line asks for the same few words again and again.
class RecentWidths {
public:
    static constexpr std::size_t kLongestText = 15;

    // The slot for the text in the font; it holds the width when found.
    bool find(const FontEntry* font, std::u32string_view text, double& width) {
        Slot& s = slot(font, text);
        if (s.font != font || s.length != text.size() ||
            !std::equal(text.begin(), text.end(), s.text))
            return false;
        width = s.width;
        return true;
    }
    void keep(const FontEntry* font, std::u32string_view text, double width) {
        Slot& s = slot(font, text);
        s.font = font;
        s.length = uint8_t(text.size());
        std::copy(text.begin(), text.end(), s.text);
        s.width = width;
    }

    static RecentWidths& ofThread() {
        thread_local std::unique_ptr<RecentWidths> recent = std::make_unique<RecentWidths>();
        return *recent;
    }

private:
    struct Slot {
        const FontEntry* font = nullptr;
        uint8_t length = 0;
        char32_t text[kLongestText];
        double width = 0;
    };
    Slot& slot(const FontEntry* font, std::u32string_view text) {
        uint64_t h = 1469598103934665603ull ^ reinterpret_cast<uintptr_t>(font);
        for (char32_t c : text) h = (h ^ c) * 1099511628211ull;
        return slots[(h ^ (h >> 29)) & (kSlots - 1)];
    }
    static constexpr std::size_t kSlots = 1024;
    Slot slots[kSlots];
};

} // namespace

double Graphics::StringWidth(std::u32string_view text) const {
    if (text.empty()) return 0;
    const FontEntry& e = d->entry();
    if (text.size() > WidthMemo::kLongestText) return e.metrics.horizontalAdvance(toQString(text));
    const bool recentFits = text.size() <= RecentWidths::kLongestText;
    double width = 0;
    if (recentFits && RecentWidths::ofThread().find(&e, text, width)) return width;
    width = e.widths.get(text, [&] { return e.metrics.horizontalAdvance(toQString(text)); });
    if (recentFits) RecentWidths::ofThread().keep(&e, text, width);
    return width;
}

std::vector<double> Graphics::CharacterEdges(std::u32string_view text) const {
    std::vector<double> edges;
    if (text.empty()) return {0.0};
    for (char32_t c : text)
        if (c > 0xFFFF) return edges;
    const FontEntry& e = d->entry();
    const QString s = toQString(text);
    QTextLayout layout(s, e.font, const_cast<QPaintDevice*>(d->device()));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) return edges;
    line.setLineWidth(1e7);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1) return edges;
    const QList<QPointF> positions = runs.front().positions();
    if (size_t(positions.size()) != text.size()) return edges;
    edges.reserve(text.size() + 1);
    const double x0 = positions.front().x();
    for (const QPointF& p : positions) {
        const double x = p.x() - x0;
        if (!edges.empty() && x < edges.back()) return {};
        edges.push_back(x);
    }
    const double total = line.naturalTextWidth();
    if (total < edges.back()) return {};
    edges.push_back(total);
    return edges;
}

void Graphics::DrawString(std::u32string_view text, double x, double y) {
    if (text.empty()) return;
    const FontEntry& e = d->entry();
    const QString s = toQString(text);
    d->paint([&](QPainter& p) {
        p.setFont(e.font);
        p.setPen(d->qcolor());
        p.drawText(QPoint(int(x), int(y)), s);
    });
}

namespace {

// Lays the text out in lines of at most `width` pixels: at word boundaries,
// and anywhere inside a word wider than that. Answers the height.
double layOutWrapped(QTextLayout& layout, double width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

} // namespace

int Graphics::WrappedTextHeight(std::u32string_view text, double width) const {
    if (text.empty()) return 0;
    const FontEntry& e = d->entry();
    QTextLayout layout(toQString(text), e.font, const_cast<QPaintDevice*>(d->device()));
    return int(std::ceil(layOutWrapped(layout, width)));
}

void Graphics::DrawWrappedString(std::u32string_view text, double x, double y, double width) {
    if (text.empty()) return;
    const FontEntry& e = d->entry();
    QTextLayout layout(toQString(text), e.font, const_cast<QPaintDevice*>(d->device()));
    layOutWrapped(layout, width);
    const double ascent = layout.lineCount() > 0 ? layout.lineAt(0).ascent() : 0;
    d->paint([&](QPainter& p) {
        p.setPen(d->qcolor());
        layout.draw(&p, QPointF(int(x), int(y) - ascent));
    });
}

void Graphics::FillRect(double x, double y, double w, double h) {
    if (int(w) <= 0 || int(h) <= 0) return;
    d->paint([&](QPainter& p) { d->fill(p, int(x), int(y), int(w), int(h)); });
}

void Graphics::DrawRect(double x, double y, double w, double h) {
    const int l = int(x), t = int(y), wi = int(w), hi = int(h);
    if (wi <= 0 || hi <= 0) return;
    const int n = std::min({d->penWidth, wi, hi});
    d->paint([&](QPainter& p) {
        d->fill(p, l, t, wi, n);
        d->fill(p, l, t + hi - n, wi, n);
        d->fill(p, l, t, n, hi);
        d->fill(p, l + wi - n, t, n, hi);
    });
}

void Graphics::DrawLine(double x1, double y1, double x2, double y2) {
    const int ax = int(x1), ay = int(y1), bx = int(x2), by = int(y2);
    const int n = d->penWidth;
    d->paint([&](QPainter& p) {
        if (ax == bx || ay == by) {
            // The pen square dragged along an axis: a plain rectangle.
            d->fill(p, std::min(ax, bx), std::min(ay, by), std::abs(bx - ax) + n, std::abs(by - ay) + n);
            return;
        }
        p.setRenderHint(QPainter::Antialiasing, false);
        if (n == 1) {
            p.setPen(QPen(d->qcolor(), 0));
            p.drawLine(QPoint(ax, ay), QPoint(bx, by));
            return;
        }
        // A wide pen is centred on its line by the toolkit; move the line to
        // the pen square's centre so that the stroke lies right and below.
        p.setPen(QPen(d->qcolor(), n, Qt::SolidLine, Qt::SquareCap));
        const double half = n / 2.0;
        p.drawLine(QPointF(ax + half, ay + half), QPointF(bx + half, by + half));
    });
}

void Graphics::FillRoundRect(double x, double y, double w, double h, double cornerW, double cornerH) {
    const int wi = int(w), hi = int(h);
    if (wi <= 0 || hi <= 0) return;
    const QRectF r(int(x), int(y), wi, hi);
    const double rx = std::clamp(int(cornerW) / 2.0, 0.0, wi / 2.0), ry = std::clamp(int(cornerH) / 2.0, 0.0, hi / 2.0);
    d->paint([&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        path.addRoundedRect(r, rx, ry);
        p.fillPath(path, d->qcolor());
    });
}

void Graphics::DrawRoundRect(double x, double y, double w, double h, double cornerW, double cornerH) {
    const int wi = int(w), hi = int(h);
    if (wi <= 0 || hi <= 0) return;
    const double n = std::min({d->penWidth, wi, hi});
    // The stroke lies inside the rectangle: its centre line is half a pen in.
    const QRectF r(int(x) + n / 2, int(y) + n / 2, wi - n, hi - n);
    const double rx = std::clamp((int(cornerW) - n) / 2.0, 0.0, r.width() / 2),
                 ry = std::clamp((int(cornerH) - n) / 2.0, 0.0, r.height() / 2);
    d->paint([&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(d->qcolor(), n));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, rx, ry);
    });
}

void Graphics::DrawOval(double x, double y, double w, double h) {
    const int wi = int(w), hi = int(h);
    if (wi <= 0 || hi <= 0) return;
    const double n = std::min({d->penWidth, wi, hi});
    const QRectF r(int(x) + n / 2, int(y) + n / 2, wi - n, hi - n);
    d->paint([&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(d->qcolor(), n));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r);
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

double Graphics::Opacity() const { return d->opacity; }
void Graphics::setOpacity(double opacity) { d->opacity = std::clamp(opacity, 0.0, 1.0); }

void Graphics::FillRectOutsideRoundRect(double x, double y, double w, double h, double hx, double hy, double hw,
                                        double hh, double cornerW, double cornerH) {
    const int wi = int(w), hi = int(h);
    if (wi <= 0 || hi <= 0) return;
    QPainterPath area;
    area.addRect(QRectF(int(x), int(y), wi, hi));
    const int hwi = int(hw), hhi = int(hh);
    if (hwi > 0 && hhi > 0) {
        QPainterPath hole;
        const double rx = std::clamp(int(cornerW) / 2.0, 0.0, hwi / 2.0),
                     ry = std::clamp(int(cornerH) / 2.0, 0.0, hhi / 2.0);
        hole.addRoundedRect(QRectF(int(hx), int(hy), hwi, hhi), rx, ry);
        area = area.subtracted(hole);
    }
    d->paint([&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(area, d->qcolor());
    });
}

void Graphics::setClip(double x, double y, double w, double h) {
    d->clip = QRect(int(x), int(y), std::max(0, int(w)), std::max(0, int(h)));
}

void Graphics::clearClip() { d->clip.reset(); }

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
