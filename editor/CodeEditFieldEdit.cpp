// The edit core: every change of the text passes through private_replace or
// private_remove; loading a whole text is the Text assignment.
#include "editor/CodeEditField.h"

#include "editor/EditHelpers.h"
#include "editor/LineAttributesRecord.h"
#include "editor/UndoManager.h"
#include "editor/UndoableDelete.h"
#include "editor/UndoableReplace.h"
#include "highlighting/LineHighlighter.h"
#include "platform/Beep.h"
#include "platform/Utf.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/ModifiedLineRangeManager.h"
#include "textmodel/TextHasNoEncodingException.h"

#include <QEvent>
#include <QTimerEvent>

#include <algorithm>
#include <stdexcept>

namespace {

// More lines than this switch folding off while they are loaded.
constexpr int64_t kMaxFoldingLines = 15000;
// A selection replaced by this much UTF-8 or more (a giant paste) is decoded
// straight into the store.
constexpr size_t kInsertedInPlaceBytes = size_t(1) << 20;

// Sets a flag for one scope, cleared again also when an exception leaves it.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : mFlag(flag) { mFlag = true; }
    ~FlagScope() { mFlag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& mFlag;
};

std::u32string decodeOrThrow(std::string_view text) {
    auto cells = utf8ToUtf32(text);
    if (!cells) throw TextHasNoEncodingException();
    return std::move(*cells);
}

} // namespace

// Suspends repainting for one scope (the nesting counter goes up and down
// again), also when an exception leaves it.
CodeEditField::RepaintSuspension::RepaintSuspension(CodeEditField& field) : mField(field) {
    mField.setIgnoreRepaint(true);
}

CodeEditField::RepaintSuspension::~RepaintSuspension() { mField.setIgnoreRepaint(false); }

// ---- replacing and removing ----

void CodeEditField::requestHighlight() {
    // A replayed group asks once, when it is complete (the lines lock is
    // held throughout, so the thread could not start earlier anyway).
    if (mReplayingHistory) {
        mHighlightDeferred = true;
        return;
    }
    mHighlightDeferred = false; // this request covers one left by a failed replay
    if (mKeyHighlightHolds > 0) {
        ++mHighlightRequests;
        mHighlightHeld.store(true);
        return;
    }
    Highlight();
}

CodeEditField::KeyHighlightHold::KeyHighlightHold(CodeEditField& field) : mField(field) {
    ++mField.mKeyHighlightHolds;
}

CodeEditField::KeyHighlightHold::~KeyHighlightHold() {
    if (--mField.mKeyHighlightHolds > 0) return;
    mField.guarded("CodeEditField.HandleKeyDown", [this] { mField.releaseKeyHighlight(); });
}

void CodeEditField::releaseKeyHighlight() {
    const int64_t from = mKeyChangedFrom;
    mKeyChangedFrom = -1;
    if (!mHighlightHeld.load()) return;
    if (mHighlighter && from >= 0) {
        // The lines the key changed, as the caret-line rule colours them:
        // from the first one down while the context it leaves changes, and
        // the caret line (after Return the line below the split one, which
        // that carry leaves to the thread).
        const int64_t caretLine = CaretLine();
        mHighlighter->HighlightLine(from);
        if (caretLine > from) mHighlighter->HighlightLine(caretLine);
    }
    // Shown, the control starts the thread once the key's repaint is done
    // (heldHighlightPainted); hidden, it has no repaint to wait for.
    mHeldHighlightAwaitsPaint = isVisible() && updatesEnabled();
    mHeldHighlightStart.start(mHeldHighlightAwaitsPaint ? kHeldHighlightWait : 0, this);
}

void CodeEditField::heldHighlightPainted() {
    if (!mHeldHighlightAwaitsPaint || !mHeldHighlightStart.isActive()) return;
    mHeldHighlightAwaitsPaint = false;
    // Started inside the event loop's pass that delivered the paint, the
    // timer is due on its next one.
    mHeldHighlightStart.start(0, this);
}

