#include "textmodel/LineManager.h"

#include "textmodel/GapBuffer.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageKinds.h"
#include "textmodel/TextLineAttributes.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Holds a recursive mutex entered for the scope, whatever happens to the
// line manager's lock field meanwhile.
class Entered {
public:
    explicit Entered(std::shared_ptr<std::recursive_mutex> m) : mutex(std::move(m)) {}
    ~Entered() { mutex->unlock(); }
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;

private:
    std::shared_ptr<std::recursive_mutex> mutex;
};

// The three line endings. (Assigned from these rather than from literals,
// which trips a false -Wrestrict in GCC 12.)
const std::string& endingText(const char* kind) {
    static const std::string cr("\r"), lf("\n"), crlf("\r\n");
    return kind[0] == '\n' ? lf : kind[1] == '\n' ? crlf : cr;
}

// The index of the first CR or LF in p[from, n), or n.
size_t nextLineBreak(const char32_t* p, size_t n, size_t from) {
    size_t i = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi32(int('\n')), cr = _mm_set1_epi32(int('\r'));
    auto maskOf = [&](const char32_t* q) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(v, lf), _mm_cmpeq_epi32(v, cr))));
    };
    for (; i + 16 <= n; i += 16) {
        const int m = maskOf(p + i) | maskOf(p + i + 4) << 4 | maskOf(p + i + 8) << 8 | maskOf(p + i + 12) << 12;
        if (m) return i + size_t(__builtin_ctz(unsigned(m)));
    }
#endif
    for (; i < n; ++i)
        if (p[i] == U'\n' || p[i] == U'\r') return i;
    return n;
}

} // namespace

LineManager::LineManager(std::shared_ptr<GapBuffer> storage, int64_t tabWidth) : TextStorage(std::move(storage)) {
    if (!TextStorage) throw std::invalid_argument("LineManager: no text storage");
    needsLongestRescan = false;
    lineEnding = endingText("\r");
    storeTabWidth(tabWidth);
}

LineManager::~LineManager() = default;

std::shared_ptr<std::recursive_mutex> LineManager::linesLock() const {
    std::lock_guard<std::mutex> g(mLinesLockField);
    return mLinesLock;
}

void LineManager::setLinesLock(std::shared_ptr<std::recursive_mutex> lock) {
    std::lock_guard<std::mutex> g(mLinesLockField);
    mLinesLock = std::move(lock);
}

std::shared_ptr<std::recursive_mutex> LineManager::enterLinesLock() {
    std::shared_ptr<std::recursive_mutex> m;
    {
        std::lock_guard<std::mutex> g(mLinesLockField);
        if (!mLinesLock) mLinesLock = std::make_shared<std::recursive_mutex>();
        m = mLinesLock;
    }
    if (!m->try_lock()) {
        mLinesLockWaiters.fetch_add(1, std::memory_order_acq_rel);
        m->lock();
        mLinesLockWaiters.fetch_sub(1, std::memory_order_acq_rel);
    }
    return m;
}

int64_t LineManager::TextLength() const { return TextStorage->Length(); }

// ---- loading ----

void LineManager::setText(int64_t length) {
    if (length < 0 || length > TextLength()) throw std::out_of_range("LineManager.setText: length out of range");
    clear();
    createLines(0, 0, length, 0, -1, false);
    mTable->settle();
    // Only a load decides the document's line ending: the kind of the first
    // break. Edits convert their breaks to it and never change it.
    if (const int64_t delimiter = mTable->delimiterLength(0); delimiter == 2) lineEnding = endingText("\r\n");
    else if (delimiter == 1)
        lineEnding = endingText(TextStorage->cellAt(mTable->length(0) - 1) == U'\n' ? "\n" : "\r");
    NotifyLineCountChanged();
    NotifyMaxLineLengthChanged(longestLineIndex);
}

void LineManager::clear() {
    RemoveLineSymbols(0, Count() - 1);
    if (mTable->heldElsewhere()) {
        // The old table stays with the lines held elsewhere, so that they
        // keep their offsets without a walk over every line.
        LineTable::retire(std::move(mTable));
        mTable = std::make_unique<LineTable>();
        mTable->setTabWidth(mTabwidth);
    } else {
        mTable->clear();
    }
    longestLineIndex = -1;
    longestLineLength = 0;
    lineEnding = endingText("\r");
    mFirstLineForIndentation = 0;
    mLastLineForIndentation = -1;
}

