#include "textmodel/LineManager.h"

#include "textmodel/GapBuffer.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageKinds.h"
#include "textmodel/TextLineAttributes.h"

#include <stdexcept>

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
    m->lock();
    return m;
}

int64_t LineManager::TextLength() const { return TextStorage->Length(); }

// ---- loading ----

void LineManager::setText(int64_t length) {
    if (length < 0 || length > TextLength()) throw std::out_of_range("LineManager.setText: length out of range");
    clear();
    createLines(0, 0, length, 0, -1, false);
    // Only a load decides the document's line ending: the kind of the first
    // break. Edits convert their breaks to it and never change it.
    const auto& first = mTable.line(0);
    if (first->delimiterLength == 2) lineEnding = endingText("\r\n");
    else if (first->delimiterLength == 1)
        lineEnding = endingText(TextStorage->cellAt(first->Length() - 1) == U'\n' ? "\n" : "\r");
    NotifyLineCountChanged();
    NotifyMaxLineLengthChanged(longestLineIndex);
}

void LineManager::clear() {
    RemoveLineSymbols(0, Count() - 1);
    mTable.clear();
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

    // Divide at every break: CR LF, a lone CR, a lone LF.
    std::vector<std::shared_ptr<TextLine>> made;
    const int64_t tab = mTabwidth;
    int64_t lineStart = offset;
    auto emit = [&](int64_t end, int delimiter) {
        auto line = std::make_shared<TextLine>(lineStart, end - lineStart, delimiter, tab, indent, continuedFrom);
        line->isDirty = markDirty;
        made.push_back(std::move(line));
        lineStart = end;
    };
    int64_t pos = offset;
    bool pendingCR = false;
    for (std::u32string_view span : {first, second}) {
        const char32_t* p = span.data();
        const size_t n = span.size();
        for (size_t i = 0; i < n; ++i, ++pos) {
            const char32_t c = p[i];
            if (c > U'\r' && !pendingCR) continue;
            if (pendingCR) {
                pendingCR = false;
                if (c == U'\n') {
                    emit(pos + 1, 2);
                    continue;
                }
                emit(pos, 1);
            }
            if (c == U'\r') pendingCR = true;
            else if (c == U'\n') emit(pos + 1, 1);
        }
    }
    if (pendingCR) emit(pos, 1);

    // The rest after the last break becomes a line only when the new lines
    // reach the end of the table.
    if (reachesEnd) {
        auto last = std::make_shared<TextLine>(lineStart, offset + length - lineStart, 0, tab, indent, continuedFrom);
        made.push_back(std::move(last));
    }
    if (markDirty && !made.empty()) made.back()->isDirty = false;
    const int64_t count = int64_t(made.size());
    insertLines(startLine, made);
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
    if (mTable.Count() == 0) mTable.reserve(n);
    mTable.insert(index, lines);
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
    mTable.remove(first, count);
    if (longestLineIndex >= first + count) longestLineIndex -= count;
    else if (longestLineIndex >= first) needsLongestRescan = true;
}

// ---- lookups ----

std::shared_ptr<TextLine> LineManager::getLine(int64_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return mTable.line(index);
}

int64_t LineManager::findLineNumberForOffset(int64_t offset) const { return mTable.lineFromPosition(offset); }

int64_t LineManager::getLineNumberForOffset(int64_t offset, int64_t adjust) const {
    if (offset == 0) return 0;
    if (offset == TextLength() + adjust) {
        const int64_t n = Count();
        if (n == 0) return 0;
        return mTable.line(n - 1)->delimiterLength == 0 ? n - 1 : n;
    }
    return findLineNumberForOffset(offset);
}

std::vector<std::shared_ptr<TextLine>> LineManager::linesInRange(int64_t offset, int64_t length) const {
    std::vector<std::shared_ptr<TextLine>> out;
    const int64_t n = getLineNumberForOffset(offset, length);
    if (n < 0 || n > Count() - 1) return out;
    const int64_t end = offset + length;
    out.push_back(mTable.line(n));
    for (int64_t i = n + 1; i < Count() && mTable.start(i) <= end; ++i) out.push_back(mTable.line(i));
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

// ---- longest line ----

std::shared_ptr<TextLine> LineManager::getLongestLine() const { return getLine(longestLineIndex); }

void LineManager::rescanLengths() {
    // When the recorded line is the one line of the greatest length, a scan
    // would find it again: keep it without walking the document.
    if (longestLineIndex >= 0 && longestLineIndex < Count()) {
        const int64_t len = mTable.line(longestLineIndex)->Length();
        if (len == mTable.maxLength() && mTable.countOfLength(len) == 1) {
            longestLineLength = len;
            needsLongestRescan = false;
            NotifyMaxLineLengthChanged(longestLineIndex);
            return;
        }
    }
    longestLineIndex = -1;
    longestLineLength = -1;
    for (int64_t i = 0; i < Count(); ++i) {
        const int64_t len = mTable.line(i)->Length();
        if (len > longestLineLength) {
            longestLineIndex = i;
            longestLineLength = len;
        }
    }
    needsLongestRescan = false;
    if (longestLineIndex >= 0) NotifyMaxLineLengthChanged(longestLineIndex);
}

// ---- tab width, dirty marks ----

void LineManager::storeTabWidth(int64_t width) {
    mTabwidth = width;
    for (int64_t i = 0; i < Count(); ++i) mTable.line(i)->setTabWidth(width);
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
    for (int64_t i = 0; i < Count(); ++i) mTable.line(i)->isDirty = false;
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
    send(MsgLineChangedRange, first, &count);
}

void LineManager::NotifyLineCountChanged() { send(MsgLineCountChanged, Count(), nullptr); }

void LineManager::NotifyMaxLineLengthChanged(int64_t index) { send(MsgMaxLineLengthChanged, index, nullptr); }

void LineManager::RemoveLineSymbols(int64_t first, int64_t last) {
    std::shared_ptr<TextLineList> lines; // made for the first line found
    const int64_t from = std::max<int64_t>(first, 0), to = std::min(last, Count() - 1);
    for (int64_t i = from; i <= to; ++i) {
        const auto& line = mTable.line(i);
        if (!line->LineSymbols()) continue;
        if (!lines) lines = std::make_shared<TextLineList>();
        lines->push_back(line);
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
