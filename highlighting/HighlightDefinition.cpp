#include "highlighting/HighlightDefinition.h"

#include "platform/CaseFold.h"
#include "services/mLog.h"

#include <algorithm>

namespace {

// Rules are stored under their state folded to small letters, so that states
// that differ only in letter case are one state.
std::string stateKey(const std::string& state) { return foldCase(std::string_view(state)); }

bool sameName(const std::string& a, const std::string& b) {
    return equalsIgnoringCase(std::string_view(a), std::string_view(b));
}

// Whether a rule's pattern is found in the line. The rule objects are handed
// out to lines, so they are not left pointing at the caller's text (the new
// empty target is taken before anything can fail).
void releaseTarget(RegEx& pattern) {
    try {
        pattern.SearchBorrowed(std::u32string_view(), 1);
    } catch (const RegExException&) {
    }
}

bool ruleFound(RegEx& pattern, std::u32string_view text) {
    bool found = false;
    try {
        found = pattern.SearchBorrowed(text, 0);
    } catch (...) {
        releaseTarget(pattern);
        throw;
    }
    releaseTarget(pattern);
    return found;
}

bool isWhite(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::u32string_view trimmed(std::u32string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isWhite(s[b])) ++b;
    while (e > b && isWhite(s[e - 1])) --e;
    return s.substr(b, e - b);
}

} // namespace

HighlightDefinition::HighlightDefinition() : mContextRegex(RegExOptions{false, true}), mSymbolRegex() {
    auto ws = std::make_shared<HighlightContext>(false, false);
    ws->setEntryRegEx(HighlightContext::WhitespacePattern);
    ws->setName(HighlightContext::WhitespaceName);
    addContext(ws);
}

void HighlightDefinition::setCaseSensitive(bool on) {
    _caseSensitive = on;
    mContextRegex.setCaseSensitive(on);
}

void HighlightDefinition::addContext(const std::shared_ptr<HighlightContext>& context) {
    if (!context) return;
    mSubContexts.push_back(context);
    if (context != PlaceholderContextDef) context->setPlaceholderContextDef(PlaceholderContextDef);
    refreshSearchString();
}

void HighlightDefinition::renumber() {
    // Only enabled contexts have a group in the combined pattern; numbering
    // them alone keeps matches going to the right context whatever is disabled.
    mSubExpressionIndex.clear();
    mSubExpressionCount = 0;
    for (const auto& c : mSubContexts) {
        if (c->Enabled()) {
            mSubExpressionCount += 1;
            mSubExpressionIndex.push_back(mSubExpressionCount);
            mSubExpressionCount += HighlightContext::CountCapturingGroups(c->ContextSearchPattern());
        } else {
            mSubExpressionIndex.push_back(-1);
        }
    }
}

void HighlightDefinition::refreshSearchString() {
    std::string pattern;
    for (const auto& c : mSubContexts) {
        if (!c->Enabled()) continue;
        if (!pattern.empty()) pattern += "|";
        pattern += '(';
        pattern += c->ContextSearchPattern();
        pattern += ')';
    }
    renumber();
    mContextRegex.setSearchPattern(pattern);
}

bool HighlightDefinition::ContextEnabled(const std::string& name) const {
    for (const auto& c : mSubContexts)
        if (sameName(c->Name(), name)) return c->Enabled();
    return false;
}

void HighlightDefinition::setContextEnabled(const std::string& name, bool enabled) {
    for (const auto& c : mSubContexts) {
        if (!sameName(c->Name(), name)) continue;
        if (c->Enabled() == enabled) return;
        c->setEnabled(enabled);
        refreshSearchString();
        return;
    }
}

std::vector<std::shared_ptr<HighlightContext>> HighlightDefinition::Contexts() const {
    std::vector<std::shared_ptr<HighlightContext>> out;
    for (const auto& c : mSubContexts)
        if (c->Enabled() && !sameName(c->Name(), HighlightContext::WhitespaceName)) out.push_back(c);
    return out;
}

std::vector<std::string> HighlightDefinition::Keywords() const {
    std::vector<std::string> out;
    for (const auto& c : mSubContexts) c->ListKeywords(out);
    std::stable_sort(out.begin(), out.end(),
                     [](const std::string& a, const std::string& b) { return compareIgnoringCase(a, b) < 0; });
    return out;
}

