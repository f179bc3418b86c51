#pragma once

#include "highlighting/DocumentSymbol.h"
#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightScanners.h"
#include "highlighting/PatternStart.h"
#include "highlighting/SymbolsDefinition.h"
#include "platform/Color.h"
#include "platform/RegEx.h"
#include "textmodel/TextPlaceholder.h"
#include "textmodel/TextSegment.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// A syntax definition: top-level highlight contexts joined into one combined
// pattern, the placeholder context, block-start, block-end and
// line-continuation rules, symbol kinds, the colour of plain text, the case
// sensitivity of the context search and a name.
//
// A definition keeps no search state of highlighting and symbol scans: a
// caller passes its own HighlightScanners, so that any number of callers (the
// background highlighters of several editors given one definition, their
// helper threads, the main thread) highlight with one definition at once.
// A caller that passes none uses the definition's own state when it is the
// thread that first did so, or is lent a spare one on any other thread. The
// block and line-continuation rules are searched by the thread that indents
// lines (the main thread), one search at a time; their objects are handed
// out to lines as identities.
// The definition is changed (contexts, patterns, options) only while no
// one highlights with it. Regular-expression errors met while highlighting,
// scanning symbols or reading rules are caught and logged once per message
// through mLog; they never propagate.
class XmlNode;

class HighlightDefinition {
public:
    // A rule's identity is its start pattern object: a block's start line and
    // its end line carry the same object.
    using Rule = std::shared_ptr<RegEx>;

    struct BlockStartRule {
        Rule pattern;
        int64_t indent = 0;
        bool setsState = false;
        std::string newState;
    };
    struct BlockEndRule {
        Rule pattern;
        Rule startPattern; // of the start rule it closes
        bool setsState = false;
        std::string newState;
    };

    // Holds only the built-in whitespace context.
    HighlightDefinition();
    virtual ~HighlightDefinition() = default;
    HighlightDefinition(const HighlightDefinition&) = delete;
    HighlightDefinition& operator=(const HighlightDefinition&) = delete;

    // Properties.
    bool CaseSensitive() const { return _caseSensitive; }
    void setCaseSensitive(bool on); // also the combined pattern's letter-case option
    Color DefaultColor() const { return _defaultColor; }
    void setDefaultColor(Color c) { _defaultColor = c; }
    const std::string& Name() const { return _name; }
    void setName(const std::string& name) { _name = name; }

    // Contexts. A finished context is appended, receives the placeholder
    // context (unless it is that context) and joins the combined pattern.
    void addContext(const std::shared_ptr<HighlightContext>& context);
    // The placeholder context; assign it before adding it and the other contexts.
    std::shared_ptr<HighlightContext> PlaceholderContextDef;
    // Enabled state of the first top-level context of that name (letter case ignored).
    bool ContextEnabled(const std::string& name) const;
    void setContextEnabled(const std::string& name, bool enabled);
    // The enabled top-level contexts other than whitespace, in order.
    std::vector<std::shared_ptr<HighlightContext>> Contexts() const;
    // Every keyword of every context, sorted ignoring letter case.
    std::vector<std::string> Keywords() const;
    // Rebuilds the combined pattern and its group numbering from the enabled contexts.
    void refreshSearchString();

    // Highlights one line (its text ends in a line break): appends segments
    // covering every character and the placeholders, starting inside
    // `continued` (a block left open by the previous line) when given.
    // Returns the block context still open at the end of the line, or null.
    std::shared_ptr<HighlightContext> Highlight(std::u32string_view text, TextSegmentList& segments,
                                                TextPlaceholderList& placeholders,
                                                const std::shared_ptr<HighlightContext>& continued);
    // The same, the pieces appended to `out` as runs (no object per piece).
    // A caller that may give up on a long text passes `stop`, asked now
    // and then: once it answers true, the rest of the text is left plain.
    // `scanners`: the caller's search state (see above).
    std::shared_ptr<HighlightContext> Highlight(std::u32string_view text, SegmentRunBuilder& out,
                                                const std::shared_ptr<HighlightContext>& continued,
                                                const std::function<bool()>& stop = {},
                                                HighlightScanners* scanners = nullptr) {
        if (!scanners && !(scanners = ownScanners())) return highlightLent(text, out, continued, stop);
        return highlightWith(*scanners, text, out, continued, stop);
    }