int64_t LineManager::createLines(int64_t startLine, int64_t offset, int64_t length, int64_t indent,
                                 int64_t continuedFrom, bool markDirty) {
    if (startLine < 0 || startLine > Count()) throw std::out_of_range("LineManager.createLines: line out of range");
    const auto [first, second] = TextStorage->cellSpans(offset, length);
    const bool reachesEnd = startLine == Count();
    // A load: room for as many lines as a text of short lines has (room
    // that is never used costs address space only).
    if (Count() == 0) mTable->reserve(length / 16 + 64);

    // Divide at every break: CR LF, a lone CR, a lone LF. The line ending
    // stays as it is (only a load sets it, in setText). The lines go into
    // the table as records, a batch at a time; each line longer than all
    // before it is recorded and announced once all are in.
    std::vector<std::pair<int64_t, int64_t>> records; // (index, length)
    int64_t longest = longestLineLength;
    constexpr int64_t kBatch = 1024;
    LineTable::Record batch[kBatch];
    int64_t inBatch = 0, made = 0;
    int64_t lineStart = offset;
    auto flush = [&] {
        mTable->insertRecords(startLine + made, batch, inBatch, markDirty);
        made += inBatch;
        inBatch = 0;
    };
    auto emit = [&](int64_t end, int64_t delimiter) {
        const int64_t len = end - lineStart;
        if (len > longest) {
            longest = len;
            records.emplace_back(startLine + made + inBatch, len);
        }
        batch[inBatch++] = {lineStart, len, delimiter};
        lineStart = end;
        if (inBatch == kBatch) flush();
    };
    int64_t pos = offset;
    bool pendingCR = false; // a CR at the end of the first piece
    for (std::u32string_view span : {first, second}) {
        const char32_t* p = span.data();
        const size_t n = span.size();
        size_t i = 0;
        if (pendingCR && n > 0) {
            pendingCR = false;
            if (p[0] == U'\n') {
                emit(pos + 1, 2);
                i = 1;
            } else {
                emit(pos, 1);
            }
        }
        for (;;) {
            i = nextLineBreak(p, n, i);
            if (i >= n) break;
            const int64_t at = pos + int64_t(i);
            if (p[i] == U'\n') {
                emit(at + 1, 1);
                ++i;
            } else if (i + 1 < n) {
                if (p[i + 1] == U'\n') {
                    emit(at + 2, 2);
                    i += 2;
                } else {
                    emit(at + 1, 1);
                    ++i;
                }
            } else {
                pendingCR = true; // the next piece decides
                ++i;
            }
        }
        pos += int64_t(n);
    }
    if (pendingCR) emit(pos, 1);

    // The rest after the last break becomes a line only when the new lines
    // reach the end of the table.
    if (reachesEnd) emit(offset + length, 0);
    flush();
    const int64_t count = made;
    if (markDirty && count > 0) mTable->setDirty(startLine + count - 1, false);
    // Lines made with an indent or a continuation get their objects now;
    // the others are made when asked for.
    if (indent != 0 || continuedFrom != -1) {
        for (int64_t i = startLine; i < startLine + count; ++i) {
            auto l = mTable->line(i);
            l->setIndent(indent);
            l->isContinuedFromLine = int32_t(std::clamp<int64_t>(continuedFrom, INT32_MIN, INT32_MAX));
        }
    }
    if (longestLineIndex >= startLine) longestLineIndex += count;
    for (const auto& [at, len] : records) {
        longestLineIndex = at;
        longestLineLength = len;
        NotifyMaxLineLengthChanged(at);
    }
    NotifyLineChangedRange(startLine, count);
    return count;
}

void LineManager::appendLine(std::shared_ptr<TextLine> line) { insertLine(Count(), std::move(line)); }

void LineManager::insertLine(int64_t index, std::shared_ptr<TextLine> line) {
    std::vector<std::shared_ptr<TextLine>> one{std::move(line)};
    insertLines(index, one);
}

void LineManager::insertLines(int64_t index, std::vector<std::shared_ptr<TextLine>>& lines) {
    if (index < 0 || index > Count()) throw std::out_of_range("LineManager.insertLine: index out of range");
    const int64_t n = int64_t(lines.size());
    if (n == 0) return;
    // Find the records first (the lines' lengths are at hand here), insert in
    // one step, then announce each record in order.
    std::vector<std::pair<int64_t, int64_t>> records; // (index, length)
    int64_t longest = longestLineLength;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t len = lines[size_t(i)]->Length();
        if (len > longest) {
            longest = len;
            records.emplace_back(index + i, len);
        }
    }
    mTable->insert(index, lines);
    if (longestLineIndex >= index) longestLineIndex += n;
    for (const auto& [at, len] : records) {
        longestLineIndex = at;
        longestLineLength = len;
        NotifyMaxLineLengthChanged(at);
    }
}

void LineManager::takeOutLines(int64_t first, int64_t count) {
    if (first < 0 || count < 0 || count > Count() - first)
        throw std::out_of_range("LineManager.takeOutLines: index out of range");
    if (count == 0) return;
    mTable->remove(first, count);
    if (longestLineIndex >= first + count) longestLineIndex -= count;
    else if (longestLineIndex >= first) needsLongestRescan = true;
}