void CodeEditField::timerEvent(QTimerEvent* event) {
    if (event->timerId() == mLongestLineMeasure.timerId()) {
        guarded("CodeEditField.MaxLineLengthChanged", [this] { measureLongestLine(); });
        return;
    }
    if (event->timerId() != mHeldHighlightStart.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    mHeldHighlightStart.stop();
    mHeldHighlightAwaitsPaint = false;
    if (!mHighlightHeld.exchange(false)) return;
    guarded("CodeEditField.Highlight", [this] { HighlightNow(nullptr); });
}

void CodeEditField::private_replace(int64_t offset, int64_t length, std::u32string_view text, bool markDirty,
                                    int64_t eventID, bool keepSelection, bool noBracketMatch) {
    recordedReplace(offset, length, text, nullptr, markDirty, eventID, keepSelection, noBracketMatch);
}

void CodeEditField::replaceGiven(int64_t offset, int64_t length, std::u32string& given, bool markDirty,
                                 int64_t eventID, bool keepSelection, bool noBracketMatch) {
    recordedReplace(offset, length, given, &given, markDirty, eventID, keepSelection, noBracketMatch);
}

void CodeEditField::recordedReplace(int64_t offset, int64_t length, std::u32string_view text, std::u32string* given,
                                    bool markDirty, int64_t eventID, bool keepSelection, bool noBracketMatch,
                                    const std::string* utf8) {
    if (ReadOnly()) {
        Beep();
        return;
    }
    // The recorded action keeps the two texts; the events read them there.
    std::shared_ptr<UndoableReplace> action;
    // A text given as UTF-8, its breaks converted to the document's line
    // ending.
    std::string converted;
    std::string_view bytes;
    {
        LinesLock lock(this);
        const auto storage = TextStorage();
        const auto table = lines();
        const int64_t textLength = storage->Length();
        if (offset < 0 || offset > textLength)
            throw std::out_of_range("CodeEditField.private_replace: offset outside the text");
        length = std::clamp<int64_t>(length, 0, textLength - offset);
        const SelectionReport before = selectionReport();

        // A replayed undo record is put back verbatim and recorded nowhere
        // (the manager takes nothing while it replays), so its text is used
        // where it stands; anything else is recorded before the change, its
        // breaks converted to the document's line ending.
        std::u32string_view newText = text;
        int64_t newLength = int64_t(text.size());
        const bool replaying = UndoMgr()->IsUndoing();
        if (utf8) {
            bytes = *utf8;
            if (!replaying && needsLineBreakConversion(bytes, table->lineEnding)) {
                converted = convertLineBreaks(bytes, table->lineEnding);
                bytes = converted;
            }
            newLength = int64_t(scanUtf8(bytes).characters);
        }
        if (!replaying) {
            std::u32string replaced = length > 0 ? storage->getCells(offset, length) : std::u32string();
            if (eventID < 0) eventID = CurrentEventID;
            LineAttributesRecord attributes = LineAttributesRecord::read(*table, offset, length);
            if (utf8) {
                action = std::make_shared<UndoableReplace>(*this, offset, length, std::move(replaced), newLength,
                                                           std::move(attributes), CaretPos(), eventID);
            } else {
                const std::u32string ending = lineEndingCells();
                std::u32string inserted = given && !needsLineBreakConversion(text, ending)
                                              ? std::move(*given)
                                              : convertLineBreaks(text, ending);
                action = std::make_shared<UndoableReplace>(*this, offset, length, std::move(replaced),
                                                           std::move(inserted), std::move(attributes), CaretPos(),
                                                           eventID);
                newText = action->edit().inserted;
                newLength = int64_t(newText.size());
            }
            UndoMgr()->Push(action);
        }
        if (utf8) {
            storage->replace(offset, length, bytes);
            // Just before the gap, in one piece.
            newText = storage->cellSpans(offset, newLength).first;
        } else {
            storage->replaceCells(offset, length, newText);
        }
        table->replace(offset, length, newText, markDirty);

        forgetIndentationState(offset, newLength);

        if (!keepSelection) {
            placeSelectionAfterEdit(offset + newLength, 0, before);
        } else {
            const SelectionBounds s = shiftSelection({SelStart(), SelStart() + SelLength()}, offset, length, newLength);
            placeSelectionAfterEdit(s.start, std::max<int64_t>(0, s.end - s.start), before);
        }
    }
    requestHighlight();
    if (!action) return; // replaying

    const std::u32string& replaced = action->edit().removed;
    HandleTextChanged();
    if (!replaced.empty() && TextRemoved) TextRemoved(offset, utf32ToUtf8(replaced));
    if (utf8) {
        if (TextInserted) TextInserted(offset, std::string(bytes));
        return;
    }
    const std::u32string& inserted = action->edit().inserted;
    if (TextInserted) TextInserted(offset, utf32ToUtf8(inserted));

    if (noBracketMatch || inserted.size() != 1 || !HighlightMatchingBrackets || !IsBlockChar(inserted)) return;
    if (std::u32string_view(U")]}").find(inserted[0]) != std::u32string_view::npos)
        HighlightOpeningBlock(inserted, offset);
    else
        HighlightClosingBlock(inserted, offset);
}

std::u32string CodeEditField::private_cells(int64_t offset, int64_t length) {
    const auto storage = TextStorage();
    offset = std::clamp<int64_t>(offset, 0, storage->Length());
    return storage->getCells(offset, std::clamp<int64_t>(length, 0, storage->Length() - offset));
}

void CodeEditField::private_remove(int64_t offset, int64_t length, bool moveCaret) {
    LinesLock lock(this);
    if (ReadOnly()) {
        Beep();
        return;
    }
    if (length <= 0) return;
    const auto storage = TextStorage();
    const auto table = lines();
    const int64_t textLength = storage->Length();
    if (offset < 0 || offset > textLength)
        throw std::out_of_range("CodeEditField.private_remove: offset outside the text");
    length = std::min(length, textLength - offset);
    if (length == 0) return;

    const int64_t selStart = SelStart();
    const SelectionReport before = selectionReport();
    const auto action = std::make_shared<UndoableDelete>(*this, offset, length, storage->getCells(offset, length),
                                                         LineAttributesRecord::read(*table, offset, length),
                                                         CaretPos(), CurrentEventID);
    UndoMgr()->Push(action);
    storage->replaceCells(offset, length, std::u32string_view());
    table->remove(offset, length);
    forgetIndentationState(offset, 0);
    const auto placeSelection = [&] {
        if (moveCaret) {
            placeSelectionAfterEdit(selStart - length, 0, before);
        } else {
            const SelectionBounds s = shiftSelection({SelStart(), SelStart() + SelLength()}, offset, length, 0);
            placeSelectionAfterEdit(s.start, std::max<int64_t>(0, s.end - s.start), before);
        }
    };
    // Announced once the line table is in step with the text; a handler
    // that throws still leaves the selection inside the text.
    if (TextRemoved) {
        try {
            TextRemoved(offset, utf32ToUtf8(action->text()));
        } catch (...) {
            placeSelection();
            throw;
        }
    }
    placeSelection();
    requestHighlight();
    HandleTextChanged();
}

void CodeEditField::internalReplace(int64_t offset, int64_t length, std::u32string_view text) {
    LinesLock lock(this);
    if (ReadOnly()) return;
    const auto storage = TextStorage();
    if (offset < 0 || offset > storage->Length())
        throw std::out_of_range("CodeEditField.internalReplace: offset outside the text");
    length = std::clamp<int64_t>(length, 0, storage->Length() - offset);
    std::u32string cells(text);
    if (cells == U"\r" || cells == U"\x03") cells = lineEndingCells();
    storage->replaceCells(offset, length, cells);
    lines()->replace(offset, length, std::u32string_view(cells), false);
    forgetIndentationState(offset, int64_t(cells.size()));
}

void CodeEditField::Insert(int64_t offset, const std::string& text) {
    private_replace(offset, 0, decodeOrThrow(text), true, -1, false, false);
}

void CodeEditField::Replace(int64_t offset, int64_t length, const std::string& text, bool markDirty) {
    private_replace(offset, length, decodeOrThrow(text), markDirty, -1, false, false);
}

void CodeEditField::AppendText(const std::string& text) { Insert(TextLength(), text); }

// ---- reading ----

std::string CodeEditField::Text() {
    const auto storage = TextStorage();
    return storage->getText(0, storage->Length());
}

std::string CodeEditField::Text(int64_t offset, int64_t length) {
    if (offset < 0 || length < 1) return "";
    return TextStorage()->getText(offset, length);
}

int64_t CodeEditField::TextLength() { return TextStorage()->Length(); }

std::string CodeEditField::SelText() { return TextStorage()->getText(SelStart(), SelLength()); }

void CodeEditField::setSelText(const std::string& value) {
    // A giant paste goes into the store without a decoded copy of its own.
    if (value.size() >= kInsertedInPlaceBytes) {
        if (!scanUtf8(value).valid) throw TextHasNoEncodingException();
        CurrentEventID = UndoMgr()->NewEventID();
        recordedReplace(SelStart(), SelLength(), {}, nullptr, true, -1, false, false, &value);
        return;
    }
    std::u32string cells = decodeOrThrow(value);
    CurrentEventID = UndoMgr()->NewEventID();
    replaceGiven(SelStart(), SelLength(), cells, true, -1, false, false);
}

std::u32string CodeEditField::lineEndingCells() {
    const std::string& ending = lines()->lineEnding;
    std::u32string out;
    for (char c : ending) out += char32_t(static_cast<unsigned char>(c));
    return out;
}

void CodeEditField::HandleTextChanged() {
    if (ClearHighlightedRangesOnTextChange) ClearHighlightedCharacterRanges();
    if (TextChanged) TextChanged();
}

// ---- loading ----

void CodeEditField::setText(const std::string& value) {
    // Checked before anything changes: text that is not UTF-8 leaves the
    // document and its history as they were. Without an undo record to keep
    // the cells, the text is decoded straight into the store.
    std::u32string cells;
    if (disableReset)
        cells = decodeOrThrow(value);
    else if (!scanUtf8(value).valid)
        throw TextHasNoEncodingException();

    StopHighlighter();
    LinesLock lock(this);
    FlagScope loading(loadingDocument);
    {
        RepaintSuspension suspended(*this);
        mCaretline = 0;
        changeSelection(0, 0, false);

        const auto storage = TextStorage();
        if (disableReset) {
            disableReset = false;
            const int64_t oldLength = storage->Length();
            UndoMgr()->Push(std::make_shared<UndoableReplace>(
                *this, 0, oldLength, oldLength > 0 ? storage->getCells(0, oldLength) : std::u32string(), cells,
                LineAttributesRecord(), CaretPos(), UndoMgr()->NewEventID()));
        } else {
            UndoMgr()->Reset();
        }
        modifiedLines()->Clear();

        if (disableReset)
            storage->setCells(cells);
        else
            storage->setText(value);
        const auto table = lines();
        table->setText(storage->Length());
        table->IndentationFinished();

        if (table->Count() > kMaxFoldingLines) {
            if (EnableLineFoldings()) enableLineFoldingSetting = true;
            setEnableLineFoldings(false);
        } else if (enableLineFoldingSetting) {
            setEnableLineFoldings(true);
        }

        if (TextChanged) TextChanged();
        Highlight();
        // The first paint shows its lines coloured (the thread waits for
        // this lock meanwhile).
        highlightUnseenLines(mscrollPosition, mscrollPosition + MaxVisibleLines());
        InvalidateAllLines();
    }
    loadingDocument = false;
    Redraw(false);
}

// ---- read-only ----

void CodeEditField::setReadOnly(bool value) {
    mReadOnly = value;
    if (value) enableBlinker(false);
    else if (hasFocus && SelLength() == 0) enableBlinker(true);
}
