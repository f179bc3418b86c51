// Mouse input: clicks, double and triple clicks, selection drags over the
// text and the gutter, fold markers, the gutter hover block, the cursor
// shape, auto-scroll and the wheel.

#include "editor/CodeEditField.h"

#include "platform/DoubleClickInterval.h"
#include "platform/KeyboardState.h"
#include "platform/Picture.h"
#include "platform/TickCount.h"
#include "platform/Timer.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Movement from the press point that starts a drag, on either axis.
constexpr int64_t kDragThreshold = 4;
// Distance on each axis within which releases count as one place.
constexpr int64_t kClickRadius = 4;
// Double-click interval when the desktop reports none.
constexpr int64_t kDefaultDoubleClickTicks = 20;
// Period of the auto-scroll timer.
constexpr int kAutoScrollMs = 50;

} // namespace

// ---------------------------------------------------------------------------
// Press

bool CodeEditField::Event_MouseDown(int64_t x, int64_t y) {
    // A zero CurrentEventID makes beginKeyBurst open a new undo group, so typing after a click
    // never joins the burst from before it.
    CurrentEventID = 0;
    Dragging = false;
    if (!hasFocus) setFocus(Qt::MouseFocusReason);
    DragTextOnDrag = false;
    // When the owner's MouseDown returns true, the press is reported as taken, but the selection
    // and gutter handling below are skipped.
    if (MouseDown && MouseDown(x, y)) return true;
    // A right-button press returns false here, so mousePressEvent leaves mMouseTaken off and no
    // drag or release handling follows it.
    if (mPressIsContextual) return false;

    {
        RepaintSuspension suspended(*this);
        const int64_t pos = std::max<int64_t>(CharPosAtXY(x, y), 0);
        const int64_t gutter = LineNumOffset();
        if (currentModifiers().shift) {
            // Shift-click selects between the caret and the click, in either order: caret 20 and
            // click 5 give start 5, length 15.
            changeSelection(std::min(pos, CaretPos()), std::llabs(pos - CaretPos()), false);
        } else if (x < gutter) {
            // selectedLine is the anchor that HandleDragOnGutter extends whole-line selections
            // from.
            selectedLine = lines()->getLineNumberForOffset(pos, 0);
            // The fold-marker zone is the marker image's width plus 2 pixels, measured in from the
            // gutter's right edge; Event_MouseMove uses the same zone for the hover highlight.
            if (EnableLineFoldings() && x >= gutter - markerWidth(BlockStartImage()) - 2) {
                ToggleLineFold(selectedLine);
                CreateMouseOverBlockHighlight(selectedLine);
            } else {
                SelectLine(selectedLine, false);
                if (GutterClicked) GutterClicked(selectedLine, x, y);
            }
        } else if (SelLength() > 0 && SelStart() <= pos && pos <= SelStart() + SelLength()) {
            // Both ends of the selection count as inside, and the selection stays as it is until
            // the release shows that no drag happened.
            DragTextOnDrag = true; // a drag now moves the selected text
        } else {
            // -1 turns off gutter-line selection for the drag that follows.
            selectedLine = -1;
            changeSelection(pos, 0, false);
        }
        updateDesiredColumn(-1);
        // The press point is where Event_MouseDrag measures the drag threshold from.
        lastMouseDownX = x;
        lastMouseDownY = y;
    }
    redrawChanges();
    return true;
}

// ---------------------------------------------------------------------------
// Drag

void CodeEditField::Event_MouseDrag(int64_t x, int64_t y) {
    // Movements of under 4 pixels on both axes are ignored: 3 right and 3 down is still a click,
    // but 4 on either axis starts a drag.
    if (std::llabs(lastMouseDownX - x) < kDragThreshold && std::llabs(lastMouseDownY - y) < kDragThreshold) return;
    Dragging = true;
    // An armed text drag goes only to HandleTextDrag, with no selection change or edge scrolling.
    if (DragTextOnDrag) {
        HandleTextDrag(x, y);
        return;
    }
    {
        RepaintSuspension suspended(*this);
        HandleDragOnGutter(x, y);
        HandleVerticalMouseDrag(x, y);
        HandleHorizontalMouseDrag(x, y);
    }
    redrawChanges();
}