// ---- lookups ----

std::shared_ptr<TextLine> LineManager::getLine(int64_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return mTable->line(index);
}

int64_t LineManager::findLineNumberForOffset(int64_t offset) const { return mTable->lineFromPosition(offset); }

int64_t LineManager::getLineNumberForOffset(int64_t offset, int64_t adjust) const {
    if (offset == 0) return 0;
    if (offset == TextLength() + adjust) {
        const int64_t n = Count();
        if (n == 0) return 0;
        return mTable->delimiterLength(n - 1) == 0 ? n - 1 : n;
    }
    return findLineNumberForOffset(offset);
}

std::vector<std::shared_ptr<TextLine>> LineManager::linesInRange(int64_t offset, int64_t length) const {
    std::vector<std::shared_ptr<TextLine>> out;
    const int64_t n = getLineNumberForOffset(offset, length);
    if (n < 0 || n > Count() - 1) return out;
    const int64_t end = offset + length;
    out.push_back(mTable->line(n));
    for (int64_t i = n + 1; i < Count() && mTable->start(i) <= end; ++i) out.push_back(mTable->line(i));
    return out;
}

std::vector<std::shared_ptr<TextLineAttributes>> LineManager::getAttributesOfLinesInRange(int64_t offset,
                                                                                          int64_t length) {
    std::vector<std::shared_ptr<TextLineAttributes>> out;
    for (const auto& line : linesInRange(offset, length)) out.push_back(line->getAttributes());
    return out;
}

void LineManager::setAttributesOfLinesInRange(int64_t offset, int64_t length,
                                               const std::vector<std::shared_ptr<TextLineAttributes>>& attributes) {
    const auto lines = linesInRange(offset, length);
    for (size_t i = 0; i < lines.size() && i < attributes.size(); ++i) lines[i]->setAttributes(attributes[i]);
}

// ---- highlighting ----

std::shared_ptr<HighlightContext>
LineManager::highlightLine(int64_t index, HighlightDefinition* definition, const GapBuffer& buffer,
                           const std::shared_ptr<HighlightContext>& incoming, Color defaultColor,
                           HighlightedLineCache* cache, HighlightScanners* scanners) {
    if (index < 0 || index >= Count()) return nullptr;
    std::shared_ptr<HighlightContext> carried;
    if (!mTable->lineIfMade(index) && !incoming) {
        // Found apart from the line: most lines need no object for it.
        thread_local TextLine::Highlighting computed;
        try {
            TextLine::Compute(definition, buffer, mTable->start(index), mTable->length(index), nullptr,
                              defaultColor, computed, cache, scanners);
        } catch (...) {
            computed.release();
            mTable->dropRuns(index); // as a failed highlighting leaves a line: no segments
            throw;
        }
        return storeWithoutObject(index, computed);
    }
    auto line = mTable->line(index);
    carried = line->Highlight(definition, buffer, incoming, defaultColor, cache, scanners);
    // An empty line leaves no context, whatever it stored before.
    if (line->Context() != carried) line->setContext(carried);
    line->setIncomingContext(incoming);
    return carried;
}

std::shared_ptr<HighlightContext> LineManager::storeWithoutObject(int64_t index, TextLine::Highlighting& computed) {
    // The runs are copied from the cache's image of their block when it has one.
    if (computed.onlySegments() &&
        (computed.image.empty() ? mTable->keepRuns(index, computed.pieces.runs, computed.withDefinition)
                                : mTable->keepPacked(index, computed.image, computed.withDefinition))) {
        computed.release();
        return nullptr;
    }
    auto line = mTable->line(index);
    std::shared_ptr<HighlightContext> carried = line->Highlight(computed);
    computed.release();
    if (line->Context() != carried) line->setContext(carried);
    line->setIncomingContext(nullptr);
    return carried;
}

bool LineManager::adoptHighlighting(int64_t index, TextLine::Highlighting& computed) {
    if (index < 0 || index >= Count() || mTable->lineIfMade(index)) return false;
    storeWithoutObject(index, computed);
    return true;
}

std::shared_ptr<HighlightContext> LineManager::contextAt(int64_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    const TextLine* line = mTable->lineIfMade(index);
    return line ? line->Context() : nullptr;
}

bool LineManager::highlightedWithIncoming(int64_t index, const HighlightContext* incoming) const {
    if (index < 0 || index >= Count()) return false;
    return mTable->highlightedWithIncoming(index, incoming);
}

void LineManager::forgetContexts() { mTable->forgetContexts(); }

std::vector<std::shared_ptr<TextLine>> LineManager::linesWithSymbols() const {
    std::vector<std::shared_ptr<TextLine>> out;
    out.reserve(mTable->symbolLines().size());
    for (TextLine* line : mTable->symbolLines()) out.push_back(mTable->handle(*line));
    return out;
}

