#include "highlighting/HighlightContext.h"

#include <cctype>

namespace {

bool equalsIgnoringAsciiCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

HighlightContext::HighlightContext(bool caseSensitive, bool whitespace)
    : mScanner(RegExOptions{caseSensitive, true}) {
    mEnabled = true;
    if (whitespace) {
        auto ws = std::make_shared<HighlightContext>(false, false);
        ws->setEntryRegEx(WhitespacePattern);
        ws->setName(WhitespaceName);
        addSubContext(ws);
    }
}

void HighlightContext::setBackgroundColor(Color c) {
    mBackgroundcolor = c;
    if (!subContexts.empty() && equalsIgnoringAsciiCase(subContexts[0]->Name(), WhitespaceName))
        subContexts[0]->setBackgroundColor(c);
    mHasbackgroundcolor = c.rgb() != 0;
}

void HighlightContext::setPlaceholderContextDef(const std::shared_ptr<HighlightContext>& placeholder) {
    if (mPlaceholderContextDef || !placeholder) return;
    mPlaceholderContextDef = placeholder;
    // The children present before the placeholder is added receive it too.
    std::vector<std::shared_ptr<HighlightContext>> children = subContexts;
    addSubContext(placeholder);
    for (const auto& q : children)
        if (q != placeholder) q->setPlaceholderContextDef(placeholder);
}

void HighlightContext::addKeyword(const std::string& keyword) {
    if (!keyword.empty()) keywords.push_back(keyword);
}

void HighlightContext::addRegEx(const std::string& pattern) {
    if (!pattern.empty()) regexes.push_back(pattern);
}

void HighlightContext::addSubContext(const std::shared_ptr<HighlightContext>& context) {
    if (!context) return;
    subContexts.push_back(context);
    subExpressionCount += 1;
    subExpressionIndex.push_back(subExpressionCount);
    _subContextPattern.clear();
    _contextPattern.clear();
    std::string p = context->ContextSearchPattern();
    if (!mSearchPattern.empty()) mSearchPattern += "|";
    mSearchPattern += '(';
    mSearchPattern += p;
    mSearchPattern += ')';
    fixSubExpressionCount(p);
}

std::string HighlightContext::ContextSearchPattern() {
    if (!mStartRegex.empty()) return mStartRegex;
    if (!mEntryRegex.empty()) return mEntryRegex;
    if (!_contextPattern.empty()) return _contextPattern;
    if (!keywords.empty()) {
        std::string p = "\\b(";
        for (std::size_t i = 0; i < keywords.size(); ++i) {
            if (i) p += "|";
            p += keywords[i];
        }
        _contextPattern = p + ")\\b";
        return _contextPattern;
    }
    if (!regexes.empty()) {
        std::string p = "(";
        for (std::size_t i = 0; i < regexes.size(); ++i) {
            if (i) p += "|";
            p += regexes[i];
        }
        _contextPattern = p + ")";
        return _contextPattern;
    }
    _contextPattern = subContextPattern();
    return _contextPattern;
}

std::string HighlightContext::subContextPattern() {
    if (!_subContextPattern.empty()) return _subContextPattern;
    if (subContexts.empty()) return "";
    std::string p = "(";
    for (std::size_t i = 0; i < subContexts.size(); ++i) {
        if (i) p += "|";
        p += subContexts[i]->ContextSearchPattern();
    }
    _subContextPattern = p + ")";
    return _subContextPattern;
}

int64_t HighlightContext::CountCapturingGroups(const std::string& pattern) {
    int64_t count = 0;
    bool escaped = false, inClass = false, classJustOpened = false;
    const std::size_t n = pattern.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = pattern[i];
        if (escaped) {
            escaped = false;
            classJustOpened = false;
            continue;
        }
        switch (c) {
        case '\\':
            escaped = true;
            break;
        case '(':
            if (!inClass) {
                if (i + 1 >= n || pattern[i + 1] != '?') {
                    ++count;
                } else if (i + 2 < n) {
                    // Named groups are numbered like any other capturing group.
                    char a = pattern[i + 2];
                    char b = i + 3 < n ? pattern[i + 3] : '\0';
                    if ((a == '<' && b != '=' && b != '!' && b != '\0') || a == '\'' || (a == 'P' && b == '<'))
                        ++count;
                }
            }
            break;
        case '[':
            if (!inClass) {
                inClass = true;
                classJustOpened = true;
                continue;
            }
            break;
        case ']':
            if (inClass && !classJustOpened) inClass = false;
            break;
        default:
            break;
        }
        classJustOpened = false;
    }
    return count;
}

void HighlightContext::fixSubExpressionCount(const std::string& pattern) {
    subExpressionCount += CountCapturingGroups(pattern);
}

std::vector<std::shared_ptr<HighlightContext>> HighlightContext::Contexts() const {
    std::vector<std::shared_ptr<HighlightContext>> out;
    for (const auto& c : subContexts)
        if (c->Enabled() && !equalsIgnoringAsciiCase(c->Name(), WhitespaceName)) out.push_back(c);
    return out;
}

void HighlightContext::ListKeywords(std::vector<std::string>& out) const {
    out.insert(out.end(), keywords.begin(), keywords.end());
    for (const auto& c : subContexts) c->ListKeywords(out);
}