    // Whether highlighting and the symbol scan take their shortcuts (on by
    // default): contexts that are lists of whole words looked up by word,
    // and lines that cannot hold a symbol not scanned. The results are the
    // same either way; off, every search runs the whole patterns.
    bool Shortcuts() const { return mShortcuts; }
    void setShortcuts(bool on);

    // Symbols.
    void addSymbol(const std::shared_ptr<SymbolsDefinition>& kind);
    // The symbols of one line (without its line break), one per name (names
    // equal ignoring letter case are one; the later wins), in order of first
    // finding. Empty when the line has none.
    // `stop` as for Highlight: once it answers true, the scan ends.
    std::vector<DocumentSymbol> ScanSymbols(std::u32string_view text, const std::function<bool()>& stop = {},
                                            HighlightScanners* scanners = nullptr) {
        if (mSymbols.empty()) return {};
        if (!scanners && !(scanners = ownScanners())) return scanSymbolsLent(text, stop);
        return scanSymbolsWith(*scanners, text, stop);
    }

    // Block and line-continuation rules. Start and end rules alternate: an
    // end closes the start added just before it. False (nothing added) when
    // a start is added while the previous one has no end yet, or an end
    // with no start waiting. newState absent: the rule keeps the state.
    bool addBlockStartRule(const std::string& pattern, const std::string& condition, int64_t indent,
                           std::optional<std::string> newState = std::nullopt);
    bool addBlockEndRule(const std::string& pattern, const std::string& condition,
                         std::optional<std::string> newState = std::nullopt);
    void addLineContinuationRule(const std::string& pattern, int64_t indent);

    // The indent of the first start rule of `state` found in the line (0 when
    // none); newState is the state handed on, rule the matched rule (left as
    // given when none matched).
    int64_t IsBlockStart(std::u32string_view text, const std::string& state, std::string& newState, Rule& rule);
    // Whether an end rule of `state` is found in the line; rule becomes the
    // start rule it closes.
    bool IsBlockEnd(std::u32string_view text, const std::string& state, std::string& newState, Rule& rule);
    // A line's text as it lies, in one part or two (a text on both sides of
    // the buffer's gap). A rule anchored at the line's start is tried on the
    // first part alone when that decides it; else the whole text is read,
    // joined into `joined` (once, left there for the next rule).
    struct LineText {
        std::u32string_view head, tail;
        std::u32string* joined = nullptr;
        bool isJoined = false;
        std::u32string_view whole();
    };
    int64_t IsBlockStart(LineText& text, const std::string& state, std::string& newState, Rule& rule);
    bool IsBlockEnd(LineText& text, const std::string& state, std::string& newState, Rule& rule);
    // The first continuation rule's indent when its pattern is in the line, else 0.
    int64_t IsLineContinuation(std::u32string_view text);
    // The indent of the first start rule of the default state, or 0.
    int64_t LineContinuationIndent() const;
    bool SupportsCodeBlocks() const;

    static bool YN2Bool(const std::string& text);
    static std::string bool2YN(bool b) { return b ? "yes" : "no"; }

