// Measuring, painting and printing of a text line.
#include "textmodel/TextLine.h"

#include "highlighting/HighlightContext.h"
#include "platform/CaseFold.h"
#include "platform/Graphics.h"
#include "platform/HighlightColor.h"
#include "platform/Picture.h"
#include "textmodel/EditFieldGlobals.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/PlainSplit.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr char32_t NulMark = U'\u2400';       // "␀": how a stored NUL (code 1) shows
constexpr char32_t SpaceMark = U'\u00B7';     // "·"
constexpr char32_t TabMark = U'\u279D';       // "➝"
constexpr char32_t LineEndMark = U'\u00B6';   // "¶"
constexpr char32_t StoredNul = 1;

// The label of a placeholder segment, padded with two spaces on each side.
void placeholderText(const GapBuffer& buffer, int64_t lineOffset, const TextSegment& segment,
                     std::u32string& out) {
    const auto* holder = dynamic_cast<const TextPlaceholder*>(&segment);
    const int64_t length = holder && holder->textRange ? std::max<int64_t>(0, holder->textRange->Length()) : 0;
    out.assign(size_t(length) + 4, U' ');
    if (length > 0) buffer.copyCells(lineOffset + holder->textRange->Offset(), length, out.data() + 2);
}

// The same from the line's characters, wherever they are read.
template <class Cells>
void placeholderLabel(const Cells& cells, const TextSegment& segment, std::u32string& out) {
    const auto* holder = dynamic_cast<const TextPlaceholder*>(&segment);
    const int64_t length = holder && holder->textRange ? std::max<int64_t>(0, holder->textRange->Length()) : 0;
    out.assign(size_t(length) + 4, U' ');
    if (length <= 0) return;
    const auto [first, second] = cells.spans(holder->textRange->Offset(), length);
    std::copy(second.begin(), second.end(), std::copy(first.begin(), first.end(), out.begin() + 2));
}

// The segment's own characters, the first `count` of them.
void segmentCells(const GapBuffer& buffer, int64_t lineOffset, const TextSegment& segment, int64_t count,
                  std::u32string& out) {
    out.clear();
    if (count <= 0) return;
    out.resize(size_t(count));
    buffer.copyCells(lineOffset + segment.Offset(), count, out.data());
}

void showNul(std::u32string& text) { std::replace(text.begin(), text.end(), StoredNul, NulMark); }

bool isWhitespaceType(int type) {
    return type == TextSegment::WordSpace || type == TextSegment::WordTab || type == TextSegment::WordLineEnd;
}

bool sameFont(const std::string& recorded, int64_t recordedSize, const std::string& font, double size) {
    return double(recordedSize) == size && equalsIgnoringCase(std::string_view(recorded), std::string_view(font));
}

// Whether a segment at x, width w, is on the context (the test both painters
// use before they draw), and reaches the part of it that the paint changes.
// Glyphs may lean out of their advance box (italics): a margin of a quarter
// of the text height on each side is taken along.
bool onContext(const Graphics& g, int type, bool showInvisibles, double x, double w, double y) {
    const bool shown = type == TextSegment::WordText || type == TextSegment::WordPlaceholder || showInvisibles;
    if (!(shown && x + w >= 0 && x < g.Width() && y >= 0 && y <= g.Height() + g.TextHeight())) return false;
    const double th = g.TextHeight(), lean = th / 4;
    return g.Reaches(x - lean, y - g.TextAscent() - lean, w + 2 * lean, th + 2 * lean);
}

// A placeholder's bubble behind its label at x (baseline y), darker when
// the placeholder is selected; the label colour is left set.
void drawBubble(Graphics& g, double x, double y, double width, Color bubble, Color label, bool selected) {
    const int64_t shade = selected ? 50 : 0;
    if (selected) label = EditFieldGlobals::InvertColor(label);
    const int th = g.TextHeight();
    const double top = y - g.TextAscent();
    g.setForeColor(EditFieldGlobals::DarkerColor(bubble, shade));
    g.FillRoundRect(x, top, width, th + 1, th, th);
    g.setForeColor(EditFieldGlobals::DarkerColor(EditFieldGlobals::DarkerColor(bubble, 30), shade));
    g.DrawRoundRect(x, top, width, th + 1, th, th);
    g.setForeColor(label);
}

