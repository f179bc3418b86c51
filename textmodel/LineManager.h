#pragma once

#include "textmodel/LineTable.h"
#include "textmodel/TextLine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class GapBuffer;
class HighlightContext;
class HighlightDefinition;
class HighlightScanners;
class HighlightedLineCache;
class TextLineAttributes;

// The line table over a gap buffer: the document's lines in order, each with
// its absolute offset, its length including its line break and the length of
// that break; the document's line ending, the longest line, the tab width and
// the window of lines waiting for automatic indentation. Every change of the
// table is announced on the message bus, type and sender being this object.
//
// Invariants from the first setText on: Count >= 1; line 0 starts at 0 and
// each line starts where the one before ends; the last line ends at
// TextLength and has no break, every other line ends with its break.
//
// Storage (LineTable): a 12-byte record per line (its start in a LineStarts
// with a lazily applied shift, its length, break length and dirty mark) in
// gap buffers of plain values, so a load is one pass over the cells, a change
// of length moves later offsets in O(1), inserting lines moves records only
// between the gap and the edit, and offset-to-line lookup bisects plain
// integers. A line's TextLine object is made when getLine first asks for it
// and is that line's object from then on.
//
// Threads: the editor and its highlighter thread use the table under the
// lines lock (linesLock, entered through LinesLock guards). The operations
// that the editor calls without a guard (TabWidth assignment,
// MarkAllLinesAsChanged, clearDirtyLines) enter the lock themselves.
class LineManager {
public:
    LineManager(std::shared_ptr<GapBuffer> storage, int64_t tabWidth);
    virtual ~LineManager();
    LineManager(const LineManager&) = delete;
    LineManager& operator=(const LineManager&) = delete;

    // Divides the first `length` characters of the storage into lines,
    // replacing the table. std::out_of_range (nothing changed) for a length
    // outside 0 .. TextLength.
    void setText(int64_t length);
    void clear();

    int64_t Count() const { return mTable->Count(); }
    // Null outside 0 .. Count - 1.
    std::shared_ptr<TextLine> getLine(int64_t index) const;
    // The object of the line at an index known to exist (0 .. Count - 1), or
    // null when none was made yet: such a line was never highlighted, so it
    // has no segments, placeholders or symbols. For walks over many lines.
    TextLine* lineIfMade(int64_t index) const { return mTable->lineIfMade(index); }
    // The length of the line at an index known to exist; nothing is made.
    int64_t lineLength(int64_t index) const { return mTable->length(index); }
    // Where the line at an index known to exist starts in the text.
    int64_t lineStart(int64_t index) const { return mTable->start(index); }
    // Where the line stands in the table; -1 when it is not in it.
    int64_t indexOfLine(const TextLine& line) const { return mTable->indexOf(line); }
    // How many lines hold placeholders (kept as lines are highlighted, come
    // and go), so that a search for one ends at once when there is none.
    int64_t linesWithPlaceholders() const { return mTable->linesWithPlaceholders(); }
    // The line holding offset (adjust: the length of the caller's range, see
    // the cases in the source). -1 before the text.
    int64_t getLineNumberForOffset(int64_t offset, int64_t adjust) const;
    // Readies the table for edits in line `index` (see
    // LineTable::prepareEditAt); nothing read changes. Under the lines lock.
    void prepareEditsIn(int64_t index) { mTable->prepareEditAt(index + 1); }

    std::vector<std::shared_ptr<TextLineAttributes>> getAttributesOfLinesInRange(int64_t offset, int64_t length);
    void setAttributesOfLinesInRange(int64_t offset, int64_t length,
                                     const std::vector<std::shared_ptr<TextLineAttributes>>& attributes);

    int64_t LongestLineIdx() const { return longestLineIndex; }
    std::shared_ptr<TextLine> getLongestLine() const;
    void rescanLengths();

    int64_t TabWidth() const { return mTabwidth; }
    void setTabWidth(int64_t width);

    // The indentation window.
    void LineNeedsIndentation(int64_t line);
    void LineIsIndented(int64_t line);
    void IndentationFinished();
    int64_t FirstLineForIndentation() const { return mFirstLineForIndentation; }
    int64_t LastLineForIndentation() const { return mLastLineForIndentation; }

