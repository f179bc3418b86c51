#pragma once

#include "highlighting/DocumentSymbol.h"
#include "platform/Color.h"
#include "textmodel/InternedText.h"
#include "textmodel/LongLineWidths.h"
#include "textmodel/SegmentRuns.h"
#include "textmodel/TextPlaceholder.h"
#include "textmodel/TextSegment.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CharSelection;
class GapBuffer;
class Graphics;
class HighlightContext;
class HighlightDefinition;
class HighlightScanners;
class HighlightedLineCache;
class LineTable;
class Picture;
class RegEx;
class TextLineAttributes;

// One line of the document: its range (absolute offset, length including its
// line break), the length of that break, its segments and placeholders, the
// highlight context left open at its end, its symbols, its block and
// indentation state, its fold and visibility flags, its dirty mark, its width
// cache and its attribute object (the gutter icon).
//
// Offsets: while the line belongs to a line table, Offset() reads the table,
// which shifts the offsets of later lines lazily, so it is exact at every
// moment; setOffset() writes the table. A line taken out of its table keeps
// the offset it had at that moment. Segment and placeholder offsets are
// relative to the line's start.
//
// Size: a million lines are highlighted and kept, so a line stores its
// segments as compact runs (length and style number, usually two bytes a
// run) and makes the segment objects only when they are read; the rarely
// used parts (segment objects, placeholders, open context, block rules,
// indentation states, attribute object) live behind one pointer made on
// first use, and the small numbers are narrow. One more per-line field of
// that kind belongs in Details. The symbols are the line's own: they are
// most of what a highlighted line keeps beside its runs (a line of a
// highlighted document that has an object mostly has it for them), and
// details made for them alone would cost several times their room.
//
// Not synchronised: the editor and its highlighter thread use lines under the
// lines lock (LinesLock). Reading Offset() refreshes a cached index.
class TextLine : public TextSegment {
public:
    using Rule = std::shared_ptr<RegEx>;

    TextLine(int64_t offset, int64_t length, int64_t delimiterLength, int64_t tabWidth, int64_t indent,
             int64_t continuedFrom);
    ~TextLine() override;
    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;

    int64_t Offset() const override;
    void setOffset(int64_t offset) override;

    // Takes over the attribute object (shared from now on), the indentation
    // states, the block state and the continuation of a line it replaces,
    // then drops its own segments.
    void AdoptLine(TextLine& other);
    // Appends a document range for every segment that has a background.
    void AppendHighlightedWords(std::vector<std::shared_ptr<CharSelection>>& ranges, int64_t lineIndex);

    // The attribute object itself (made on first use), or replaces it.
    std::shared_ptr<TextLineAttributes> getAttributes();
    void setAttributes(std::shared_ptr<TextLineAttributes> attributes);
    // The attribute object when the line has one, else null; makes nothing.
    std::shared_ptr<TextLineAttributes> existingAttributes() const;
    std::shared_ptr<Picture> icon() const;
    void setIcon(std::shared_ptr<Picture> picture);

    bool HasPlaceholders() const;
    // Drops the segments; placeholders, context and highlighted stay.
    void InvalidateWords();
    // After one character c was typed at line offset `at` (the line's
    // length counts it already), or the one at `at` was deleted: a line
    // measured in pieces keeps its segments, the one around the change
    // longer or shorter (a typed character joins the text it touches, else
    // it stands as a segment of its own), and the widths measured before
    // the change, until it is highlighted again. False when it could not
    // (no segments yet, placeholders, a segment that cannot take it): the
    // caller then drops the segments.
    bool KeepWordsAfterTyping(int64_t at, char32_t c);
    bool KeepWordsAfterDeleting(int64_t at);
    // The first placeholder that starts after the document offset.
    std::shared_ptr<TextPlaceholder> NextPlaceholderFromOffset(int64_t offset) const;
    // The first placeholder that holds the document offset strictly inside.
    std::shared_ptr<TextPlaceholder> PlaceholderForOffset(int64_t offset) const;