// The length of the shortest prefix of the text at least `width` wide, or
// the text's length + 1 when none is. Prefix widths grow with the prefix, so
// the search gallops from the start (a row's worth of text, not the whole of
// a long text) and then bisects.
int64_t firstPrefixReaching(const Graphics& g, std::u32string_view text, double width) {
    const int64_t n = int64_t(text.size());
    auto reaches = [&](int64_t length) { return g.StringWidth(text.substr(0, size_t(length))) >= width; };
    // Invariant: the prefixes shorter than lo stay below the width; the
    // prefix of length hi reaches it (hi = n + 1: none does).
    int64_t lo = 1, hi = n + 1;
    for (int64_t step = 1; lo <= n; step *= 2) {
        const int64_t probe = std::min(lo + step - 1, n);
        if (reaches(probe)) {
            hi = probe;
            break;
        }
        lo = probe + 1;
    }
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (reaches(mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

} // namespace

std::u32string TextLine::CharToDisplayAt(const GapBuffer& buffer, int64_t index, bool showInvisibles) const {
    const int64_t at = Offset() + index;
    if (at < 0 || at >= buffer.Length()) return U"";
    const char32_t c = buffer.cellAt(at);
    switch (c) {
    case U' ':
        return U" ";
    case U'\t':
        return std::u32string(size_t(mTabWidth), U' ');
    case U'\n':
    case U'\r':
        return showInvisibles ? std::u32string(1, LineEndMark) : U"";
    default:
        return std::u32string(1, c);
    }
}

std::shared_ptr<TextSegment> TextLine::LocalSegmentForXPos(int64_t x) const {
    const TextSegmentList& list = words().segments();
    if (list.empty()) return nullptr;
    float start = 0;
    const float fx = float(x);
    for (const auto& w : list) {
        const float end = start + float(w->Width);
        if (start <= fx && fx <= end) return w;
        start = end;
    }
    return list.back();
}

// Sets the segment's style (the line's own style added) and measures the
// segment unless its cached width is still good for this font, size and
// invisibles setting.
void TextLine::styleAndMeasure(Graphics& g, TextSegment& seg, const std::u32string& text, const InternedText& font,
                               double size, bool showInvisibles) const {
    g.setBold(seg.Bold || Bold);
    g.setUnderline(seg.Underline || Underline);
    g.setItalic(seg.Italic || Italic);
    if (!sameFont(seg.lastFont, seg.lastSize, font, size) || showInvisibles != showInvisible) seg.Width = -1;
    if (seg.Width < 0) seg.Width = g.StringWidth(text);
}

void TextLine::Paint(const GapBuffer& buffer, Graphics& g, double x, double y, Color textColor,
                     bool showInvisibles, int64_t selStart, int64_t selLength, bool paintLeadingWhitespace,
                     bool addIndent) {
    if (addIndent) x += double(indent());
    // A long line not split yet, near its start on the screen, is drawn from
    // its text: the split would be replaced by its highlighting soon.
    if (words().empty() && MeasuredInPieces() && paintLeadingWhitespace && !folded &&
        (x > -kPlainPaintReach || plainSplitWidths(g, showInvisibles))) {
        paintPlainInPieces(buffer, g, x, y, textColor, showInvisibles);
        return;
    }
    if (words().empty() && Length() >= 1) ParseLine(buffer, textColor);
    if (MeasuredInPieces() && !words().empty()) {
        paintInPieces(buffer, g, x, y, textColor, showInvisibles, selStart, selLength, paintLeadingWhitespace);
        return;
    }
    Width = 0;
    const Color invisColor = EditFieldGlobals::DarkerColor(HighlightColor(), 50);
    bool seenText = false;
    const int64_t base = Offset();
    const InternedText font(g.TextFont());
    const double size = g.TextSize();
    std::u32string text;
    for (const auto& seg : words()) {
        g.setForeColor(invisColor);
        const int type = seg->Type;
        switch (type) {
        case WordSpace:
        case WordTab:
        case WordLineEnd:
            if (!paintLeadingWhitespace && !seenText) continue;
            if (type == WordSpace) text.assign(1, U' ');
            else if (type == WordTab) text.assign(size_t(mTabWidth), U' ');
            else text.assign(showInvisibles ? 1 : 0, LineEndMark);
            break;
        case WordPlaceholder:
            placeholderText(buffer, base, *seg, text);
            break;
        default:
            segmentCells(buffer, base, *seg, seg->Length(), text);
            showNul(text);
            break;
        }
        if (!isWhitespaceType(type)) {
            g.setForeColor(highlighted ? seg->TextColor : textColor);
            seenText = true;
        }
        styleAndMeasure(g, *seg, text, font, size, showInvisibles);

        if (onContext(g, type, showInvisibles, x, seg->Width, y)) {
            if (type == WordPlaceholder) {
                const int64_t at = base + seg->Offset();
                drawBubble(g, x, y, seg->Width, static_cast<const TextPlaceholder&>(*seg).placeholderBackgroundColor,
                           g.ForeColor(), selStart <= at && at + seg->Length() <= selStart + selLength);
            }
            if (type == WordTab) g.DrawString(std::u32string_view(&TabMark, 1), x, y);
            else if (type == WordSpace) g.DrawString(std::u32string_view(&SpaceMark, 1), x, y);
            else g.DrawString(text, x, y);
        }

        Width += seg->Width;
        seg->lastFont = font;
        seg->lastSize = int32_t(size);
        x += seg->Width;
    }
    if (folded) {
        // Without its bitmap (a missing resource) the marker is left out.
        if (auto trail = EditFieldGlobals::BlockFoldedTrailImage()) {
            const double top = (y - g.TextAscent()) + (g.TextHeight() - trail->Height()) / 2.0 + 1;
            g.DrawPicture(*trail, x + 3, top);
        }
    }
    showInvisible = showInvisibles;
}

float TextLine::TextWidth(const GapBuffer& buffer, Graphics& g, bool showInvisibles, int64_t upTo) {
    if (upTo == 0) return 0;
    const InternedText font(g.TextFont());
    const double size = g.TextSize();
    if (upTo < 0) {
        upTo = Length();
        if (!sameFont(lastFont, lastSize, font, size)) Width = 0;
        if (int64_t(Width) > 0) return float(int64_t(Width));
    }
    lastFont = font;
    lastSize = int32_t(size);
    // A long line not split yet is measured whole from its text, without
    // the segments (its highlighting will make others); the width is kept
    // until the line is split.
    if (MeasuredInPieces() && words().empty() && upTo >= Length()) {
        LongLineWidths& w = longWidths(g, showInvisibles);
        measurePlainSplit(buffer, g, w, [](const LongLineWidths::Mark&) { return true; });
        return float(w.end.x);
    }
    // A part of it, from those widths when it was measured so.
    if (MeasuredInPieces() && words().empty())
        if (const LongLineWidths* w = plainSplitWidths(g, showInvisibles)) return plainWidthUpTo(buffer, g, *w, upTo);
    std::u32string text;
    if (words().empty()) {
        ParseLine(buffer, Color(0));
        if (words().empty()) {
            segmentCells(buffer, 0, TextSegment(Offset(), Length()), Length(), text);
            return float(g.StringWidth(text));
        }
    }
    if (MeasuredInPieces()) return textWidthInPieces(buffer, g, showInvisibles, upTo);
    const int64_t base = Offset();
    // A width measured here is kept as the paint would keep it: for the
    // whole segment, in the style the paint gives it (the line adds none),
    // of the text the paint draws (a line end is drawn as a mark, measured
    // here as a space).
    const bool keepWidths = !Bold && !Italic && !Underline;
    double total = 0;
    for (const auto& seg : words()) {
        const bool partial = seg->Type == WordText && upTo < seg->EndOffset();
        if (!sameFont(seg->lastFont, seg->lastSize, font, size)) seg->Width = -1;
        seg->lastFont = font;
        seg->lastSize = int32_t(size);
        if (seg->Width >= 0 && !partial) {
            total += seg->Width;
            if (upTo <= seg->EndOffset()) break;
            continue;
        }
        switch (seg->Type) {
        case WordSpace:
            text.assign(1, U' ');
            break;
        case WordTab:
            text.assign(size_t(mTabWidth), U' ');
            break;
        case WordLineEnd:
            text.assign(showInvisibles ? 1 : 0, U' ');
            break;
        case WordPlaceholder:
            placeholderText(buffer, base, *seg, text);
            break;
        default:
            segmentCells(buffer, base, *seg,
                         partial ? std::max<int64_t>(0, upTo - seg->Offset()) : seg->Length(), text);
            // Measured as it is painted.
            showNul(text);
            break;
        }
        g.setBold(seg->Bold);
        g.setItalic(seg->Italic);
        g.setUnderline(seg->Underline);
        const double w = g.StringWidth(text);
        total += w;
        if (!partial && keepWidths && seg->Type != WordLineEnd) seg->Width = w;
        if (upTo <= seg->EndOffset()) break;
    }
    return float(total);
}

int64_t TextLine::PrinterPaint(const GapBuffer& buffer, Graphics& g, double x, double y, int64_t maxWidth,
                               Color textColor, bool showInvisibles, bool wrap, bool addIndent) {
    if (words().empty() && Length() >= 1) ParseLine(buffer, textColor);
    const double rowX = std::trunc(x);
    const double shift = addIndent ? double(indent()) : 0;
    const double rowEnd = rowX + double(maxWidth);
    int64_t rows = 1;
    Width = 0;
    TextSegmentList items;
    items.reserve(words().size());
    for (const auto& w : words()) items.push_back(w->Clone());

    const Color invisColor = EditFieldGlobals::DarkerColor(HighlightColor(), 50);
    const int64_t base = Offset();
    const InternedText font(g.TextFont());
    const double size = g.TextSize();
    std::u32string text;
    for (size_t i = 0; i < items.size();) {
        const std::shared_ptr<TextSegment> item = items[i];
        const int type = item->Type;
        g.setForeColor(invisColor);
        switch (type) {
        case WordSpace:
            text.assign(1, U' ');
            break;
        case WordTab:
            text.assign(size_t(mTabWidth), U' ');
            break;
        case WordLineEnd:
            text.assign(showInvisibles ? 1 : 0, LineEndMark);
            break;
        case WordPlaceholder:
            placeholderText(buffer, base, *item, text);
            break;
        default:
            segmentCells(buffer, base, *item, item->Length(), text);
            break;
        }
        if (!isWhitespaceType(type)) g.setForeColor(highlighted ? item->TextColor : textColor);
        styleAndMeasure(g, *item, text, font, size, showInvisibles);

        bool alone = false; // too wide for any row and not to be cut smaller
        if (x + item->Width > rowEnd) {
            if (item->Width > double(maxWidth)) {
                // Cut a text after its longest prefix narrower than a row
                // (at least one character, so that the cutting progresses).
                // Other items show more than their own characters (labels,
                // marks, tab spaces); they are never cut.
                int64_t keep = item->Length();
                if (!isWhitespaceType(type) && type != WordPlaceholder && item->Length() > 1) {
                    keep = std::max<int64_t>(1, firstPrefixReaching(g, text, double(maxWidth)) - 1);
                }
                if (keep < item->Length()) {
                    std::shared_ptr<TextSegment> rest = item->SplitAtLength(keep);
                    if (wrap) items.insert(items.begin() + std::ptrdiff_t(i) + 1, std::move(rest));
                    continue; // the shortened item again
                }
                alone = true;
            }
            if (!alone || x > rowX) {
                if (!wrap) return rows;
                ++rows;
                y += g.TextHeight();
                x = rowX;
            }
        }

        if (alone) g.setClip(rowX + shift, 0, double(maxWidth), g.Height());
        if (item->HasBackgroundColor && type != WordLineEnd) {
            const Color keepColor = g.ForeColor();
            g.setForeColor(item->BackgroundColor);
            g.FillRect(std::ceil(x) + shift, y - g.TextAscent(), std::ceil(item->Width), g.TextHeight() + 1);
            g.setForeColor(keepColor);
        }
        if (onContext(g, type, showInvisibles, x, item->Width, y)) {
            if (type == WordPlaceholder) {
                const Color keepColor = g.ForeColor();
                const Color bubble = static_cast<const TextPlaceholder&>(*item).placeholderBackgroundColor;
                const int th = g.TextHeight();
                const double top = y - g.TextAscent();
                g.setForeColor(bubble);
                g.FillRoundRect(x + shift, top, item->Width, th + 1, th, th);
                g.setForeColor(EditFieldGlobals::DarkerColor(bubble, 30));
                g.DrawRoundRect(x + shift, top, item->Width, th + 1, th, th);
                g.setForeColor(keepColor);
            }
            if (type == WordTab) g.DrawString(std::u32string_view(&TabMark, 1), x + shift, y);
            else if (type == WordSpace) g.DrawString(std::u32string_view(&SpaceMark, 1), x + shift, y);
            else g.DrawString(text, x + shift, y);
        }
        if (alone) g.clearClip();

        Width += item->Width;
        item->lastFont = font;
        item->lastSize = int32_t(size);
        // An item alone on its row fills it: whatever has width goes on the next.
        x = alone ? rowEnd : x + item->Width;
        ++i;
    }
    showInvisible = showInvisibles;
    return rows;
}

// ---------------------------------------------------------------------------
// Long lines, measured and painted in pieces

// A run of the line, or a piece of kPiece characters of a longer text run.
struct TextLine::Piece {
    int64_t offset = 0; // in the line
    int64_t length = 0;
    int64_t runStart = 0;
    int64_t runLength = 0;
    uint32_t run = 0;
    uint32_t style = 0;
    uint32_t placeholdersBefore = 0;
    int type = WordText;
    uint8_t look = 0; // the style's bold 1, italic 2, underline 4
    const TextPlaceholder* holder = nullptr; // the placeholder of a placeholder run
};

std::pair<std::u32string_view, std::u32string_view> TextLine::LineCells::spans(int64_t offset, int64_t length) const {
    if (buffer) return buffer->cellSpans(base + offset, length);
    return {text.substr(size_t(offset), size_t(length)), {}};
}

LongLineWidths::Mark TextLine::markAfter(const Piece& p, double x) {
    LongLineWidths::Mark m;
    m.offset = p.offset + p.length;
    m.x = x;
    if (m.offset < p.runStart + p.runLength) {
        m.run = p.run;
        m.runStart = p.runStart;
        m.placeholders = p.placeholdersBefore;
    } else {
        m.run = p.run + 1;
        m.runStart = p.runStart + p.runLength;
        m.placeholders = p.placeholdersBefore + (p.style == SegmentStyles::Placeholder ? 1 : 0);
    }
    return m;
}

struct TextLine::PieceMeasure {
    std::u32string text;
    // What the last piece shows: `text`, or its characters where they lie.
    std::u32string_view shown;
    // The last long text measured, with its style (bold 1, italic 2,
    // underline 4; 8 none yet) and width: a line of one character over and
    // over is made of equal pieces.
    std::u32string repeated;
    int repeatedStyle = 8;
    double repeatedWidth = 0;
    // The style last given to the context (as `repeatedStyle`): set again
    // only when it changes.
    int applied = 8;
    // Widths of a space, a tab and a line end by style (bold 1, italic 2,
    // underline 4); -1 until measured.
    double white[3][8];
    PieceMeasure() {
        for (auto& byStyle : white)
            for (double& w : byStyle) w = -1;
    }
};

namespace {

// The last mark whose key (offset or x) is at most `at`, or below it when
// `strictly`; the first mark when none is.
template <class Key>
const LongLineWidths::Mark& markBefore(const LongLineWidths& w, double at, bool strictly, Key key) {
    auto it = std::partition_point(w.marks.begin(), w.marks.end(), [&](const LongLineWidths::Mark& m) {
        return strictly ? double(key(m)) < at : double(key(m)) <= at;
    });
    return it == w.marks.begin() ? w.marks.front() : *(it - 1);
}

} // namespace

template <class F> void TextLine::forEachPiece(const LongLineWidths::Mark& from, F f) const {
    const TextPlaceholderList& holders = placeholders();
    uint32_t before = from.placeholders;
    // The type and look of the few style numbers a line uses, looked up once:
    // bit 7 known, bits 3 to 5 the type, bits 0 to 2 the look.
    uint8_t known[64] = {};
    mRuns.forEachFrom(from.run, from.runStart, [&](uint32_t i, int64_t start, int64_t length, uint32_t style) {
        Piece p;
        p.run = i;
        p.runStart = start;
        p.runLength = length;
        p.style = style;
        p.placeholdersBefore = before;
        uint8_t& memo = known[style & 63];
        if ((memo & 0x80) && style < 64) {
            p.type = (memo >> 3) & 7;
            p.look = memo & 7;
        } else {
            const SegmentStyle& st = SegmentStyles::style(style);
            p.type = st.type;
            p.look = uint8_t((st.bold ? 1 : 0) | (st.italic ? 2 : 0) | (st.underline ? 4 : 0));
            if (style < 64) memo = uint8_t(0x80 | (p.type & 7) << 3 | p.look);
        }
        const bool holder = style == SegmentStyles::Placeholder;
        if (holder && before < holders.size()) p.holder = holders[before].get();
        const int64_t end = start + length;
        if (p.type == WordText && length > LongLineWidths::kPiece) {
            for (int64_t at = i == from.run ? from.offset : start; at < end; at += LongLineWidths::kPiece) {
                p.offset = at;
                p.length = std::min(LongLineWidths::kPiece, end - at);
                if (!f(p)) return false;
            }
        } else {
            p.offset = start;
            p.length = length;
            if (!f(p)) return false;
        }
        if (holder) ++before;
        return true;
    });
}

double TextLine::pieceWidth(const LineCells& cells, Graphics& g, const Piece& p, bool showInvisibles,
                            PieceMeasure& m, int64_t count) const {
    const bool bold = (p.holder ? p.holder->Bold : (p.look & 1) != 0) || Bold;
    const bool underline = (p.holder ? p.holder->Underline : (p.look & 4) != 0) || Underline;
    const bool italic = (p.holder ? p.holder->Italic : (p.look & 2) != 0) || Italic;
    const int applied = (bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0);
    if (applied != m.applied) {
        g.setBold(bold);
        g.setUnderline(underline);
        g.setItalic(italic);
        m.applied = applied;
    }
    std::u32string& text = m.text;
    double* white = nullptr;
    switch (p.type) {
    case WordSpace:
        text.assign(1, U' ');
        white = &m.white[0][(bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0)];
        break;
    case WordTab:
        text.assign(size_t(mTabWidth), U' ');
        white = &m.white[1][(bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0)];
        break;
    case WordLineEnd:
        text.assign(showInvisibles ? 1 : 0, LineEndMark);
        white = &m.white[2][(bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0)];
        break;
    case WordPlaceholder:
        if (p.holder) placeholderLabel(cells, *p.holder, text);
        else text.assign(4, U' ');
        break;
    default: {
        const int64_t n = count < 0 ? p.length : std::min(count, p.length);
        if (n <= 0) {
            text.clear();
            break;
        }
        // Measured where the characters lie unless they have to be changed
        // (a stored NUL) or gathered from both sides of the gap.
        const auto [first, second] = cells.spans(p.offset, n);
        if (second.empty() && std::find(first.begin(), first.end(), StoredNul) == first.end()) {
            m.shown = first;
            // Texts this long are not among the fonts' memos.
            if (first.size() <= kRepeatedPiece) return g.StringWidth(first);
            const int style = (bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0);
            if (style != m.repeatedStyle || first != std::u32string_view(m.repeated)) {
                m.repeated.assign(first);
                m.repeatedStyle = style;
                m.repeatedWidth = g.StringWidth(first);
            }
            return m.repeatedWidth;
        }
        text.assign(first).append(second);
        showNul(text);
        break;
    }
    }
    m.shown = text;
    if (!white) return g.StringWidth(text);
    if (*white < 0) *white = g.StringWidth(text);
    return *white;
}

template <class More>
void TextLine::measurePieces(const LineCells& cells, Graphics& g, LongLineWidths& w, More more) {
    if (w.complete || !more(w.end)) return;
    PieceMeasure m;
    LongLineWidths::Mark at = w.end;
    bool stopped = false;
    forEachPiece(LongLineWidths::Mark(at), [&](const Piece& p) {
        if (!more(at)) {
            stopped = true;
            return false;
        }
        if (p.offset - w.marks.back().offset >= LongLineWidths::kMarkSpacing) w.marks.push_back(at);
        at = markAfter(p, at.x + pieceWidth(cells, g, p, w.showInvisibles, m));
        return true;
    });
    w.end = at;
    w.complete = !stopped;
}

void TextLine::paintInPieces(const GapBuffer& buffer, Graphics& g, double x, double y, Color textColor,
                             bool showInvisibles, int64_t selStart, int64_t selLength, bool paintLeadingWhitespace) {
    const int64_t base = Offset();
    const LineCells cells{&buffer, base, {}};
    LongLineWidths& w = longWidths(g, showInvisibles);
    PieceMeasure m;
    // Leading white space that takes no room: its width and where the text starts.
    double lead = 0;
    int64_t firstText = 0;
    if (!paintLeadingWhitespace) {
        firstText = Length();
        forEachPiece(w.marks.front(), [&](const Piece& p) {
            if (!isWhitespaceType(p.type)) {
                firstText = p.offset;
                return false;
            }
            lead += pieceWidth(cells, g, p, showInvisibles, m);
            return true;
        });
    }
    if (y >= 0 && y <= g.Height() + g.TextHeight()) {
        // The pieces from the context's left edge to its right edge, from
        // the mark before the left edge on.
        const double left = lead - x;
        measurePieces(cells, g, w, [&](const LongLineWidths::Mark& at) { return at.x <= left; });
        const LongLineWidths::Mark& from = markBefore(w, left, false, [](const auto& m) { return m.x; });
        const Color invisColor = EditFieldGlobals::DarkerColor(HighlightColor(), 50);
        double px = from.x;
        forEachPiece(from, [&](const Piece& p) {
            const double at = x + px - lead;
            if (at >= g.Width()) return false;
            const double pw = pieceWidth(cells, g, p, showInvisibles, m);
            px += pw;
            if (p.offset < firstText) return true;
            if (!onContext(g, p.type, showInvisibles, at, pw, y)) return true;
            if (isWhitespaceType(p.type)) {
                g.setForeColor(invisColor);
            } else if (p.holder) {
                g.setForeColor(highlighted ? p.holder->TextColor : textColor);
            } else {
                g.setForeColor(highlighted ? SegmentStyles::style(p.style).text : textColor);
            }
            if (p.type == WordPlaceholder) {
                const Color bubble = p.holder ? p.holder->placeholderBackgroundColor : Color(0);
                const int64_t start = base + p.offset;
                drawBubble(g, at, y, pw, bubble, g.ForeColor(),
                           selStart <= start && start + p.length <= selStart + selLength);
            }
            if (p.type == WordTab) g.DrawString(std::u32string_view(&TabMark, 1), at, y);
            else if (p.type == WordSpace) g.DrawString(std::u32string_view(&SpaceMark, 1), at, y);
            else g.DrawString(m.shown, at, y);
            return true;
        });
    }
    // The line's width is known once it was measured to its end (a folded
    // line needs it for its marker); until then it reads 0, so that
    // TextWidth measures it.
    if (folded) measurePieces(cells, g, w, [](const LongLineWidths::Mark&) { return true; });
    Width = w.complete ? w.end.x - lead : 0;
    if (folded) {
        if (auto trail = EditFieldGlobals::BlockFoldedTrailImage()) {
            const double top = (y - g.TextAscent()) + (g.TextHeight() - trail->Height()) / 2.0 + 1;
            g.DrawPicture(*trail, x + Width + 3, top);
        }
    }
    showInvisible = showInvisibles;
}

std::unique_ptr<TextLine::Prepared> TextLine::Prepare(Highlighting& computed, std::u32string_view text,
                                                      int64_t tabWidth, uint8_t lineStyle, const LineLook& look,
                                                      Graphics& g, const std::function<bool()>& stop) {
    std::unique_ptr<Prepared> prepared(new Prepared());
    const int64_t length = std::max<int64_t>(0, int64_t(text.size()) - 1);
    prepared->probe = std::make_unique<TextLine>(0, length, 0, tabWidth, 0, -1);
    TextLine& probe = *prepared->probe;
    probe.Bold = lineStyle & 1;
    probe.Italic = lineStyle & 2;
    probe.Underline = lineStyle & 4;
    probe.setPieces(computed);
    g.setTextFont(look.font);
    g.setTextSize(look.size);
    LongLineWidths& w = probe.longWidths(g, look.showInvisibles);
    const LineCells cells{nullptr, 0, text.substr(0, size_t(length))};
    // The stop is asked every few thousand pieces.
    uint32_t pieces = 0;
    bool stopped = false;
    probe.measurePieces(cells, g, w, [&](const LongLineWidths::Mark&) {
        if (stop && ++pieces % 4096 == 0 && stop()) stopped = true;
        return !stopped;
    });
    if (stopped) return nullptr;
    return prepared;
}

float TextLine::textWidthInPieces(const GapBuffer& buffer, Graphics& g, bool showInvisibles, int64_t upTo) {
    const LineCells cells{&buffer, Offset(), {}};
    LongLineWidths& w = longWidths(g, showInvisibles);
    if (upTo >= Length()) {
        measurePieces(cells, g, w, [](const LongLineWidths::Mark&) { return true; });
        return float(w.end.x);
    }
    measurePieces(cells, g, w, [&](const LongLineWidths::Mark& at) { return at.offset <= upTo; });
    const LongLineWidths::Mark& from =
        markBefore(w, double(upTo), false, [](const auto& m) { return m.offset; });
    double total = from.x;
    PieceMeasure m;
    forEachPiece(from, [&](const Piece& p) {
        if (upTo <= p.offset) return false;
        const bool partial = p.type == WordText && upTo < p.offset + p.length;
        total += pieceWidth(cells, g, p, showInvisibles, m, partial ? upTo - p.offset : -1);
        return upTo > p.offset + p.length;
    });
    return float(total);
}

std::shared_ptr<TextSegment> TextLine::SegmentForXPos(const GapBuffer& buffer, Graphics& g, bool showInvisibles,
                                                      int64_t x) {
    if (!MeasuredInPieces()) return LocalSegmentForXPos(x);
    if (words().empty() && Length() >= 1) ParseLine(buffer, Color(0));
    if (words().empty()) return nullptr;
    const LineCells cells{&buffer, Offset(), {}};
    LongLineWidths& w = longWidths(g, showInvisibles);
    const double fx = double(x);
    // The piece that holds x, the earlier one on a boundary; the last one
    // when none does (x below 0 or beyond the end: the pieces are gone
    // through to the end).
    measurePieces(cells, g, w, [&](const LongLineWidths::Mark& at) { return fx < 0 || at.x < fx; });
    PieceMeasure m;
    Piece found;
    double foundWidth = -1;
    bool inside = false;
    const LongLineWidths::Mark& from =
        fx < 0 ? w.marks.back() : markBefore(w, fx, true, [](const auto& m) { return m.x; });
    double px = from.x;
    forEachPiece(from, [&](const Piece& p) {
        const double pw = pieceWidth(cells, g, p, showInvisibles, m);
        found = p;
        foundWidth = pw;
        inside = fx >= 0 && px <= fx && fx <= px + pw;
        px += pw;
        return !inside;
    });
    if (found.holder) {
        std::shared_ptr<TextPlaceholder> holder = placeholders()[found.placeholdersBefore];
        if (foundWidth >= 0) holder->Width = foundWidth;
        return holder;
    }
    auto seg = HighlightContext::NewSegment(found.runStart, found.runLength, found.style);
    if (found.length == found.runLength) seg->Width = foundWidth;
    return seg;
}

template <class F> void TextLine::forEachPlainPiece(const GapBuffer& buffer, F f, int64_t start) const {
    const auto [before, after] = buffer.cellSpans(Offset() + start, Length() - start);
    uint32_t styles[4];
    for (int type : {WordText, WordSpace, WordTab, WordLineEnd})
        styles[type] = SegmentStyles::idOf(type, Color(0), Color(0), false, false, false);
    // The pieces of the plain split, as the line would have them after it.
    auto add = [&](int type, int64_t from, int64_t length) {
        from += start;
        Piece p;
        p.type = type;
        p.style = styles[type];
        p.runStart = from;
        p.runLength = length;
        if (type != WordText || length <= LongLineWidths::kPiece) {
            p.offset = from;
            p.length = length;
            return f(p);
        }
        for (int64_t piece = from; piece < from + length; piece += LongLineWidths::kPiece) {
            p.offset = piece;
            p.length = std::min(LongLineWidths::kPiece, from + length - piece);
            if (!f(p)) return false;
        }
        return true;
    };
    forEachPlainRun(before, after, add);
}

template <class More>
void TextLine::measurePlainSplit(const GapBuffer& buffer, Graphics& g, LongLineWidths& w, More more) const {
    if (!w.forPlainSplit) {
        // Widths of runs, which a line not split has not: measured anew.
        w.marks.assign(1, LongLineWidths::Mark());
        w.end = LongLineWidths::Mark();
        w.complete = false;
        w.forPlainSplit = true;
    }
    if (w.complete) return;
    const LineCells cells{&buffer, Offset(), {}};
    PieceMeasure m;
    // Where the next piece starts, in the runs the split will make. Measuring
    // goes on at a piece's start: a text run cut there is seen from there,
    // its pieces falling where they fall from the run's own start.
    LongLineWidths::Mark at = w.end;
    bool stopped = false;
    forEachPlainPiece(
        buffer,
        [&](const Piece& p) {
            if (!more(at)) {
                stopped = true;
                return false;
            }
            if (p.offset - w.marks.back().offset >= LongLineWidths::kMarkSpacing) w.marks.push_back(at);
            at.x += pieceWidth(cells, g, p, w.showInvisibles, m);
            at.offset = p.offset + p.length;
            if (at.offset == p.runStart + p.runLength) {
                at.run += 1;
                at.runStart = at.offset;
            }
            return true;
        },
        at.offset);
    w.end = at;
    w.complete = !stopped;
}

bool TextLine::MeasureWidth(const GapBuffer& buffer, Graphics& g, bool showInvisibles,
                            const std::function<bool()>& more) {
    if (WidthKnown(g, showInvisibles)) return true;
    // Asked every few pieces, and every few thousand characters (a text
    // run is measured in pieces of up to LongLineWidths::kPiece): the first
    // piece of a call is measured whatever it answers, so every call gets on.
    uint32_t pieces = 0;
    int64_t askedAt = -1;
    bool stopped = false;
    auto goOn = [&](const LongLineWidths::Mark& at) {
        if (askedAt < 0) askedAt = at.offset;
        if (stopped || (++pieces < kPiecesPerAsk && at.offset - askedAt < kCharactersPerAsk)) return !stopped;
        pieces = 0;
        askedAt = at.offset;
        stopped = !more();
        return !stopped;
    };
    LongLineWidths& w = longWidths(g, showInvisibles);
    // A line not split yet is measured from its text, as TextWidth does.
    if (words().empty())
        measurePlainSplit(buffer, g, w, goOn);
    else
        measurePieces(LineCells{&buffer, Offset(), {}}, g, w, goOn);
    return w.complete;
}

float TextLine::plainWidthUpTo(const GapBuffer& buffer, Graphics& g, const LongLineWidths& w, int64_t upTo) const {
    if (upTo >= Length()) return float(w.end.x);
    const LineCells cells{&buffer, Offset(), {}};
    const LongLineWidths::Mark& from = markBefore(w, double(upTo), false, [](const auto& m) { return m.offset; });
    double total = from.x;
    PieceMeasure m;
    forEachPlainPiece(
        buffer,
        [&](const Piece& p) {
            if (upTo <= p.offset) return false;
            const bool partial = p.type == WordText && upTo < p.offset + p.length;
            total += pieceWidth(cells, g, p, w.showInvisibles, m, partial ? upTo - p.offset : -1);
            return upTo > p.offset + p.length;
        },
        from.offset);
    return float(total);
}

void TextLine::paintPlainInPieces(const GapBuffer& buffer, Graphics& g, double x, double y, Color textColor,
                                  bool showInvisibles) {
    const LineCells cells{&buffer, Offset(), {}};
    PieceMeasure m;
    const Color invisColor = EditFieldGlobals::DarkerColor(HighlightColor(), 50);
    double px = x;
    // From the mark before the context's left edge when the split's widths
    // are known, else from the line's start.
    int64_t start = 0;
    if (const LongLineWidths* w = plainSplitWidths(g, showInvisibles)) {
        const LongLineWidths::Mark& from = markBefore(*w, -x, false, [](const auto& m) { return m.x; });
        start = from.offset;
        px = x + from.x;
    }
    forEachPlainPiece(buffer, [&](const Piece& p) {
        if (px >= g.Width()) return false;
        const double pw = pieceWidth(cells, g, p, showInvisibles, m);
        if (onContext(g, p.type, showInvisibles, px, pw, y)) {
            g.setForeColor(isWhitespaceType(p.type) ? invisColor : textColor);
            if (p.type == WordTab) g.DrawString(std::u32string_view(&TabMark, 1), px, y);
            else if (p.type == WordSpace) g.DrawString(std::u32string_view(&SpaceMark, 1), px, y);
            else g.DrawString(m.shown, px, y);
        }
        px += pw;
        return true;
    }, start);
    // Not measured to its end: TextWidth measures it when asked.
    Width = 0;
    showInvisible = showInvisibles;
}
