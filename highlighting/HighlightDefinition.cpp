#include "highlighting/HighlightDefinition.h"

#include "platform/CaseFold.h"
#include "platform/CharClass.h"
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

bool ruleFound(RegEx& pattern, HighlightDefinition::LineText& text) {
    // A rule anchored at the start mostly decides within a few characters:
    // a short part of the head is tried first (the engine may scan all of
    // the text it is given before it matches).
    constexpr size_t kFirstReach = 1024;
    for (size_t reach = kFirstReach; !text.tail.empty() && !text.isJoined; reach *= 32) {
        const bool all = reach >= text.head.size();
        RegEx::PrefixAnswer answer = RegEx::PrefixAnswer::Undecided;
        try {
            answer = pattern.SearchPrefix(all ? text.head : text.head.substr(0, reach));
        } catch (const RegExException&) {
            // The whole text decides, and reports the failure.
            break;
        }
        if (answer != RegEx::PrefixAnswer::Undecided) return answer == RegEx::PrefixAnswer::Found;
        if (all) break;
    }
    return ruleFound(pattern, text.whole());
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

// A keyword the engine can only match as one whole word of its own: ASCII
// letters, digits and underscores. (Other characters stay with the engine,
// whose letter-case rules for them a lookup would have to copy.)
bool isPlainAsciiWord(const std::string& keyword) {
    if (keyword.empty()) return false;
    for (char c : keyword)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Whether a pattern cannot be taken out of the combined pattern, or have
// alternatives taken away beside it, without changing what it finds: it
// names groups by number (back references, conditions, recursion), depends
// on where a search starts (\G) or reports another start (\K), controls
// backtracking beyond itself (verbs), comments out what follows (extended
// mode) or does not close what it opens. Quoted text (\Q...\E) and comments
// are read over: nothing in them is structure.
bool unfitForSplit(const std::string& p) {
    int depth = 0;
    bool inClass = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            if (i + 1 >= p.size()) return true; // would escape what follows
            const char n = p[i + 1];
            if ((n >= '1' && n <= '9') || n == 'g' || n == 'k' || n == 'G' || n == 'K') return true;
            if (n == 'Q') {
                // Unclosed, the quote would take in what follows.
                i = p.find("\\E", i + 2);
                if (i == std::string::npos) return true;
            }
            ++i;
            continue;
        }
        if (inClass) {
            if (c == ']') inClass = false;
            continue;
        }
        if (c == '[') {
            inClass = true;
            if (i + 1 < p.size() && p[i + 1] == '^') ++i;
            if (i + 1 < p.size() && p[i + 1] == ']') ++i; // a "]" first is a member
            continue;
        }
        if (c == ')' && --depth < 0) return true;
        if (c != '(') continue;
        if (p.compare(i, 3, "(?#") == 0) {
            i = p.find(')', i + 3);
            if (i == std::string::npos) return true;
            continue;
        }
        ++depth;
        if (i + 1 >= p.size()) return true;
        if (p[i + 1] == '*') return true;
        if (p[i + 1] != '?' || i + 2 >= p.size()) continue;
        const char n = p[i + 2];
        const char after = i + 3 < p.size() ? p[i + 3] : '\0';
        if ((n >= '0' && n <= '9') || n == 'R' || n == '&' || n == '(') return true;
        if ((n == '+' || n == '-') && after >= '0' && after <= '9') return true;
        if (n == 'P' && (after == '=' || after == '>')) return true;
        for (std::size_t j = i + 2; j < p.size() && p[j] != ')' && p[j] != ':'; ++j) {
            if (p[j] == 'x') return true;
            if (!((p[j] >= 'a' && p[j] <= 'z') || (p[j] >= 'A' && p[j] <= 'Z') || p[j] == '-' || p[j] == '^')) break;
        }
    }
    return depth != 0 || inClass;
}

// Stamps of a definition's patterns, never given twice in a process: a
// state that holds a stamp holds those very patterns.
uint64_t newStamp() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

