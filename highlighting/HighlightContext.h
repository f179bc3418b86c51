#pragma once

#include "platform/Color.h"
#include "platform/RegEx.h"
#include "textmodel/SegmentRuns.h"
#include "textmodel/TextPlaceholder.h"
#include "textmodel/TextSegment.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The length of the whitespace pattern's match at `at`: a space, a tab, a
// line feed, a carriage return with the line feed after it; 0 for none.
// (Asked for nearly every piece of a line: inline even in long functions.)
[[gnu::always_inline]] inline std::size_t whitespaceLength(std::u32string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    const char32_t ch = text[at];
    if (ch == U' ' || ch == U'\t' || ch == U'\n') return 1;
    if (ch == U'\r') return at + 1 < text.size() && text[at + 1] == U'\n' ? 2 : 1;
    return 0;
}

// One node of a syntax definition's tree of highlight contexts: the piece of
// a line it claims (start, entry, keyword or pattern alternation, or only its
// sub-contexts), the colours and styles of that piece, and the sub-contexts
// recognised inside it. A context with a start and an end pattern is a block
// context that may stay open at the end of a line.
//
// Build order: construct, assign the properties, add keywords, patterns and
// finished sub-contexts, then add the context to its container (which asks
// for its pattern the first time). Patterns are copied into the container at
// that moment. Contexts are compared by identity and shared by shared_ptr.
//
// A context keeps no search state: each user of it highlights with a
// Scanner of its own (see HighlightScanners), so that users on several
// threads highlight with one context at once.
class XmlNode;

class HighlightContext {
public:
    static constexpr const char* WhitespaceName = "fieldwhitespace";
    static constexpr const char* WhitespacePattern = "([ ]|\\t|\\x0A|(?:\\x0D\\x0A?))";

    // The scanner lets a dot match line ends and is case-sensitive as asked;
    // with `whitespace` the built-in whitespace context becomes sub-context 0.
    HighlightContext(bool caseSensitive, bool whitespace);
    virtual ~HighlightContext() = default;
    HighlightContext(const HighlightContext&) = delete;
    HighlightContext& operator=(const HighlightContext&) = delete;

    // Properties.
    Color BackgroundColor() const { return mBackgroundcolor; }
    // Also colours a "fieldwhitespace" sub-context 0, so whitespace inside the
    // context is drawn on the context's background.
    void setBackgroundColor(Color c);
    bool HasBackgroundColor() const { return mHasbackgroundcolor; }
    bool Bold() const { return mBold; }
    void setBold(bool v) { mBold = v; }
    bool Italic() const { return mItalic; }
    void setItalic(bool v) { mItalic = v; }
    bool Underline() const { return mUnderline; }
    void setUnderline(bool v) { mUnderline = v; }
    // Only the definition's own pattern looks at this (and Contexts()).
    bool Enabled() const { return mEnabled; }
    void setEnabled(bool v) { mEnabled = v; }
    Color HighlightColor() const { return mForeColor; }
    void setHighlightColor(Color c) { mForeColor = c; }
    const std::string& Name() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    const std::string& StartRegEx() const { return mStartRegex; }
    void setStartRegEx(const std::string& p) { mStartRegex = p; }
    const std::string& EntryRegEx() const { return mEntryRegex; }
    void setEntryRegEx(const std::string& p) { mEntryRegex = p; }
    // "" when the context has no end pattern (it is then no block context).
    const std::string& EndRegEx() const { return mEndRegex; }
    void setEndRegEx(const std::string& p) { mEndRegex = p; }
    const std::shared_ptr<HighlightContext>& PlaceholderContextDef() const { return mPlaceholderContextDef; }
    // The first non-null assignment adds the placeholder context as the last
    // sub-context of this context and of its whole subtree; later ones are ignored.
    void setPlaceholderContextDef(const std::shared_ptr<HighlightContext>& placeholder);

    void addKeyword(const std::string& keyword);
    void addRegEx(const std::string& pattern);
    // Appends a finished sub-context and gives it the next wrapper group.
    void addSubContext(const std::shared_ptr<HighlightContext>& context);

    // The pattern that finds this context inside its container.
    std::string ContextSearchPattern();
    // The sub-contexts other than whitespace that are enabled, in order.
    std::vector<std::shared_ptr<HighlightContext>> Contexts() const;
    // Appends this context's keywords, then its sub-contexts', depth first.
    void ListKeywords(std::vector<std::string>& out) const;

    // True when the context starts a block that needs an end: its trimmed
    // start pattern and its end pattern are both non-empty.
    bool IsBlockContext() const;

    // One user's search state of a context: the scanner of its sub-context
    // pattern, the style numbers of its pieces and the states of its
    // sub-contexts (inner k for sub-context k, one for each once the
    // pattern was taken). It may be handed to another context: it takes
    // that one's pattern then.
    struct Scanner {
        RegEx regex;
        const HighlightContext* of = nullptr; // the context whose pattern `regex` was given
        uint64_t stamp = 0;                   // that context's pattern stamp then
        uint64_t set = ~uint64_t(0);          // regex.PatternChanges() then
        SegmentStyles::Memo styles;
        std::vector<std::unique_ptr<Scanner>> inner;
        // Makes the states of the first `count` sub-contexts that are missing.
        void makeInner(std::size_t count);
    };