void CodeEditField::HandleDragOnGutter(int64_t x, int64_t y) {
    LinesLock lock(this);
    const int64_t pos = std::max<int64_t>(CharPosAtXY(x, y), 0);
    // Lines are selected only when the press started in the gutter and the mouse is still over it;
    // otherwise the selection runs character by character from the caret.
    if (selectedLine >= 0 && x < LineNumOffset()) {
        // Whole lines from the anchor line to the line under the mouse, the
        // last one without its delimiter.
        const auto table = lines();
        const int64_t line = table->getLineNumberForOffset(pos, 0);
        const auto first = table->getLine(std::min(selectedLine, line));
        const auto last = table->getLine(std::max(selectedLine, line));
        if (!first || !last) return;
        const int64_t start = first->Offset();
        const int64_t end = last->Offset() + last->Length() - last->delimiterLength;
        changeSelection(start, end - start, false);
        return;
    }
    changeSelection(std::min(pos, CaretPos()), std::llabs(pos - CaretPos()), false);
}

void CodeEditField::HandleHorizontalMouseDrag(int64_t x, int64_t) {
    const int64_t gutter = LineNumOffset();
    // The view scrolls by how far the mouse is past the edge: 30 pixels left of the gutter scrolls
    // 30 pixels back.
    if (x < gutter)
        changeScrollValues(ScrollPositionX() + (x - gutter), ScrollPosition());
    else if (x > width())
        changeScrollValues(ScrollPositionX() + (x - width()), ScrollPosition());
}

void CodeEditField::HandleVerticalMouseDrag(int64_t, int64_t y) {
    if (y >= 0 && y <= height()) return;
    const double th = TextHeight();
    const double beyond = y < 0 ? double(y) : double(y - height());
    // The number of rows is the distance past the edge divided by the text height, truncated: 35
    // pixels below with a height of 16 gives 2, and less than one row gives 0.
    const int64_t steps = int64_t(std::trunc(beyond / th));
    // At most one vertical step per 5 ticks, however often drag events or the auto-scroll timer
    // arrive.
    if (lastDragTicks + 5 < TickCount()) {
        changeScrollValues(ScrollPositionX(), ScrollPosition() + steps);
        lastDragTicks = TickCount();
    }
}

// ---------------------------------------------------------------------------
// Release and the click tests

void CodeEditField::Event_MouseUp(int64_t x, int64_t y) {
    Dragging = false;
    stopAutoScrolling();
    // The armed state is read before any release handling runs.
    const bool armed = DragTextOnDrag;
    // Releases over the gutter skip click counting and MouseUp. The triple-click test must come
    // first because checkDoubleClick overwrites the time and place it compares against.
    if (x > LineNumOffset() && !checkTripleClick(x, y) && !checkDoubleClick(x, y)) {
        if (MouseUp) MouseUp(x, y);
        // A plain single release clears the double-click state.
        isDoubleClick = false;
        // A press inside the selection that started no drag was a click.
        if (armed && !DragTextSelection) changeSelection(std::max<int64_t>(CharPosAtXY(x, y), 0), 0, false);
    }
    // Every release ends a text drag, over the gutter too, so no stale
    // range or source outlives it.
    if (armed || DragTextSelection || DragSource == this) endTextDrag();
}

int64_t CodeEditField::getDoubleClickTimeTicks() {
    const int64_t ticks = DoubleClickIntervalTicks();
    // A reported interval of zero or less falls back to 20 ticks.
    return ticks < 1 ? kDefaultDoubleClickTicks : ticks;
}

