#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

class QMimeData;

// The main window's Description box: a plain multi-line text area.
//
// Line breaks. A Description has one form of line break: the form of its
// first break as given (line feed, carriage return, both, or a paragraph
// separator), a line feed when it has none. While the box holds the very
// text it was given (unedited, undone back, or edited back to it), it gives
// back the bytes it was given, breaks of mixed forms included; once the
// text differs, every break is written in the Description's form. Return
// and Shift+Return make one break, as does each line feed, carriage return
// or carriage return with line feed in pasted text; a line separator
// (U+2028) stays that character.
//
// Limits. The box lays a paragraph out whole at every change of it, so it
// takes no paragraph longer than longestParagraph characters and no text
// longer than longestText characters (a line break counts as one
// character, whatever its form). Every insertion and removal is checked
// before it acts (limitPassedByReplacing); one that would go past a limit is
// refused whole with the error bell, leaving the text, the selection, the
// clipboard and the undo history as they were. A refused paste or drop
// also shows a note at the caret that names the limit. A change that
// reaches the document by a way the box does not see beforehand (a program
// editing the document directly) and goes past a limit is removed again,
// exactly that change, with the bell (catchChangePastLimit, removeCaughtChange).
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

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // The one check before every insertion and removal: the limit the text
    // would go past if [from, to) (document positions) gave way to
    // `inserted` (line breaks of any form), Limit::None when it stays
    // within both.
    Limit limitPassedByReplacing(int from, int to, const QString& inserted) const;
    // Refuses a change: the bell, and for a paste or drop the note at the
    // caret that names the limit.
    void refuse(Limit limit, bool withNote);

    // The range a key removes, and the text it puts there, as the text
    // control reads the key; false for a key that changes no text.
    bool replacementBy(const QKeyEvent& e, int& from, int& to, QString& inserted) const;
    // The same for an input method's commit (one replacement that has the
    // commit's effect).
    void replacementBy(const QInputMethodEvent& e, int& from, int& to, QString& inserted) const;
    // The limit a drop at the drag's place would go past (a move inside the
    // box also removes the selection).
    Limit refusalOfDrop(const QDropEvent& e) const;
    // Drags the selection out as a copy only: the text stays in the box.
    void dragSelectionAsCopy();

    // The net behind the check. catchChangePastLimit sees every change of
    // the document, keeps mText up to date and notes a change that took the
    // text past a limit; removeCaughtChange removes that change again (from
    // the event loop, or before the box handles another event or gives its
    // text away), nothing before it in the same undo step.
    void catchChangePastLimit(int position, int removed, int added);
    void removeCaughtChange() const;
    // The document's text between two positions, paragraph breaks as U+2029.
    QString textBetween(int from, int to) const;

    // The bytes and the document's text as last given, and the form of line
    // break an edited text is written with.
    std::string mGiven;
    QString mGivenText;
    std::string mBreak = "\n";
    // The document's text as of the last change, and whether the text is
    // being set.
    QString mText;
    bool mSetting = false;
    // A change past a limit waiting to be removed: the text before it, and
    // the changes seen up to it.
    mutable bool mCaught = false;
    mutable QString mTextBeforeCaught;
    int mChangesAtCaught = 0;
    int mChanges = 0;
    mutable bool mRemoving = false;
    // A drop already checked at its place (the text control inserts it
    // through insertFromMimeData).
    bool mDropChecked = false;
    // A press inside the selection, where a drag of it may begin.
    bool mMayDragSelection = false;
    QPoint mPressAt;
    // Whether the note of a refused paste or drop is shown (it goes at the
    // next key or click anywhere in the program).
    bool mNoteShown = false;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void hideNote();
};