    // ---- The syntax-definition XML format (HighlightDefinitionXml.cpp) ----
    // Reads a definition document into this definition, adding to what it
    // holds. False when the text is no definition document, its version is
    // above 1.4, block markers do not alternate, or an element cannot be read
    // (logged); what was read before the failing element stays. The empty
    // text (a missing definition) reads nothing and is not logged.
    bool LoadFromXml(const std::string& xml);
    bool LoadFromXml(const char* xml) { return LoadFromXml(std::string(xml ? xml : "")); }
    // Reads the whole file as UTF-8 text. False for an empty path or a file
    // that cannot be opened; a read error throws std::runtime_error.
    bool LoadFromXml(const std::filesystem::path& file);
    // The definition as an indented document that LoadFromXml reads back.
    // Texts the reader could not take back (empty or white space only) are
    // left out with their element.
    std::string ToXML() const;
    // Writes ToXML() to the file (through a temporary file renamed into
    // place). False for an empty path or any error.
    bool SaveAsXml(const std::filesystem::path& file) const;
    // Six hexadecimal digits RRGGBB.
    static std::string ColorToText(Color c);
    // "#" and ColorToText: the form colour attributes are written in.
    static std::string ColorAttribute(Color c);
    // Reads RRGGBB from the hexadecimal digits of a colour text, after one
    // optional leading "#"; digits stop at the first other character, an
    // empty text gives black.
    static Color ColorFromText(const std::string& text);
    // The text of an element that holds one: the value of its first child
    // node. Throws std::runtime_error when the element has no child at all.
    static std::string ElementText(const XmlNode& element);
    // Whether a text survives writing and parsing as an element's text:
    // not empty and not only white space (which parsing drops).
    static bool IsWritableText(const std::string& text);
    // Puts a line end and min(level, 20) tabs before the node (in its parent)
    // and, with close, also as its last child.
    static void IndentNode(XmlNode& node, int64_t level, bool close);

    // Read access for the reader, the writer and tests.
    const std::vector<std::shared_ptr<HighlightContext>>& subContexts() const { return mSubContexts; }
    const std::vector<int64_t>& subExpressionIndex() const { return mSubExpressionIndex; }
    int64_t subExpressionCount() const { return mSubExpressionCount; }
    const std::vector<std::shared_ptr<SymbolsDefinition>>& Symbols() const { return mSymbols; }
    const std::string& symbolPattern() const { return mSymbolPattern; }
    const std::vector<int64_t>& symbolIndex() const { return mSymbolIndex; }
    const std::string& ContextPattern() const { return mContextRegex.SearchPattern(); }
    // Rules by state; the keys are the states folded to small letters.
    const std::map<std::string, std::vector<BlockStartRule>>& blockStartDef() const { return mBlockStartDef; }
    const std::map<std::string, std::vector<BlockEndRule>>& blockEndDef() const { return mBlockEndDef; }
    const std::vector<std::pair<Rule, int64_t>>& lineContinuationDef() const { return mLineContinuationDef; }

private:
    // A search state lent for one call to a caller that passes none.
    class Lease;
    // The definition's own state, when the calling thread is the one that
    // uses it (or becomes it); else null.
    HighlightScanners* ownScanners() {
        if (mOwnScannersUser.load(std::memory_order_relaxed) == std::this_thread::get_id())
            return &mOwnScanners;
        return claimOwnScanners();
    }
    HighlightScanners* claimOwnScanners();
    // Highlight and ScanSymbols with a lent state.
    std::shared_ptr<HighlightContext> highlightLent(std::u32string_view text, SegmentRunBuilder& out,
                                                    const std::shared_ptr<HighlightContext>& continued,
                                                    const std::function<bool()>& stop);
    std::vector<DocumentSymbol> scanSymbolsLent(std::u32string_view text, const std::function<bool()>& stop);
    // Highlight and ScanSymbols with the state the call uses.
    std::shared_ptr<HighlightContext> highlightWith(HighlightScanners& s, std::u32string_view text,
                                                    SegmentRunBuilder& out,
                                                    const std::shared_ptr<HighlightContext>& continued,
                                                    const std::function<bool()>& stop);
    std::vector<DocumentSymbol> scanSymbolsWith(HighlightScanners& s, std::u32string_view text,
                                                const std::function<bool()>& stop);
    // Gives the state the definition's current patterns, unless it has them.
    void takePatterns(HighlightScanners& s) const {
        if (s.stamp != mStamp) takeChangedPatterns(s);
    }
    void takeChangedPatterns(HighlightScanners& s) const;
    // A new stamp: the patterns changed.
    void patternsChanged();