    // Tab width: as many spaces make TABCHAR; every segment becomes unmeasured.
    void setTabWidth(int64_t n);
    int64_t TotalWidth() const { return int64_t(Width); }
    int64_t ScreenWidth() const { return int64_t(Width); }

    // The segments of the last split or highlighting, in line order (empty
    // when not built), as a view on the line: its size costs nothing; the
    // first read of an element makes the segment objects, which then stay
    // (with their width caches) until the next split, highlighting or
    // InvalidateWords.
    class Words {
    public:
        size_t size() const { return line->mRuns.size(); }
        bool empty() const { return line->mRuns.empty(); }
        const std::shared_ptr<TextSegment>& operator[](size_t i) const { return segments()[i]; }
        const std::shared_ptr<TextSegment>& front() const { return segments().front(); }
        const std::shared_ptr<TextSegment>& back() const { return segments().back(); }
        TextSegmentList::const_iterator begin() const { return segments().begin(); }
        TextSegmentList::const_iterator end() const { return segments().end(); }
        // The segment objects themselves.
        const TextSegmentList& segments() const { return line->segmentObjects(); }

    private:
        friend class TextLine;
        explicit Words(const TextLine* l) : line(l) {}
        const TextLine* line;
    };
    Words words() const { return Words(this); }
    const TextPlaceholderList& placeholders() const;

    // Highlighting. Without a definition the line gets the plain split in
    // defaultColor. Returns the context left open at the line's end. With a
    // cache, a text highlighted before with the same definition and
    // incoming context takes the kept result. `scanners`: the caller's
    // search state (HighlightDefinition::Highlight); none borrows one.
    std::shared_ptr<HighlightContext> Highlight(HighlightDefinition* definition, const GapBuffer& buffer,
                                                const std::shared_ptr<HighlightContext>& previousContext,
                                                Color defaultColor, HighlightedLineCache* cache = nullptr,
                                                HighlightScanners* scanners = nullptr);
    // What one highlighting of a line's text gives, found apart from the
    // line (Compute) and then given to it (Highlight(Highlighting&)); the
    // two together are Highlight above, for a line of that text.
    struct Highlighting {
        SegmentRunBuilder pieces; // segments (an empty one is no segment) and placeholders
        // A giant line's segments, packed as they were made; then all of
        // them are here and `pieces.runs` is empty.
        SegmentRuns packed;
        bool packedBackgrounds = false; // one of them has a background colour
        std::vector<DocumentSymbol> symbols;
        std::shared_ptr<HighlightContext> context; // left open at the end
        bool withDefinition = false; // else the plain split (or nothing, for no text)
        // The runs as the image of a packed block (SegmentRuns::imageOf),
        // when the cache that gave or kept them holds it; valid until the
        // cache is used again. When the cache gave them, `pieces.runs` is
        // left empty: the image is all there is of them.
        std::span<const uint8_t> image;
        // Nothing but segments, unpacked: no placeholder, no symbol, no open
        // context.
        bool onlySegments() const {
            return pieces.placeholders.empty() && symbols.empty() && !context && packed.empty();
        }
        // Lets go of the objects it refers to (a buffer kept for the next
        // line holds no context or placeholder of the last one), and of the
        // room a giant line's runs took.
        void release() {
            pieces.placeholders.clear();
            context.reset();
            image = {};
            packed.clear(nullptr);
            if (pieces.runs.capacity() > kScratchRuns) std::vector<SegmentRunBuilder::Run>().swap(pieces.runs);
        }
        // Empty, before a line is computed into it (the room its pieces
        // took is kept for the next line).
        void clear() {
            pieces.clear();
            symbols.clear();
            context.reset();
            withDefinition = false;
            image = {};
            packed.clear(nullptr);
            packedBackgrounds = false;
        }
        static constexpr size_t kScratchRuns = size_t(1) << 16;
    };
    // The highlighting of the `length` characters at `offset` in buffer (a
    // line's text with its break); nothing for a length of 0. With a cache
    // and scanners, as for Highlight.
    static void Compute(HighlightDefinition* definition, const GapBuffer& buffer, int64_t offset,
                        int64_t length, const std::shared_ptr<HighlightContext>& previousContext,
                        Color defaultColor, Highlighting& out, HighlightedLineCache* cache = nullptr,
                        HighlightScanners* scanners = nullptr);
    // The same for a copy of a line's text (its cells and one CR), for a
    // line too long to be highlighted under the lines lock: gives up (false)
    // once `stop` answers true.
    static bool Compute(HighlightDefinition& definition, std::u32string_view text,
                        const std::shared_ptr<HighlightContext>& incoming, Highlighting& out,
                        const std::function<bool()>& stop = {}, HighlightScanners* scanners = nullptr);
    // The same for a copy of a line's text (its cells and one CR), with a
    // cache as for the first.
    static void ComputeCached(HighlightDefinition& definition, std::u32string_view text,
                              const std::shared_ptr<HighlightContext>& incoming, Highlighting& out,
                              HighlightedLineCache* cache, HighlightScanners* scanners = nullptr);
    // Takes a highlighting computed for the line's text, its symbols moved
    // out; returns the context it leaves open (null without a definition).
    std::shared_ptr<HighlightContext> Highlight(Highlighting& computed);

