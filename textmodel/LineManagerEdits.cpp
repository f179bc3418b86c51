// The line manager's edits: bringing the table back in step with the gap
// buffer after a change of its characters.

#include "textmodel/LineManager.h"

#include "platform/Utf.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/TextHasNoEncodingException.h"

#include <new>
#include <stdexcept>

namespace {
constexpr char32_t CR = U'\r';
constexpr char32_t LF = U'\n';
} // namespace

void LineManager::replace(int64_t offset, int64_t length, std::string_view text, bool markDirty) {
    const Utf8Scan scan = scanUtf8(text);
    if (!scan.valid) throw TextHasNoEncodingException();
    char32_t firstChar = 0;
    if (!text.empty()) {
        size_t i = 0;
        firstChar = readUtf8Char(text, i);
    }
    replaceCounted(offset, length, int64_t(scan.characters), firstChar, markDirty);
}

void LineManager::replace(int64_t offset, int64_t length, std::u32string_view cells, bool markDirty) {
    replaceCounted(offset, length, int64_t(cells.size()), cells.empty() ? char32_t(0) : cells.front(), markDirty);
}

bool LineManager::unfoldBeforeRemoval(int64_t index) {
    const TextLine* line = mTable->lineIfMade(index);
    if (!line || !line->folded) return true;
    toggleLineFolding(index);
    return !mTable->lineIfMade(index)->folded;
}

// Holds the changed ranges announced in its scope and sends them, in order,
// when it ends (also when an exception leaves it: the receivers then see the
// table as the edit left it).
class LineManager::HeldChangedRanges {
public:
    explicit HeldChangedRanges(LineManager& lines) : mLines(lines) { mLines.mHoldChangedRanges = true; }
    ~HeldChangedRanges() {
        mLines.mHoldChangedRanges = false;
        std::vector<std::pair<int64_t, int64_t>> held;
        held.swap(mLines.mHeldChangedRanges);
        // An announcement is a message made on the heap. Where memory has run
        // out (perhaps the edit's own failure is on its way out through
        // here), the ones left are not sent rather than end the program.
        try {
            for (const auto& [first, count] : held) mLines.NotifyLineChangedRange(first, count);
        } catch (const std::bad_alloc&) {
        }
    }
    HeldChangedRanges(const HeldChangedRanges&) = delete;
    HeldChangedRanges& operator=(const HeldChangedRanges&) = delete;

private:
    LineManager& mLines;
};