bool HighlightContext::IsBlockContext() const {
    if (mEndRegex.empty()) return false;
    for (char c : mStartRegex)
        if (!isBlank(c)) return true;
    return false;
}

void HighlightContext::AppendPieceSegment(std::u32string_view piece, int64_t offset, Color text, Color background,
                                          bool bold, bool italic, bool underline, TextSegmentList& segments) {
    if (piece.empty()) return;
    int type = TextSegment::WordText;
    if (piece == U" ")
        type = TextSegment::WordSpace;
    else if (piece == U"\t")
        type = TextSegment::WordTab;
    else if (piece == U"\n" || piece == U"\r" || piece == U"\r\n")
        type = TextSegment::WordLineEnd;
    if (type != TextSegment::WordText) bold = italic = underline = false;
    segments.push_back(std::make_shared<TextSegment>(offset, int64_t(piece.size()), type, text, background, bold,
                                                     italic, underline));
}

namespace {

// The sub-context whose wrapper group spans exactly the whole match: the
// first participating alternative. -1 when no wrapper does (a group numbering
// that does not fit the pattern).
int contextOfMatch(const RegEx& scanner, const std::vector<int64_t>& index) {
    const std::ptrdiff_t s = scanner.SubExpressionStart(0), e = scanner.SubExpressionEnd(0);
    const int count = scanner.SubExpressionCount();
    for (std::size_t k = 0; k < index.size(); ++k) {
        int64_t g = index[k];
        if (g <= 0 || g >= count) continue;
        if (scanner.SubExpressionStart(int(g)) == s && scanner.SubExpressionEnd(int(g)) == e) return int(k);
    }
    return -1;
}

} // namespace

bool HighlightContext::Highlight(std::u32string_view line, int64_t lineBase, std::u32string_view matched,
                                 std::size_t charOffset, RegEx& scanner, TextSegmentList& segments,
                                 TextPlaceholderList& placeholders) {
    bool stillOpen = false;
    std::u32string_view text = matched;
    const int64_t base = lineBase + int64_t(charOffset);

    // The block step: find the end after the start match, with the caller's scanner.
    if (IsBlockContext()) {
        const std::string remembered = scanner.SearchPattern();
        scanner.setSearchPattern(mEndRegex);
        bool found = false;
        try {
            found = scanner.Search(line, charOffset + matched.size());
        } catch (...) {
            scanner.setSearchPattern(remembered);
            throw;
        }
        scanner.setSearchPattern(remembered);
        if (found) {
            text = line.substr(charOffset, scanner.SearchStartPosition() - charOffset);
        } else {
            text = line.substr(std::min(charOffset, line.size()));
            scanner.setSearchStartPosition(line.size());
            stillOpen = true;
        }
    }

    if (mSearchPattern.empty()) {
        AppendPieceSegment(text, base, mForeColor, mBackgroundcolor, mBold, mItalic, mUnderline, segments);
        return stillOpen;
    }

    if (mScanner.SearchPattern() != mSearchPattern) mScanner.setSearchPattern(mSearchPattern);
    std::size_t done = 0; // characters of `text` covered by segments so far
    auto plain = [&](std::size_t from, std::size_t to) {
        segments.push_back(std::make_shared<TextSegment>(base + int64_t(from), int64_t(to - from),
                                                         TextSegment::WordText, mForeColor, mBackgroundcolor,
                                                         mBold, mItalic, mUnderline));
    };
    bool found = mScanner.Search(text, 0);
    while (found) {
        int k = contextOfMatch(mScanner, subExpressionIndex);
        if (k < 0) break;
        const std::size_t ms = std::size_t(mScanner.SubExpressionStart(0));
        const std::size_t me = std::size_t(mScanner.SubExpressionEnd(0));
        HighlightContext& c = *subContexts[std::size_t(k)];
        if (ms == me && !c.IsBlockContext()) {
            // An empty match claims nothing: move on by one character, which
            // stays in the plain piece being gathered.
            if (ms + 1 > text.size()) break;
            mScanner.setSearchStartPosition(ms + 1);
            found = mScanner.Search();
            continue;
        }
        if (ms > done) plain(done, ms);
        done = ms;
        if (!c.isPlaceholder) {
            c.Highlight(text, base, text.substr(ms, me - ms), ms, mScanner, segments, placeholders);
        } else {
            // The label is the last group that took part in the match.
            const int g = mScanner.SubExpressionCount() - 1;
            const std::ptrdiff_t ls = mScanner.SubExpressionStart(g), le = mScanner.SubExpressionEnd(g);
            auto ph = std::make_shared<TextPlaceholder>(base + int64_t(ms), int64_t(me - ms), base + ls, le - ls,
                                                        c.HighlightColor(), c.BackgroundColor(), c.Bold(),
                                                        c.Italic(), c.Underline());
            segments.push_back(ph);
            placeholders.push_back(ph);
        }
        std::size_t pos = mScanner.SearchStartPosition();
        if (pos <= ms && me == ms) {
            // An empty match that consumed nothing: move on by one character;
            // the skipped character joins the next plain piece.
            pos = ms + 1;
            if (pos > text.size()) break;
            mScanner.setSearchStartPosition(pos);
        } else {
            done = pos;
        }
        found = mScanner.Search();
    }
    if (text.size() > done) plain(done, text.size());
    return stillOpen;
}