const std::vector<TextLine*>& LineManager::symbolLines() const { return mTable->symbolLines(); }

int64_t LineManager::symbolLineCount() const { return mTable->linesWithSymbols(); }

void LineManager::forgetSymbols() { mTable->forgetSymbols(); }

// ---- longest line ----

std::shared_ptr<TextLine> LineManager::getLongestLine() const { return getLine(longestLineIndex); }

void LineManager::rescanLengths() {
    // When the recorded line is the one line of the greatest length, a scan
    // would find it again: keep it without walking the document.
    if (longestLineIndex >= 0 && longestLineIndex < Count()) {
        const int64_t len = mTable->length(longestLineIndex);
        if (len == mTable->maxLength() && mTable->countOfLength(len) == 1) {
            longestLineLength = len;
            needsLongestRescan = false;
            NotifyMaxLineLengthChanged(longestLineIndex);
            return;
        }
    }
    // Else the first line of the greatest length, found from the counts per
    // length and one pass over the compact records.
    longestLineIndex = -1;
    longestLineLength = -1;
    if (Count() > 0) {
        longestLineLength = mTable->maxLength();
        longestLineIndex = mTable->firstLineOfLength(longestLineLength);
    }
    needsLongestRescan = false;
    if (longestLineIndex >= 0) NotifyMaxLineLengthChanged(longestLineIndex);
}

// ---- tab width, dirty marks ----

void LineManager::storeTabWidth(int64_t width) {
    mTabwidth = width;
    mTable->setTabWidth(width);
}

void LineManager::setTabWidth(int64_t width) {
    Entered lock(enterLinesLock());
    storeTabWidth(width);
}

void LineManager::MarkAllLinesAsChanged() {
    Entered lock(enterLinesLock());
    NotifyLineChangedRange(0, Count());
}

void LineManager::clearDirtyLines() {
    Entered lock(enterLinesLock());
    mTable->clearDirty();
}

// ---- indentation window ----

void LineManager::LineNeedsIndentation(int64_t line) {
    auto l = getLine(line);
    if (!l) return;
    mFirstLineForIndentation = std::min(mFirstLineForIndentation, line);
    mLastLineForIndentation = std::max(mLastLineForIndentation, line);
    l->NeedsIndentation = true;
}

void LineManager::LineIsIndented(int64_t line) {
    if (line == mFirstLineForIndentation) mFirstLineForIndentation = line + 1;
}

void LineManager::IndentationFinished() {
    mFirstLineForIndentation = Count();
    mLastLineForIndentation = -1;
}

// ---- notifications ----

void LineManager::send(int64_t kind, int64_t info2, const int64_t* info3) {
    auto msg = std::make_shared<Message>(this, this);
    msg->AddInfo(1, kind);
    msg->AddInfo(2, info2);
    if (info3) msg->AddInfo(3, *info3);
    MessageCenter::sendMessage(msg);
}

void LineManager::NotifyLineChangedRange(int64_t first, int64_t count) {
    if (count < 1) return;
    if (mHoldChangedRanges) {
        mHeldChangedRanges.emplace_back(first, count);
        return;
    }
    send(MsgLineChangedRange, first, &count);
}

void LineManager::NotifyLineCountChanged() { send(MsgLineCountChanged, Count(), nullptr); }

void LineManager::NotifyMaxLineLengthChanged(int64_t index) { send(MsgMaxLineLengthChanged, index, nullptr); }

void LineManager::RemoveLineSymbols(int64_t first, int64_t last) {
    if (mTable->linesWithSymbols() == 0) return;
    std::shared_ptr<TextLineList> lines; // made for the first line found
    const int64_t from = std::max<int64_t>(first, 0), to = std::min(last, Count() - 1);
    if (from == 0 && to == Count() - 1) {
        // The whole table (a new text, a document let go): the table's record
        // of its lines with symbols names them all, without a walk.
        const auto& listed = mTable->symbolLines();
        lines = std::make_shared<TextLineList>();
        lines->reserve(listed.size());
        for (TextLine* line : listed)
            if (line->LineSymbols()) lines->push_back(mTable->handle(*line));
        if (lines->empty()) lines.reset();
    } else {
        mTable->forEachMade(from, to + 1, [&](int64_t i, TextLine& line) {
            if (!line.LineSymbols()) return;
            if (!lines) lines = std::make_shared<TextLineList>();
            lines->push_back(mTable->line(i));
        });
    }
    if (!lines) return;
    auto msg = std::make_shared<Message>(this, this);
    msg->AddInfo(1, MsgLineSymbolsRemoved);
    msg->AddInfo(2, lines);
    if (last - first <= 2)
        MessageCenter::sendMessage(msg);
    else
        MessageCenter::queueMessage(std::move(msg));
}