void HighlightDefinition::reportError(const std::string& sender, const std::string& message) {
    {
        std::lock_guard<std::mutex> lock(mReportedMutex);
        if (!mReported.insert(sender + "\n" + message).second) return;
    }
    mLog::log(message, sender);
}

std::shared_ptr<HighlightContext> HighlightDefinition::Highlight(std::u32string_view text, TextSegmentList& segments,
                                                                 TextPlaceholderList& placeholders,
                                                                 const std::shared_ptr<HighlightContext>& continued) {
    SegmentRunBuilder out;
    auto result = Highlight(text, out, continued);
    // A segment object for every run, the placeholder itself for its own.
    size_t next = 0;
    for (const SegmentRunBuilder::Run& r : out.runs)
        segments.push_back(r.style == SegmentStyles::Placeholder ? out.placeholders[next++]
                                                                 : HighlightContext::NewSegment(r.offset, r.length, r.style));
    placeholders.insert(placeholders.end(), out.placeholders.begin(), out.placeholders.end());
    return result;
}

std::shared_ptr<HighlightContext> HighlightDefinition::Highlight(std::u32string_view text, SegmentRunBuilder& out,
                                                                 const std::shared_ptr<HighlightContext>& continued,
                                                                 const std::function<bool()>& stop) {
    std::size_t P = 0;
    std::shared_ptr<HighlightContext> result;
    std::shared_ptr<HighlightContext> open = continued;
    const uint32_t plainStyle = mPlainStyle.get(TextSegment::WordText, _defaultColor, Color(0), false, false, false);
    auto plain = [&](std::size_t from, std::size_t to) { out.add(int64_t(from), int64_t(to - from), plainStyle); };

    // When the combined pattern leads with the whitespace pattern, a search
    // that starts on a space, tab or line end is won by that alternative
    // right there: such matches, the most frequent of all, are taken here
    // without running the engine.
    const std::size_t leadingWhitespace = whitespaceLead();
    std::size_t quickStart = 0, quickEnd = 0; // such a match; quickEnd is 0 when the engine found the match
    bool compiled = false;

    auto search = [&](std::size_t from) -> bool {
        quickEnd = 0;
        if (leadingWhitespace != kNoWhitespaceLead && from < text.size()) {
            const char32_t ch = text[from];
            std::size_t n = 0;
            if (ch == U' ' || ch == U'\t' || ch == U'\n')
                n = 1;
            else if (ch == U'\r')
                n = from + 1 < text.size() && text[from + 1] == U'\n' ? 2 : 1;
            const HighlightContext& w = *mSubContexts[leadingWhitespace];
            if (n && !w.isPlaceholder && !w.IsBlockContext()) {
                // A pattern that does not compile fails here as the search would.
                if (!compiled) mContextRegex.Compile();
                compiled = true;
                quickStart = from;
                quickEnd = from + n;
                return true;
            }
        }
        // The scanner borrows `text`, which outlives every search of this call.
        return mContextRegex.SearchBorrowed(text, from);
    };

    uint32_t steps = 0;
    try {
        bool found = open ? false : search(0);
        while (open || found) {
            if (stop && (++steps & 1023) == 0 && stop()) break;
            HighlightContext* c = nullptr;
            std::size_t k = 0;
            std::size_t M = 0, ME = 0;
            const bool quick = quickEnd != 0;
            if (open) {
                c = open.get();
                if (!c->IsBlockContext()) {
                    // Only a block goes on into the next line; anything else
                    // leaves the line to be searched afresh.
                    open.reset();
                    found = search(0);
                    continue;
                }
            } else if (quick) {
                k = leadingWhitespace;
                c = mSubContexts[k].get();
                M = quickStart;
                ME = quickEnd;
            } else {
                int w = HighlightContext::WrapperOfMatch(mContextRegex, mSubExpressionIndex);
                if (w < 0) break;
                k = std::size_t(w);
                c = mSubContexts[k].get();
                M = std::size_t(mContextRegex.SubExpressionStart(0));
                ME = std::size_t(mContextRegex.SubExpressionEnd(0));
            }
            if (ME == M && !c->IsBlockContext()) {
                // An empty match claims nothing: move on by one character,
                // which stays in the plain piece being gathered.
                if (M + 1 > text.size()) break;
                found = search(M + 1);
                continue;
            }
            if (M > P) plain(P, M);
            P = M;
            std::size_t pos = ME;
            if (!c->isPlaceholder) {
                if (c->Highlight(text, 0, text.substr(M, ME - M), M, mContextRegex, out))
                    result = open ? open : mSubContexts[k];
                // Where the context left the scanner: after the match, after
                // the end of its block, or at the end of the line.
                if (!quick) pos = mContextRegex.SearchStartPosition();
            } else {
                const int g = mContextRegex.SubExpressionCount() - 1;
                const std::ptrdiff_t ls = mContextRegex.SubExpressionStart(g), le = mContextRegex.SubExpressionEnd(g);
                out.addPlaceholder(HighlightContext::NewPlaceholder(int64_t(M), int64_t(ME - M), ls, le - ls,
                                                                    c->HighlightColor(), c->BackgroundColor(),
                                                                    c->Bold(), c->Italic(), c->Underline()));
                pos = mContextRegex.SearchStartPosition();
            }
            open.reset();
            if (ME == M && pos <= M) {
                // An empty match that consumed nothing: move on by one
                // character, which joins the next plain piece.
                pos = M + 1;
                if (pos > text.size()) break;
            } else {
                P = pos;
            }
            found = search(pos);
        }
    } catch (const RegExException& e) {
        reportError("HighlightDefinition.Highlight", e.what());
        // Whatever was highlighted stays; the rest of the line is plain.
        if (!out.empty()) P = std::max<std::size_t>(P, std::size_t(std::max<int64_t>(0, out.runs.back().end())));
        result.reset();
    }
    if (text.size() > P) plain(P, text.size());
    return result;
}

