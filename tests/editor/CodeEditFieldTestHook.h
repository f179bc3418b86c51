#pragma once

// Reads and drives the protected and private members of the editor control
// that the tests of tests/editor check.

#include "editor/CaretBlinker.h"
#include "editor/CodeEditField.h"
#include "highlighting/HighlightDefinition.h"
#include "highlighting/LineHighlighter.h"
#include "platform/Picture.h"
#include "textmodel/CharSelection.h"
#include "textmodel/DataRange.h"
#include "platform/Timer.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageKinds.h"
#include "textmodel/TextLine.h"

#include "support/TestSupport.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

// Lines "line 0" .. "line n-1" joined by CR.
inline std::string numbered(int n) {
    std::string t;
    for (int i = 0; i < n; ++i) {
        if (i) t += '\r';
        t += "line " + std::to_string(i);
    }
    return t;
}

// Sets a control up for painting and measuring with the test font at 13
// points, line numbers in the same font, repainting on.
inline void useTestFont(CodeEditField& f, const std::string& font) {
    f.setIgnoreRepaint(false);
    f.setTextFont(font);
    f.setTextSize(13);
    f.setLineNumbersTextFont(font);
}

class CodeEditFieldTestHook {
public:
    explicit CodeEditFieldTestHook(CodeEditField& f) : f(f) {}

    // Owned objects, without making them.
    bool hasTextStorage() const { return f.mTextstorage != nullptr; }
    bool hasLines() const { return f.mLines != nullptr; }
    bool hasBlinker() const { return f.caretBlinker != nullptr; }
    bool hasRedrawTimer() const { return f.mRedrawTimer != nullptr; }
    bool hasInvalidLines() const { return f.mInvalidlines != nullptr; }
    bool hasBookmarkTable() const { return f.mBookmarktable != nullptr; }
    bool hasVisibleLineRange() const { return f.mVisibleLineRange != nullptr; }
    bool hasHighlightedRanges() const { return f.mHighlightedranges != nullptr; }
    bool hasModifiedLines() const { return f.mModifiedlines != nullptr; }
    Timer::Mode blinkerMode() const { return f.caretBlinker ? f.caretBlinker->mode() : Timer::Mode::Off; }
    int blinkerPeriod() const { return f.caretBlinker ? f.caretBlinker->period() : 0; }

    // Making them.
    std::shared_ptr<GapBuffer> TextStorage() { return f.TextStorage(); }
    std::shared_ptr<LineManager> lines() { return f.lines(); }
    void setLines(std::shared_ptr<LineManager> m) { f.setLines(std::move(m)); }
    auto HighlightedRanges() { return f.HighlightedRanges(); }
    void setHighlightedRanges(std::shared_ptr<CharSelectionManager> r) { f.setHighlightedRanges(std::move(r)); }
    auto modifiedLines() { return f.modifiedLines(); }
    auto BookmarkTable() { return f.BookmarkTable(); }

    // Loads text straight into the store and the line table.
    void loadText(const std::string& text) {
        TextStorage()->setText(text);
        lines()->setText(TextStorage()->Length());
    }

    // Runs `work` (highlighting lines by hand) as the background highlighter
    // runs a batch: the thread stopped first, the lines lock held throughout,
    // so the two never write one line at the same time.
    template <class Work> void asHighlighter(Work&& work) {
        f.StopHighlighter();
        std::shared_ptr<std::recursive_mutex> lock = lines()->linesLock();
        std::lock_guard<std::recursive_mutex> held(*lock);
        work();
    }

    // Gives every line its block state from `definition`, as the indentation
    // pass does.
    void markBlocks(HighlightDefinition& definition) {
        auto all = lines();
        std::string state;
        for (int64_t i = 0; i < all->Count(); ++i) {
            auto l = all->getLine(i);
            std::u32string text = TextStorage()->getCells(l->Offset(), l->Length() - l->delimiterLength);
            text.erase(0, text.find_first_not_of(U" \t"));
            l->UpdateIndentationState(definition, state, text);
            state = l->IndentationStateOut();
        }
    }