// A spare state lent for one call (made when none is left), for a caller
// that passes none while another thread uses the definition's own.
class HighlightDefinition::Lease {
public:
    explicit Lease(HighlightDefinition& definition) : mDefinition(definition) {
        {
            std::lock_guard<std::mutex> lock(definition.mSpareScannersMutex);
            if (!definition.mSpareScanners.empty()) {
                mSpare = std::move(definition.mSpareScanners.back());
                definition.mSpareScanners.pop_back();
            }
        }
        if (!mSpare) mSpare = std::make_unique<HighlightScanners>();
    }
    ~Lease() {
        std::lock_guard<std::mutex> lock(mDefinition.mSpareScannersMutex);
        try {
            mDefinition.mSpareScanners.push_back(std::move(mSpare));
        } catch (const std::bad_alloc&) {
            // Let go of instead.
        }
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    HighlightScanners& scanners() { return *mSpare; }

private:
    HighlightDefinition& mDefinition;
    std::unique_ptr<HighlightScanners> mSpare;
};

HighlightScanners* HighlightDefinition::claimOwnScanners() {
    // The first thread to ask keeps them. (Its id may come back with a
    // later thread once it ended: that thread takes them on.)
    std::thread::id user;
    if (mOwnScannersUser.compare_exchange_strong(user, std::this_thread::get_id(), std::memory_order_acquire))
        return &mOwnScanners;
    return nullptr;
}

std::shared_ptr<HighlightContext>
HighlightDefinition::highlightLent(std::u32string_view text, SegmentRunBuilder& out,
                                   const std::shared_ptr<HighlightContext>& continued,
                                   const std::function<bool()>& stop) {
    Lease lease(*this);
    return highlightWith(lease.scanners(), text, out, continued, stop);
}

std::vector<DocumentSymbol> HighlightDefinition::scanSymbolsLent(std::u32string_view text,
                                                                 const std::function<bool()>& stop) {
    Lease lease(*this);
    return scanSymbolsWith(lease.scanners(), text, stop);
}

HighlightDefinition::HighlightDefinition()
    : mContextRegex(RegExOptions{false, true}), mWordlessRegex(RegExOptions{false, true}), mSymbolRegex() {
    auto ws = std::make_shared<HighlightContext>(false, false);
    ws->setEntryRegEx(HighlightContext::WhitespacePattern);
    ws->setName(HighlightContext::WhitespaceName);
    addContext(ws);
}

void HighlightDefinition::setCaseSensitive(bool on) {
    _caseSensitive = on;
    mContextRegex.setCaseSensitive(on);
    buildWordLists();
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
    buildWordLists();
}

void HighlightDefinition::patternsChanged() {
    mStamp = newStamp();
}

void HighlightDefinition::takeChangedPatterns(HighlightScanners& s) const {
    auto take = [](RegEx& scanner, const RegEx& from) {
        scanner.setOptions(from.Options());
        scanner.setSearchPattern(from.SearchPattern());
    };
    take(s.context, mContextRegex);
    take(s.wordless, mWordlessRegex);
    take(s.symbol, mSymbolRegex);
    take(s.symbolFilter, mSymbolFilter);
    s.wordlessKnown = false;
    s.contexts.makeInner(mSubContexts.size());
    s.stamp = mStamp;
}

void HighlightDefinition::buildWordLists() {
    // Whatever comes of it, the patterns a search takes may have changed.
    patternsChanged();
    mWordLists = false;
    mWordTable.clear();
    mWordChars.clear();
    mWordCount = 0;
    mWordlessIndex.assign(mSubContexts.size(), -1);
    mShortestWord = ~std::size_t(0);
    mLongestWord = 0;
    const bool caseless = !mContextRegex.Options().CaseSensitive;
    std::string pattern;
    int64_t count = 0;
    for (std::size_t k = 0; k < mSubContexts.size(); ++k) {
        HighlightContext& c = *mSubContexts[k];
        if (!c.Enabled()) continue;
        const std::string p = c.ContextSearchPattern();
        // A context found by its keywords alone, all of them plain words:
        // "\b(k1|k2|...)\b" matches where a whole word (word characters as
        // the engine's \w has them) equals one of them.
        bool words = !c.isPlaceholder && c.StartRegEx().empty() && c.EntryRegEx().empty() && !c.keywords.empty();
        if (words) {
            std::string expected = "\\b(";
            for (std::size_t i = 0; i < c.keywords.size() && words; ++i) {
                words = isPlainAsciiWord(c.keywords[i]) && c.keywords[i].size() <= kLongestWord;
                if (i) expected += '|';
                expected += c.keywords[i];
            }
            words = words && p == expected + ")\\b";
        }
        if (words) {
            for (const std::string& w : c.keywords) {
                std::u32string key(w.begin(), w.end());
                if (caseless)
                    for (char32_t& ch : key) ch = foldCase(ch);
                addWord(key, k); // an earlier context keeps a word
                mShortestWord = std::min(mShortestWord, w.size());
                mLongestWord = std::max(mLongestWord, w.size());
            }
            continue;
        }
        if (unfitForSplit(p)) {
            mWordCount = 0;
            return;
        }
        if (!pattern.empty()) pattern += "|";
        pattern += '(';
        pattern += p;
        pattern += ')';
        count += 1;
        mWordlessIndex[k] = count;
        count += HighlightContext::CountCapturingGroups(p);
    }
    if (mWordCount == 0) return;
    mWordlessEmpty = pattern.empty();
    mWordlessStarts = readPatternStart(pattern, caseless);
    mWordlessRegex.setOptions(mContextRegex.Options());
    mWordlessRegex.setSearchPattern(pattern);
    mWordLists = true;
}

bool HighlightDefinition::addWord(std::u32string_view word, std::size_t context) {
    uint64_t hash = kWordHashStart;
    for (char32_t ch : word) hash = wordHash(hash, ch);
    if (findWord(hash, word.data(), word.size()) != ~std::size_t(0)) return false;
    if ((mWordCount + 1) * 2 > mWordTable.size()) {
        // Grown to keep it at most half full, the entries placed again.
        std::vector<WordEntry> old = std::move(mWordTable);
        mWordTable.assign(std::max<std::size_t>(64, old.size() * 2), WordEntry{});
        for (const WordEntry& e : old) {
            if (!e.length) continue;
            std::size_t at = e.hash & (mWordTable.size() - 1);
            while (mWordTable[at].length) at = (at + 1) & (mWordTable.size() - 1);
            mWordTable[at] = e;
        }
    }
    std::size_t at = hash & (mWordTable.size() - 1);
    while (mWordTable[at].length) at = (at + 1) & (mWordTable.size() - 1);
    mWordTable[at] = WordEntry{hash, uint32_t(mWordChars.size()), uint32_t(word.size()), context};
    mWordChars += word;
    ++mWordCount;
    return true;
}

std::size_t HighlightDefinition::findWord(uint64_t hash, const char32_t* word, std::size_t length) const {
    if (mWordTable.empty()) return ~std::size_t(0);
    const std::size_t mask = mWordTable.size() - 1;
    for (std::size_t at = hash & mask; mWordTable[at].length; at = (at + 1) & mask) {
        const WordEntry& e = mWordTable[at];
        if (e.hash == hash && e.length == length &&
            std::u32string_view(mWordChars).substr(e.at, e.length) == std::u32string_view(word, length))
            return e.context;
    }
    return ~std::size_t(0);
}

bool HighlightDefinition::wordListSearch(HighlightScanners& s, std::u32string_view text, std::size_t from,
                                         std::size_t whitespace, WordListMatch& match) const {
    constexpr std::size_t none = ~std::size_t(0);
    const bool caseless = !mWordlessRegex.Options().CaseSensitive;
    const std::size_t n = text.size();
    // The words are read once, from `i` on.
    std::size_t i = from;
    if (i > 0)
        while (i < n && isWordCharacter(text[i - 1]) && isWordCharacter(text[i])) ++i; // no word starts inside a word
    // True with the first keyword that starts before `limit` (none: anywhere),
    // or, with `atLimit`, at `limit` when its context comes before
    // `limitContext` (none comes after every context).
    auto keywordBefore = [&](std::size_t limit, bool atLimit, std::size_t limitContext) {
        while (i < n && (limit == none || i <= limit)) {
            if (!isWordCharacter(text[i])) {
                ++i;
                continue;
            }
            if (i == limit && !atLimit) return false;
            // The word, folded as it is read.
            char32_t word[kLongestWord];
            uint64_t hash = kWordHashStart;
            bool ascii = true;
            std::size_t e = i;
            for (; e < n && isWordCharacter(text[e]); ++e) {
                const std::size_t at = e - i;
                if (at >= mLongestWord) continue;
                const char32_t ch = caseless ? foldCase(text[e]) : text[e];
                ascii = ascii && ch < 0x80;
                word[at] = ch;
                hash = wordHash(hash, ch);
            }
            const std::size_t length = e - i;
            if (ascii && length >= mShortestWord && length <= mLongestWord) {
                const std::size_t context = findWord(hash, word, length);
                if (context != none && (i != limit || context < limitContext)) {
                    match.engine = false;
                    match.start = i;
                    match.end = e;
                    match.context = context;
                    return true;
                }
            }
            i = e;
        }
        return false;
    };

    // The other contexts match nowhere before the first character that can
    // start one of their matches: a keyword before it wins without the
    // engine, and so does the leading whitespace alternative on it.
    // (Both the engine's start characters and those read from the pattern
    // rule positions out; the engine knows none for some patterns.)
    std::size_t possible = mWordlessEmpty ? none : s.wordless.FirstPossibleStart(text, from);
    if (possible != none && mWordlessStarts.narrows()) possible = mWordlessStarts.firstPossible(text, possible);
    if (keywordBefore(possible, false, none)) return true;
    if (possible == none) return false;
    if (whitespace != none) {
        if (const std::size_t w = whitespaceLength(text, possible)) {
            match.engine = false;
            match.start = possible;
            match.end = possible + w;
            match.context = whitespace;
            return true;
        }
    }

    // The first match of the other contexts: no alternative of the combined
    // pattern other than a keyword one matches before it.
    std::size_t engineStart = none, engineContext = none;
    if (s.wordlessKnown && from >= s.wordlessFrom && (s.wordlessStart == none || from <= s.wordlessStart)) {
        // Searching from further on finds the same match.
        engineStart = s.wordlessStart;
        engineContext = s.wordlessContext;
    } else {
        // From the first possible start on: no match starts before it, and
        // none of the patterns depends on where a search starts.
        if (s.wordless.SearchBorrowed(text, possible)) {
            engineStart = std::size_t(s.wordless.SubExpressionStart(0));
            const int w = HighlightContext::WrapperOfMatch(s.wordless, mWordlessIndex);
            engineContext = w < 0 ? none : std::size_t(w);
        }
        s.wordlessKnown = true;
        s.wordlessFrom = from;
        s.wordlessStart = engineStart;
        s.wordlessContext = engineContext;
    }
    // A keyword before it wins; at the same place the earlier context wins.
    if (keywordBefore(engineStart, true, engineContext)) return true;
    if (engineStart == none) return false;
    // The caller goes on with the scanner's match: it is no longer known.
    s.wordlessKnown = false;
    match.engine = true;
    match.start = engineStart;
    match.end = std::size_t(s.wordless.SubExpressionEnd(0));
    match.context = engineContext;
    return true;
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

std::shared_ptr<HighlightContext>
HighlightDefinition::highlightWith(HighlightScanners& s, std::u32string_view text, SegmentRunBuilder& out,
                                   const std::shared_ptr<HighlightContext>& continued,
                                   const std::function<bool()>& stop) {
    takePatterns(s);
    std::size_t P = 0;
    std::shared_ptr<HighlightContext> result;
    std::shared_ptr<HighlightContext> open = continued;
    const uint32_t plainStyle =
        s.plainStyle.get(TextSegment::WordText, _defaultColor, Color(0), false, false, false);
    auto plain = [&](std::size_t from, std::size_t to) { out.add(int64_t(from), int64_t(to - from), plainStyle); };

    // When the combined pattern leads with the whitespace pattern, a search
    // that starts on a space, tab or line end is won by that alternative
    // right there: such matches, the most frequent of all, are taken here
    // without running the engine.
    const std::size_t leadingWhitespace = whitespaceLead();
    // Such a match, or a keyword found by its word; quickEnd is 0 when the
    // engine found the match.
    std::size_t quickStart = 0, quickEnd = 0, quickContext = 0;
    bool compiled = false;
    // Without the keyword contexts' alternatives when they are looked up by word.
    const bool wordLists = mWordLists && mShortcuts;
    RegEx& scanner = wordLists ? s.wordless : s.context;
    const std::vector<int64_t>& groups = wordLists ? mWordlessIndex : mSubExpressionIndex;
    s.wordlessKnown = false;

    std::size_t quickWhitespace = kNoWhitespaceLead; // the context of such matches
    bool quickPieces = false; // it makes one piece of each match (it has no sub-contexts)
    if (leadingWhitespace != kNoWhitespaceLead) {
        const HighlightContext& w = *mSubContexts[leadingWhitespace];
        if (!w.isPlaceholder && !w.IsBlockContext()) quickWhitespace = leadingWhitespace;
        quickPieces = w.SearchPattern().empty();
    }

    // Kept inline at its four calls (a few per line): out of line, every
    // call reaches the variables it shares with this function through memory.
    auto search = [&](std::size_t from) __attribute__((always_inline)) {
        quickEnd = 0;
        if (quickWhitespace != kNoWhitespaceLead) {
            if (const std::size_t n = whitespaceLength(text, from)) {
                // A pattern that does not compile fails here as the search would.
                if (!compiled) s.context.Compile();
                compiled = true;
                quickStart = from;
                quickEnd = from + n;
                quickContext = quickWhitespace;
                return true;
            }
        }
        // The scanner borrows `text`, which outlives every search of this call.
        if (!wordLists) return s.context.SearchBorrowed(text, from);
        if (!compiled) s.context.Compile();
        compiled = true;
        WordListMatch m;
        if (!wordListSearch(s, text, from, quickWhitespace, m)) return false;
        if (!m.engine) {
            quickStart = m.start;
            quickEnd = m.end;
            quickContext = m.context;
        }
        return true;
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
                k = quickContext;
                c = mSubContexts[k].get();
                M = quickStart;
                ME = quickEnd;
            } else {
                int w = HighlightContext::WrapperOfMatch(scanner, groups);
                if (w < 0) break;
                k = std::size_t(w);
                c = mSubContexts[k].get();
                M = std::size_t(scanner.SubExpressionStart(0));
                ME = std::size_t(scanner.SubExpressionEnd(0));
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
                if (c->Highlight(text, 0, text.substr(M, ME - M), M, scanner, out, *s.contexts.inner[k]))
                    result = open ? open : mSubContexts[k];
                // Where the context left the scanner: after the match, after
                // the end of its block, or at the end of the line.
                if (!quick) pos = scanner.SearchStartPosition();
            } else {
                const int g = scanner.SubExpressionCount() - 1;
                const std::ptrdiff_t ls = scanner.SubExpressionStart(g), le = scanner.SubExpressionEnd(g);
                out.addPlaceholder(HighlightContext::NewPlaceholder(int64_t(M), int64_t(ME - M), ls, le - ls,
                                                                    c->HighlightColor(), c->BackgroundColor(),
                                                                    c->Bold(), c->Italic(), c->Underline()));
                pos = scanner.SearchStartPosition();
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
            if (quick && k == quickWhitespace && quickPieces) {
                SegmentStyles::Memo& styles = s.contexts.inner[k]->styles;
                // The spaces, tabs and line ends right after it are matches
                // of the same context, as the search would find them one by
                // one: each its own piece (a bounded number at a time, so
                // that the stop test above still comes round).
                for (int more = 0; more < 1024; ++more) {
                    const std::size_t n = whitespaceLength(text, pos);
                    if (n == 0) break;
                    // A piece of the same character as the one just made
                    // (of the same kind) has its style.
                    if (n == 1 && text[pos] == text[pos - 1])
                        out.add(int64_t(pos), 1, out.runs.back().style);
                    else
                        c->AppendPiece(text.substr(pos, n), int64_t(pos), out, styles);
                    pos += n;
                }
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

void HighlightDefinition::setShortcuts(bool on) {
    mShortcuts = on;
    for (const auto& c : mSubContexts) c->setShortcuts(on);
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
    patternsChanged();

    // The filter: the look-behind body searched on its own finds a match
    // wherever the look-behind holds. A body that refers to groups or to
    // where a search starts would mean something else on its own.
    const std::string body = leadingLookbehind(kind->EntryRegex);
    if (body.empty() || unfitForSplit(body)) mSymbolFilterPossible = false;
    mSymbolFiltered = mSymbolFilterPossible;
    if (!mSymbolFiltered) return;
    std::string filter = mSymbolFilter.SearchPattern();
    if (!filter.empty()) filter += "|";
    filter += "(?:" + body + ")";
    mSymbolFilter.setSearchPattern(filter);
}

std::vector<DocumentSymbol> HighlightDefinition::scanSymbolsWith(HighlightScanners& s,
                                                                 std::u32string_view text,
                                                                 const std::function<bool()>& stop) {
    takePatterns(s);
    std::vector<DocumentSymbol> out;
    uint32_t steps = 0;
    try {
        if (mShortcuts && mSymbolFiltered) {
            s.symbol.Compile(); // a pattern that does not compile is reported as by the scan
            bool possible = true;
            try {
                possible = s.symbolFilter.SearchBorrowed(text, 0);
            } catch (const RegExException&) {
                // The scan itself decides.
            }
            if (!possible) return out;
        }
        bool found = s.symbol.SearchBorrowed(text, 0);
        while (found) {
            if (stop && (++steps & 1023) == 0 && stop()) break;
            int k = HighlightContext::WrapperOfMatch(s.symbol, mSymbolIndex);
            if (k < 0 || std::size_t(k) >= mSymbols.size()) break;
            const std::size_t ms = std::size_t(s.symbol.SubExpressionStart(0));
            const std::size_t me = std::size_t(s.symbol.SubExpressionEnd(0));
            std::u32string_view name = trimmed(text.substr(ms, me - ms));
            if (!name.empty()) {
                DocumentSymbol sym(std::u32string(name), int64_t(ms), mSymbols[std::size_t(k)]->Type);
                auto same = std::find_if(out.begin(), out.end(), [&](const DocumentSymbol& known) {
                    return equalsIgnoringCase(std::u32string_view(known.Name), name);
                });
                if (same != out.end())
                    *same = std::move(sym);
                else
                    out.push_back(std::move(sym));
            }
            if (me == ms) {
                // An empty match: go on one character further.
                if (ms + 1 > text.size()) break;
                s.symbol.setSearchStartPosition(ms + 1);
            }
            // A later match needs a look-behind body that ends where it starts,
            // so no further back than the longest look-behind reaches: when the
            // filter finds none from there, there is none.
            if (mShortcuts && mSymbolFiltered) {
                const std::size_t reach = s.symbol.MaxLookbehind();
                bool possible = true;
                try {
                    possible = s.symbolFilter.SearchBorrowed(text, me > reach ? me - reach : 0);
                } catch (const RegExException&) {
                    // The scan itself decides.
                }
                if (!possible) break;
            }
            found = s.symbol.Search();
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

std::u32string_view HighlightDefinition::LineText::whole() {
    if (tail.empty()) return head;
    if (head.empty()) return tail;
    if (!isJoined) {
        joined->assign(head).append(tail);
        isJoined = true;
    }
    return *joined;
}

int64_t HighlightDefinition::IsBlockStart(std::u32string_view text, const std::string& state, std::string& newState,
                                          Rule& rule) {
    LineText whole{text, {}};
    return IsBlockStart(whole, state, newState, rule);
}

bool HighlightDefinition::IsBlockEnd(std::u32string_view text, const std::string& state, std::string& newState,
                                     Rule& rule) {
    LineText whole{text, {}};
    return IsBlockEnd(whole, state, newState, rule);
}

int64_t HighlightDefinition::IsBlockStart(LineText& text, const std::string& state, std::string& newState,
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

bool HighlightDefinition::IsBlockEnd(LineText& text, const std::string& state, std::string& newState, Rule& rule) {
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