    // Highlights the piece of `line` that this context claimed: `matched`
    // starts at `charOffset` in `line` ("" and 0 for a block continued from
    // the previous line). Segments get offsets lineBase + position in `line`.
    // `scanner` is the caller's scanner; its target must be `line` or is made
    // so, and on return its position is where the caller goes on. `own` is
    // the caller's state of this context. The pieces go to `out` as runs.
    // Returns True when the context is a block whose end is not in `line`.
    // Regular-expression errors propagate (RegExException); what was
    // appended stays.
    bool Highlight(std::u32string_view line, int64_t lineBase, std::u32string_view matched,
                   std::size_t charOffset, RegEx& scanner, SegmentRunBuilder& out, Scanner& own);

    // Whether this context and its subtree take the whitespace shortcut of
    // their scans (on by default; the results are the same either way).
    void setShortcuts(bool on);

    // ---- XML element of a context (HighlightContextXml.cpp) ----
    // Reads a highlightContext element into this context: attributes, then
    // the children in document order; nested contexts get this context's
    // letter-case option. Throws std::runtime_error for a text element
    // without text; the caller then drops the context.
    virtual void LoadFromXmlNode(const XmlNode& node);
    // Appends a highlightContext element for this context and its nested
    // contexts (not the whitespace and placeholder contexts) to parent.
    virtual void appendToXMLNode(XmlNode& parent, int64_t level) const;
    // Puts a line end and level tabs before the node and, with close, as its last child.
    static void IndentNode(XmlNode& node, int64_t level, bool close);

    bool isPlaceholder = false;
    std::vector<std::string> keywords;
    std::vector<std::string> regexes;
    std::vector<std::shared_ptr<HighlightContext>> subContexts;

    // The sub-context pattern and its group numbering: entry k is the group
    // that wraps sub-context k.
    const std::string& SearchPattern() const { return mSearchPattern; }
    int64_t SubExpressionCount() const { return subExpressionCount; }
    const std::vector<int64_t>& SubExpressionIndex() const { return subExpressionIndex; }

    // Adds a run for a piece of text claimed by a context without
    // sub-contexts, in this context's colours: space, tab and line end get
    // their own types and no styles. `styles` is the caller's memo of this
    // context's style numbers (its Scanner's).
    void AppendPiece(std::u32string_view piece, int64_t offset, SegmentRunBuilder& out,
                     SegmentStyles::Memo& styles) const;

    // A new segment or placeholder for a line's lists. Highlighting replaces
    // a line's pieces every time, so their memory is recycled per thread.
    // The entry k of `index` (group numbers of wrapper groups) whose group
    // spans exactly the scanner's whole match: the first participating
    // alternative. -1 when none does (a numbering that does not fit).
    static int WrapperOfMatch(const RegEx& scanner, const std::vector<int64_t>& index);
    static std::shared_ptr<TextSegment> NewSegment(int64_t offset, int64_t length, int type, Color text,
                                                   Color background, bool bold, bool italic, bool underline);
    // A segment in a style numbered by SegmentStyles (not Placeholder).
    static std::shared_ptr<TextSegment> NewSegment(int64_t offset, int64_t length, uint32_t style);
    static std::shared_ptr<TextPlaceholder> NewPlaceholder(int64_t offset, int64_t length, int64_t labelOffset,
                                                           int64_t labelLength, Color text, Color background,
                                                           bool bold, bool italic, bool underline);

    // The number of capturing groups of a pattern as the engine numbers
    // them (a branch reset, options that turn capturing off and quoted text
    // included). A pattern the engine does not take on its own is counted
    // from its text: "(" not followed by "?" outside a character class,
    // plus named groups "(?<name>", "(?'name'" and "(?P<name>".
    static int64_t CountCapturingGroups(const std::string& pattern);

private:
    std::string subContextPattern();
    void fixSubExpressionCount(const std::string& pattern);
    // Whether the whitespace sub-context leads this context's pattern, so
    // that a space, tab or line end where a match can first start is its match.
    bool whitespaceLeads() const;
    // Gives a user's scanner this context's pattern, when it holds another.
    // (A block context inside sets the scanner to its end pattern for a
    // while: the pattern is compared again only when it changed since.)
    void takePattern(Scanner& own) const {
        if (own.of != this || own.stamp != mPatternStamp || own.regex.PatternChanges() != own.set)
            takeChangedPattern(own);
    }
    void takeChangedPattern(Scanner& own) const;

    Color mBackgroundcolor;
    bool mBold = false;
    bool mEnabled = false;
    std::string mEndRegex;
    std::string mEntryRegex;
    Color mForeColor;
    bool mHasbackgroundcolor = false;
    bool mItalic = false;
    std::shared_ptr<HighlightContext> mPlaceholderContextDef;
    RegExOptions mScannerOptions; // a user's scanner of mSearchPattern searches with these
    uint64_t mPatternStamp = 0;   // new, unique to this context, whenever mSearchPattern changes
    std::string mSearchPattern;
    std::string mStartRegex;
    bool mUnderline = false;
    int64_t subExpressionCount = 0;
    std::vector<int64_t> subExpressionIndex;
    std::string _contextPattern;
    std::string _name;
    std::string _subContextPattern;
    bool mWhitespaceLeads = false; // the pattern begins with the whitespace sub-context's
    bool mShortcuts = true;
};
