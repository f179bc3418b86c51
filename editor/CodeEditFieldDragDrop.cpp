// Text drag and drop: dragging the selection out, and text dropped onto the
// editor from itself, from another editor or from another application.

#include "editor/CodeEditField.h"

#include "editor/EditHelpers.h"
#include "editor/UndoManager.h"
#include "platform/Graphics.h"
#include "platform/Picture.h"
#include "platform/TextDrag.h"
#include "textmodel/DataRange.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LinesLock.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <algorithm>
#include <optional>

namespace {

// Characters of the selection that the drag label shows.
constexpr size_t kLabelCharacters = 200;

} // namespace

// ---------------------------------------------------------------------------
// The source

void CodeEditField::HandleTextDrag(int64_t x, int64_t y) {
    DragTextSelection = std::make_shared<DataRange>(SelStart(), SelLength());
    mDraggedText = TextStorage()->getCells(SelStart(), SelLength());
    const std::shared_ptr<Picture> picture = SelectedTextDragImage();
    TextDragRequest request;
    request.source = this;
    // LF breaks for whichever program takes it; a drop back into an editor
    // gives the text that editor's own line ending.
    request.text = withLfLineBreaks(SelText());
    request.x = int(x);
    request.y = int(y);
    request.width = picture->Width();
    request.height = picture->Height();
    DragSource = this;

    // The drag runs a loop of its own, in which the window (and this
    // editor) may close; the alive flag tells.
    const std::shared_ptr<std::atomic<CodeEditField*>> alive = mAlive;
    struct EndOfDrag {
        const std::shared_ptr<std::atomic<CodeEditField*>>& alive;
        CodeEditField* self;
        ~EndOfDrag() {
            if (alive->load() == self) self->endTextDrag();
            else if (DragSource == self) DragSource = nullptr;
        }
    } end{alive, this};
    // The platform's drag loop swallows the release: the drag state ends
    // here, when the drag returns.
    runTextDrag(request);
}

void CodeEditField::endTextDrag() {
    DragTextOnDrag = false;
    Dragging = false;
    // The drag loop took the release: the press is over.
    mMouseTaken = false;
    DragTextSelection.reset();
    mDraggedText.clear();
    if (DragSource == this) DragSource = nullptr;
    InvalidateAllLines();
    redrawChanges();
}

std::shared_ptr<Picture> CodeEditField::SelectedTextDragImage() {
    const std::u32string selected = TextStorage()->getCells(SelStart(), SelLength());
    std::u32string label = selected.substr(0, kLabelCharacters) + U" ";
    if (selected.size() > kLabelCharacters) label += U"...";

    Graphics& measure = tmpPicture().graphics();
    const double w = std::min(measure.StringWidth(label + U" "), double(width()));
    const int h = measure.WrappedTextHeight(label, w);
    auto picture = std::make_shared<Picture>(std::max(1, int(w)), std::max(1, h), 32);
    Graphics& g = picture->graphics();
    g.setTextSize(double(TextSize()));
    g.setTextFont(drawingFont(TextFont()));
    g.DrawWrappedString(label, 0, g.TextAscent(), w);
    return picture;
}

// ---------------------------------------------------------------------------
// The target

bool CodeEditField::Event_DragEnter(const DragItem&, DragAction) {
    setFocus(Qt::OtherFocusReason);
    return false;
}

bool CodeEditField::Event_DragOver(int64_t x, int64_t y, const DragItem&, DragAction) {
    DragTextPos = std::max<int64_t>(CharPosAtXY(x, y), 0);
    // The caret follows the mouse, except in the source, which keeps its
    // selection and shows the drop point as its painted caret only.
    if (!DragTextSelection) changeSelection(DragTextPos, 0, false);
    CaretState = true;
    redrawChanges();
    return false;
}

