#include "platform/RegEx.h"

#include "platform/CharClass.h"

#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include <mutex>
#include <unordered_map>

namespace {

// Decodes UTF-8 pattern text; malformed bytes become U+FFFD.
std::u32string fromUtf8(const std::string& s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::string errorText(int code) {
    PCRE2_UCHAR buffer[256];
    int n = pcre2_get_error_message(code, buffer, 256);
    std::string out;
    for (int i = 0; i < n; ++i) out.push_back(buffer[i] < 128 ? char(buffer[i]) : '?');
    return out;
}

// A compiled pattern, shared read-only by every scanner (and thread) that
// uses the same pattern and options. A pattern that failed to compile is
// cached too, so that a bad pattern is not recompiled on every line.
struct Compiled {
    pcre2_code* code = nullptr;
    bool jit = false;
    uint32_t captureCount = 0;
    // What the engine knows of every match: its least length and, when it
    // could work it out, the characters a match can start with (one bit per
    // character below 255; bit 255 stands for every character from 255 up).
    uint32_t minLength = 0;
    const uint8_t* startBits = nullptr; // inside `code`
    // The one character every match begins with, when the engine tells one
    // that has no other case (an ASCII character other than a letter); 0 for none.
    uint32_t firstUnit = 0;
    // No match starts on an ASCII letter, digit or underscore, as far as
    // firstUnit or startBits tell.
    bool noWordStart = false;
    // The characters the longest look-behind of the pattern looks back over.
    uint32_t maxLookbehind = 0;
    int errorCode = 0;
    std::ptrdiff_t errorOffset = -1;
    std::string errorMessage;
    ~Compiled() {
        if (code) pcre2_code_free(code);
    }
};

// The cache is never destroyed: a background highlighter may still be
// compiling a pattern while the process runs its exit handlers.
struct PatternCache {
    std::mutex mutex;
    std::unordered_map<std::u32string, std::shared_ptr<const Compiled>> entries;
};
PatternCache& patternCache() {
    static auto* cache = new PatternCache;
    return *cache;
}
constexpr std::size_t cacheLimit = 512;

std::shared_ptr<const Compiled> compiledFor(const std::u32string& pattern, RegExOptions options) {
    std::u32string key;
    key.reserve(pattern.size() + 1);
    key.push_back(char32_t((options.CaseSensitive ? 1 : 0) | (options.DotMatchAll ? 2 : 0) | (options.Literal ? 4 : 0)));
    key += pattern;
    PatternCache& cache = patternCache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.entries.find(key);
        if (it != cache.entries.end()) return it->second;
    }
    auto c = std::make_shared<Compiled>();
    // A literal pattern admits neither Unicode properties nor dot options;
    // in UTF mode its case folding still follows Unicode.
    uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (options.Literal) flags |= PCRE2_LITERAL;
    else flags |= PCRE2_UCP;
    if (!options.CaseSensitive) flags |= PCRE2_CASELESS;
    if (options.DotMatchAll && !options.Literal) flags |= PCRE2_DOTALL;
    int err = 0;
    PCRE2_SIZE errOffset = 0;
    c->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &err,
                            &errOffset, nullptr);
    if (!c->code) {
        c->errorCode = err;
        c->errorOffset = static_cast<std::ptrdiff_t>(errOffset);
        c->errorMessage = "Invalid pattern at offset " + std::to_string(errOffset) + ": " + errorText(err);
    } else {
        c->jit = pcre2_jit_compile(c->code, PCRE2_JIT_COMPLETE) == 0; // else the interpreter runs it
        pcre2_pattern_info(c->code, PCRE2_INFO_CAPTURECOUNT, &c->captureCount);
        pcre2_pattern_info(c->code, PCRE2_INFO_MINLENGTH, &c->minLength);
        pcre2_pattern_info(c->code, PCRE2_INFO_MAXLOOKBEHIND, &c->maxLookbehind);
        pcre2_pattern_info(c->code, PCRE2_INFO_FIRSTBITMAP, &c->startBits);
        uint32_t firstType = 0, unit = 0;
        pcre2_pattern_info(c->code, PCRE2_INFO_FIRSTCODETYPE, &firstType);
        pcre2_pattern_info(c->code, PCRE2_INFO_FIRSTCODEUNIT, &unit);
        const bool letter = (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z');
        if (firstType == 1 && unit > 0 && unit < 128 && !letter) c->firstUnit = unit;
        if (c->firstUnit) {
            c->noWordStart = !isWordCharacter(c->firstUnit);
        } else if (c->startBits) {
            c->noWordStart = true;
            for (char32_t ch = 0; ch < 0x80; ++ch)
                if (isWordCharacter(ch) && (c->startBits[ch >> 3] & (1u << (ch & 7)))) c->noWordStart = false;
        }
    }
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.entries.size() >= cacheLimit) cache.entries.clear(); // live scanners keep their own reference
    auto [it, inserted] = cache.entries.emplace(std::move(key), c);
    return it->second;
}