    // Highlighter coordination.
    void Highlight() { f.Highlight(); }
    auto highLighterTask(bool create) { return f.highLighterTask(create); }
    auto CurrentDocumentSymbols() { return f.CurrentDocumentSymbols(); }
    // The highlighter's report of one highlighted line.
    void LineHighlighted(int64_t index) { f.LineHighlighted(index); }
    // The lines the highlighter's visible pass walks, read from the control
    // as the thread reads them.
    std::vector<DataRange> highlighterWindow() {
        f.highLighterTask(true);
        LinesLock lock(&f);
        return LineHighlighter::VisibleWindow(*f.mHighlighterView);
    }
    void setCaretLine(int64_t line) { f.mCaretline = line; }
    // A change as the edit core makes it: the store, then the line table,
    // under the lines lock; then Highlight.
    void edit(int64_t offset, int64_t length, const std::string& text) {
        {
            LinesLock lock(&f);
            TextStorage()->replace(offset, length, text);
            lines()->replace(offset, length, text, true);
        }
        f.Highlight();
    }

    // Repaint record.
    int64_t repaintCount() const { return f.mIgnoreRepaintCount.load(); }
    void setRepaintCount(int64_t n) { f.mIgnoreRepaintCount.store(n); }
    bool redrawEverything() const { return f.mRedrawEverything.load(); }
    void setRedrawEverything(bool on) { f.mRedrawEverything.store(on); }
    bool redrawCaret() const { return f.mRedrawCaret.load(); }
    std::unordered_set<int64_t> invalidLines() { return f.invalidLines(); }
    void clearInvalidLines() { f.clearInvalidLines(); }
    bool fullRefresh() { return f.fullRefresh(); }

    // Fields.
    double blockBeginPosX() const { return f.blockBeginPosX; }
    bool cursorIsIbeam() const { return f.cursorIsIbeam; }
    bool hasFocus() const { return f.hasFocus; }
    void setHasFocus(bool on) { f.hasFocus = on; }
    bool CaretState() const { return f.CaretState; }
    void setCaretState(bool on) { f.CaretState = on; }
    int64_t RightScrollMargin() const { return f.RightScrollMargin; }
    static void setCurrentFocusedField(CodeEditField* field) { CodeEditField::mCurrentfocusedfield = field; }

    // Metrics and pictures.
    Picture& tmpPicture() { return f.tmpPicture(); }
    int64_t LineNumOffset() { return f.LineNumOffset(); }
    void setLineNumOffset(int64_t v) { f.setLineNumOffset(v); }
    int64_t FoldingOffset() { return f.FoldingOffset(); }
    static std::shared_ptr<Picture> BlockStartImage() { return CodeEditField::BlockStartImage(); }
    static std::shared_ptr<Picture> BlockFoldedImage() { return CodeEditField::BlockFoldedImage(); }
    static std::shared_ptr<Picture> BlockEndImage() { return CodeEditField::BlockEndImage(); }
    static std::shared_ptr<Picture> BookmarkImage() { return CodeEditField::BookmarkImage(); }
    static std::shared_ptr<Picture> RightMarginLineImage() { return CodeEditField::RightMarginLineImage(); }
    static std::shared_ptr<Picture> blockStartMarker() { return CodeEditField::blockStartMarker(); }
    static void resetMarkerPictures() { CodeEditField::resetMarkerPicturesForTests(); }