    void renumber();
    // Splits the whole-word keyword contexts off the combined pattern (see
    // wordListSearch); leaves mWordLists false when that cannot be done
    // without changing what a search finds.
    void buildWordLists();
    // A search of the combined pattern from `from`, the keyword contexts
    // looked up as words; `whitespace` is the context whose whitespace
    // alternative leads the pattern (taken without the engine), or none
    // (~0). True with the match in `match`.
    struct WordListMatch {
        bool engine = false; // the state's wordless scanner holds the match (else a word)
        std::size_t start = 0, end = 0;
        std::size_t context = 0;
    };
    bool wordListSearch(HighlightScanners& s, std::u32string_view text, std::size_t from,
                        std::size_t whitespace, WordListMatch& match) const;
    // The index of the context whose whitespace alternative leads the
    // combined pattern, or kNoWhitespaceLead.
    static constexpr std::size_t kNoWhitespaceLead = ~std::size_t(0);
    std::size_t whitespaceLead() const;
    void reportError(const std::string& sender, const std::string& message);

    std::map<std::string, std::vector<BlockEndRule>> mBlockEndDef;     // key: folded state
    std::map<std::string, std::vector<BlockStartRule>> mBlockStartDef; // key: folded state
    std::vector<std::pair<Rule, int64_t>> mLineContinuationDef;
    bool mStartWaitingForEnd = false;
    Rule mLastStart; // the start rule the next end rule closes
    // The patterns and options of the searches below. These objects hold
    // them and search nothing: searches run on a caller's HighlightScanners,
    // which take them again whenever the stamp changed.
    uint64_t mStamp = 0;
    RegEx mContextRegex;
    // The combined pattern without the contexts that are lists of whole
    // words, which are looked up by word instead: the same first match at
    // the same place, for a fraction of the engine's work.
    bool mWordLists = false;
    RegEx mWordlessRegex;
    bool mWordlessEmpty = false;              // no alternative left: it finds nothing
    PatternStart mWordlessStarts;             // what its matches can start with, read from its text
    std::vector<int64_t> mWordlessIndex;      // per context: its group in mWordlessRegex, -1 for none
    // The words in an open-addressing table: a word's FNV-1a hash over its
    // (folded) characters picks the first entry to look at.
    static constexpr std::size_t kLongestWord = 64; // longer keywords stay with the engine
    struct WordEntry {
        uint64_t hash = 0;
        uint32_t at = 0;     // its characters in mWordChars
        uint32_t length = 0; // 0: a free entry
        std::size_t context = 0;
    };
    static uint64_t wordHash(uint64_t h, char32_t c) { return (h ^ uint64_t(c)) * 1099511628211ull; }
    static constexpr uint64_t kWordHashStart = 14695981039346656037ull;
    bool addWord(std::u32string_view word, std::size_t context); // false when it is there already
    // The context of the word, or ~0 when it is none of them.
    std::size_t findWord(uint64_t hash, const char32_t* word, std::size_t length) const;
    std::vector<WordEntry> mWordTable; // a power of two long
    std::u32string mWordChars;
    std::size_t mWordCount = 0;
    std::size_t mShortestWord = 0, mLongestWord = 0;
    RegEx mSymbolRegex;
    std::vector<std::shared_ptr<HighlightContext>> mSubContexts;
    int64_t mSubExpressionCount = 0;
    std::vector<int64_t> mSubExpressionIndex; // -1 for a disabled context
    bool mShortcuts = true;
    // What a line needs for the symbol pattern to match in it: when every
    // kind's pattern begins with a look-behind, one of their bodies must
    // match somewhere in the line. Set while that holds for all kinds.
    bool mSymbolFiltered = false;
    bool mSymbolFilterPossible = true;
    RegEx mSymbolFilter;
    int64_t mSymbolCount = 0;
    std::vector<int64_t> mSymbolIndex;
    std::string mSymbolPattern;
    std::vector<std::shared_ptr<SymbolsDefinition>> mSymbols;
    bool _caseSensitive = false;
    Color _defaultColor;
    std::string _name;

    std::mutex mReportedMutex;
    std::set<std::string> mReported;

    // The state of callers that pass none, used by the first thread to call
    // (the thread that has been using the definition so), and the spare
    // states lent to callers on other threads.
    HighlightScanners mOwnScanners;
    std::atomic<std::thread::id> mOwnScannersUser{};
    std::mutex mSpareScannersMutex;
    std::vector<std::unique_ptr<HighlightScanners>> mSpareScanners;
};
