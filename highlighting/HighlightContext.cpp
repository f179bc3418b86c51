#include "highlighting/HighlightContext.h"

#include "platform/CaseFold.h"
#include "platform/CharClass.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

bool isWhitespaceContext(const HighlightContext& c) {
    return equalsIgnoringCase(std::string_view(c.Name()), std::string_view(HighlightContext::WhitespaceName));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kCachedBlocks = 0; // let the sanitizer see every segment's lifetime
#else
constexpr std::size_t kCachedBlocks = 4096;
#endif

// Freed blocks of one size kept for reuse by the thread that frees them.
// Every block comes from the global operator new, so a block freed on
// another thread than the one that made it is as good as any.
struct BlockCache {
    std::vector<void*> blocks; // reserved once: caching never allocates
    BlockCache() { blocks.reserve(kCachedBlocks); }
    ~BlockCache();
};

// Plain thread-locals: they stay readable while the thread's other
// thread-local objects are destroyed, when segments may still be freed.
template <std::size_t Size> thread_local BlockCache* tCache = nullptr;
template <std::size_t Size> thread_local bool tCacheGone = false;

template <std::size_t Size> struct BlockCacheOwner {
    BlockCache cache;
    BlockCacheOwner() { tCache<Size> = &cache; }
    ~BlockCacheOwner() {
        tCache<Size> = nullptr;
        tCacheGone<Size> = true;
    }
};

BlockCache::~BlockCache() {
    for (void* p : blocks) ::operator delete(p);
}

template <std::size_t Size> BlockCache* cacheOfThread() {
    if (BlockCache* c = tCache<Size>) return c;
    if (tCacheGone<Size> || kCachedBlocks == 0) return nullptr;
    thread_local BlockCacheOwner<Size> owner;
    return tCache<Size>;
}

// The allocator of pooled segments: std::allocate_shared asks it for one
// block holding the object and its reference counts.
template <class T> struct RecyclingAllocator {
    using value_type = T;
    RecyclingAllocator() = default;
    template <class U> RecyclingAllocator(const RecyclingAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n == 1) {
            BlockCache* c = cacheOfThread<sizeof(T)>();
            if (c && !c->blocks.empty()) {
                void* p = c->blocks.back();
                c->blocks.pop_back();
                return static_cast<T*>(p);
            }
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) {
        if (n == 1) {
            BlockCache* c = cacheOfThread<sizeof(T)>();
            if (c && c->blocks.size() < kCachedBlocks) {
                c->blocks.push_back(p);
                return;
            }
        }
        ::operator delete(p);
    }
    template <class U> bool operator==(const RecyclingAllocator<U>&) const { return true; }
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Stamps of sub-context patterns, never given twice in a process: a user's
// scanner that holds a stamp holds that very pattern.
uint64_t newPatternStamp() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

HighlightContext::HighlightContext(bool caseSensitive, bool whitespace)
    : mScannerOptions{caseSensitive, true}, mPatternStamp(newPatternStamp()) {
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
    if (!subContexts.empty() && isWhitespaceContext(*subContexts[0]))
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
    mPatternStamp = newPatternStamp();
    fixSubExpressionCount(p);
    // Group 1 wraps sub-context 0, whose pattern was exactly the whitespace pattern.
    static const std::string lead = std::string("(") + WhitespacePattern + ")";
    mWhitespaceLeads = subExpressionIndex[0] == 1 && mSearchPattern.compare(0, lead.size(), lead) == 0 &&
                       (mSearchPattern.size() == lead.size() || mSearchPattern[lead.size()] == '|');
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

namespace {

// The counts the engine gave, by pattern: while a definition is built the
// same patterns are counted again and again (every context's whitespace
// pattern, every top-level pattern each time a context joins).
struct GroupCounts {
    std::mutex mutex;
    std::unordered_map<std::string, int> counts;
};

int engineGroupCount(const std::string& pattern) {
    static auto* cache = new GroupCounts; // never destroyed: threads may count at exit
    {
        std::lock_guard<std::mutex> lock(cache->mutex);
        if (const auto it = cache->counts.find(pattern); it != cache->counts.end()) return it->second;
    }
    const int counted = RegEx::CaptureCountOf(pattern);
    std::lock_guard<std::mutex> lock(cache->mutex);
    if (cache->counts.size() >= 4096) cache->counts.clear();
    cache->counts.emplace(pattern, counted);
    return counted;
}

} // namespace

int64_t HighlightContext::CountCapturingGroups(const std::string& pattern) {
    const int counted = engineGroupCount(pattern);
    if (counted >= 0) return counted;
    // A pattern the engine does not take on its own may still work inside
    // the pattern around it ("a)(b" wrapped in a group): its groups are
    // counted from its text.
    int64_t count = 0;
    bool escaped = false, inClass = false, classJustOpened = false;
    const std::size_t n = pattern.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = pattern[i];
        if (escaped) {
            escaped = false;
            classJustOpened = false;
            // Quoted text holds no structure.
            if (c == 'Q') {
                i = pattern.find("\\E", i + 1);
                if (i == std::string::npos) break;
                ++i;
            }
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
                    if (a == '#') {
                        i = pattern.find(')', i + 3); // a comment
                        if (i == std::string::npos) return count;
                    }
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
        if (c->Enabled() && !isWhitespaceContext(*c)) out.push_back(c);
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

std::shared_ptr<TextSegment> HighlightContext::NewSegment(int64_t offset, int64_t length, int type, Color text,
                                                       Color background, bool bold, bool italic, bool underline) {
    return std::allocate_shared<TextSegment>(RecyclingAllocator<TextSegment>(), offset, length, type, text,
                                             background, bold, italic, underline);
}

std::shared_ptr<TextSegment> HighlightContext::NewSegment(int64_t offset, int64_t length, uint32_t style) {
    const SegmentStyle& s = SegmentStyles::style(style);
    return NewSegment(offset, length, s.type, s.text, s.background, s.bold, s.italic, s.underline);
}

std::shared_ptr<TextPlaceholder> HighlightContext::NewPlaceholder(int64_t offset, int64_t length, int64_t labelOffset,
                                                               int64_t labelLength, Color text, Color background,
                                                               bool bold, bool italic, bool underline) {
    return std::allocate_shared<TextPlaceholder>(RecyclingAllocator<TextPlaceholder>(), offset, length,
                                                 labelOffset, labelLength, text, background, bold, italic,
                                                 underline);
}

void HighlightContext::AppendPiece(std::u32string_view piece, int64_t offset, SegmentRunBuilder& out,
                                   SegmentStyles::Memo& styles) const {
    if (piece.empty()) return;
    int type = TextSegment::WordText;
    if (piece.size() == 1) {
        if (piece[0] == U' ')
            type = TextSegment::WordSpace;
        else if (piece[0] == U'\t')
            type = TextSegment::WordTab;
        else if (piece[0] == U'\n' || piece[0] == U'\r')
            type = TextSegment::WordLineEnd;
    } else if (piece.size() == 2 && piece[0] == U'\r' && piece[1] == U'\n') {
        type = TextSegment::WordLineEnd;
    }
    const bool styled = type == TextSegment::WordText;
    out.add(offset, int64_t(piece.size()),
            styles.get(type, mForeColor, mBackgroundcolor, styled && mBold, styled && mItalic,
                       styled && mUnderline));
}

int HighlightContext::WrapperOfMatch(const RegEx& scanner, const std::vector<int64_t>& index) {
    const std::ptrdiff_t s = scanner.SubExpressionStart(0), e = scanner.SubExpressionEnd(0);
    const int count = scanner.SubExpressionCount();
    for (std::size_t k = 0; k < index.size(); ++k) {
        int64_t g = index[k];
        if (g <= 0 || g >= count) continue;
        if (scanner.SubExpressionStart(int(g)) == s && scanner.SubExpressionEnd(int(g)) == e) return int(k);
    }
    return -1;
}

void HighlightContext::setShortcuts(bool on) {
    mShortcuts = on;
    for (const auto& c : subContexts)
        if (c->mShortcuts != on) c->setShortcuts(on);
}

bool HighlightContext::whitespaceLeads() const {
    if (!mWhitespaceLeads) return false;
    const HighlightContext& w = *subContexts[0];
    return !w.isPlaceholder && !w.IsBlockContext();
}

void HighlightContext::Scanner::makeInner(std::size_t count) {
    if (inner.size() < count) inner.resize(count);
    for (std::size_t k = 0; k < count; ++k)
        if (!inner[k]) inner[k] = std::make_unique<Scanner>();
}

void HighlightContext::takeChangedPattern(Scanner& own) const {
    own.regex.setOptions(mScannerOptions);
    if (own.regex.SearchPattern() != mSearchPattern) own.regex.setSearchPattern(mSearchPattern);
    own.makeInner(subContexts.size());
    own.of = this;
    own.stamp = mPatternStamp;
    own.set = own.regex.PatternChanges();
}

namespace {

// Whether every character is an ASCII letter, digit or underscore.
bool asciiWord(std::u32string_view text) {
    for (const char32_t c : text)
        if (c >= 0x80 || !isWordCharacter(c)) return false;
    return true;
}

} // namespace

bool HighlightContext::Highlight(std::u32string_view line, int64_t lineBase, std::u32string_view matched,
                                 std::size_t charOffset, RegEx& scanner, SegmentRunBuilder& out,
                                 Scanner& own) {
    bool stillOpen = false;
    std::u32string_view text = matched;
    const int64_t base = lineBase + int64_t(charOffset);

    // The block step: find the end after the start match, with the caller's scanner.
    if (IsBlockContext()) {
        const std::string remembered = scanner.SearchPattern();
        scanner.setSearchPattern(mEndRegex);
        bool found = false;
        try {
            found = scanner.SearchBorrowed(line, charOffset + matched.size());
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
        AppendPiece(text, base, out, own.styles);
        return stillOpen;
    }

    takePattern(own);
    RegEx& regex = own.regex;
    std::size_t done = 0; // characters of `text` covered by segments so far
    const uint32_t plainStyle =
        own.styles.get(TextSegment::WordText, mForeColor, mBackgroundcolor, mBold, mItalic, mUnderline);
    auto plain = [&](std::size_t from, std::size_t to) {
        out.add(base + int64_t(from), int64_t(to - from), plainStyle);
    };
    // A word (a keyword, a number), the most frequent of matches, holds no
    // match of a sub-context that cannot start on a word character: the
    // scan below would find none.
    if (mShortcuts && asciiWord(text) && regex.NoMatchStartsOnAWordCharacter()) {
        if (!text.empty()) plain(0, text.size());
        return stillOpen;
    }
    // When the built-in whitespace context leads the pattern, the first
    // character that can start a match decides: on a space, tab or line end
    // that context wins there, without running the engine.
    const bool whitespaceFirst = mShortcuts && whitespaceLeads();
    std::size_t quickStart = 0, quickEnd = 0; // such a match; quickEnd is 0 when the engine found the match
    // `text` lives in the caller's line for the whole scan.
    // Where no match can start, the engine is not asked either.
    auto search = [&](std::size_t from) -> bool {
        quickEnd = 0;
        if (mShortcuts) {
            const std::size_t at = regex.FirstPossibleStart(text, from);
            if (at == RegEx::NoPosition) return false;
            if (whitespaceFirst)
                if (const std::size_t n = whitespaceLength(text, at)) {
                    quickStart = at;
                    quickEnd = at + n;
                    return true;
                }
        }
        return regex.SearchBorrowed(text, from);
    };
    bool found = search(0);
    while (found) {
        const bool quick = quickEnd != 0;
        int k = quick ? 0 : WrapperOfMatch(regex, subExpressionIndex);
        if (k < 0) break;
        const std::size_t ms = quick ? quickStart : std::size_t(regex.SubExpressionStart(0));
        const std::size_t me = quick ? quickEnd : std::size_t(regex.SubExpressionEnd(0));
        HighlightContext& c = *subContexts[std::size_t(k)];
        if (ms == me && !c.IsBlockContext()) {
            // An empty match claims nothing: move on by one character, which
            // stays in the plain piece being gathered.
            if (ms + 1 > text.size()) break;
            found = search(ms + 1);
            continue;
        }
        if (ms > done) plain(done, ms);
        done = ms;
        if (!c.isPlaceholder) {
            c.Highlight(text, base, text.substr(ms, me - ms), ms, regex, out, *own.inner[std::size_t(k)]);
        } else {
            // The label is the last group that took part in the match.
            const int g = regex.SubExpressionCount() - 1;
            const std::ptrdiff_t ls = regex.SubExpressionStart(g), le = regex.SubExpressionEnd(g);
            out.addPlaceholder(NewPlaceholder(base + int64_t(ms), int64_t(me - ms), base + ls, le - ls,
                                              c.HighlightColor(), c.BackgroundColor(), c.Bold(), c.Italic(),
                                              c.Underline()));
        }
        std::size_t pos = quick ? me : regex.SearchStartPosition();
        if (pos <= ms && me == ms) {
            // An empty match that consumed nothing: move on by one character;
            // the skipped character joins the next plain piece.
            pos = ms + 1;
            if (pos > text.size()) break;
        } else {
            done = pos;
        }
        found = search(pos);
    }
    if (text.size() > done) plain(done, text.size());
    return stillOpen;
}