    // ---- edits (LineManagerEdits.cpp) ----
    // After the gap buffer has replaced `length` characters at `offset` by
    // `text` (UTF-8; its line breaks converted to lineEnding), brings the
    // table back in step: one character typed or deleted inside a line only
    // adjusts that line (O(log Count)); everything else takes out the touched
    // lines and divides their new text again. A change next to a line break
    // that joins or splits a CR LF pair, or one that inserts or removes a CR
    // or an LF on its own, is always divided again, so the table equals a
    // fresh split of the text after every edit. Offsets are those before the
    // change. Nothing happens on a table without lines.
    void replace(int64_t offset, int64_t length, std::string_view text, bool markDirty);
    // The same with the new text as cells (valid characters, breaks converted).
    void replace(int64_t offset, int64_t length, std::u32string_view cells, bool markDirty);
    void insert(int64_t offset, std::string_view text, bool markDirty) { replace(offset, 0, text, markDirty); }
    void remove(int64_t offset, int64_t length) { replace(offset, length, std::string_view(), true); }

    // ---- folding and visible rows (LineManagerFolding.cpp) ----
    // The hidden lines are kept as runs beside the table, so every mapping
    // below bisects them; while nothing is hidden each answers at once.
    int64_t invisibleLines() const;
    // Folds or unfolds the block that a start or end line belongs to;
    // returns its start line, or -1 (nothing changed).
    int64_t toggleLineFolding(int64_t line);
    // Clears the line's own fold and shows the lines it hid, keeping hidden
    // the inside of a still folded block among them; meant for a folded
    // line that no longer starts a block, which toggling would treat as the
    // end of the enclosing block. Sends MsgLineCountChanged when lines
    // appeared. False when the line is not folded.
    bool unfoldLine(int64_t line);
    void foldAll();
    void unfoldAll();
    // Unfolds the folded blocks around a line, innermost first, until it is
    // visible.
    void revealLine(int64_t line);
    int64_t nextVisibleLine(int64_t line) const;
    int64_t previousVisibleLine(int64_t line) const;
    // The line shown at a visible row, and the row of a line.
    int64_t getNumberOfLinesNeededToView(int64_t row) const;
    int64_t getNumberOfVisibleLinesUpToLine(int64_t line) const;
    // The end of the block a line opens, the start of the block a line
    // closes; -1 when there is none.
    int64_t nextBlockEndLine(int64_t line, bool anyLine) const;
    int64_t previousBlockStartLine(int64_t line, bool anyLine) const;

    // ---- highlighting, for the background highlighter ----
    // Highlights the line as TextLine::Highlight does and records the
    // context it leaves open (setContext) and the one it came in from
    // (setIncomingContext). A line without object whose highlighting holds
    // nothing but segments, coming in from no context, keeps them in the
    // table and gets no object (its object, made later, takes them). Returns
    // the context left open; null for an index outside the table. With a
    // cache and scanners, as for TextLine::Highlight.
    std::shared_ptr<HighlightContext> highlightLine(int64_t index, HighlightDefinition* definition,
                                                    const GapBuffer& buffer,
                                                    const std::shared_ptr<HighlightContext>& incoming,
                                                    Color defaultColor, HighlightedLineCache* cache = nullptr,
                                                    HighlightScanners* scanners = nullptr);
    // Gives a line that has no object, coming in from no context, the
    // highlighting computed apart for its text (the line's place and text
    // did not change since) as highlightLine would; the highlighting is
    // emptied. False, nothing done, for a line outside the table or with an
    // object.
    bool adoptHighlighting(int64_t index, TextLine::Highlighting& computed);
    // The context open at the end of a line (a line without object has
    // none); nothing is made. Null outside the table.
    std::shared_ptr<HighlightContext> contextAt(int64_t index) const;
    // Whether a line was last highlighted coming in from `incoming`; false
    // outside the table. Nothing is made.
    bool highlightedWithIncoming(int64_t index, const HighlightContext* incoming) const;
    // Every line forgets the contexts of its last highlighting
    // (TextLine::ForgetContexts), before the lines are highlighted with
    // another definition.
    void forgetContexts();
    // The lines listed as holding document symbols (LineTable::symbolLines:
    // a line that lost them on being highlighted again stays listed until
    // it leaves), in no particular order, and their number; nothing is
    // walked. forgetSymbols() drops every line's symbols and empties the
    // list, before the lines are highlighted with another definition.
    std::vector<std::shared_ptr<TextLine>> linesWithSymbols() const;
    const std::vector<TextLine*>& symbolLines() const;
    int64_t symbolLineCount() const;
    void forgetSymbols();

    // Announces every line as changed.
    void MarkAllLinesAsChanged();
    // Clears every line's dirty mark.
    void clearDirtyLines();