void LineManager::replaceCounted(int64_t offset, int64_t length, int64_t added, char32_t c, bool markDirty) {
    if (offset < 0 || length < 0) throw std::out_of_range("LineManager.replace: range out of range");
    // Objects of lines that earlier edits took out are free again now, when
    // nothing holds them: the lines this edit makes reuse them.
    mTable->reuseLeftLines();
    const int64_t ln = getLineNumberForOffset(offset, length);
    if (markDirty) LineNeedsIndentation(ln);
    const int64_t oldCount = Count();
    if (ln >= 0 && ln < oldCount) {
        // The characters of the changed text, read after the change (0 outside it).
        const int64_t textLength = TextLength();
        auto cell = [&](int64_t i) -> char32_t { return i >= 0 && i < textLength ? TextStorage->cellAt(i) : 0; };

        std::shared_ptr<TextLine> first = mTable->line(ln);
        const int64_t firstOffset = first->Offset();
        const int64_t firstEnd = firstOffset + first->Length();
        const int64_t n = length > 0 ? getNumberOfAffectedLines(ln, offset, length) : 1;
        // A CR now right before an LF at the start of the change: they make one
        // break, which may belong to the line before.
        const bool pairAtStart = cell(offset - 1) == CR && cell(offset) == LF;

        // One character typed inside a line, not a break and not between the
        // CR and the LF of a break.
        const bool oneInserted = length == 0 && added == 1 && c != CR && c != LF &&
                                 !(cell(offset - 1) == CR && cell(offset + 1) == LF);
        // One character deleted: an ordinary one, or a one-character break that
        // joins the next line; never one half of a CR LF, never one whose
        // removal brings a CR and an LF together.
        const bool oneRemoved = length == 1 && added == 0 &&
                                !(first->delimiterLength == 2 && offset >= firstEnd - 2) && !pairAtStart;
        const bool rebuild = !oneInserted && !oneRemoved;
        // The break between the line before and this one becomes CR LF.
        const bool joinBefore = rebuild && pairAtStart && offset == firstOffset && ln > 0;
        const int64_t at = joinBefore ? ln - 1 : ln; // the first line of the span
        const int64_t stop = ln + n;                  // one past the last line of the span

        // Folds of the lines that leave the table, and of the rebuilt line,
        // are opened first, so that no hidden line is left without its fold.
        for (int64_t i = ln + 1; i < stop; ++i) unfoldBeforeRemoval(i);
        bool stillFolded = false;
        if (rebuild) {
            if (joinBefore) unfoldBeforeRemoval(at);
            stillFolded = !unfoldBeforeRemoval(ln);
        }
        if (joinBefore) first = mTable->line(at);

        // Merge: the first line of the span takes in the others.
        std::shared_ptr<HighlightContext> savedContext;
        bool merged = false;
        if (length > 0 || joinBefore) {
            merged = true;
            const auto& last = mTable->line(stop - 1);
            savedContext = last->Context();
            const int64_t spanEnd = last->Offset() + last->Length();
            const int8_t delimiter = last->delimiterLength;
            first->setLength(spanEnd - first->Offset());
            first->delimiterLength = delimiter;
            RemoveLineSlice(at + 1, stop);
            // One character deleted inside the line: its path below sees to
            // the segments.
            if (rebuild || stop - at > 1) first->InvalidateWords();
        }

        if (oneInserted) {
            RemoveLineSymbols(ln, ln);
            first->setLength(first->Length() + 1);
            mTable->shiftStarts(ln + 1, 1);
            if (!first->KeepWordsAfterTyping(offset - firstOffset, c)) first->InvalidateWords();
            NotifyLineChangedRange(ln, 1);
            if (first->Length() > longestLineLength) {
                longestLineIndex = ln;
                longestLineLength = first->Length();
                NotifyMaxLineLengthChanged(ln);
            }
        } else if (oneRemoved) {
            RemoveLineSymbols(ln, ln);
            first->setLength(first->Length() - 1);
            mTable->shiftStarts(ln + 1, -1);
            // (Joined lines lost their segments in the merge.)
            if (stop - at > 1 || !first->KeepWordsAfterDeleting(offset - firstOffset)) first->InvalidateWords();
            NotifyLineChangedRange(ln, 1);
            if (ln == longestLineIndex) {
                needsLongestRescan = true;
            } else if (!needsLongestRescan && first->Length() > longestLineLength) {
                // A line joined from two may outgrow the record.
                longestLineIndex = ln;
                longestLineLength = first->Length();
                NotifyMaxLineLengthChanged(ln);
            }
        } else {
            HeldChangedRanges held(*this);
            const bool hidden = !first->visible;
            const int64_t spanOffset = first->Offset();
            const int64_t newLength = first->Length() - length + added;
            removeLine(at);
            const int64_t made =
                createLines(at, spanOffset, newLength, first->indent(), first->isContinuedFromLine, markDirty);
            // Lines made in place of a hidden line stay inside its fold.
            if (hidden) mTable->setVisible(at, at + made, false);
            if (made > 0) {
                const auto& fresh = mTable->line(at);
                fresh->AdoptLine(*first);
                // A fold that could not be opened stays with its line.
                if (stillFolded) fresh->folded = true;
            }
            mTable->shiftStarts(at + made, added - length);
            if (merged && savedContext && made > 0) {
                mTable->line(at)->setContext(savedContext);
                NotifyLineChangedRange(at, 1);
            }
        }
    }
    if (needsLongestRescan) rescanLengths();
    if (Count() != oldCount) NotifyLineCountChanged();
}

int64_t LineManager::getNumberOfAffectedLines(int64_t line, int64_t offset, int64_t length) const {
    if (length == 0) return 1;
    if (mTable->delimiterLength(line) == 0) return 1;
    const int64_t end = offset + length;
    const int64_t lineEnd = mTable->start(line) + mTable->length(line);
    if (end < lineEnd) return 1;
    if (end == lineEnd) return 2;
    return findLineNumberForOffset(end) - line + 1;
}

void LineManager::fixOffsets(int64_t first, int64_t offset) {
    if (first < 0 || first >= Count()) return;
    mTable->shiftStarts(first, offset - mTable->start(first));
}

void LineManager::removeLine(int64_t index) {
    if (index < 0 || index >= Count()) throw std::out_of_range("LineManager.removeLine: index out of range");
    RemoveLineSymbols(index, index);
    takeOutLines(index, 1);
}

void LineManager::RemoveLineSlice(int64_t first, int64_t stop) {
    if (first < 0) first += Count();
    if (stop <= 0) stop += Count();
    if (first >= stop) return;
    if (first < 0 || stop > Count()) throw std::out_of_range("LineManager.RemoveLineSlice: index out of range");
    RemoveLineSymbols(first, stop - 1);
    // The line behind the slice moves into its place: rescan for it too.
    if (first <= longestLineIndex && longestLineIndex <= stop) needsLongestRescan = true;
    takeOutLines(first, stop - first);
}