    // A giant line's highlighting made ready where it was computed, away
    // from the line and the lines lock: its segments packed and measured in
    // pieces as the editor measures the line (so that the first End or
    // caret after it does not measure the whole line on the main thread).
    class Prepared {
    public:
        Prepared(const Prepared&) = delete;
        Prepared& operator=(const Prepared&) = delete;
        ~Prepared();

    private:
        friend class TextLine;
        Prepared() = default;
        std::unique_ptr<TextLine> probe; // a line of no table holding them
    };
    // Prepares `computed` for a line of `text` (the line's cells and one CR)
    // with that tab width and own style (bold 1, italic 2, underline 4),
    // measured with g in the look's font (its packed segments move into the
    // preparation); null when stop answered true.
    static std::unique_ptr<Prepared> Prepare(Highlighting& computed, std::u32string_view text, int64_t tabWidth,
                                             uint8_t lineStyle, const LineLook& look, Graphics& g,
                                             const std::function<bool()>& stop = {});
    // Highlight(computed) with the segments and widths prepared for it; the
    // widths are kept while the line's tab width and own style are still
    // those they were measured with.
    std::shared_ptr<HighlightContext> Highlight(Highlighting& computed, Prepared& prepared);
    // The line's own style as Prepare takes it.
    uint8_t LineStyle() const { return uint8_t((Bold ? 1 : 0) | (Italic ? 2 : 0) | (Underline ? 4 : 0)); }
    int64_t TabWidth() const { return mTabWidth; }
    // The context open at the line's end after its last highlighting.
    std::shared_ptr<HighlightContext> Context() const;
    void setContext(std::shared_ptr<HighlightContext> context);
    // The symbols of the last highlighting; null when there are none.
    const std::vector<DocumentSymbol>* LineSymbols() const;

    // The context the line's last highlighting started in, as the background
    // highlighter records it, so that it can tell a line that must follow a
    // changed line above from one that already does. Unknown for a new line
    // and after ForgetContexts.
    bool HighlightedWithIncoming(const HighlightContext* incoming) const;
    void setIncomingContext(std::shared_ptr<HighlightContext> incoming);
    // Forgets the end context and the incoming record (before the lines are
    // highlighted with another definition, whose contexts differ).
    void ForgetContexts();

