#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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
// or click anywhere in the program (or a minute). A paste or drop inserts
// the plain text it was checked with, never a rich fragment. A change that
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
// ever taken back with a program's. It undoes only the undo commands the
// burst added or altered, never one made before the burst; what it cannot
// bring back by undo and redo it puts back as one step of its own, the
// text that differs and no more.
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
// - Paste, the middle button's paste and a drop all insert through
//   insertFromMimeData; a drop moving the box's own selection removes the
//   selection first (dropEvent), in the same edit block.
// - The control starts a drag of the selection on its own rules (the
//   press, its modifiers, the distance moved) while it handles a mouse
//   move; it asks for the selection's data (createMimeDataFromSelection),
//   makes the drag, a child of the viewport, and only then reads whether
//   the text is editable to offer a move (mouseMoveEvent).
// - A drag's source goes by the action of the last drag move the box took;
//   where the drop would be refused the box takes none as a move
//   (dragMoveEvent).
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
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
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
    // The limit a drop at the drag's place would go past (a move inside the
    // box also removes the selection).
    Limit refusalOfDrop(const QDropEvent& e) const;
    // A drag the control starts: copy-only, with the bell, when its move
    // would be refused; endCopyOnlyDrag makes the text editable again once
    // the control has read it.
    void dragStarting();
    void endCopyOnlyDrag();

    // The note of a refused paste or drop: lines under the text, kept
    // until the next key or click anywhere in the program, or a minute.
    void showNote(Limit limit);
    void hideNote();
    void placeNote();

    // The net behind the check. catchChangePastLimit sees every change of
    // the document, keeps mText and mCharacters up to date, follows the
    // burst the change belongs to (see Bursts above) and notes a burst that
    // took the text past a limit; restoreTextBeforeCaughtChange puts back
    // the text from before that burst, once the document's change is
    // complete (from the event loop, or before the box takes input or makes
    // a change it checks: settleBeforeCheckedChange).
    void catchChangePastLimit(int position, int removed, int added);
    void restoreTextBeforeCaughtChange();
    void settleBeforeCheckedChange();
    // The text the box stands for: the text as it was before a caught
    // burst, while one waits to be taken back.
    const QString& currentText() const { return mCaught ? mTextBeforeCaught : mText; }
    // The document's text between two positions, paragraph breaks as U+2029.
    QString textBetween(int from, int to) const;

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
    // The current burst: each change (where, the text it removed and the
    // length it added); how many of the undo commands there were before its
    // first change it left as they were (an undo leaves a command on the
    // stack to be redone; a command added in its place, or merged into it,
    // ends the ones kept there); whether it added or altered a command; and
    // whether more changes can join it (not after a change the box checked,
    // nor once the event loop has run).
    struct Change {
        int position;
        QString gone;
        int added;
    };
    std::vector<Change> mBurst;
    int mUndoCommandsKept = 0;
    bool mBurstWroteCommands = false;
    bool mBurstOpen = false;
    bool mBurstEndPosted = false;
    // While a change the box has checked goes in.
    bool mChecked = false;
    // A burst past a limit waiting to be taken back, and the text before it.
    bool mCaught = false;
    QString mTextBeforeCaught;
    bool mRestoring = false;
    // A drop already checked at its place (the text control inserts it
    // through insertFromMimeData).
    bool mDropChecked = false;
    // While the control handles a mouse move (where it starts its drags),
    // and a drag it started offering a copy only, the text not editable
    // until endCopyOnlyDrag (see mouseMoveEvent).
    bool mMouseMoving = false;
    bool mCopyOnlyDrag = false;
    // The note of a refused paste or drop, and its minute; while it is
    // placed.
    QLabel* mNote = nullptr;
    bool mPlacingNote = false;
    QTimer* mNoteTimer = nullptr;
};