    // Editing state, set raw.
    void setCaret(int64_t pos, int64_t line) {
        f.mCaretPos = pos;
        f.mCaretline = line;
    }
    void setSelLength(int64_t n) { f.mSelLength = n; }
    void setReadOnlyRaw(bool on) { f.mReadOnly = on; }
    void setDragging(bool on) { f.Dragging = on; }
    int64_t desiredColumnCharPos() const { return f.desiredColumnCharPos; }
    void setDesiredColumnCharPos(int64_t v) { f.desiredColumnCharPos = v; }
    int64_t cachedGutterWidth() const { return f.mlineNumOffset; }
    float lastLongestLinePixels() const { return f.lastLongestLinePixels; }
    void setLastLongestLinePixels(float w) { f.lastLongestLinePixels = w; }
    int64_t lastLongestLineLength() const { return f.lastLongestLineLength; }
    void setLastLongestLine(int64_t length, float pixels) {
        f.lastLongestLineLength = length;
        f.lastLongestLinePixels = pixels;
    }
    void clearRecord() {
        f.clearInvalidLines();
        f.mRedrawEverything.store(false);
        f.mRedrawCaret.store(false);
    }

    // Whether the control has nothing of its own still to paint or to start:
    // no highlighting running or held back, nor its end report waiting on
    // the bus, no repaint armed from another thread or queued behind a
    // paint, no measure of the longest line and no gap move under way. (The
    // blink aside: it repaints the caret of a focused control every period.)
    bool nothingLeftToPaint() {
        return !f.HighLighterTaskBusy() && !f.mRedrawPending.load() && !f.mRepaintQueued &&
               !f.mLongestLineMeasure.isActive() && !f.mHeldHighlightStart.isActive() &&
               (!f.mGapTimer || f.mGapTimer->mode() == Timer::Mode::Off) &&
               !(f.mHighlighter && MessageCenter::isMessageInQueue(static_cast<const void*>(f.mHighlighter.get()), 1,
                                                                   InfoValue(MsgHighlightingDone)));
    }

    // How long a key's held highlighting waits for the key's paint before
    // it starts all the same (ms).
    static int heldHighlightWait() { return CodeEditField::kHeldHighlightWait; }

    // View operations.
    void paint(Graphics& g) { f.drawContents(g); }
    void enableBlinker(bool on) { f.enableBlinker(on); }
    // Stops the blink timer and leaves the caret's phase as it is.
    void stopBlinking() {
        if (f.caretBlinker) f.caretBlinker->setMode(Timer::Mode::Off);
    }
    int64_t offsetForXPos(const std::shared_ptr<TextLine>& l, int64_t x) { return f.offsetForXPos(l, x); }
    float XposForOffset(const std::shared_ptr<TextLine>& l, int64_t o) { return f.XposForOffset(l, o); }
    void XYAtCharPos(int64_t offset, int64_t line, double& x, double& y) { f.XYAtCharPos(offset, line, x, y); }
    void ViewToCharPos(int64_t offset) { f.ViewToCharPos(offset); }
    void ViewToCharPos(int64_t line, int64_t offset) { f.ViewToCharPos(line, offset); }
    void PageUp() { f.PageUp(); }
    void PageDown() { f.PageDown(); }
    void ScrollHome() { f.ScrollHome(); }
    void ScrollEnd() { f.ScrollEnd(); }
    void changeScrollValues(int64_t x, int64_t y) { f.changeScrollValues(x, y); }
    void CalculateMaxVerticalSB() { f.CalculateMaxVerticalSB(); }
    void CalculateMaxHorizontalSB() { f.CalculateMaxHorizontalSB(); }
    void MaxLineLengthChangedHandler(int64_t i) { f.MaxLineLengthChangedHandler(i); }
    int64_t visibleAndHiddenLines() { return f.visibleAndHiddenLines(); }
    // Editing.
    void changeSelection(int64_t start, int64_t length, bool fromDoubleClick = false) {
        f.changeSelection(start, length, fromDoubleClick);
    }
    void setCurrentEventID(int64_t id) { f.CurrentEventID = id; }
    // The syntax definition, stored without starting any highlighting.
    void setSyntaxDefinitionRaw(std::shared_ptr<HighlightDefinition> d) { f.mSyntaxDefinition = std::move(d); }
    // Automatic indentation.
    std::string indentStr(int64_t count) { return f.indentStr(count); }
    bool indentLine(int64_t index) {
        LinesLock lock(&f); // as the key handler calls it
        std::optional<std::string> state;
        return f.private_indentline(index, false, state);
    }
    void IndentLines(int64_t from, int64_t to, bool indent) { f.IndentLines(from, to, indent); }
    void updateIndentation() { f.updateIndentation(); }
    // The key table.
    bool HandleKeyDown(const std::string& key) { return f.HandleKeyDown(key); }
    int64_t CurrentEventID() const { return f.CurrentEventID; }
    bool loadingDocument() const { return f.loadingDocument; }
    void updateDesiredColumn(int64_t pos) { f.updateDesiredColumn(pos); }
    // Painting, marks and folding.
    int64_t OpeningBlockLineForLine(int64_t line) { return f.OpeningBlockLineForLine(line); }
    void setBlockBeginPos(double x, double y) {
        f.blockBeginPosX = x;
        f.blockBeginPosY = y;
    }
    double blockBeginPosY() const { return f.blockBeginPosY; }
    void setMatchingBlockHighlight(std::shared_ptr<CharSelection> r) { f.MatchingBlockHighlight = std::move(r); }
    bool hasMatchingBlockHighlight() const { return f.MatchingBlockHighlight != nullptr; }
    void setTrailingSuggestion(const std::string& s) { f.trailingSuggestion = s; }
    void setSuggestionX(double x) { f.AutocompleteSuggestionInsertionX = x; }
    void LineCountChangedHandler(int64_t n) { f.LineCountChangedHandler(n); }
    // Requests made to the parts that are not built yet.
    int64_t highlightRequests() const { return f.mHighlightRequests; }

