#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

class QMimeData;

// The main window's Description box: a plain multi-line text area that gives
// back the text it was given with each line break in the form it had (line
// feed, carriage return, both, or a paragraph separator), and gives a break a
// person makes the form of the text's first break (a line feed when it had
// none). Shift+Return makes the same break as Return; a line separator that
// came with the text stays one.
//
// The box lays a paragraph out whole at every change of it, so it takes no
// paragraph longer than longestParagraph characters and no text longer than
// longestText characters (a line break counts as one character, whatever its
// form). A key, a paste, a drop or an input method's text that would go past
// either, or a deletion that would join paragraphs past it, is refused whole
// with the error bell.
class DescriptionBox : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr std::size_t longestParagraph = 10000;
    static constexpr std::size_t longestText = 1000000;

    // Why the box cannot take the UTF-8 text `text`, naming the cause and
    // the limit, as "its Description has ..."; empty when it can.
    static std::string refusalOf(std::string_view text);

    explicit DescriptionBox(QWidget* parent = nullptr);

    // The text as UTF-8, its line breaks in their forms; the very text last
    // given to setDescription while the box is unmodified since (or undone
    // back to it).
    std::string description() const;
    // Shows `text` (UTF-8) with an empty undo history; each of its line
    // breaks is kept in its form.
    void setDescription(const std::string& text);

    // Whether removing the selection (Cut, Delete) keeps the text within the
    // limits; it may join two paragraphs.
    bool takesRemovalOfSelection() const;

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Whether the text stays within the limits when [from, to) is replaced by
    // `inserted` (positions in the document, line breaks of any form).
    bool takesReplacement(int from, int to, const QString& inserted) const;
    // The same for an input method's commit: the selection goes, then the
    // range at `start` (from the caret) of `length` gives way to `commit`.
    bool takesCommit(int start, int length, const QString& commit) const;
    // Whether the text is within the limits after the whole paragraphs
    // touching [lo, hi] change as `change` changes their text, which
    // removes `removed` and adds `added` UTF-16 units.
    template <typename Change>
    bool takes(int lo, int hi, qsizetype removed, qsizetype added, Change change) const;
    // Whether a drag's text may be let go where the drag is now.
    bool takesDrop(const QDropEvent& e) const;
    // The range a deleting key would remove (from == to when it removes
    // nothing); false for a key that deletes nothing.
    bool deletionOf(const QKeyEvent& e, int& from, int& to) const;
    // Moves the form of a split block's break to the block that now ends
    // with it.
    void keepBreakForms(int position, int added);
    // Notes a change that took the text past a limit (one the checks above
    // did not see); takeBack undoes it.
    void noteChange(int position, int added);
    void takeBack() const;

    // The text as last given, and as the document held it then.
    std::string mShown;
    QString mShownRaw;
    // The break code a person's break gets (the first break's form).
    int mOwnBreak;
    // Changes seen so far; whether an undo step began since the last one;
    // whether the text is being set.
    int mChanges = 0;
    bool mStepBegun = false;
    bool mSetting = false;
    // A change past a limit waiting to be taken back, and the changes seen
    // up to it; whether it is being undone.
    mutable bool mTakeBackPending = false;
    int mChangesAtOverLimit = 0;
    mutable bool mTakingBack = false;
    // A drop from elsewhere, checked at its place before the box inserts it.
    bool mDropChecked = false;
};
