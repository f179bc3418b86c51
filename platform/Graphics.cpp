#include "platform/Graphics.h"

#include "platform/QtBridge.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainterPath>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace {

constexpr double DefaultTextSize = 12;

// Something worked out for texts in one font (their widths, their glyphs),
// kept so that a text met again (the words of a line painted again after an
// edit, the part of a line before the caret) is not laid out again. Bounded:
// emptied when full, and long texts (a giant line's pieces) are not kept.
template <class V, size_t kLimit> class TextCache {
public:
    static constexpr size_t kLongestText = 256;

    static bool keeps(std::u32string_view text) { return text.size() <= kLongestText; }

    std::optional<V> find(std::u32string_view text) {
        if (!keeps(text)) return std::nullopt;
        std::lock_guard<std::mutex> guard(mutex);
        const auto it = values.find(text);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void add(std::u32string_view text, V value) {
        if (!keeps(text)) return;
        std::lock_guard<std::mutex> guard(mutex);
        if (values.size() >= kLimit) values.clear();
        values.emplace(std::u32string(text), std::move(value));
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::u32string_view t) const noexcept {
            return std::hash<std::u32string_view>()(t);
        }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(std::u32string_view a, std::u32string_view b) const noexcept { return a == b; }
    };
    std::mutex mutex;
    std::unordered_map<std::u32string, V, Hash, Equal> values;
};

// A text's glyphs as the toolkit's text drawing places them, with the
// baseline at 0; empty when the text is drawn by the toolkit's text call.
using GlyphRuns = std::shared_ptr<const QList<QGlyphRun>>;

// A font with its metrics, made once per family, size, style and device
// resolution and kept for the life of the thread (the set of styles an
// editor uses is small).
struct FontEntry {
    QFont font;
    QFontMetricsF metrics;
    int ascent;
    int height;
    // A document repeats its words: a line of a million words is measured
    // at the cost of its distinct words.
    TextCache<double, 65536> widths;
    TextCache<GlyphRuns, 8192> glyphs;
    // The advance of every printable ASCII character, when the font gives
    // them all one advance and texts of them measure as that many advances
    // (see asciiAdvance); 0 when it does not, -1 until looked at.
    double asciiAdvance = -1;
};

// Bold, italic and underline as bits 0, 1 and 2.
int styleBits(bool bold, bool italic, bool underline) {
    return (bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0);
}

struct FontKey {
    std::string family;
    double size;
    int style;
    int dpi;
};

// Looked up without making a key string: the paint asks for a font with
// every change of style.
struct FontKeyView {
    std::string_view family;
    double size;
    int style;
    int dpi;
};

struct FontKeyHash {
    using is_transparent = void;
    size_t operator()(const FontKeyView& k) const noexcept {
        size_t h = std::hash<std::string_view>()(k.family);
        h = h * 31 + std::hash<double>()(k.size);
        h = h * 31 + size_t(k.style);
        return h * 31 + size_t(k.dpi);
    }
    size_t operator()(const FontKey& k) const noexcept {
        return (*this)(FontKeyView{k.family, k.size, k.style, k.dpi});
    }
};

struct FontKeyEqual {
    using is_transparent = void;
    static FontKeyView view(const FontKey& k) { return {k.family, k.size, k.style, k.dpi}; }
    static const FontKeyView& view(const FontKeyView& k) { return k; }
    template <class A, class B> bool operator()(const A& a, const B& b) const noexcept {
        const FontKeyView& x = view(a);
        const FontKeyView& y = view(b);
        return x.size == y.size && x.style == y.style && x.dpi == y.dpi && x.family == y.family;
    }
};

QFont familyFont(const std::string& family) {
    QFont font;
    if (family == Graphics::SystemFixedFont) {
        if (QGuiApplication::instance()) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    } else if (!family.empty() && family != "System") {
        font.setFamily(QString::fromStdString(family));
    } else if (QGuiApplication::instance()) {
        font.setFamily(QGuiApplication::font().family());
    }
    return font;
}

