#include "textmodel/TextLine.h"

#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"
#include "highlighting/HighlightedLineCache.h"
#include "platform/Graphics.h"
#include "platform/CaseFold.h"
#include "platform/MemoryAdvice.h"
#include "textmodel/CharSelection.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineTable.h"
#include "textmodel/PlainSplit.h"
#include "textmodel/TextLineAttributes.h"

#include <algorithm>
#include <new>
#include <stdexcept>

struct TextLine::Details {
    TextSegmentList words; // the segment objects of mRuns, once read
    TextPlaceholderList placeholders;
    InternedText indentationStateIn;
    InternedText indentationStateOut;
    std::shared_ptr<HighlightContext> context;
    std::shared_ptr<HighlightContext> incomingContext; // when mIncomingKnown; null kept here only beside others
    Rule blockStartRule;
    Rule blockEndRule;
    std::shared_ptr<TextLineAttributes> attributes;
    std::unique_ptr<LongLineWidths> longWidths; // a long line's widths, as far as measured
};

namespace {

const TextSegmentList& noWords() {
    static const TextSegmentList* empty = new TextSegmentList();
    return *empty;
}

const TextPlaceholderList& noPlaceholders() {
    static const TextPlaceholderList* empty = new TextPlaceholderList();
    return *empty;
}

int32_t narrow(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

TextLine::TextLine(int64_t offset, int64_t length, int64_t delimiterLength, int64_t tabWidth, int64_t indent,
                   int64_t continuedFrom)
    : TextSegment(offset, length) {
    // A line is measured by its painter; until then its width is 0.
    Width = 0;
    visible = true;
    folded = false;
    this->delimiterLength = int8_t(delimiterLength);
    setTabWidth(tabWidth);
    setIndent(indent);
    isContinuedFromLine = narrow(continuedFrom);
}

TextLine::~TextLine() {
    // Details from the arena go with it (or back to it first: releaseDetails).
    if (mDetailsPooled) {
        mDetails->~Details();
        (void)mDetails.release();
    }
}

namespace {
// The size of a block of details, as a run pool keeps sizes.
template <class D> constexpr size_t detailsBytes() { return (sizeof(D) + 7) & ~size_t(7); }
} // namespace

void TextLine::releaseDetails(RunPool& pool) {
    if (!mDetailsPooled) {
        mDetails.reset();
        return;
    }
    mDetails->~Details();
    pool.give(mDetails.release(), detailsBytes<Details>());
    mDetailsPooled = false;
}

void TextLine::LengthChanged(int64_t oldLength) {
    isDirty = true;
    if (mTable) mTable->lineLengthChanged(*this, oldLength, Length());
}

RunPool* TextLine::runPool() const { return mTable ? mTable->runPoolFor(*this) : nullptr; }

TextLine::Details& TextLine::details() {
    if (mDetails) return *mDetails;
    // A line made in a table's arena takes its details from the arena too:
    // highlighting a document makes details for every line that leaves a
    // context open, and the arena's slabs hold them side by side, without
    // the heap's overhead for each block.
    static_assert(alignof(Details) <= 8);
    RunPool* pool = runPool();
    if (void* block = pool ? pool->take(detailsBytes<Details>()) : nullptr) {
        mDetails.reset(new (block) Details());
        mDetailsPooled = true;
    } else {
        mDetails = std::make_unique<Details>();
    }
    return *mDetails;
}

int64_t TextLine::Offset() const {
    if (!mTable) return storedOffset();
    const int64_t index = mTable->indexOf(*this);
    if (index < 0) throw std::logic_error("TextLine.Offset: line missing from its table");
    return mTable->start(index);
}

void TextLine::setOffset(int64_t offset) {
    if (!mTable) {
        setStoredOffset(offset);
        return;
    }
    const int64_t index = mTable->indexOf(*this);
    if (index < 0) throw std::logic_error("TextLine.setOffset: line missing from its table");
    mTable->setStart(index, offset);
}

void TextLine::AdoptLine(TextLine& other) {
    setAttributes(other.getAttributes());
    // The rarely used parts are made only when there is something to keep.
    if (other.mDetails || mDetails) {
        details().indentationStateIn = other.mDetails ? other.mDetails->indentationStateIn : InternedText();
        details().indentationStateOut = other.mDetails ? other.mDetails->indentationStateOut : InternedText();
    }
    mChangedIndentState = other.mChangedIndentState;
    mIsBlkStart = other.mIsBlkStart;
    mIsBlkEnd = other.mIsBlkEnd;
    mBlockIndent = other.mBlockIndent;
    if (other.mDetails || mDetails) {
        details().blockStartRule = other.BlockStartRule();
        details().blockEndRule = other.BlockEndRule();
    }
    isContinuedFromLine = other.isContinuedFromLine;
    indentComputed = other.indentComputed;
    // Widths measured from the line's own text (its longest-line measure as
    // it was made) stay: the text is the same.
    std::unique_ptr<LongLineWidths> measured = takePlainSplitWidths();
    InvalidateWords();
    if (measured) details().longWidths = std::move(measured);
}

void TextLine::AppendHighlightedWords(std::vector<std::shared_ptr<CharSelection>>& ranges, int64_t lineIndex) {
    if (mRuns.empty() || mNoBackgrounds) return;
    const int64_t base = Offset();
    if (mDetails && !mDetails->words.empty()) {
        for (const auto& w : mDetails->words) {
            if (!w->HasBackgroundColor) continue;
            ranges.push_back(std::make_shared<CharSelection>(base + w->Offset(), w->Length(), lineIndex, lineIndex,
                                                             w->BackgroundColor));
        }
        return;
    }
    // Placeholders have no segment background.
    mRuns.forEach([&](int64_t offset, int64_t length, uint32_t style) {
        if (style == SegmentStyles::Placeholder) return;
        const SegmentStyle& st = SegmentStyles::style(style);
        if (st.background.rgb() == 0) return;
        ranges.push_back(std::make_shared<CharSelection>(base + offset, length, lineIndex, lineIndex, st.background));
    });
}

std::shared_ptr<TextLineAttributes> TextLine::getAttributes() {
    Details& d = details();
    if (!d.attributes) d.attributes = std::make_shared<TextLineAttributes>();
    return d.attributes;
}

void TextLine::setAttributes(std::shared_ptr<TextLineAttributes> attributes) {
    details().attributes = std::move(attributes);
}

std::shared_ptr<TextLineAttributes> TextLine::existingAttributes() const {
    return mDetails ? mDetails->attributes : nullptr;
}

std::shared_ptr<Picture> TextLine::icon() const {
    return mDetails && mDetails->attributes ? mDetails->attributes->Icon : nullptr;
}

void TextLine::setIcon(std::shared_ptr<Picture> picture) { getAttributes()->Icon = std::move(picture); }

bool TextLine::HasPlaceholders() const { return mDetails && !mDetails->placeholders.empty(); }

void TextLine::InvalidateWords() {
    mRuns.clear(runPool());
    if (mDetails) mDetails->words.clear();
    dropLongWidths();
}

TextLine::RunAt TextLine::runAt(int64_t at) const {
    RunAt found;
    uint32_t from = 0;
    int64_t fromStart = 0;
    if (mDetails && mDetails->longWidths && !mDetails->longWidths->forPlainSplit) {
        const auto& marks = mDetails->longWidths->marks;
        auto it = std::partition_point(marks.begin(), marks.end(),
                                       [&](const LongLineWidths::Mark& m) { return m.offset <= at; });
        if (it != marks.begin()) {
            from = (it - 1)->run;
            fromStart = (it - 1)->runStart;
        }
    }
    found.index = mRuns.size();
    found.start = fromStart;
    mRuns.forEachFrom(from, fromStart, [&](uint32_t i, int64_t start, int64_t length, uint32_t style) {
        found.start = start + length;
        if (at >= start + length) return true;
        found = RunAt{i, start, length, style};
        return false;
    });
    return found;
}

uint32_t TextLine::nearbyStyle(uint32_t index, int type) const {
    constexpr uint32_t kReach = 64;
    const uint32_t count = mRuns.size();
    for (uint32_t d = 0; d <= kReach; ++d) {
        for (const int64_t i : {int64_t(index) - 1 - int64_t(d), int64_t(index) + int64_t(d)}) {
            if (i < 0 || i >= int64_t(count)) continue;
            const uint32_t style = mRuns.styleAt(uint32_t(i));
            if (style != SegmentStyles::Placeholder && SegmentStyles::style(style).type == type) return style;
        }
    }
    return 0;
}

void TextLine::forgetWidthsFrom(int64_t at) {
    if (mDetails) mDetails->words.clear();
    // The line's own width is measured again when asked for.
    Width = 0;
    if (!mDetails || !mDetails->longWidths) return;
    LongLineWidths& w = *mDetails->longWidths;
    // A mark before the change stands for pieces that all end at or before
    // it: they keep their characters and their places in the runs.
    auto& marks = w.marks;
    while (marks.size() > 1 && marks.back().offset >= at) marks.pop_back();
    if (w.complete || w.end.offset >= at) {
        w.end = marks.back();
        w.complete = false;
    }
}

bool TextLine::KeepWordsAfterTyping(int64_t at, char32_t c) {
    if (!MeasuredInPieces() || mRuns.empty() || HasPlaceholders() || at < 0) return false;
    if (mDetails && mDetails->longWidths && mDetails->longWidths->forPlainSplit) return false;
    RunPool* pool = runPool();
    auto isText = [](uint32_t style) {
        return style != SegmentStyles::Placeholder && SegmentStyles::style(style).type == WordText;
    };
    const RunAt here = runAt(at);
    const bool inside = here.index < mRuns.size() && here.start < at;
    bool kept = false;
    // White space stands alone, as the split and the highlighter make it.
    const int type = c == U' ' ? WordSpace : c == U'\t' ? WordTab : WordText;
    if (type != WordText && !inside) {
        const uint32_t style = nearbyStyle(here.index, type);
        kept = style != 0 && mRuns.insert(here.index, 1, style, pool);
    }
    if (!kept && inside) {
        kept = isText(here.style) && mRuns.resize(here.index, 1, pool);
    } else if (!kept) {
        // At a boundary: the text before it grows, else the text after it.
        if (here.index > 0 && isText(mRuns.styleAt(here.index - 1)))
            kept = mRuns.resize(here.index - 1, 1, pool);
        else if (here.index < mRuns.size() && isText(here.style))
            kept = mRuns.resize(here.index, 1, pool);
        else if (const uint32_t style = nearbyStyle(here.index, WordText))
            kept = mRuns.insert(here.index, 1, style, pool);
    }
    if (!kept) return false;
    forgetWidthsFrom(at);
    return true;
}

bool TextLine::KeepWordsAfterDeleting(int64_t at) {
    if (!MeasuredInPieces() || mRuns.empty() || HasPlaceholders() || at < 0) return false;
    if (mDetails && mDetails->longWidths && mDetails->longWidths->forPlainSplit) return false;
    const RunAt here = runAt(at);
    if (here.index >= mRuns.size()) return false;
    RunPool* pool = runPool();
    const bool kept = here.length > 1 ? mRuns.resize(here.index, -1, pool) : mRuns.erase(here.index, pool);
    if (!kept) return false;
    forgetWidthsFrom(at);
    return true;
}

void TextLine::dropLongWidths() {
    if (mDetails) mDetails->longWidths.reset();
}

bool TextLine::WidthKnown(Graphics& g, bool showInvisibles) const {
    if (!MeasuredInPieces()) return true;
    const InternedText font(g.TextFont());
    const double size = g.TextSize();
    // As TextWidth answers the whole line: its kept width, else the widths
    // of its text not split yet, measured to the end.
    if (int64_t(Width) > 0 && double(lastSize) == size &&
        equalsIgnoringCase(std::string_view(lastFont.str()), std::string_view(font.str())))
        return true;
    if (!mDetails || !mDetails->longWidths) return false;
    return mDetails->longWidths->complete && widthsFor(*mDetails->longWidths, font, size, showInvisibles);
}

bool TextLine::widthsFor(const LongLineWidths& w, const InternedText& font, double size,
                         bool showInvisibles) const {
    return w.font == font && w.size == size && w.lineStyle == LineStyle() && w.showInvisibles == showInvisibles;
}

LongLineWidths& TextLine::longWidths(Graphics& g, bool showInvisibles) {
    const InternedText font(g.TextFont());
    const double size = g.TextSize();
    std::unique_ptr<LongLineWidths>& w = details().longWidths;
    if (!w || !widthsFor(*w, font, size, showInvisibles)) {
        w = std::make_unique<LongLineWidths>();
        w->font = font;
        w->size = size;
        w->lineStyle = LineStyle();
        w->showInvisibles = showInvisibles;
    }
    return *w;
}

std::shared_ptr<TextPlaceholder> TextLine::NextPlaceholderFromOffset(int64_t offset) const {
    if (!HasPlaceholders()) return nullptr;
    const int64_t base = Offset();
    for (const auto& p : mDetails->placeholders)
        if (base + p->Offset() > offset) return p;
    return nullptr;
}

std::shared_ptr<TextPlaceholder> TextLine::PlaceholderForOffset(int64_t offset) const {
    if (!HasPlaceholders()) return nullptr;
    const int64_t position = offset - Offset();
    for (const auto& p : mDetails->placeholders)
        if (p->InRange(position)) return p;
    return nullptr;
}

void TextLine::setTabWidth(int64_t n) {
    mTabWidth = int16_t(std::clamp<int64_t>(n, 0, INT16_MAX));
    if (mDetails)
        for (auto& w : mDetails->words) w->Width = -1;
    dropLongWidths();
}

const TextSegmentList& TextLine::segmentObjects() const {
    if (mRuns.empty()) return noWords();
    // Made on first read, under the same rule as every other use of a line
    // (the lines lock); the objects stay until the runs change.
    Details& d = const_cast<TextLine*>(this)->details();
    if (d.words.size() == mRuns.size()) return d.words;
    d.words.clear();
    d.words.reserve(mRuns.size());
    size_t next = 0;
    mRuns.forEach([&](int64_t offset, int64_t length, uint32_t style) {
        if (style == SegmentStyles::Placeholder && next < d.placeholders.size()) {
            d.words.push_back(d.placeholders[next++]);
            return;
        }
        d.words.push_back(HighlightContext::NewSegment(offset, length, style));
    });
    return d.words;
}

const TextPlaceholderList& TextLine::placeholders() const {
    return mDetails ? mDetails->placeholders : noPlaceholders();
}

void TextLine::setRuns(const SegmentRunBuilder& built) {
    if (mDetails) mDetails->words.clear();
    dropLongWidths();
    // Pieces of length 0 are no segments. The line notes whether any has a
    // background, so that a paint need not go through all of them.
    mNoBackgrounds = !runsWithBackground(built.runs.data(), built.runs.size());
    mRuns.assign(nonEmptyRuns(built.runs), runPool());
}

namespace {

// Keeps a thread's scratch storage for the next line unless a giant line
// made it large: that goes back, so one long line does not pin its size.
template <class Container> void releaseIfLarge(Container& c, size_t most) {
    if (c.capacity() > most) Container().swap(c);
}

constexpr size_t kScratchCells = size_t(1) << 20;
constexpr int64_t kGiantLine = int64_t(1) << 20;
// How many runs a giant line's highlighting gathers before it packs them
// (4 MiB of them: the packed block grows a few hundred times for a line of
// tens of millions of runs).
constexpr size_t kSpilledRuns = size_t(1) << 18;

// The plain split of `length` characters at `offset`: runs of text, single
// spaces, single tabs and the line break, in textColor. The cells are read
// where they lie (before and after the gap).
void plainSplit(const GapBuffer& buffer, int64_t offset, int64_t length, Color textColor, SegmentRunBuilder& out) {
    thread_local SegmentStyles::Memo styles;
    out.clear();
    const auto [before, after] = buffer.cellSpans(offset, length);
    const int64_t n = int64_t(before.size() + after.size());
    const uint32_t text = styles.get(TextSegment::WordText, textColor, Color(0), false, false, false);
    uint32_t typeStyle[4] = {text, 0, 0, 0};
    for (int type : {TextSegment::WordSpace, TextSegment::WordTab, TextSegment::WordLineEnd})
        typeStyle[type] = styles.get(type, textColor, Color(0), false, false, false);
    // One pass counts the runs of a long line, so that the second one
    // stores them without growing.
    if (n > TextLine::kLongLine) {
        size_t count = 0;
        forEachPlainRun(before, after, [&](int, int64_t, int64_t) { return ++count, true; });
        out.runs.reserve(count);
    }
    forEachPlainRun(before, after, [&](int type, int64_t from, int64_t length) {
        out.add(from, length, typeStyle[type]);
        return true;
    });
}

} // namespace

const LongLineWidths* TextLine::plainSplitWidths(Graphics& g, bool showInvisibles) {
    if (!mDetails || !mDetails->longWidths || !mDetails->longWidths->forPlainSplit) return nullptr;
    const LongLineWidths& w = longWidths(g, showInvisibles);
    return w.forPlainSplit && w.complete ? &w : nullptr;
}

std::unique_ptr<LongLineWidths> TextLine::takePlainSplitWidths() {
    if (!mDetails || !mDetails->longWidths || !mDetails->longWidths->forPlainSplit) return nullptr;
    return std::move(mDetails->longWidths);
}

void TextLine::ParseLine(const GapBuffer& buffer, Color textColor) {
    // Widths measured for this split (from the text) stay with it.
    std::unique_ptr<LongLineWidths> measured = takePlainSplitWidths();
    InvalidateWords();
    thread_local SegmentRunBuilder out;
    plainSplit(buffer, Offset(), Length(), textColor, out);
    setRuns(out);
    releaseIfLarge(out.runs, Highlighting::kScratchRuns);
    if (measured) {
        measured->forPlainSplit = false;
        details().longWidths = std::move(measured);
    }
}

void TextLine::clearHighlighting() {
    const bool hadPlaceholders = HasPlaceholders();
    mRuns.clear(runPool());
    mSymbols.clear();
    if (mDetails) {
        mDetails->words.clear();
        mDetails->placeholders.clear();
        mDetails->longWidths.reset();
    }
    // A line that loses its symbols stays listed in its table (see
    // LineTable::symbolLines).
    if (hadPlaceholders && mTable) mTable->placeholdersChanged(-1);
    highlighted = false;
    // The line's own width was that of the segments it had: measured again
    // (or painted) for the new ones.
    Width = 0;
}

std::shared_ptr<HighlightContext>
TextLine::Highlight(HighlightDefinition* definition, const GapBuffer& buffer,
                    const std::shared_ptr<HighlightContext>& previousContext, Color defaultColor,
                    HighlightedLineCache* cache, HighlightScanners* scanners) {
    // Cleared first: a definition that fails leaves the line without
    // segments and not highlighted.
    clearHighlighting();
    if (Length() == 0) return nullptr;
    thread_local Highlighting computed;
    struct Release {
        ~Release() { computed.release(); }
    } release;
    Compute(definition, buffer, Offset(), Length(), previousContext, defaultColor, computed, cache, scanners);
    return store(computed);
}

void TextLine::Compute(HighlightDefinition* definition, const GapBuffer& buffer, int64_t offset,
                       int64_t length, const std::shared_ptr<HighlightContext>& previousContext,
                       Color defaultColor, Highlighting& out, HighlightedLineCache* cache,
                       HighlightScanners* scanners) {
    if (length <= 0 || !definition) {
        out.clear();
        if (length > 0) plainSplit(buffer, offset, length, defaultColor, out.pieces);
        return;
    }
    // The line's cells and one CR, in a buffer the thread keeps (unless a
    // giant line made it large).
    thread_local std::u32string text;
    struct Release {
        ~Release() { releaseIfLarge(text, kScratchCells); }
    } release;
    text.resize(size_t(length) + 1);
    buffer.copyCells(offset, length, text.data());
    text[size_t(length)] = U'\r';
    ComputeCached(*definition, text, previousContext, out, cache, scanners);
}

void TextLine::ComputeCached(HighlightDefinition& definition, std::u32string_view text,
                             const std::shared_ptr<HighlightContext>& incoming, Highlighting& out,
                             HighlightedLineCache* cache, HighlightScanners* scanners) {
    // A text met before with the same incoming context takes its result.
    HighlightedLineCache::Result known;
    // Its runs stay in the cache's image until a line that is not kept
    // packed wants them (store).
    if (cache && cache->lookUp(&definition, text, incoming.get(), known)) {
        out.clear();
        out.context = *known.context;
        out.symbols = *known.symbols;
        out.withDefinition = true;
        out.image = known.image;
        return;
    }
    Compute(definition, text, incoming, out, {}, scanners);
    out.image = cache && out.pieces.placeholders.empty() && out.packed.empty()
                    ? cache->keep(out.pieces.runs, out.context, out.symbols)
                    : std::span<const uint8_t>();
}

bool TextLine::Compute(HighlightDefinition& definition, std::u32string_view text,
                       const std::shared_ptr<HighlightContext>& incoming, Highlighting& out,
                       const std::function<bool()>& stop, HighlightScanners* scanners) {
    out.pieces.clear();
    out.packed.clear(nullptr);
    out.packedBackgrounds = false;
    out.symbols.clear();
    out.context.reset();
    out.withDefinition = false;
    if (text.empty()) return true;
    const int64_t length = int64_t(text.size()) - 1;
    // A giant line's runs are packed as they are made, a block of them at a
    // time: tens of millions of them are never held at sixteen bytes each.
    const bool giant = length > kGiantLine;
    if (giant) out.pieces.spillInto(&out.packed, kSpilledRuns);
    struct StopSpilling {
        SegmentRunBuilder& pieces;
        ~StopSpilling() { pieces.spillInto(nullptr, 0); }
    } stopSpilling{out.pieces};
    out.context = definition.Highlight(text, out.pieces, incoming, stop, scanners);
    if (stop && stop()) return false;
    // Take the appended line end back out by position: whatever lies past
    // the line goes, a piece reaching past it is cut at the line's end (the
    // last runs made, never packed yet).
    auto& runs = out.pieces.runs;
    while (!runs.empty() && runs.back().offset >= length) runs.pop_back();
    for (auto& r : runs)
        if (r.end() > length) r.length = int32_t(length - r.offset);
    if (!out.packed.empty()) {
        out.packedBackgrounds = out.pieces.spilledBackgrounds() || runsWithBackground(runs.data(), runs.size());
        out.packed.append(runs.data(), runs.size(), out.pieces.spilledEnd());
        runs.clear();
    }
    auto& holders = out.pieces.placeholders;
    while (!holders.empty() && holders.back()->Offset() >= length) holders.pop_back();
    for (auto& p : holders) {
        if (p->EndOffset() > length) p->setLength(length - p->Offset());
        if (p->textRange && p->textRange->EndOffset() > length)
            p->textRange->setLength(std::max<int64_t>(0, length - p->textRange->Offset()));
    }
    out.symbols = definition.ScanSymbols(text.substr(0, size_t(length)), stop, scanners);
    out.withDefinition = true;
    return !(stop && stop());
}

std::shared_ptr<HighlightContext> TextLine::Highlight(Highlighting& computed) {
    clearHighlighting();
    return store(computed);
}

std::shared_ptr<HighlightContext> TextLine::store(Highlighting& computed, TextLine* packed) {
    if (computed.withDefinition && (computed.context || mDetails)) details().context = computed.context;
    if (packed)
        takeRuns(packed->mRuns, packed->mNoBackgrounds);
    else if (!computed.packed.empty())
        takeRuns(computed.packed, !computed.packedBackgrounds);
    else {
        if (computed.pieces.runs.empty() && !computed.image.empty())
            SegmentRuns::readImage(computed.image, computed.pieces.runs);
        setRuns(computed.pieces);
    }
    const auto& holders = computed.pieces.placeholders;
    if (!holders.empty()) {
        details().placeholders.assign(holders.begin(), holders.end());
        if (mTable) mTable->placeholdersChanged(+1);
    }
    if (!computed.symbols.empty()) {
        mSymbols = std::move(computed.symbols);
        computed.symbols.clear();
        if (mTable) mTable->symbolsChanged(*this, true);
    }
    highlighted = computed.withDefinition;
    return computed.withDefinition ? computed.context : nullptr;
}

void TextLine::dropSymbols() {
    std::vector<DocumentSymbol>().swap(mSymbols);
}

TextLine::Prepared::~Prepared() = default;

void TextLine::takeRuns(SegmentRuns& runs, bool noBackgrounds) {
    if (mDetails) mDetails->words.clear();
    dropLongWidths();
    mRuns.clear(runPool());
    mRuns.swap(runs);
    mNoBackgrounds = noBackgrounds;
}

void TextLine::setPieces(Highlighting& computed) {
    if (computed.packed.empty())
        setRuns(computed.pieces);
    else
        takeRuns(computed.packed, !computed.packedBackgrounds);
    const auto& holders = computed.pieces.placeholders;
    if (!holders.empty()) details().placeholders.assign(holders.begin(), holders.end());
}

std::shared_ptr<HighlightContext> TextLine::Highlight(Highlighting& computed, Prepared& prepared) {
    clearHighlighting();
    TextLine& probe = *prepared.probe;
    const std::shared_ptr<HighlightContext> carried = store(computed, &probe);
    if (probe.mTabWidth == mTabWidth && probe.LineStyle() == LineStyle() && probe.mDetails &&
        probe.mDetails->longWidths)
        details().longWidths = std::move(probe.mDetails->longWidths);
    return carried;
}

std::shared_ptr<HighlightContext> TextLine::Context() const { return mDetails ? mDetails->context : nullptr; }

void TextLine::setContext(std::shared_ptr<HighlightContext> context) {
    if (!context && !mDetails) return;
    details().context = std::move(context);
}

const std::vector<DocumentSymbol>* TextLine::LineSymbols() const {
    return mSymbols.empty() ? nullptr : &mSymbols;
}

const std::string& TextLine::IndentationStateIn() const {
    return mDetails ? mDetails->indentationStateIn.str() : InternedText().str();
}

const std::string& TextLine::IndentationStateOut() const {
    return mDetails ? mDetails->indentationStateOut.str() : InternedText().str();
}

bool TextLine::HighlightedWithIncoming(const HighlightContext* incoming) const {
    if (!mIncomingKnown) return false;
    return (mDetails ? mDetails->incomingContext.get() : nullptr) == incoming;
}

void TextLine::setIncomingContext(std::shared_ptr<HighlightContext> incoming) {
    // Most lines start outside any context: they record that without making
    // their details.
    if (incoming || mDetails) details().incomingContext = std::move(incoming);
    mIncomingKnown = true;
}

void TextLine::ForgetContexts() {
    mIncomingKnown = false;
    if (!mDetails) return;
    mDetails->context.reset();
    mDetails->incomingContext.reset();
}

void TextLine::UpdateIndentationState(HighlightDefinition& definition, const std::string& stateIn,
                                      std::u32string_view text) {
    std::u32string unused;
    UpdateIndentationState(definition, stateIn, text, {}, unused);
}

void TextLine::UpdateIndentationState(HighlightDefinition& definition, const std::string& stateIn,
                                      std::u32string_view head, std::u32string_view tail, std::u32string& joined) {
    HighlightDefinition::LineText text{head, tail, &joined};
    indentStateKnown = true;
    indentComputed = true;
    if (!equalsIgnoringCase(std::string_view(stateIn), std::string_view(IndentationStateIn()))) {
        details().indentationStateIn = stateIn;
        details().indentationStateOut = stateIn;
        mChangedIndentState = true;
    }
    if (Length() == 0) {
        mBlockIndent = 0;
        mIsBlkStart = false;
        mIsBlkEnd = false;
        if (mDetails) {
            mDetails->blockStartRule.reset();
            mDetails->blockEndRule.reset();
        }
        return;
    }
    auto changeOut = [this](const std::string& state) {
        if (!equalsIgnoringCase(std::string_view(state), std::string_view(IndentationStateOut()))) {
            details().indentationStateOut = state;
            mChangedIndentState = true;
        }
    };
    std::string newState;
    Rule startRule = BlockStartRule();
    mBlockIndent = narrow(definition.IsBlockStart(text, IndentationStateIn(), newState, startRule));
    if (startRule != BlockStartRule()) details().blockStartRule = startRule;
    changeOut(newState);
    Rule endRule = BlockEndRule();
    const std::string afterStart = newState;
    mIsBlkEnd = definition.IsBlockEnd(text, afterStart, newState, endRule);
    if (endRule != BlockEndRule()) details().blockEndRule = endRule;
    changeOut(newState);
    mIsBlkStart = mBlockIndent != 0;
}

bool TextLine::ChangedIndentStateAndReset() {
    const bool changed = mChangedIndentState;
    mChangedIndentState = false;
    return changed;
}

bool TextLine::isBlockStart(const Rule& rule) const {
    return mIsBlkStart && mBlockIndent != 0 && (!rule || rule == BlockStartRule());
}

bool TextLine::isBlockEnd(const Rule& rule) const { return mIsBlkEnd && (!rule || rule == BlockEndRule()); }

TextLine::Rule TextLine::BlockStartRule() const { return mDetails ? mDetails->blockStartRule : nullptr; }

TextLine::Rule TextLine::BlockEndRule() const { return mDetails ? mDetails->blockEndRule : nullptr; }

void TextLine::setIndent(int64_t value) {
    mIndent = narrow(value);
    NeedsIndentation = false;
}