bool CodeEditField::checkDoubleClick(int64_t x, int64_t y) {
    const int64_t now = TickCount();
    bool selected = false;
    // A release that comes too late leaves isDoubleClick unchanged here; checkTripleClick has
    // already cleared it.
    if (now - lastClickTicks <= getDoubleClickTimeTicks()) {
        if (std::llabs(x - lastMouseUpX) <= kClickRadius && std::llabs(y - lastMouseUpY) <= kClickRadius) {
            isDoubleClick = true;
            handleDoubleClick();
            selected = true;
        } else {
            isDoubleClick = false;
        }
    }
    // Every release that reaches this point records its time and place, so the next click is
    // measured against this one.
    lastClickTicks = now;
    lastMouseUpX = x;
    lastMouseUpY = y;
    return selected;
}

bool CodeEditField::checkTripleClick(int64_t x, int64_t y) {
    bool selected = false;
    // A triple click counts only right after a double click, timed from that second release.
    if (isDoubleClick) {
        const int64_t now = TickCount();
        if (now - lastClickTicks <= getDoubleClickTimeTicks() && std::llabs(x - lastMouseUpX) <= kClickRadius &&
            std::llabs(y - lastMouseUpY) <= kClickRadius) {
            handleTripleClick();
            selected = true;
        }
        lastMouseUpX = x;
        lastMouseUpY = y;
    }
    // The flag is always cleared, so a fourth quick click is tested as a double click, not a
    // triple.
    isDoubleClick = false;
    return selected;
}

void CodeEditField::handleDoubleClick() {
    const auto storage = TextStorage();
    const int64_t length = storage->Length();
    const int64_t caret = CaretPos();
    // The character after the caret; before it when that one is white space
    // or the caret stands at the very end of the text.
    int64_t c = caret;
    // At the end of "foo" the caret offset is 3, so c becomes 2 and the word under the last 'o' is
    // chosen.
    if (c >= length || IsWhitespace(std::u32string(1, storage->cellAt(c)))) c = std::max<int64_t>(caret - 1, 0);
    // Empty text leaves the selection as it was.
    if (length == 0) return;
    const std::u32string ch(1, storage->cellAt(std::min(c, length - 1)));

    int64_t start = 0, count = 0;
    LinesLock lock(this);
    const auto line = lines()->getLine(CaretLine());
    if (line && line->PlaceholderForOffset(caret + 1)) {
        // changeSelection takes the whole placeholder.
        start = caret + 1;
    } else if (IsBlockChar(ch)) {
        // The text between the bracket and its partner, searched from the
        // bracket's own offset; a bracket without partner alone.
        std::u32string partner;
        if (std::u32string_view(U"([{").find(ch[0]) != std::u32string_view::npos) {
            // For "(ab)" with c at 0 and its partner at 3, the result is start 1, count 2, which
            // selects "ab".
            const int64_t close = NextBlockChar(ch, c, partner);
            start = close < 0 ? c : c + 1;
            count = close < 0 ? 1 : close - c - 1;
        } else {
            // For "(ab)" with c at 3 and its partner at 0, the result is start 1, count 2.
            const int64_t open = PreviousBlockChar(ch, c, partner);
            start = open < 0 ? c : open + 1;
            count = open < 0 ? 1 : c - start;
        }
    } else if (IsWhitespace(ch)) {
        // Whitespace selects its run; letters select the word; any other character selects the run
        // of non-letters between letters.
        start = previousNonWhitespace(c + 1);
        count = nextNonWhitespace(c, -1) - start;
    } else if (IsAlpha(ch)) {
        start = previousNonAlpha(c + 1);
        count = nextNonAlpha(c) - start;
    } else {
        start = previousAlpha(c + 1);
        count = nextAlpha(c) - start;
    }
    // A negative count is raised to zero.
    changeSelection(start, std::max<int64_t>(count, 0), true);
    redrawChanges();
}

void CodeEditField::handleTripleClick() { SelectLine(CaretLine(), true); }

