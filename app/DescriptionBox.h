#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class QDragLeaveEvent;
class QLabel;
class QMimeData;
class QTimer;

// The main window's Description box: a plain multi-line text area.
//
// Line breaks. A Description has one form of line break: the form of its
// first break as given (line feed, carriage return, both, or a paragraph
// separator), a line feed when it has none or when its first break is one
// of the two noncharacters the text document also breaks at (U+FDD0,
// U+FDD1). While the box holds the very text it was given (unedited,
// undone back, or edited back to it), it gives back the bytes it was given,
// breaks of mixed forms included; once the text differs, every break is
// written in the Description's form. Return and Shift+Return make one
// break, as does each line feed, carriage return or carriage return with
// line feed in pasted text; a line separator (U+2028) stays that character.
//
// Limits. The box lays a paragraph out whole at every change of it, so it
// takes no paragraph longer than longestParagraph characters and no text
// longer than longestText characters (a line break counts as one
// character, whatever its form). Every insertion and removal is checked
// before it acts (limitPassedByReplacing); one that would go past a limit is
// refused whole with the error bell, leaving the text, the selection, the
// clipboard and the undo history as they were. A refused paste or drop
// also shows a note under the text that names the limit, until the next key
// or click anywhere in the program (or a minute; see showNote); so does a
// paste whose text never came, the program holding the clipboard (or the
// selection) not answering (noAnswerNote) or going away before it sent it
// (goneNote); a paste the person stopped with Escape while it waited changes
// nothing and says nothing. A paste or drop inserts the plain
// text it was checked with, never a rich fragment. A change that
// reaches the document by a way the box does not see beforehand (a program
// editing the document directly, as the accessibility interface does) and
// goes past a limit is taken back with the bell once the document's change
// is complete: the text goes back to what it was before the burst that
// holds it (catchChangePastLimit, restoreTextBeforeCaughtChange).
//
// Bursts. A burst is a run of changes the box did not check, made one after
// another with neither a change the box checked nor a return to the event
// loop between them; a change the box checked is a burst of its own. Once
// past a limit, a burst takes in every change that follows until it is
// taken back. A replace that removes, then inserts, is taken back whole,
// and so is a program's undo or redo inside the burst. The take-back comes
// from the event loop, or sooner: before the box takes input, and at the
// start of every change it checks (keys, input methods, pastes, drops, the
// context menu's and the Edit menu's commands), so no checked change is
// ever taken back with a program's. It undoes the undo steps that hold the
// burst's commands: those the burst added, and a person's step that a
// program's change merged into, which is undone whole and stays undone, so
// that no step past a limit is left in the history. It redoes the steps a
// program's undo took off that lie wholly before the burst. What undo and
// redo cannot bring back (the person's part of a step undone whole among
// it) it puts back as one step of its own, the text that differs and no
// more (restoreTextBeforeCaughtChange, walkUndoStackTo).
//
// The box reads the text control as the control acts, and relies on these
// behaviours of it:
// - A key is read in this order: the caret moves, Select All and Copy;
//   Backspace; Return; Undo and Redo; Cut; Paste; the deleting keys; then
//   text, typed when QInputControl::isAcceptableInput takes the key.
// - An input method event that brings input (a commit, a changed preedit,
//   or a replacement length above zero) removes the selection first; then,
//   when it has a commit or a nonzero replacement length, the commit
//   replaces what a copy of the caret's cursor selects once moved to
//   caret + replacementStart and then, keeping its anchor, by
//   replacementLength (negative: backwards). QTextCursor::setPosition
//   ignores a position outside the text: the cursor stays as it was, with
//   its selection when no input took it away.
// - Paste and the middle button's paste insert through insertFromMimeData.
//   The control cannot take data that holds no format at all (a paste of
//   an empty clipboard, or of an X selection nobody owns): handed such
//   data, it crashes. So the box hands it only data it made itself, holding
//   the checked text; a paste that brings no plain text changes nothing.
//   A drop the box inserts itself (dropEvent): the control's own drop path
//   reads a stale layout near a paragraph's end.
// - The control starts a drag of the selection on its own rules (the
//   press, its modifiers, the distance moved) while it handles a mouse
//   move; it asks for the selection's data (createMimeDataFromSelection),
//   makes the drag, a child of the viewport, and only then reads whether
//   the text is editable to offer a move (mouseMoveEvent).
// - A drag's source goes by the action of the last drag move the box took,
//   whatever the drop then does; where the drop would be refused the box
//   takes none as a move (answerDrag). What is guaranteed: the drop keeps
//   to that last answer, whatever moved the view or the text since (a
//   program's scroll or edit, the caret made visible, Page Up and Down,
//   which move the view with the scroll bar's signals blocked): after a
//   move or a copy the text goes in, where the pointer is if it fits there,
//   else at the place answered; after a refusal nothing goes in (dropEvent).
//   The place under the pointer is the one it was over as the button went
//   up, read before the drag's end gives back room kept for a note.
//   Besides, so that the person sees what the drop will do, the control's
//   scrolling near an edge while the pointer is still never brings a place
//   with another answer under it (scrollContentsBy).
// - While a drag runs, no mouse move, button press or wheel event reaches
//   the box: the drag's source holds the pointer. One that does tells that a
//   drag the box took for over it is gone (its source ended without a
//   leave), and the box lets the view go (pointerInputSeen).
// - The control's hit test (cursorForPosition) reads the character under a
//   point in the layout of its block, and the layout of the block that
//   shows an input method's unfinished (preedit) text holds that text too,
//   though the document does not: there, from the preedit on, the position
//   read is too far by the preedit's length, past the document's end near
//   its foot. The box reads the place under a drag's pointer itself there
//   (placeUnder).
// - The document reports every change of its text through contentsChange,
//   its closing paragraph separator sometimes counted in.
class DescriptionBox : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr std::size_t longestParagraph = 10000;
    static constexpr std::size_t longestText = 1000000;

    // Why the box cannot take the UTF-8 text `text`, naming the cause and
    // the limit, as "its Description has ..."; empty when it can.
    static std::string refusalOf(std::string_view text);

    // The limit a change would go past.
    enum class Limit { None, Paragraph, Text };
    // The note a refused paste or drop shows, naming `limit`.
    static QString noteOn(Limit limit);
    // The note of a paste that got no answer from the program holding the
    // clipboard (or, for the middle button's paste, the primary selection).
    static QString noAnswerNote(bool selection = false);
    // The note shown when it went away before its text came.
    static QString goneNote(bool selection = false);

    explicit DescriptionBox(QWidget* parent = nullptr);

    // The text as UTF-8: the bytes last given to setDescription while the
    // box holds the text they make, else the text with every break in the
    // Description's form.
    std::string description() const;
    // Shows `text` (UTF-8) with an empty undo history; its first break's
    // form becomes the Description's form.
    void setDescription(const std::string& text);

    // Whether removing the selection (Cut, Delete) keeps the text within the
    // limits; it may join two paragraphs.
    bool allowsRemovingSelection() const;

    // The commands of the Edit menu and of the box's own menu that change
    // the text, which come outside the box's input events. Each is a change the box
    // checks, as its key is: a Cut or Delete that would join paragraphs past
    // the limit only rings, and a program's change waiting to be taken back
    // is taken back first.
    enum class MenuEdit { Cut, Delete, Paste, Undo, Redo };
    void editFromMenu(MenuEdit command);

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // The one check before every insertion and removal: the limit the text
    // would go past if [from, to) (document positions) gave way to
    // `inserted` (line breaks of any form), Limit::None when it stays
    // within both.
    Limit limitPassedByReplacing(int from, int to, const QString& inserted) const;
    // Refuses a change: the bell, and for a paste or drop the note that
    // names the limit.
    void refuse(Limit limit, bool withNote);

    // The range a key removes, and the text it puts there, as the text
    // control reads the key; false for a key that changes no text.
    bool replacementBy(const QKeyEvent& e, int& from, int& to, QString& inserted) const;
    // The same for an input method's event (one replacement that has the
    // event's effect on the text).
    bool replacementBy(const QInputMethodEvent& e, int& from, int& to, QString& inserted) const;
    // The limit a drop of `text` at document position `position` would go
    // past; a move of the box's own text also removes the selection.
    Limit refusalOfDropAt(int position, const QString& text, bool ownMove) const;
    // The same at `point` (viewport coordinates).
    Limit refusalOfDropAt(QPoint point, const QString& text, bool ownMove) const;
    // The document position under `point` (viewport coordinates): the text
    // control's hit test, made sound over an input method's unfinished
    // text (over it, its place in the document; after it in its block, that
    // less its length). Every read of the place under a drag's pointer goes
    // through here, so that answers and drops agree.
    int placeUnder(QPoint point) const;
    bool isOwnMove(const QDropEvent& e) const;
    // A drag the control starts: copy-only, with the bell, when its move
    // would be refused; endCopyOnlyDrag makes the text editable again once
    // the control has read it.
    void dragStarting();
    void endCopyOnlyDrag();

    // The note of a refused paste or drop: lines under the text, kept
    // until the next key or click anywhere in the program, or a minute, or
    // until a change goes in, or until the box hides. Where the box is too
    // short to keep three lines of its text in view above the note, the note
    // shows outside the box, under it (or above it at the screen's foot),
    // while the box's window is active. While a drag is over the box, the
    // text area stays as the drag found it: the note takes room kept for it
    // under the text, else lies over the text away from the pointer, and
    // room it leaves is given back only once the drag is over. A note that
    // tells why a drag is turned away goes with the drag.
    void showNote(Limit limit);
    void showNote(const QString& text);
    void hideNote();
    void placeNote();
    void placeNoteInBox(const QRect& place, bool overText);
    void placeNoteOutside();

    // The net behind the check. catchChangePastLimit sees every change of
    // the document: followText keeps mText and mCharacters up to date,
    // joinBurst follows the burst the change belongs to (see Bursts above),
    // and passesLimit decides whether the burst took the text past a limit.
    // restoreTextBeforeCaughtChange puts back the text from before that
    // burst once the document's change is complete (from the event loop, or
    // before the box takes input or makes a change it checks:
    // settleBeforeCheckedChange).
    struct Change {
        int position;
        QString gone; // the text it removed
        int added;    // the length it added
    };
    void catchChangePastLimit(int position, int removed, int added);
    bool followText(int position, int removed, int added, Change& change);
    void joinBurst(Change change, int commandsBefore, bool commandAdded);
    bool passesLimit(int position, int added) const;
    void restoreTextBeforeCaughtChange();
    void walkUndoStackTo(int commands);
    void settleBeforeCheckedChange();
    // The text without the caught burst's changes, while one waits to be
    // taken back: the text the box stands for.
    const QString& textWithoutCaughtBurst() const { return mBurst.caught ? mBurst.textBefore : mText; }
    // The document's text between two positions, paragraph breaks as U+2029.
    QString textBetween(int from, int to) const;

    // A drag over the box and the answer it was last given: the action
    // (IgnoreAction when the drag was turned away), and the limit its drop
    // at the pointer would pass, Limit::None where it fits. The drop keeps to
    // that answer (dropEvent); the view's scrolling (the control scrolls
    // near an edge while the pointer is still) never brings a place with
    // another answer under the pointer (scrollContentsBy).
    struct DragOver {
        bool over = false;
        QPoint at;     // the pointer, in the viewport
        QString text;  // the drag's text, read at that move
        bool ownMove = false;
        Qt::DropAction action = Qt::IgnoreAction;
        Limit limit = Limit::None;
        QTextCursor place; // the place answered, following the document's changes
        int vertical = 0;  // the scroll bars' values the answer was given at
        int horizontal = 0;
        bool holding = false; // while the view is put back
    };
    DragOver mDrag;
    void answerDrag(QDragMoveEvent& e);
    void scrollContentsBy(int dx, int dy) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    // The drag is no longer over the box: its answer and a note shown for
    // it go, and any other note goes back to its place.
    void endDragOver();
    // The control's own drag state ends (its scrolling, its drop caret).
    void endControlsDrag();
    // A mouse move, button press or wheel event reached the box or its
    // scroll bars: no drag is over the box.
    void pointerInputSeen();
    // Inserts the checked drop of `text` at document position `position`
    // (a move of the box's own text takes the selection away in the same
    // step).
    void insertDrop(QDropEvent& e, const QString& text, int position);

    // The bytes last given and the document's text they make, and the form
    // of line break an edited text is written with.
    std::string mGiven;
    QString mGivenText;
    std::string mBreak = "\n";
    // The document's text as of the last change, its characters (a
    // surrogate pair counts once), and whether the text is being set.
    QString mText;
    std::size_t mCharacters = 0;
    bool mSetting = false;
    // The document's undo commands (QTextDocument::availableUndoSteps: a
    // paste of two lines is several commands, undone as one step) as of the
    // last change, and whether a command went on the stack since then.
    int mUndoCommands = 0;
    bool mCommandAdded = false;
    // The current burst (see Bursts above).
    struct Burst {
        // Its changes, in order.
        std::vector<Change> changes;
        // How many of the undo commands there were before its first change
        // it left as they were: an undo leaves a command on the stack to be
        // redone; a command added in its place, or merged into the last one,
        // ends the ones kept there.
        int commandsKept = 0;
        // Whether it added a command or merged a change into one.
        bool wroteCommands = false;
        // Whether more changes can join it: not after a change the box
        // checked, nor once the event loop has run (its end is posted).
        bool open = false;
        bool endPosted = false;
        // Past a limit and waiting to be taken back; the text before it.
        bool caught = false;
        QString textBefore;
    };
    Burst mBurst;
    // While a change the box has checked goes in; while the box takes a
    // caught burst back.
    bool mChecked = false;
    bool mRestoring = false;
    // While the control handles a mouse move (where it starts its drags),
    // and a drag it started offering a copy only, the text not editable
    // until endCopyOnlyDrag (see mouseMoveEvent).
    bool mMouseMoving = false;
    bool mCopyOnlyDrag = false;
    // The note of a refused paste or drop, and its minute; whether it
    // shows; while it is placed; whether a drag turned away over a refused place showed it.
    QLabel* mNote = nullptr;
    bool mNoteUp = false;
    bool mPlacingNote = false;
    bool mNoteForDrag = false;
    QTimer* mNoteTimer = nullptr;
};