// One JIT stack per thread: JIT stacks must not be shared between threads.
struct JitStack {
    pcre2_jit_stack* stack = nullptr;
    ~JitStack() {
        if (stack) pcre2_jit_stack_free(stack);
    }
};

constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kThreadJitStack = 1024 * 1024;

pcre2_jit_stack* threadJitStack(void*) {
    thread_local JitStack holder;
    if (!holder.stack) holder.stack = pcre2_jit_stack_create(kJitStackStart, kThreadJitStack, nullptr);
    return holder.stack;
}

// A match that needs more stack than the thread's (a long text matched a
// few characters per repetition of a group) runs again on a larger stack,
// made for it and let go after it, so that the memory goes back at once.
// Each try allows four times as much as the last, up to the largest.
constexpr std::size_t kFirstLargerJitStack = 4 * kThreadJitStack;
constexpr std::size_t kLargestJitStack = std::size_t(256) * 1024 * 1024;

// Whether some character of `text` from `from` on can start a match. The
// engine skips such characters itself; answering here saves a call into it
// for the many short texts in which a pattern cannot match at all.
bool mayStartIn(const uint8_t* bits, std::u32string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        const uint32_t c = text[i] < 255 ? uint32_t(text[i]) : 255u;
        if (bits[c >> 3] & (1u << (c & 7))) return true;
    }
    return false;
}

} // namespace

struct RegEx::Impl {
    RegExOptions options;
    std::string pattern;
    std::shared_ptr<const Compiled> compiled; // null until compiled after a change
    // The pattern assigned before the current one, kept compiled: callers
    // that swap a pattern in and out (a block's end search) recompile nothing.
    std::string previousPattern;
    RegExOptions previousOptions;
    std::shared_ptr<const Compiled> previousCompiled;
    pcre2_match_data* matchData = nullptr;
    pcre2_match_context* context = nullptr;
    std::u32string ownTarget;     // the copy a Search(target) makes
    std::u32string_view target;   // ownTarget or the caller's borrowed text
    std::size_t position = 0;
    const Compiled* ready = nullptr; // `compiled`, once the match data fits it

    Impl() {
        context = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(context, RegEx::MatchLimit);
        pcre2_set_depth_limit(context, RegEx::DepthLimit);
        pcre2_set_heap_limit(context, RegEx::HeapLimitKiB);
        pcre2_jit_stack_assign(context, threadJitStack, nullptr);
    }
    ~Impl() {
        if (matchData) pcre2_match_data_free(matchData);
        pcre2_match_context_free(context);
    }