    // The lock shared with the highlighter thread: null until the first
    // guard; the editor sets it to null when it stops its highlighter.
    std::shared_ptr<std::recursive_mutex> linesLock() const;
    void setLinesLock(std::shared_ptr<std::recursive_mutex> lock);
    // Enters linesLock, making it first when there is none, and returns the
    // very mutex entered (the caller leaves that one).
    std::shared_ptr<std::recursive_mutex> enterLinesLock();
    // How many threads are blocked in enterLinesLock at this moment. The
    // highlighter thread lets them in before it takes the lock again.
    int64_t linesLockWaiters() const { return mLinesLockWaiters.load(std::memory_order_acquire); }

    // The document's line ending (UTF-8): "\r", "\n" or "\r\n".
    std::string lineEnding = "\r";

protected:
    // Makes the lines of `length` characters at `offset` and inserts them at
    // startLine in one step. Returns the number of lines made.
    // std::out_of_range for startLine outside 0 .. Count or a text range
    // outside the storage.
    int64_t createLines(int64_t startLine, int64_t offset, int64_t length, int64_t indent, int64_t continuedFrom,
                        bool markDirty);
    void appendLine(std::shared_ptr<TextLine> line);
    // std::out_of_range for index outside 0 .. Count.
    void insertLine(int64_t index, std::shared_ptr<TextLine> line);
    // Inserts lines at index in one step, recording each one that is longer
    // than the recorded longest line, in order; a recorded line at or after
    // index moves with the lines it follows.
    void insertLines(int64_t index, std::vector<std::shared_ptr<TextLine>>& lines);
    // Takes lines first .. first + count - 1 out of the table (they keep their
    // offsets); a recorded longest line behind them moves down with the
    // others, one among them flags needsLongestRescan. No message.
    void takeOutLines(int64_t first, int64_t count);

    // Edits.
    int64_t getNumberOfAffectedLines(int64_t line, int64_t offset, int64_t length) const;
    // Lines from `first` on start at `offset`, `offset` + the first one's
    // length, and so on (one lazy shift of the starts).
    void fixOffsets(int64_t first, int64_t offset);
    void removeLine(int64_t index);
    // Removes lines first .. stop - 1 of the table; a negative first, or a
    // stop of 0 or less, counts from the end.
    void RemoveLineSlice(int64_t first, int64_t stop);
    int64_t calcInvisibleLines() const;

    int64_t TextLength() const;
    int64_t findLineNumberForOffset(int64_t offset) const;
    // The lines a text range touches: the line of its start and each later
    // line starting at or before its end.
    std::vector<std::shared_ptr<TextLine>> linesInRange(int64_t offset, int64_t length) const;

    void NotifyLineChangedRange(int64_t first, int64_t count);
    void NotifyLineCountChanged();
    void NotifyMaxLineLengthChanged(int64_t index);
    void RemoveLineSymbols(int64_t first, int64_t last);

    // Replaced by a fresh table when the text is replaced while lines of the
    // old one are held elsewhere (the old one then goes with those lines).
    std::unique_ptr<LineTable> mTable = std::make_unique<LineTable>();
    std::shared_ptr<GapBuffer> TextStorage;
    int64_t longestLineIndex = 0;
    int64_t longestLineLength = 0;
    bool needsLongestRescan = false;

private:
    // Stores a highlighting computed for a line without object, coming in
    // from no context; returns the context it leaves open.
    std::shared_ptr<HighlightContext> storeWithoutObject(int64_t index, TextLine::Highlighting& computed);
    void storeTabWidth(int64_t width);
    // replace with the text's length in characters and its first character.
    void replaceCounted(int64_t offset, int64_t length, int64_t added, char32_t firstChar, bool markDirty);
    // Unfolds a folded line before it is taken out of the table; true when it
    // is no longer folded.
    bool unfoldBeforeRemoval(int64_t index);
    void send(int64_t kind, int64_t info2, const int64_t* info3);

    // While an edit rebuilds lines, their changed range is held back and
    // announced once the lines behind them have moved too, so a receiver
    // never reads a table half in step with the text.
    class HeldChangedRanges;
    bool mHoldChangedRanges = false;
    std::vector<std::pair<int64_t, int64_t>> mHeldChangedRanges;

    mutable std::mutex mLinesLockField; // guards the pointer in mLinesLock
    std::shared_ptr<std::recursive_mutex> mLinesLock;
    std::atomic<int64_t> mLinesLockWaiters{0};
    int64_t mFirstLineForIndentation = 0;
    int64_t mLastLineForIndentation = 0;
    int64_t mTabwidth = 0;
};