void CodeEditField::Event_DropObject(const DragItem& item, DragAction action) {
    if (!item.TextAvailable) return;
    CurrentEventID = UndoMgr()->NewEventID(); // removal and insertion: one undo step
    const bool own = DragSource == this;
    {
        RepaintSuspension suspended(*this);
        const int64_t pos = std::clamp<int64_t>(DragTextPos, 0, TextLength());
        // The dragged range, as long as it still holds the dragged text;
        // otherwise the drop only inserts, like one from elsewhere.
        std::shared_ptr<DataRange> range;
        if (own && DragTextSelection) {
            const DataRange& r = *DragTextSelection;
            if (r.Offset() >= 0 && r.EndOffset() <= TextLength() &&
                TextStorage()->getCells(r.Offset(), r.Length()) == mDraggedText)
                range = DragTextSelection;
        }
        // Dropped onto itself: nothing changes.
        if (range && range->Offset() <= pos && pos <= range->EndOffset()) return;

        int64_t at = pos;
        if (range && action != DragAction::Copy) {
            const int64_t before = TextLength();
            private_remove(range->Offset(), range->Length(), false);
            if (pos > range->EndOffset()) at = pos - (before - TextLength());
        }
        // The line the text lands in follows the rule for block ends as
        // when the text is typed there, in the drop's undo step.
        LinesLock lock(this);
        const BlockEndEdit edit = noteBlockEndEdit(at, 0);
        // The selection covers what was inserted: line breaks may have
        // shortened it, and a refused insertion selects nothing.
        const int64_t before = TextLength();
        Insert(at, item.Text);
        const int64_t inserted = TextLength() - before;
        if (inserted > 0) {
            changeSelection(at, inserted, false);
            placeEditedBlockEnd(edit, at + inserted);
        }
    }
    if (!own) {
        DragTextOnDrag = false;
        DragSource = nullptr;
        DragTextSelection.reset();
        InvalidateAllLines();
    }
    setFocus(Qt::OtherFocusReason);
    redrawChanges();
}

// ---------------------------------------------------------------------------
// Qt event plumbing

namespace {

// Move for a drag of the editor's own text without Ctrl, else copy, within
// what the drag offers.
Qt::DropAction dropActionFor(const QDropEvent& event, bool own) {
    const bool copy = !own || event.modifiers().testFlag(Qt::ControlModifier);
    const Qt::DropAction wanted = copy ? Qt::CopyAction : Qt::MoveAction;
    return event.possibleActions().testFlag(wanted) ? wanted : event.proposedAction();
}

CodeEditField::DragAction editorAction(const QDropEvent& event) {
    return event.modifiers().testFlag(Qt::ControlModifier) ? CodeEditField::DragAction::Copy
                                                           : CodeEditField::DragAction::Default;
}

// The item an entering, moving or dropped drag carries when the editor takes
// it (the event accepted with its drop action), else nothing (ignored).
std::optional<DragItem> takenDragItem(QDropEvent& event, bool own) {
    const DragItem item = event.mimeData() ? dragItemFromMimeData(*event.mimeData()) : DragItem();
    if (!dragItemAccepted(item)) {
        event.ignore();
        return std::nullopt;
    }
    event.setDropAction(dropActionFor(event, own));
    event.accept();
    return item;
}

} // namespace

void CodeEditField::dragEnterEvent(QDragEnterEvent* event) {
    const std::optional<DragItem> item = takenDragItem(*event, DragSource == this);
    if (!item) return;
    guarded("CodeEditField.DragEnter", [&] { Event_DragEnter(*item, editorAction(*event)); });
}

void CodeEditField::dragMoveEvent(QDragMoveEvent* event) {
    const std::optional<DragItem> item = takenDragItem(*event, DragSource == this);
    if (!item) return;
    const QPoint p = event->position().toPoint();
    guarded("CodeEditField.DragOver", [&] { Event_DragOver(p.x(), p.y(), *item, editorAction(*event)); });
}

void CodeEditField::dropEvent(QDropEvent* event) {
    const std::optional<DragItem> item = takenDragItem(*event, DragSource == this);
    if (!item) return;
    guarded("CodeEditField.DropObject", [&] { Event_DropObject(*item, editorAction(*event)); });
}