    // Mouse input and drag and drop.
    bool Dragging() const { return f.Dragging; }
    bool DragTextOnDrag() const { return f.DragTextOnDrag; }
    void setDragTextOnDrag(bool on) { f.DragTextOnDrag = on; }
    std::shared_ptr<DataRange> DragTextSelection() const { return f.DragTextSelection; }
    int64_t DragTextPos() const { return f.DragTextPos; }
    void setDragTextPos(int64_t pos) { f.DragTextPos = pos; }
    static CodeEditField* DragSource() { return CodeEditField::DragSource; }
    static void setDragSource(CodeEditField* field) { CodeEditField::DragSource = field; }
    int64_t selectedLine() const { return f.selectedLine; }
    bool isDoubleClick() const { return f.isDoubleClick; }
    int64_t lastDragTicks() const { return f.lastDragTicks; }
    void setLastDragTicks(int64_t t) { f.lastDragTicks = t; }
    void setPressIsContextual(bool on) { f.mPressIsContextual = on; }
    void HandleVerticalMouseDrag(int64_t x, int64_t y) { f.HandleVerticalMouseDrag(x, y); }
    void HandleHorizontalMouseDrag(int64_t x, int64_t y) { f.HandleHorizontalMouseDrag(x, y); }

private:
    CodeEditField& f;
};

// Runs the event loop until the control is idle: its blink stopped, nothing
// of its own left to paint, and what it asked the platform to repaint
// painted (the platform's update request is a posted event), on two looks in
// a row with a pass of the loop between them. Returns whether that came
// within the time given. Tests that count paints or compare the screen start
// and end here instead of after a fixed wait, which a busy machine can
// outlast.
inline bool settleScreen(CodeEditFieldTestHook& h, int timeoutMs = 60000) {
    int idleLooks = 0;
    return testsupport::runEventsUntil(
        [&] {
            h.stopBlinking();
            QCoreApplication::sendPostedEvents();
            idleLooks = h.nothingLeftToPaint() ? idleLooks + 1 : 0;
            return idleLooks >= 2;
        },
        timeoutMs);
}