// Each thread that measures or draws text has fonts of its own: a font and
// its metrics hold the toolkit's font engines, which are made per thread and
// must not be shared between threads.
FontEntry& fontEntry(const std::string& family, double size, int style, const QPaintDevice* device) {
    thread_local std::unordered_map<FontKey, std::unique_ptr<FontEntry>, FontKeyHash, FontKeyEqual> entries;
    const int dpi = device ? device->logicalDpiY() : 72;
    auto found = entries.find(FontKeyView{family, size, style, dpi});
    if (found != entries.end()) return *found->second;
    QFont font = familyFont(family);
    const double pixels = size > 0 ? size : DefaultTextSize;
    // Sizes are pixels: turn them into points at the device's resolution.
    font.setPointSizeF(pixels * 72.0 / (dpi > 0 ? dpi : 72));
    font.setBold(style & 1);
    font.setItalic(style & 2);
    font.setUnderline(style & 4);
    QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
    const int ascent = int(std::ceil(metrics.ascent()));
    const int height = ascent + int(std::ceil(metrics.descent()));
    auto& slot = entries[FontKey{family, size, style, dpi}];
    slot.reset(new FontEntry{font, metrics, ascent, height, {}, {}, -1});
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
    std::optional<QRectF> bounds; // setPaintBounds
    double opacity = 1.0;
    mutable FontEntry* current = nullptr; // of the style above; null when it changed
    // The fonts of the family and size above, by style bits; emptied when
    // the family or the size changes.
    mutable FontEntry* styles[8] = {};

    const QPaintDevice* device() const {
        if (external) return external->device();
        return image;
    }

    FontEntry& entry() const {
        if (!current) {
            const int bits = styleBits(bold, italic, underline);
            if (!styles[bits]) styles[bits] = &fontEntry(font, size, bits, device());
            current = styles[bits];
        }
        return *current;
    }

    void familyOrSizeChanged() {
        current = nullptr;
        std::fill(std::begin(styles), std::end(styles), nullptr);
    }

    // What the caller's painter was last given: it keeps its state between
    // calls, so that a paint of many pieces does not save, restore and look
    // up its font again for each of them.
    bool clipApplied = false;
    std::optional<QRect> appliedClip;
    double appliedOpacity = 1.0;
    const FontEntry* appliedFont = nullptr;

    // Calls fn with an active painter: the caller's, or a short-lived one on
    // the picture's image (the image must not stay locked by a painter, since
    // its pixels are read directly between drawing calls). The clip and the
    // opacity are applied to the caller's painter when they changed, and a
    // call that switched antialiasing on leaves it off again.
    template <class Fn>
    void paint(Fn&& fn) {
        if (external) {
            if (!clipApplied || appliedClip != clip) {
                if (clip)
                    external->setClipRect(*clip);
                else
                    external->setClipping(false);
                appliedClip = clip;
                clipApplied = true;
            }
            if (appliedOpacity != opacity) {
                external->setOpacity(opacity);
                appliedOpacity = opacity;
            }
            fn(*external);
            if (external->testRenderHint(QPainter::Antialiasing))
                external->setRenderHint(QPainter::Antialiasing, false);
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
    d->familyOrSizeChanged();
}
double Graphics::TextSize() const { return d->size; }
void Graphics::setTextSize(double size) {
    if (size == d->size) return;
    d->size = size;
    d->familyOrSizeChanged();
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

namespace {

bool printableAscii(std::u32string_view text) {
    uint32_t outside = 0;
    for (char32_t c : text) outside |= uint32_t(c - 0x20) >= 0x5F ? 1u : 0u;
    return outside == 0;
}

// Texts a font for code may kern or join into ligatures.
constexpr const char16_t* kJoinedSamples[] = {
    u"->", u"=>", u"<=", u">=", u"==", u"!=", u"<>", u"::", u"//", u"/*", u"*/", u"&&", u"||", u"++", u"--",
    u"...", u"www", u"fi", u"fl", u"ff", u"Te", u"AV", u"Wa", u"LT", u"r.", u"y,", u"0x", u"<#", u"#>", u"'\"",
};

// A fixed-pitch font measures a text of printable ASCII characters as their
// count times one advance; a giant line of code is measured that way rather
// than word by word. Checked once per font: every such character alone,
// all of them in a row and the sample pairs must measure so, and the
// advance must be a whole number of the toolkit's 1/64 pixel units (so that
// the product is the toolkit's own sum). 0 for any other font.
double asciiAdvance(FontEntry& e) {
    if (e.asciiAdvance >= 0) return e.asciiAdvance;
    e.asciiAdvance = 0;
    const double advance = e.metrics.horizontalAdvance(QStringLiteral("x"));
    if (!(advance > 0) || advance * 64 != std::round(advance * 64)) return 0;
    const auto measuresAsCount = [&](const QString& text) {
        return e.metrics.horizontalAdvance(text) == advance * double(text.size());
    };
    QString all;
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        const QString one(QChar{c});
        if (!measuresAsCount(one)) return 0;
        all += one;
    }
    if (!measuresAsCount(all)) return 0;
    for (const char16_t* sample : kJoinedSamples)
        if (!measuresAsCount(QString::fromUtf16(sample))) return 0;
    e.asciiAdvance = advance;
    return advance;
}

} // namespace

double Graphics::StringWidth(std::u32string_view text) const {
    if (text.empty()) return 0;
    FontEntry& e = d->entry();
    if (e.asciiAdvance != 0 && printableAscii(text)) {
        if (const double advance = asciiAdvance(e); advance > 0) return advance * double(text.size());
    }
    const bool recentFits = text.size() <= RecentWidths::kLongestText;
    double width = 0;
    if (recentFits && RecentWidths::ofThread().find(&e, text, width)) return width;
    if (const std::optional<double> known = e.widths.find(text)) {
        width = *known;
    } else {
        width = e.metrics.horizontalAdvance(toQString(text));
        e.widths.add(text, width);
    }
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

namespace {

// The glyphs of a text laid out once, for drawing it again without shaping
// it again; empty where drawing them could differ from the toolkit's text
// call (an underline, control characters, scripts written right to left or
// shaped across characters).
GlyphRuns layOutGlyphs(const FontEntry& e, std::u32string_view text, const QPaintDevice* device) {
    if (e.font.underline() || !decltype(FontEntry::glyphs)::keeps(text)) return {};
    for (char32_t c : text)
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c >= 0x590) return {};
    QTextLayout layout(toQString(text), e.font, const_cast<QPaintDevice*>(device));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) return {};
    line.setLineWidth(1e7);
    layout.endLayout();
    auto runs = std::make_shared<QList<QGlyphRun>>(layout.glyphRuns());
    const double baseline = line.ascent();
    for (QGlyphRun& run : *runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions)
            p.ry() -= baseline;
        run.setPositions(positions);
    }
    return runs;
}

} // namespace