    // Block and indentation state. `text` is the line without its break and
    // leading white space; states compare ignoring letter case.
    void UpdateIndentationState(HighlightDefinition& definition, const std::string& stateIn,
                                std::u32string_view text);
    // The same for a text read where it lies, `head` followed by `tail` (a
    // long line across the buffer's gap): the rules that its head decides
    // read no further; the others read the text joined in `joined`.
    void UpdateIndentationState(HighlightDefinition& definition, const std::string& stateIn,
                                std::u32string_view head, std::u32string_view tail, std::u32string& joined);
    bool ChangedIndentStateAndReset();
    bool isBlockStart(const Rule& rule) const;
    bool isBlockEnd(const Rule& rule) const;
    Rule BlockStartRule() const;
    Rule BlockEndRule() const;
    int64_t blockIndentation() const { return mBlockIndent; }
    int64_t indent() const { return mIndent; }
    void setIndent(int64_t value);
    const std::string& IndentationStateIn() const;
    const std::string& IndentationStateOut() const;
    int64_t VisualIndent(bool indentVisually) const { return indentVisually ? indent() : 0; }

    // Measuring and painting (TextLinePaint.cpp). Characters are read from
    // the buffer's cells; x is the left edge and y the text baseline. The
    // painters keep the widths of the segments with the font and size they
    // were measured in and the line's total in Width.
    //
    // The text shown for the character at index (relative to the line).
    std::u32string CharToDisplayAt(const GapBuffer& buffer, int64_t index, bool showInvisibles) const;
    // The segment under x by the cached widths: the earlier one on a
    // boundary, the last one when none holds x; null without segments.
    std::shared_ptr<TextSegment> LocalSegmentForXPos(int64_t x) const;
    void Paint(const GapBuffer& buffer, Graphics& g, double x, double y, Color textColor, bool showInvisibles,
               int64_t selStart, int64_t selLength, bool paintLeadingWhitespace, bool addIndent);
    // The width of the first upTo characters, of the whole line when upTo < 0.
    float TextWidth(const GapBuffer& buffer, Graphics& g, bool showInvisibles, int64_t upTo);
    // A line longer than kLongLine characters is measured and painted in
    // pieces, from its start and only as far as a caller needs, without
    // segment objects; measuring a text of more than a piece adds the
    // widths of its pieces (see LongLineWidths).
    static constexpr int64_t kLongLine = 4096;
    bool MeasuredInPieces() const { return Length() > kLongLine; }
    // Whether TextWidth of the whole line answers in the context's font and
    // size without measuring a long line's text: a line not measured in
    // pieces, or one whose width (or whose pieces to its end) is known.
    bool WidthKnown(Graphics& g, bool showInvisibles) const;
    // Measures such a line on towards its end from where measuring stopped
    // (an edit keeps the pieces before it measured), asking `more` after
    // every kPiecesPerAsk pieces or kCharactersPerAsk characters, whichever
    // come first, and stopping when it answers false: a caller spreads the
    // measure of a giant line over short steps so, and the width they come
    // to is the one TextWidth gives measuring at once. True once WidthKnown.
    bool MeasureWidth(const GapBuffer& buffer, Graphics& g, bool showInvisibles, const std::function<bool()>& more);
    static constexpr uint32_t kPiecesPerAsk = 64;
    static constexpr int64_t kCharactersPerAsk = 4096;
    // For such a line, what LocalSegmentForXPos answers after a paint, the
    // line measured as far as x first: the placeholder under x, or a
    // segment made for the run under x.
    std::shared_ptr<TextSegment> SegmentForXPos(const GapBuffer& buffer, Graphics& g, bool showInvisibles,
                                                int64_t x);
    // Prints the line on copies of its segments, wrapping or cutting it at
    // maxWidth; returns the rows used. Always ends: an item that cannot be
    // cut narrower than maxWidth stands alone on its own row, clipped.
    int64_t PrinterPaint(const GapBuffer& buffer, Graphics& g, double x, double y, int64_t maxWidth,
                         Color textColor, bool showInvisibles, bool wrap, bool addIndent);