// ---------------------------------------------------------------------------
// Movement, leaving, the wheel

void CodeEditField::dropBlockHover() {
    // A redraw happens only when there was a hover highlight to remove.
    if (!MouseOverBlock) return;
    MouseOverBlock.reset();
    redrawChanges();
}

void CodeEditField::Event_MouseMove(int64_t x, int64_t y) {
    if (MouseMove) MouseMove(x, y);
    const int64_t gutter = LineNumOffset();
    if (x > gutter) {
        // The cursor is changed only when the mouse crosses from the gutter into the text, and the
        // hover highlight is dropped at that crossing, not on every move.
        if (!cursorIsIbeam) {
            setCursor(Qt::IBeamCursor);
            cursorIsIbeam = true;
            dropBlockHover();
        }
        return;
    }
    setCursor(Qt::ArrowCursor);
    cursorIsIbeam = false;
    if (EnableLineFoldings() && HighlightBlocksOnMouseOverGutter &&
        x >= gutter - markerWidth(BlockStartImage()) - 2)
        CreateMouseOverBlockHighlight(lines()->getLineNumberForOffset(std::max<int64_t>(CharPosAtXY(x, y), 0), 0));
    else
        dropBlockHover();
}

void CodeEditField::Event_MouseExit() {
    dropBlockHover();
    if (MouseExit) MouseExit();
}

bool CodeEditField::Event_MouseWheel(int64_t, int64_t, int64_t deltaX, int64_t deltaY) {
    // The wheel drops the hover highlight without redrawing on its own.
    MouseOverBlock.reset();
    // Horizontal steps are 5 pixels each, and vertical steps are lines; false means the wheel is
    // never reported as consumed.
    changeScrollValues(ScrollPositionX() + deltaX * 5, ScrollPosition() + deltaY);
    return false;
}

// ---------------------------------------------------------------------------
// Auto-scroll

void CodeEditField::keepAutoScrolling(int64_t x, int64_t y) {
    // "Outside" means left of the gutter, past the right edge, above the top or below the bottom.
    const bool outside = x < LineNumOffset() || x > width() || y < 0 || y > height();
    // Auto-scroll stops once the mouse is back inside, the drag has ended, or the drag is moving
    // text.
    if (!outside || !Dragging || DragTextOnDrag) {
        stopAutoScrolling();
        return;
    }
    // The latest point is kept so that each timer tick replays the drag from it.
    mAutoScrollX = x;
    mAutoScrollY = y;
    // The timer is created once and reused for later drags.
    if (!mAutoScrollTimer) {
        mAutoScrollTimer = std::make_unique<Timer>();
        mAutoScrollTimer->setPeriod(kAutoScrollMs);
        mAutoScrollTimer->Action = [this] {
            guarded("CodeEditField.AutoScroll", [this] {
                // A tick stops the timer when the window is closing or the press is no longer
                // taken, for example after a release.
                if (mWindowIsClosing.load() || !mMouseTaken) {
                    stopAutoScrolling();
                    return;
                }
                Event_MouseDrag(mAutoScrollX, mAutoScrollY);
            });
        };
    }
    // A timer that is already running is not restarted, so its period continues without a reset.
    if (mAutoScrollTimer->mode() == Timer::Mode::Off) mAutoScrollTimer->setMode(Timer::Mode::Multiple);
}

void CodeEditField::stopAutoScrolling() {
    if (mAutoScrollTimer) mAutoScrollTimer->setMode(Timer::Mode::Off);
}

// ---------------------------------------------------------------------------
// Qt event plumbing: every handler is a boundary and carries its event's
// modifier keys.

