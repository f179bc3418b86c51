// Bus messages and the background highlighter.
//
// Threads: the line manager's changed ranges, longest line and symbols
// arrive on the main thread; the highlighter's line and screen messages on
// its thread (or on the main thread for the caret line), its done message
// through the queue. A line-count message that the fold fix-up sends on the
// highlighter thread reaches a handler that hands itself to the main thread.

#include "editor/CodeEditField.h"

#include "autocomplete/AutocompleteOptions.h"
#include "highlighting/HighlightDefinition.h"
#include "highlighting/LineHighlighter.h"
#include "platform/MainThread.h"
#include "textmodel/DataRange.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageKinds.h"
#include "textmodel/ModifiedLineRangeManager.h"
#include "textmodel/TextLine.h"

#include <algorithm>
#include <iterator>
#include <vector>

// What the highlighter thread reads of the control and asks of it: values
// the control keeps safe for another thread, and repaint marks. Its repaints
// cover the lines it marked.
class CodeEditField::HighlighterView final : public LineHighlighterOwner {
public:
    explicit HighlighterView(CodeEditField& field) : field(field) {}

    DataRange VisibleLineRange() override {
        const auto range = field.VisibleLineRange();
        return DataRange(range->Offset(), range->Length());
    }
    std::vector<DataRange> ShownLineRuns() override { return field.shownLineRuns(); }
    int64_t MaxVisibleLines() override { return field.MaxVisibleLines(); }
    bool EnableLineFoldings() override { return field.EnableLineFoldings(); }
    void InvalidateLine(int64_t index) override { field.InvalidateLine(index); }
    void Redraw(bool) override { field.redrawChanges(); }

private:
    CodeEditField& field;
};

// ---------------------------------------------------------------------------
// Dispatch

void CodeEditField::handleMessage(const std::shared_ptr<Message>& msg) {
    if (!msg) return;
    const int64_t kind = msg->IntegerInfo(1);
    // The highlighter's reports come on its own thread, one per line it
    // highlights: they are told apart first, before the stored objects are
    // looked at under their mutex, and before anything the main thread
    // changes (the popup) is read. (The senders are distinct objects: the
    // order of the tests changes no answer.)
    if (mHighlighter && msg->Sender() == mHighlighter.get()) {
        switch (kind) {
        case MsgHighlightingDone:
            if (HighlightingComplete) HighlightingComplete();
            break;
        case MsgLineHighlighted:
            LineHighlighted(msg->IntegerInfo(2));
            break;
        case MsgDoneWithScreenLines:
            redrawChanges();
            break;
        default:
            break;
        }
        return;
    }
    // The stored objects: nothing is made here, which may run on the
    // highlighter thread.
    std::shared_ptr<LineManager> manager;
    {
        std::lock_guard<std::mutex> lock(mLinesMutex);
        if (mLines && msg->Sender() == mLines.get()) manager = mLines;
    }
    if (manager) {
        switch (kind) {
        case MsgLineCountChanged:
            // Off the main thread (the fold fix-up) the handler hands itself on.
            LineCountChangedHandler(msg->Info(2).toInteger());
            break;
        case MsgLineChangedRange: {
            const int64_t first = msg->Info(2).toInteger(), count = msg->Info(3).toInteger();
            // The caret-line rule: coloured before the change returns, however
            // it reached the line table (which announces a range once the
            // lines behind it have moved).
            if (first == CaretLine() && mHighlighter && HighLighterTaskBusy()) mHighlighter->HighlightLine(first);
            // A key colours the lines it changed at its end.
            if (mKeyHighlightHolds > 0 && isMainThread())
                mKeyChangedFrom = mKeyChangedFrom < 0 ? first : std::min(mKeyChangedFrom, first);
            // Pending lines move with their lines when lines come or go.
            const int64_t lineCount = manager->Count();
            const int64_t delta = lineCount - mPendingLineCount;
            mPendingLineCount = lineCount;
            // The screen: the lines below the range moved, the range changed.
            screenLinesMoved(first + count - delta, delta);
            screenLinesChanged(first, count);
            if (!mSyntaxDefinition && loadingDocument) break;
            modifiedLines()->ShiftLines(first + count - delta, delta);
            modifiedLines()->AddRange(first, count);
            break;
        }
        case MsgMaxLineLengthChanged:
            MaxLineLengthChangedHandler(msg->Info(2).toInteger());
            break;
        case MsgLineSymbolsRemoved:
            // Nothing to do: the document-symbol table is the line table's
            // own list, which the lines left already.
            break;
        default:
            break;
        }
        return;
    }
    if (currentSuggestionWindow && msg->Sender() == currentSuggestionWindow.get()) {
        switch (kind) {
        case MsgSuggestionCancelled:
            AutocompleteCancelled(msg->Info(2).toBool());
            break;
        case MsgSuggestionOptionsWanted:
            // Answered for the word as it stands now: a key handed over
            // since the last fetch may have changed it.
            fetchAutocompleteOptions();
            msg->AddInfo(3, CurrentAutocompleteOptions());
            break;
        case MsgSuggestionKey:
            (void)HandleKeyDown(msg->Info(2).toString());
            break;
        case MsgSuggestionChosen:
            AutocompleteOptionSelected(msg->Info(2).toString());
            break;
        default:
            break;
        }
        return;
    }
}

// ---------------------------------------------------------------------------
// The thread