    // Public state. (Fields are declared in an order that packs them.)
    int32_t isContinuedFromLine = -1;
    int8_t delimiterLength = 0;
    bool folded = false;
    bool isDirty = false;
    bool NeedsIndentation = false;
    // Whether the block state was computed from the line's current text.
    bool indentStateKnown = false;
    // Whether the block state and the level were ever computed, for this
    // line or for the line it was split from (adopted with the state): a
    // line never computed stands at the level its leading tabs show.
    bool indentComputed = false;
    bool visible = true;

protected:
    void LengthChanged(int64_t oldLength) override;
    // The plain split: runs of text, single spaces, single tabs and the line
    // break, in textColor, covering every character of the line.
    void ParseLine(const GapBuffer& buffer, Color textColor);
    // The text measured for a tab: as many spaces as the tab width.
    std::string TABCHAR() const { return std::string(size_t(mTabWidth), ' '); }

    bool highlighted : 1 = false;
    bool showInvisible : 1 = false;

private:
    friend class LineTable;

    // The parts most lines never need before they are highlighted.
    struct Details;
    Details& details();
    // Lets go of the details, a block of the arena's pool back to `pool`
    // (the arena the line was made in).
    void releaseDetails(RunPool& pool);

    // Measuring a long line in pieces (TextLinePaint.cpp).
    struct Piece;
    // Where the line's characters are read: in the document's buffer from
    // the line's offset on, or in a copy of the line's text.
    struct LineCells {
        const GapBuffer* buffer = nullptr;
        int64_t base = 0;
        std::u32string_view text;
        std::pair<std::u32string_view, std::u32string_view> spans(int64_t offset, int64_t length) const;
    };
    // A text piece longer than this is compared with the last one before it
    // is measured (the fonts keep no widths of texts that long).
    static constexpr size_t kRepeatedPiece = 256;
    // Where the piece after p starts, the line's width up to there being x.
    static LongLineWidths::Mark markAfter(const Piece& p, double x);
    // The line's widths for the context's font and size, the line's style
    // and the setting, made afresh when they were for others.
    LongLineWidths& longWidths(Graphics& g, bool showInvisibles);
    // Whether widths were measured for that font and size, the line's style
    // and the setting.
    bool widthsFor(const LongLineWidths& w, const InternedText& font, double size, bool showInvisibles) const;
    void dropLongWidths();
    // The widths measured from the text of the line not split yet, taken
    // out of it (null when it has none).
    std::unique_ptr<LongLineWidths> takePlainSplitWidths();
    // Measures pieces from w.end on while more(w.end) holds; base is the
    // line's offset.
    template <class More> void measurePieces(const LineCells& cells, Graphics& g, LongLineWidths& w, More more);
    // Calls f(piece) for the pieces from the mark on until f answers false.
    template <class F> void forEachPiece(const LongLineWidths::Mark& from, F f) const;
    // What measuring pieces keeps while it goes on in one font: the text
    // of the last piece and the widths of white space by style.
    struct PieceMeasure;
    // Sets the piece's style and measures its text (the first `count`
    // characters of a text piece when count >= 0), shown in m.shown.
    double pieceWidth(const LineCells& cells, Graphics& g, const Piece& piece, bool showInvisibles, PieceMeasure& m,
                      int64_t count = -1) const;
    // The pieces of the plain split of a long line that has no segments
    // yet, found in its text without making the segments: f(piece) for
    // each until it answers false.
    template <class F> void forEachPlainPiece(const GapBuffer& buffer, F f, int64_t start = 0) const;
    // Measures such a line into w, with the marks its plain split will
    // have (ParseLine keeps them): from where w stopped, piece by piece
    // while more(mark) holds (the mark where the next piece starts).
    template <class More>
    void measurePlainSplit(const GapBuffer& buffer, Graphics& g, LongLineWidths& w, More more) const;
    // Those widths when they were measured whole in the context's font,
    // else null; and the width of the first upTo characters from them.
    const LongLineWidths* plainSplitWidths(Graphics& g, bool showInvisibles);
    float plainWidthUpTo(const GapBuffer& buffer, Graphics& g, const LongLineWidths& w, int64_t upTo) const;
    // Paints such a line when its start is at most kPlainPaintReach pixels
    // left of the context (the pieces are measured from the start).
    static constexpr double kPlainPaintReach = 65536;
    void paintPlainInPieces(const GapBuffer& buffer, Graphics& g, double x, double y, Color textColor,
                            bool showInvisibles);
    void paintInPieces(const GapBuffer& buffer, Graphics& g, double x, double y, Color textColor,
                       bool showInvisibles, int64_t selStart, int64_t selLength, bool paintLeadingWhitespace);
    float textWidthInPieces(const GapBuffer& buffer, Graphics& g, bool showInvisibles, int64_t upTo);