void CodeEditField::mousePressEvent(QMouseEvent* event) {
    event->accept();
    const Qt::MouseButton button = event->button();
    // The event is accepted, but presses of other buttons are otherwise ignored.
    if (button != Qt::LeftButton && button != Qt::RightButton) return;
    const QPoint p = event->position().toPoint();
    guarded("CodeEditField.MouseDown", [&] {
        EventModifiersScope modifiers(*event);
        // The secondary button is the contextual click; its menu comes with
        // the contextual-menu event.
        mPressIsContextual = button == Qt::RightButton;
        // mMouseTaken is cleared first, so any drag before the press is handled sees no taken
        // press.
        mMouseTaken = false;
        const bool taken = Event_MouseDown(p.x(), p.y());
        // Only a taken left-button press leads to drag and release handling.
        mMouseTaken = taken && !mPressIsContextual;
    });
    // The contextual flag is cleared once the press has been handled, so later events never see
    // it.
    mPressIsContextual = false;
}

void CodeEditField::mouseDoubleClickEvent(QMouseEvent* event) {
    // Clicks are counted by the release handling.
    mousePressEvent(event);
}

void CodeEditField::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const QPoint p = event->position().toPoint();
    guarded("CodeEditField.MouseMove", [&] {
        EventModifiersScope modifiers(*event);
        // With a taken press and the left button held, a move is a drag that may auto-scroll;
        // otherwise it only updates the hover and cursor.
        if (mMouseTaken && event->buttons().testFlag(Qt::LeftButton)) {
            Event_MouseDrag(p.x(), p.y());
            keepAutoScrolling(p.x(), p.y());
        } else {
            Event_MouseMove(p.x(), p.y());
        }
    });
}

void CodeEditField::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const bool taken = mMouseTaken;
    // Clearing the flag before the release is handled makes a pending auto-scroll tick stop
    // instead of dragging again.
    mMouseTaken = false;
    stopAutoScrolling();
    if (!taken) return;
    const QPoint p = event->position().toPoint();
    guarded("CodeEditField.MouseUp", [&] {
        EventModifiersScope modifiers(*event);
        Event_MouseUp(p.x(), p.y());
    });
}

void CodeEditField::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    guarded("CodeEditField.MouseExit", [this] { Event_MouseExit(); });
}

void CodeEditField::wheelEvent(QWheelEvent* event) {
    event->accept();
    guarded("CodeEditField.MouseWheel", [&] {
        int64_t dx = 0, dy = 0;
        const QPoint pixels = event->pixelDelta();
        if (!pixels.isNull()) {
            // A touchpad: pixels, vertically in whole rows, the rest kept.
            mWheelPixelsX -= pixels.x();
            mWheelPixelsY -= pixels.y();
            const int64_t th = std::max<int64_t>(1, int64_t(TextHeight()));
            // Sideways, 13 pixels give 2 steps with 3 kept. Integer division truncates toward
            // zero, so a negative total keeps a negative remainder.
            dx = mWheelPixelsX / 5;
            mWheelPixelsX -= dx * 5;
            // With a text height of 16, 40 pixels give 2 rows and the remaining 8 are kept.
            dy = mWheelPixelsY / th;
            mWheelPixelsY -= dy * th;
        } else {
            // A wheel: 120ths of a notch, each notch the desktop's number of
            // lines (5 pixels per step sideways), the rest kept.
            const QPoint angle = event->angleDelta();
            mWheelAngleX -= angle.x();
            mWheelAngleY -= angle.y();
            // 240 units are 2 notches; half notches build up across events until a whole notch is
            // reached.
            const int64_t notchesX = mWheelAngleX / 120, notchesY = mWheelAngleY / 120;
            mWheelAngleX -= notchesX * 120;
            mWheelAngleY -= notchesY * 120;
            // At least one line per notch, even when the desktop reports zero.
            const int64_t linesPerNotch = std::max(1, QApplication::wheelScrollLines());
            dx = notchesX * linesPerNotch;
            dy = notchesY * linesPerNotch;
        }
        const QPoint p = event->position().toPoint();
        Event_MouseWheel(p.x(), p.y(), dx, dy);
    });
}