std::size_t HighlightDefinition::whitespaceLead() const {
    // Group 1 wraps the first enabled context; the combined pattern as
    // compiled must begin with exactly the whitespace alternative.
    static const std::string lead = std::string("(") + HighlightContext::WhitespacePattern + ")";
    const std::string& pattern = mContextRegex.SearchPattern();
    if (pattern.compare(0, lead.size(), lead) != 0) return kNoWhitespaceLead;
    if (pattern.size() > lead.size() && pattern[lead.size()] != '|') return kNoWhitespaceLead;
    for (std::size_t k = 0; k < mSubExpressionIndex.size(); ++k)
        if (mSubExpressionIndex[k] == 1) return k;
    return kNoWhitespaceLead;
}

void HighlightDefinition::addSymbol(const std::shared_ptr<SymbolsDefinition>& kind) {
    if (!kind) return;
    mSymbols.push_back(kind);
    mSymbolCount += 1;
    mSymbolIndex.push_back(mSymbolCount);
    if (!mSymbolPattern.empty()) mSymbolPattern += "|";
    mSymbolPattern += '(';
    mSymbolPattern += kind->EntryRegex;
    mSymbolPattern += ')';
    mSymbolCount += HighlightContext::CountCapturingGroups(kind->EntryRegex);
    mSymbolRegex.setSearchPattern(mSymbolPattern);
}

std::vector<DocumentSymbol> HighlightDefinition::ScanSymbols(std::u32string_view text,
                                                             const std::function<bool()>& stop) {
    std::vector<DocumentSymbol> out;
    if (mSymbols.empty()) return out;
    uint32_t steps = 0;
    try {
        bool found = mSymbolRegex.SearchBorrowed(text, 0);
        while (found) {
            if (stop && (++steps & 1023) == 0 && stop()) break;
            int k = HighlightContext::WrapperOfMatch(mSymbolRegex, mSymbolIndex);
            if (k < 0 || std::size_t(k) >= mSymbols.size()) break;
            const std::size_t ms = std::size_t(mSymbolRegex.SubExpressionStart(0));
            const std::size_t me = std::size_t(mSymbolRegex.SubExpressionEnd(0));
            std::u32string_view name = trimmed(text.substr(ms, me - ms));
            if (!name.empty()) {
                DocumentSymbol sym(std::u32string(name), int64_t(ms), mSymbols[std::size_t(k)]->Type);
                auto same = std::find_if(out.begin(), out.end(), [&](const DocumentSymbol& s) {
                    return equalsIgnoringCase(std::u32string_view(s.Name), name);
                });
                if (same != out.end())
                    *same = std::move(sym);
                else
                    out.push_back(std::move(sym));
            }
            if (me == ms) {
                // An empty match: go on one character further.
                if (ms + 1 > text.size()) break;
                mSymbolRegex.setSearchStartPosition(ms + 1);
            }
            found = mSymbolRegex.Search();
        }
    } catch (const RegExException& e) {
        reportError("HighlightDefinition.ScanSymbols", e.what());
    }
    return out;
}