void Graphics::DrawString(std::u32string_view text, double x, double y) {
    if (text.empty()) return;
    FontEntry& e = d->entry();
    GlyphRuns runs;
    if (std::optional<GlyphRuns> known = e.glyphs.find(text)) {
        runs = std::move(*known);
    } else {
        runs = layOutGlyphs(e, text, d->device());
        e.glyphs.add(text, runs);
    }
    d->paint([&](QPainter& p) {
        // Glyphs are drawn with the pen's colour alone: a pen of that colour
        // stays (a paint draws its words one by one, most of them in the
        // colour of the one before).
        const QColor color = d->qcolor();
        if (p.pen().style() == Qt::NoPen || p.pen().color() != color) p.setPen(color);
        if (runs) {
            // The same glyphs at the same places as the text call draws.
            const QPointF origin{double(int(x)), double(int(y))};
            for (const QGlyphRun& run : *runs)
                p.drawGlyphRun(origin, run);
            return;
        }
        if (d->image || d->appliedFont != &e) {
            p.setFont(e.font);
            if (!d->image) d->appliedFont = &e;
        }
        p.drawText(QPoint(int(x), int(y)), toQString(text));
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

void Graphics::setPaintBounds(double x, double y, double w, double h) {
    d->bounds = QRectF(x, y, std::max(0.0, w), std::max(0.0, h));
}

void Graphics::clearPaintBounds() {
    d->bounds.reset();
}

bool Graphics::Reaches(double x, double y, double w, double h) const {
    if (!d->bounds) return true;
    const QRectF& b = *d->bounds;
    return x < b.right() && x + w > b.left() && y < b.bottom() && y + h > b.top();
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