    // The run that holds line offset `at`, and where it starts: from the
    // nearest mark of the long-line widths when there are some. The index
    // is the number of runs (start: their end) when `at` lies past them.
    struct RunAt {
        uint32_t index = 0;
        int64_t start = 0;
        int64_t length = 0;
        uint32_t style = 0;
    };
    RunAt runAt(int64_t at) const;
    // A style number of the runs near run `index` of that type (the first
    // of the nearest ones), for a run put in among them; 0 when none.
    uint32_t nearbyStyle(uint32_t index, int type) const;
    // Forgets the long-line widths from line offset `at` on.
    void forgetWidthsFrom(int64_t at);

    // Drops the segments, placeholders, symbols and long-line widths and the
    // highlighted mark.
    void clearHighlighting();
    // Drops the symbols alone; the table's list of lines with symbols is
    // the caller's.
    void dropSymbols();
    // Highlight(computed) on a line cleared already; the runs from
    // `packed` when given (its own are taken).
    std::shared_ptr<HighlightContext> store(Highlighting& computed, TextLine* packed = nullptr);
    const TextSegmentList& segmentObjects() const;
    void setRuns(const SegmentRunBuilder& built);
    // The runs (packed ones taken over) and the placeholders (for a line
    // that has none yet).
    void setPieces(Highlighting& computed);
    // Takes packed runs over (`runs` gets none back).
    void takeRuns(SegmentRuns& runs, bool noBackgrounds);
    RunPool* runPool() const;
    void styleAndMeasure(Graphics& g, TextSegment& seg, const std::u32string& text, const InternedText& font,
                         double size, bool showInvisibles) const;

    bool mChangedIndentState : 1 = true;
    bool mIsBlkEnd : 1 = false;
    bool mIsBlkStart : 1 = false;
    bool mInArena : 1 = false; // made by a line table in its arena
    bool mIncomingKnown : 1 = false; // the incoming context of the last highlighting is recorded
    bool mLeft : 1 = false; // left its table's arena-made lines; reused once nothing holds it
    bool mDetailsPooled : 1 = false; // mDetails lies in a block of the arena's pool
    bool mNoBackgrounds : 1 = false; // known: no run has a background colour
    int16_t mTabWidth = 0;
    int32_t mBlockIndent = 0;
    int32_t mIndent = 0;
    int32_t mSymbolSlot = -1;    // where the table lists the line among its lines with symbols; -1: not listed
    LineTable* mTable = nullptr; // the table holding the line, or null
    std::unique_ptr<Details> mDetails;
    std::vector<DocumentSymbol> mSymbols; // of the last highlighting; empty: none
    [[no_unique_address]] SegmentRuns mRuns; // the segments
    // Where the line stood when last found in its table: a hint that both
    // threads refresh on every lookup, so it is atomic rather than guarded.
    mutable std::atomic<int32_t> mIndex{0};
};

using TextLineList = std::vector<std::shared_ptr<TextLine>>;