std::shared_ptr<LineHighlighter> CodeEditField::highLighterTask(bool create) {
    if (!mHighlighter && create && !mWindowIsClosing.load()) {
        if (!mHighlighterLink) {
            mHighlighterView = std::make_shared<HighlighterView>(*this);
            mHighlighterLink = std::make_shared<LineHighlighterOwnerLink>(mHighlighterView.get());
        }
        mHighlighter = LineHighlighter::create(mHighlighterLink, SyntaxDefinition(), modifiedLines(),
                                               TextStorage(), lines());
        MessageCenter::registerForMessage(this, mHighlighter.get());
    }
    return mHighlighter;
}

bool CodeEditField::HighLighterTaskBusy() {
    if (mHighlightHeld.load()) return true;
    return mHighlighter && mHighlighter->Busy();
}

void CodeEditField::HighlightNow(Timer*) {
    auto highlighter = highLighterTask(true);
    if (!highlighter) return;
    // As the editor measures (tmpPicture, the paint): the thread measures
    // the giant lines it highlights the same way.
    highlighter->setLook(LineLook{drawingFont(mTextFont), double(mTextSize), mDisplayInvisibleCharacters});
    highlighter->Run();
}

void CodeEditField::Highlight() {
    ++mHighlightRequests;
    HighlightNow(nullptr);
}

void CodeEditField::StopHighlighter() {
    if (mHighlighter) mHighlighter->Stop();
}

void CodeEditField::shutDownHighlighter() {
    // A start a key left waiting is dropped with the thread.
    mHighlightHeld.store(false);
    mHeldHighlightStart.stop();
    if (mHighlighterLink) mHighlighterLink->reset();
    if (mHighlighter) mHighlighter->Shutdown();
    mHighlighter.reset();
}

void CodeEditField::ReHighlight() {
    lines()->MarkAllLinesAsChanged();
    Highlight();
}

void CodeEditField::setSyntaxDefinition(std::shared_ptr<HighlightDefinition> definition) {
    if (definition == mSyntaxDefinition) return;
    // The thread first: nothing may highlight while the lines are reset.
    StopHighlighter();
    mSyntaxDefinition = definition;
    {
        LinesLock lock(this);
        auto manager = lines();
        manager->unfoldAll();
        InvalidateAllLines();
        // Symbols of the old definition mean nothing either.
        manager->forgetSymbols();
        modifiedLines()->Clear();
        // Contexts of the old definition mean nothing to the new one.
        manager->forgetContexts();
        if (mHighlighter) {
            mHighlighter->setDefinition(definition);
            manager->MarkAllLinesAsChanged();
            VisibleLineRange()->setLength(-1);
        }
    }
    if (mSelectionColorIsSystem) deriveSelectionColors();
    if (mHighlighter) Highlight();
    if (!definition && HighlightingComplete) HighlightingComplete();
}

// ---------------------------------------------------------------------------
// Document symbols

const std::vector<DataRange>* CodeEditField::shownLineRunsLocked() const {
    if (mShownLines.runs.empty() || !mVisibleLineRange || mVisibleLineRange->Offset() != mShownLines.first ||
        mVisibleLineRange->Length() != mShownLines.length)
        return nullptr;
    return &mShownLines.runs;
}

std::vector<DataRange> CodeEditField::shownLineRuns() {
    std::lock_guard<std::mutex> lock(mLinesMutex);
    const std::vector<DataRange>* runs = shownLineRunsLocked();
    return runs ? *runs : std::vector<DataRange>();
}

void CodeEditField::LineHighlighted(int64_t index) {
    // A line that no paint can show now is drawn whole when it comes into
    // view (a scroll or a new size repaints every row): only the lines of
    // the window the highlighter's visible pass covers are marked, so that
    // highlighting a whole document keeps no mark per line. The sender
    // holds the lines lock, under which paints record that window.
    // Called once per line of a whole-document run: the window and the
    // line are read in place, without taking references, under one lock.
    // The line table lists its lines with symbols itself.
    int64_t first = 0, length = 0;
    bool symbols = false, longest = false;
    int shownRun = -1; // with folding: 1 when a run of shown lines holds the line, else 0
    {
        std::lock_guard<std::mutex> lock(mLinesMutex);
        if (mVisibleLineRange) {
            first = std::max<int64_t>(mVisibleLineRange->Offset(), 0);
            length = mVisibleLineRange->Length();
        }
        if (const std::vector<DataRange>* runs = shownLineRunsLocked()) {
            const auto after = std::upper_bound(runs->begin(), runs->end(), index,
                                                [](int64_t i, const DataRange& r) { return i < r.Offset(); });
            shownRun = after != runs->begin() && std::prev(after)->InRange(index) ? 1 : 0;
        }
        // A line without object holds no symbols: nothing is made to find
        // that out.
        if (mLines && index >= 0 && index < mLines->Count()) {
            const TextLine* made = mLines->lineIfMade(index);
            symbols = made && made->LineSymbols();
            // The thread brings a giant line's width with its colours.
            longest = index == mLines->LongestLineIdx() && mLines->lineLength(index) > LineHighlighter::kUnlockedLine;
        }
    }
    const int64_t count = std::max(MaxVisibleLines(), length);
    if (shownRun >= 0 ? shownRun == 1 : index >= first && index <= first + count + 1) InvalidateLine(index);
    if (symbols && !mDocumentSymbolsExist.load(std::memory_order_relaxed)) mDocumentSymbolsExist.store(true);
    if (longest) longestLineHighlighted();
}

std::vector<std::shared_ptr<TextLine>> CodeEditField::CurrentDocumentSymbols() {
    LinesLock lock(this);
    return lines()->linesWithSymbols();
}