    const Compiled& ensureCompiled() {
        if (!compiled) compiled = compiledFor(fromUtf8(pattern), options);
        if (!compiled->code) throw RegExException(compiled->errorMessage, compiled->errorCode, compiled->errorOffset);
        const uint32_t pairs = compiled->captureCount + 1;
        if (!matchData || pcre2_get_ovector_count(matchData) < pairs) {
            if (matchData) pcre2_match_data_free(matchData);
            matchData = pcre2_match_data_create(pairs, nullptr);
        }
        ready = compiled.get();
        return *compiled;
    }

    // Returns the group count of the match, 0 when nothing matched.
    int run() {
        const Compiled& c = ready ? *ready : ensureCompiled();
        if (position > target.size()) return 0;
        if (target.size() - position < c.minLength) return 0;
        if (c.startBits && !mayStartIn(c.startBits, target, position)) return 0;
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(target.data());
        int rc = c.jit ? jitMatch(c, subject)
                       : pcre2_match(c.code, subject, target.size(), position, 0, matchData, context);
        if (rc == PCRE2_ERROR_NOMATCH) return 0;
        if (rc < 0) throw RegExException("Search failed: " + errorText(rc), rc);
        if (rc == 0) rc = int(pcre2_get_ovector_count(matchData)); // cannot happen: sized from the pattern
        position = pcre2_get_ovector_pointer(matchData)[1];
        return rc;
    }

    int jitMatch(const Compiled& c, PCRE2_SPTR subject) {
        int rc = pcre2_jit_match(c.code, subject, target.size(), position, 0, matchData, context);
        for (std::size_t size = kFirstLargerJitStack;
             rc == PCRE2_ERROR_JIT_STACKLIMIT && size <= kLargestJitStack; size *= 4) {
            pcre2_jit_stack* stack = pcre2_jit_stack_create(kJitStackStart, size, nullptr);
            if (!stack) break;
            pcre2_jit_stack_assign(context, nullptr, stack);
            rc = pcre2_jit_match(c.code, subject, target.size(), position, 0, matchData, context);
            pcre2_jit_stack_assign(context, threadJitStack, nullptr);
            pcre2_jit_stack_free(stack);
        }
        return rc;
    }

    void changed() {
        compiled.reset();
        ready = nullptr;
    }
};

RegEx::RegEx() : d(std::make_unique<Impl>()) {}
RegEx::RegEx(RegExOptions options) : d(std::make_unique<Impl>()) { d->options = options; }
RegEx::~RegEx() = default;

const std::string& RegEx::SearchPattern() const { return d->pattern; }

void RegEx::setSearchPattern(const std::string& pattern) {
    if (pattern == d->pattern) return;
    ++mPatternChanges;
    if (d->previousCompiled && d->previousOptions == d->options && pattern == d->previousPattern) {
        std::swap(d->pattern, d->previousPattern);
        std::swap(d->compiled, d->previousCompiled);
        d->ready = nullptr;
        mGroupCount = 0;
        return;
    }
    d->previousPattern = std::move(d->pattern);
    d->previousOptions = d->options;
    d->previousCompiled = std::move(d->compiled);
    d->pattern = pattern;
    d->changed();
    mGroupCount = 0;
}

const RegExOptions& RegEx::Options() const { return d->options; }

void RegEx::setOptions(RegExOptions options) {
    if (options == d->options) return;
    d->options = options;
    d->changed();
    mGroupCount = 0;
}

void RegEx::setCaseSensitive(bool on) {
    RegExOptions o = d->options;
    o.CaseSensitive = on;
    setOptions(o);
}

void RegEx::setDotMatchAll(bool on) {
    RegExOptions o = d->options;
    o.DotMatchAll = on;
    setOptions(o);
}

void RegEx::setLiteral(bool on) {
    RegExOptions o = d->options;
    o.Literal = on;
    setOptions(o);
}

void RegEx::Compile() { d->ensureCompiled(); }

int RegEx::CaptureCount() { return int(d->ensureCompiled().captureCount); }

std::size_t RegEx::MaxLookbehind() { return d->ensureCompiled().maxLookbehind; }