bool HighlightDefinition::addBlockStartRule(const std::string& pattern, const std::string& condition,
                                            int64_t indent, std::optional<std::string> newState) {
    if (mStartWaitingForEnd) return false;
    BlockStartRule r;
    r.pattern = std::make_shared<RegEx>();
    r.pattern->setSearchPattern(pattern);
    r.indent = indent;
    r.setsState = newState.has_value();
    r.newState = newState.value_or("");
    mBlockStartDef[stateKey(condition)].push_back(std::move(r));
    mStartWaitingForEnd = true;
    mLastStart = mBlockStartDef[stateKey(condition)].back().pattern;
    return true;
}

bool HighlightDefinition::addBlockEndRule(const std::string& pattern, const std::string& condition,
                                          std::optional<std::string> newState) {
    if (!mStartWaitingForEnd) return false;
    BlockEndRule r;
    r.pattern = std::make_shared<RegEx>();
    r.pattern->setSearchPattern(pattern);
    r.startPattern = mLastStart;
    r.setsState = newState.has_value();
    r.newState = newState.value_or("");
    mBlockEndDef[stateKey(condition)].push_back(std::move(r));
    mStartWaitingForEnd = false;
    return true;
}

void HighlightDefinition::addLineContinuationRule(const std::string& pattern, int64_t indent) {
    auto re = std::make_shared<RegEx>();
    re->setSearchPattern(pattern);
    mLineContinuationDef.emplace_back(std::move(re), indent);
}

int64_t HighlightDefinition::IsBlockStart(std::u32string_view text, const std::string& state, std::string& newState,
                                          Rule& rule) {
    newState = state;
    auto it = mBlockStartDef.find(stateKey(state));
    if (it == mBlockStartDef.end()) return 0;
    for (const BlockStartRule& r : it->second) {
        try {
            if (!ruleFound(*r.pattern, text)) continue;
        } catch (const RegExException& e) {
            reportError("HighlightDefinition.IsBlockStart", e.what());
            continue;
        }
        if (r.setsState) newState = r.newState;
        rule = r.pattern;
        return r.indent;
    }
    return 0;
}

bool HighlightDefinition::IsBlockEnd(std::u32string_view text, const std::string& state, std::string& newState,
                                     Rule& rule) {
    newState = state;
    auto it = mBlockEndDef.find(stateKey(state));
    if (it == mBlockEndDef.end()) return false;
    for (const BlockEndRule& r : it->second) {
        try {
            if (!ruleFound(*r.pattern, text)) continue;
        } catch (const RegExException& e) {
            reportError("HighlightDefinition.IsBlockEnd", e.what());
            continue;
        }
        if (r.setsState) newState = r.newState;
        rule = r.startPattern;
        return true;
    }
    return false;
}

int64_t HighlightDefinition::IsLineContinuation(std::u32string_view text) {
    if (mLineContinuationDef.empty()) return 0;
    const auto& [pattern, indent] = mLineContinuationDef.front();
    try {
        return ruleFound(*pattern, text) ? indent : 0;
    } catch (const RegExException& e) {
        reportError("HighlightDefinition.IsLineContinuation", e.what());
        return 0;
    }
}

int64_t HighlightDefinition::LineContinuationIndent() const {
    auto it = mBlockStartDef.find("");
    if (it == mBlockStartDef.end() || it->second.empty()) return 0;
    return it->second.front().indent;
}

bool HighlightDefinition::SupportsCodeBlocks() const { return !mBlockStartDef.empty() && !mBlockEndDef.empty(); }

bool HighlightDefinition::YN2Bool(const std::string& text) { return sameName(text, "yes"); }