int RegEx::CaptureCountOf(const std::string& pattern) {
    // Compiled on its own and not kept: the options a scanner adds change
    // no group, and the interpreter's form is enough to ask.
    const std::u32string text = fromUtf8(pattern);
    int err = 0;
    PCRE2_SIZE errOffset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                      PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &errOffset, nullptr);
    if (!code) return -1;
    uint32_t count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    pcre2_code_free(code);
    return int(count);
}

std::size_t RegEx::FirstPossibleStart(std::u32string_view text, std::size_t from) {
    const Compiled& c = d->ready ? *d->ready : d->ensureCompiled();
    if (from > text.size() || text.size() - from < c.minLength) return NoPosition;
    // A match starting later than this would be shorter than the least length.
    const std::size_t last = text.size() - c.minLength;
    if (c.firstUnit) {
        for (std::size_t i = from; i <= last && i < text.size(); ++i)
            if (text[i] == c.firstUnit) return i;
        return NoPosition;
    }
    if (!c.startBits) return from;
    // As the engine reads its bits: one per character below 255, bit 255
    // for every character from 255 up; it tries no match at the very end.
    for (std::size_t i = from; i <= last && i < text.size(); ++i) {
        const uint32_t ch = text[i] < 255 ? uint32_t(text[i]) : 255u;
        if (c.startBits[ch >> 3] & (1u << (ch & 7))) return i;
    }
    return NoPosition;
}

bool RegEx::NoMatchStartsOnAWordCharacter() {
    const Compiled& c = d->ready ? *d->ready : d->ensureCompiled();
    return c.noWordStart;
}

bool RegEx::Search(std::u32string_view target, std::size_t start) {
    d->ownTarget.assign(target.data(), target.size());
    d->target = d->ownTarget;
    d->position = start;
    return Search();
}

bool RegEx::SearchBorrowed(std::u32string_view target, std::size_t start) {
    d->target = target;
    d->position = start;
    return Search();
}

bool RegEx::Search() {
    mGroupCount = 0;
    int n = d->run();
    if (n > 0) mOvector = pcre2_get_ovector_pointer(d->matchData);
    mGroupCount = n;
    return n > 0;
}

RegEx::PrefixAnswer RegEx::SearchPrefix(std::u32string_view prefix) {
    const Compiled& c = d->ready ? *d->ready : d->ensureCompiled();
    uint32_t all = 0;
    if (pcre2_pattern_info(c.code, PCRE2_INFO_ALLOPTIONS, &all) != 0 || !(all & PCRE2_ANCHORED))
        return PrefixAnswer::Undecided;
    // A hard partial match reports the prefix's end reached before any
    // complete match: anchored, the match is tried from the start alone,
    // so an answer that never reached the end holds for any longer text.
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    if (!data) throw RegExException("Search failed: no memory", PCRE2_ERROR_NOMEMORY);
    const int rc = pcre2_match(c.code, reinterpret_cast<PCRE2_SPTR>(prefix.data()), prefix.size(), 0,
                               PCRE2_PARTIAL_HARD, data, d->context);
    pcre2_match_data_free(data);
    if (rc == PCRE2_ERROR_PARTIAL) return PrefixAnswer::Undecided;
    if (rc == PCRE2_ERROR_NOMATCH) return PrefixAnswer::NotFound;
    if (rc < 0) throw RegExException("Search failed: " + errorText(rc), rc);
    return PrefixAnswer::Found;
}

std::size_t RegEx::SearchStartPosition() const { return d->position; }
void RegEx::setSearchStartPosition(std::size_t position) { d->position = position; }
std::u32string_view RegEx::Target() const { return d->target; }

std::u32string_view RegEx::SubExpressionString(int i) const {
    std::ptrdiff_t s = SubExpressionStart(i);
    std::ptrdiff_t e = SubExpressionEnd(i);
    if (s < 0 || e < s) return {};
    return d->target.substr(std::size_t(s), std::size_t(e - s));
}
