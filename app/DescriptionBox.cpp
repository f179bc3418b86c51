#include "app/DescriptionBox.h"

#include "platform/Beep.h"
#include "platform/BusyCursor.h"
#include "platform/Clipboard.h"
#include "platform/DeadKeyGuard.h"
#include "services/mLog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace {

// The line breaks the text document makes a paragraph of, as UTF-8: line
// feed, carriage return, both, paragraph separator (U+2029), and U+FDD0 and
// U+FDD1, which the document takes for breaks as well.
const char* const breakForms[] = {"\n", "\r", "\r\n", "\xE2\x80\xA9", "\xEF\xB7\x90", "\xEF\xB7\x91"};
enum BreakForm : int { LineFeed, CarriageReturn, CarriageReturnLineFeed, ParagraphSeparator, FrameStart, FrameEnd };

// Characters of a text as the box counts them: a line break of any form is
// one character and ends a paragraph; a line separator (U+2028) is a
// character of its paragraph.
struct Measure {
    std::size_t characters = 0;
    std::size_t longestParagraph = 0;
};

// Measures UTF-8 text, telling `onBreak` the form of each line break in
// order.
template <typename OnBreak> Measure measureUtf8(std::string_view text, OnBreak&& onBreak) {
    Measure m;
    std::size_t paragraph = 0;
    const std::size_t n = text.size();
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = at(i);
        int form = -1;
        if (c == '\n') {
            form = LineFeed;
        } else if (c == '\r') {
            form = CarriageReturn;
            if (i + 1 < n && at(i + 1) == '\n') {
                form = CarriageReturnLineFeed;
                ++i;
            }
        } else if (c == 0xE2 && i + 2 < n && at(i + 1) == 0x80 && at(i + 2) == 0xA9) {
            form = ParagraphSeparator;
            i += 2;
        } else if (c == 0xEF && i + 2 < n && at(i + 1) == 0xB7 && (at(i + 2) == 0x90 || at(i + 2) == 0x91)) {
            form = at(i + 2) == 0x90 ? FrameStart : FrameEnd;
            i += 2;
        }
        if (form >= 0) {
            ++m.characters;
            m.longestParagraph = std::max(m.longestParagraph, paragraph);
            paragraph = 0;
            onBreak(form);
        } else if ((c & 0xC0) != 0x80) {
            ++m.characters;
            ++paragraph;
        }
    }
    m.longestParagraph = std::max(m.longestParagraph, paragraph);
    return m;
}

// The UTF-16 units of the line break at `i` in `text` (a carriage return
// with a line feed is one break), 0 when there is none: the forms the box
// takes for breaks, its own U+2029 included.
qsizetype breakAt(QStringView text, qsizetype i) {
    const char16_t c = text[i].unicode();
    if (c == u'\r') return i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
    return c == u'\n' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1 ? 1 : 0;
}

// The same for text in the box's own form (UTF-16; its paragraph breaks are
// U+2029, inserted text may hold any form).
Measure measure(QStringView text) {
    Measure m;
    std::size_t paragraph = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (const qsizetype units = breakAt(text, i)) {
            i += units - 1;
            ++m.characters;
            m.longestParagraph = std::max(m.longestParagraph, paragraph);
            paragraph = 0;
        } else if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())) {
            ++m.characters;
            ++paragraph;
        }
    }
    m.longestParagraph = std::max(m.longestParagraph, paragraph);
    return m;
}

// `text` as the document holds it once inserted: each line break of any
// form one paragraph separator.
QString inDocumentForm(QStringView text) {
    QString held;
    held.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (const qsizetype units = breakAt(text, i)) {
            i += units - 1;
            held += QChar(QChar::ParagraphSeparator);
        } else {
            held += text[i];
        }
    }
    return held;
}

// The surrogate pairs of `text` whose low half is at an index in [from, to]:
// what a change of [from, to] may alter in a count of characters.
qsizetype pairsEndingIn(const QString& text, qsizetype from, qsizetype to) {
    qsizetype pairs = 0;
    for (qsizetype i = std::max<qsizetype>(from, 1), end = std::min(to, text.size() - 1); i <= end; ++i)
        pairs += text[i].isLowSurrogate() && text[i - 1].isHighSurrogate();
    return pairs;
}

// 1234567 as "1,234,567".
std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

// Whether a key types its text, by the text control's own test of a key
// event (the modifiers compared whole, the keypad's and the group switch's
// included): text that begins with a formatting character, or printable
// text, a private-use character, a surrogate pair or a tab when the key is
// not Ctrl or Ctrl+Shift.
bool typesText(const QKeyEvent& e) {
    const QString text = e.text();
    if (text.isEmpty()) return false;
    const QChar c = text.front();
    if (c.category() == QChar::Other_Format) return true;
    if (e.modifiers() == Qt::ControlModifier || e.modifiers() == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate()) || c == u'\t';
}

// The keys the text control reads as moving the caret or the selection, or
// as Select All and Copy, before it looks for text to type.
bool movesOrCopies(const QKeyEvent& e) {
    using K = QKeySequence;
    static const K::StandardKey keys[] = {
        K::SelectAll,          K::Copy,
        K::MoveToNextChar,     K::MoveToPreviousChar,     K::SelectNextChar,         K::SelectPreviousChar,
        K::MoveToNextWord,     K::MoveToPreviousWord,     K::SelectNextWord,         K::SelectPreviousWord,
        K::MoveToStartOfLine,  K::MoveToEndOfLine,        K::SelectStartOfLine,      K::SelectEndOfLine,
        K::MoveToStartOfBlock, K::MoveToEndOfBlock,       K::SelectStartOfBlock,     K::SelectEndOfBlock,
        K::MoveToNextLine,     K::MoveToPreviousLine,     K::SelectNextLine,         K::SelectPreviousLine,
        K::MoveToNextPage,     K::MoveToPreviousPage,     K::SelectNextPage,         K::SelectPreviousPage,
        K::MoveToStartOfDocument, K::MoveToEndOfDocument, K::SelectStartOfDocument,  K::SelectEndOfDocument,
    };
    return std::any_of(std::begin(keys), std::end(keys), [&](K::StandardKey k) { return e.matches(k); });
}

} // namespace

std::string DescriptionBox::refusalOf(std::string_view text) {
    // No more bytes than a paragraph may have characters: within both limits.
    if (text.size() <= longestParagraph) return {};
    const Measure m = measureUtf8(text, [](int) {});
    if (m.longestParagraph > longestParagraph)
        return "its Description has a paragraph of " + grouped(m.longestParagraph) +
               " characters; the program takes at most " + grouped(longestParagraph) + " in one paragraph";
    if (m.characters > longestText)
        return "its Description has " + grouped(m.characters) + " characters; the program takes at most " +
               grouped(longestText) + " in a Description";
    return {};
}

QString DescriptionBox::noteOn(Limit limit) {
    switch (limit) {
    case Limit::Paragraph:
        return QString::fromStdString("The Description takes at most " + grouped(longestParagraph) +
                                      " characters in one paragraph");
    case Limit::Text:
        return QString::fromStdString("The Description takes at most " + grouped(longestText) + " characters");
    case Limit::None:
        break;
    }
    return {};
}

DescriptionBox::DescriptionBox(QWidget* parent) : QPlainTextEdit(parent) {
    mNoteTimer = new QTimer(this);
    mNoteTimer->setSingleShot(true);
    mNoteTimer->setInterval(60000);
    connect(mNoteTimer, &QTimer::timeout, this, &DescriptionBox::hideNote);
    // The pointer's input over the text and the scroll bars tells that no
    // drag is over the box (pointerInputSeen); the text sees the pointer
    // move with no button held as well. (The scroll area already makes the
    // box its scroll bars' filter; the watch asked for here stays should it
    // stop doing so.)
    viewport()->setMouseTracking(true);
    verticalScrollBar()->installEventFilter(this);
    horizontalScrollBar()->installEventFilter(this);
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { catchChangePastLimit(position, removed, added); });
    // Emitted before the change's contentsChange, not for a merge or a redo.
    connect(document(), &QTextDocument::undoCommandAdded, this, [this] { mCommandAdded = true; });
}

// ---------------------------------------------------------------------------
// The text and its line breaks

QString DescriptionBox::textBetween(int from, int to) const {
    QTextCursor cursor(document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

void DescriptionBox::setDescription(const std::string& text) {
    int first = -1;
    measureUtf8(text, [&](int form) {
        if (first < 0) first = form;
    });
    // A change waiting to be taken back goes with the text it changed.
    mBurst.caught = false;
    mBurst.textBefore.clear();
    mBurst.changes.clear();
    mBurst.open = false;
    const QString given = QString::fromStdString(text);
    {
        const QScopedValueRollback<bool> setting(mSetting, true);
        setPlainText(given);
    }
    // The noncharacters the document breaks at are no line ends to other
    // readers: an edited text that began with one takes line feeds.
    mBreak = breakForms[first < 0 || first == FrameStart || first == FrameEnd ? int(LineFeed) : first];
    mGiven = text;
    // The text as shown, which a slot on textChanged may have changed while
    // it went in; the bytes stand for it only while it is the text they make.
    mText = textBetween(0, document()->characterCount() - 1);
    mCharacters = measure(mText).characters;
    mGivenText = inDocumentForm(given);
    mUndoCommands = document()->availableUndoSteps();
    mCommandAdded = false;
}

std::string DescriptionBox::description() const {
    // The text as given (unedited, undone back or edited back to it): the
    // bytes as given.
    const QString& current = textWithoutCaughtBurst();
    if (current == mGivenText) return mGiven;
    QString text = current;
    text.replace(QChar::ParagraphSeparator, QString::fromStdString(mBreak));
    return text.toStdString();
}

// ---------------------------------------------------------------------------
// The check before every insertion and removal

DescriptionBox::Limit DescriptionBox::limitPassedByReplacing(int from, int to, const QString& inserted) const {
    const QTextDocument& doc = *document();
    const int last = doc.characterCount() - 1;
    from = std::clamp(from, 0, last);
    to = std::clamp(to, from, last);
    const QTextBlock first = doc.findBlock(from);
    const QTextBlock final = doc.findBlock(to);
    const int start = first.position();
    const int end = final.position() + final.length() - 1;
    const qsizetype removed = to - from;
    const qsizetype units = last - removed + inserted.size();
    // UTF-16 units, never fewer than characters: what fits so fits. The
    // paragraphs the change does not touch are as they were.
    const bool totalFits = units <= qsizetype(longestText);
    if (end - start - removed + inserted.size() <= qsizetype(longestParagraph) && totalFits) return Limit::None;
    const QString region = textBetween(start, end);
    const QString changed = region.left(from - start) + inserted + region.mid(to - start);
    const Measure after = measure(changed);
    if (after.longestParagraph > longestParagraph) return Limit::Paragraph;
    if (totalFits) return Limit::None;
    const std::size_t characters = mCharacters - measure(region).characters + after.characters;
    return characters > longestText ? Limit::Text : Limit::None;
}

bool DescriptionBox::allowsRemovingSelection() const {
    const QTextCursor cursor = textCursor();
    return limitPassedByReplacing(cursor.selectionStart(), cursor.selectionEnd(), QString()) == Limit::None;
}

void DescriptionBox::editFromMenu(MenuEdit command) {
    settleBeforeCheckedChange();
    if (command == MenuEdit::Paste) {
        paste(); // checked in insertFromMimeData
        return;
    }
    if (command == MenuEdit::Cut || command == MenuEdit::Delete) {
        if (isReadOnly()) return;
        if (!allowsRemovingSelection()) {
            Beep();
            return;
        }
    }
    const QScopedValueRollback<bool> checked(mChecked, true);
    switch (command) {
    case MenuEdit::Cut:
        cut();
        break;
    case MenuEdit::Delete: {
        QTextCursor cursor = textCursor();
        cursor.removeSelectedText();
        setTextCursor(cursor);
        break;
    }
    case MenuEdit::Undo:
        undo();
        break;
    case MenuEdit::Redo:
        redo();
        break;
    case MenuEdit::Paste:
        break;
    }
}

// As the text control reads a key, in its order: the moves, Select All and
// Copy; Backspace; Return; Undo and Redo; Cut; Paste (which inserts through
// insertFromMimeData); the deleting keys; then the keys that type text.
bool DescriptionBox::replacementBy(const QKeyEvent& e, int& from, int& to, QString& inserted) const {
    if (movesOrCopies(e)) return false;
    QTextCursor c = textCursor();
    inserted.clear();
    const bool backspace =
        e.key() == Qt::Key_Backspace && !(e.modifiers() & ~(Qt::ShiftModifier | Qt::GroupSwitchModifier));
    if (backspace) {
        if (!c.hasSelection() && c.position() > 0) c.setPosition(c.position() - 1, QTextCursor::KeepAnchor);
    } else if (e.matches(QKeySequence::InsertParagraphSeparator) || e.matches(QKeySequence::InsertLineSeparator)) {
        inserted = QChar(QChar::ParagraphSeparator);
    } else if (e.matches(QKeySequence::Undo) || e.matches(QKeySequence::Redo) || e.matches(QKeySequence::Paste)) {
        return false;
    } else if (e.matches(QKeySequence::Cut)) {
    } else if (e.matches(QKeySequence::Delete)) {
        if (!c.hasSelection()) c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    } else if (e.matches(QKeySequence::Backspace)) {
        if (!c.hasSelection() && c.position() > 0) c.setPosition(c.position() - 1, QTextCursor::KeepAnchor);
    } else if (e.matches(QKeySequence::DeleteEndOfWord)) {
        if (!c.hasSelection()) c.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
    } else if (e.matches(QKeySequence::DeleteStartOfWord)) {
        if (!c.hasSelection()) c.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
    } else if (e.matches(QKeySequence::DeleteEndOfLine)) {
        const QTextBlock block = c.block();
        if (c.position() == block.position() + block.length() - 2)
            c.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor);
        else
            c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    } else if (typesText(e)) {
        // Overwriting replaces the next character unless a selection goes.
        if (overwriteMode() && !c.hasSelection() && !c.atBlockEnd())
            c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        inserted = e.text();
    } else {
        return false;
    }
    from = c.selectionStart();
    to = c.selectionEnd();
    return from != to || !inserted.isEmpty();
}

// As the text control applies an input method's event: input (a commit, a
// preedit that differs from the one shown, a replacement length above zero)
// takes the selection away; then a commit or a nonzero replacement length
// replaces, with the commit, what a copy of the caret's cursor selects once
// moved to the caret + replacementStart and, keeping its anchor, on by
// replacementLength. QTextCursor::setPosition ignores a position outside the
// text, so a move there leaves the cursor as it was: with its selection,
// when no input took it away. As one replacement of the range both touch.
bool DescriptionBox::replacementBy(const QInputMethodEvent& e, int& from, int& to, QString& inserted) const {
    const QTextCursor cursor = textCursor();
    const QTextLayout* layout = cursor.block().layout();
    const bool input = !e.commitString().isEmpty() || e.replacementLength() > 0 ||
                       e.preeditString() != (layout ? layout->preeditAreaText() : QString());
    const bool replaces = !e.commitString().isEmpty() || e.replacementLength() != 0;
    // What input removes first.
    const int s = input ? cursor.selectionStart() : cursor.position();
    const int t = input ? cursor.selectionEnd() : cursor.position();
    inserted.clear();
    from = s;
    to = t;
    if (!replaces) return s != t;
    // The replacing cursor, in the text as it is once [s, t) went.
    const int gone = t - s;
    const int last = document()->characterCount() - 1 - gone;
    int anchor = input ? s : cursor.anchor();
    int position = input ? s : cursor.position();
    if (const int start = position + e.replacementStart(); start >= 0 && start <= last) anchor = position = start;
    if (const int end = position + e.replacementLength(); end >= 0 && end <= last) position = end;
    const int a = std::min(anchor, position), b = std::max(anchor, position);
    auto before = [&](int p) { return p < s ? p : p + gone; };
    from = std::min(s, before(a));
    to = std::max(t, before(b));
    inserted = textBetween(from, s) + textBetween(t, to);
    inserted.replace(a - from, b - a, e.commitString());
    return true;
}

bool DescriptionBox::isOwnMove(const QDropEvent& e) const {
    return e.source() == viewport() && e.dropAction() == Qt::MoveAction;
}

DescriptionBox::Limit DescriptionBox::refusalOfDropAt(int position, const QString& text, bool ownMove) const {
    if (isReadOnly() || text.isEmpty()) return Limit::None;
    const QTextCursor cursor = textCursor();
    const int s = cursor.selectionStart(), t = cursor.selectionEnd();
    // A move inside the box takes the selection away and puts it at the
    // drop's place, as one replacement of the range between.
    if (ownMove && s != t) {
        if (position < s) return limitPassedByReplacing(position, t, text + textBetween(position, s));
        if (position > t) return limitPassedByReplacing(s, position, textBetween(t, position) + text);
        return limitPassedByReplacing(s, t, text);
    }
    return limitPassedByReplacing(position, position, text);
}

DescriptionBox::Limit DescriptionBox::refusalOfDropAt(QPoint point, const QString& text, bool ownMove) const {
    return refusalOfDropAt(placeUnder(point), text, ownMove);
}

// The text control's hit test (cursorForPosition) finds the line under the
// point in the layout of its block, and reads the character there in the
// layout's text. While an input method shows unfinished (preedit) text, the
// layout of the block it shows in holds that text as well, though it is not
// in the document; so in that block, from the preedit on, the control reads
// a position too far by the preedit's length. Near the document's foot that
// lies past the document's end: the text cursor ignores it and stays at the
// start of the text, and a drop would land there, far from the pointer.
//
// So in the block that shows preedit text the box makes the same hit test
// itself, in the same coordinates (the block found from the first block in
// view, its lines walked as the control walks them), and takes a place over
// the preedit text for the preedit's own place in the document, a place
// after it for the same place less the preedit's length. The place is then
// one of the block's, always inside the document. Every other block holds
// its document text alone, and the control's hit test stands.
int DescriptionBox::placeUnder(QPoint point) const {
    QTextBlock block = firstVisibleBlock();
    if (!block.isValid()) return cursorForPosition(point).position();
    const QPointF at = QPointF(point) - contentOffset();
    QRectF area = blockBoundingGeometry(block);
    while (block.next().isValid() && area.bottom() <= at.y()) {
        block = block.next();
        area = blockBoundingGeometry(block);
    }
    while (block.previous().isValid() && area.top() > at.y()) {
        block = block.previous();
        area = blockBoundingGeometry(block);
    }
    const QTextLayout* layout = block.layout();
    const int preedit = layout ? int(layout->preeditAreaText().size()) : 0;
    if (preedit == 0) return cursorForPosition(point).position();
    const QPointF inBlock = at - area.topLeft();
    int offset = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const QRectF rect = line.naturalTextRect();
        if (rect.top() > inBlock.y()) {
            offset = std::min(offset, line.textStart());
        } else if (rect.bottom() <= inBlock.y()) {
            offset = std::max(offset, line.textStart() + line.textLength());
        } else {
            offset = line.xToCursor(inBlock.x(), overwriteMode() ? QTextLine::CursorOnCharacter
                                                                 : QTextLine::CursorBetweenCharacters);
            // Right of a line's text (past its natural width, trailing spaces
            // not counted) on any line but the block's last, QTextLine gives
            // at most the place one grapheme before the line's end: before
            // the space the line broke at, or the last letter of a word
            // broken across lines, so that the place shows on the line under
            // the point. It makes that step only for a position within the
            // block's own length, which the layout's text, the preedit in
            // it, passes on its last lines; there it gives the line's end,
            // the start of the line below. The step is made here for those
            // lines, to the layout text's previous grapheme boundary, as
            // QTextLine makes it; the smaller place stands, so a place that
            // QTextLine did step back is not stepped back again.
            const int end = line.textStart() + line.textLength();
            if (i + 1 < layout->lineCount() && end > block.length() - 1 && inBlock.x() >= rect.right()) {
                QString text = block.text();
                text.insert(layout->preeditAreaPosition(), layout->preeditAreaText());
                QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
                graphemes.setPosition(end);
                if (const qsizetype before = graphemes.toPreviousBoundary(); before >= line.textStart())
                    offset = std::min(offset, int(before));
            }
            break;
        }
    }
    const int start = layout->preeditAreaPosition();
    if (offset > start) offset = std::max(start, offset - preedit);
    return block.position() + std::clamp(offset, 0, block.length() - 1);
}

// ---------------------------------------------------------------------------
// Input

void DescriptionBox::refuse(Limit limit, bool withNote) {
    Beep();
    if (!withNote || limit == Limit::None) return;
    showNote(limit);
    ensureCursorVisible();
}

// The note is a part of the box under its text, not a tool tip: a tool tip
// goes when the focus moves or the mouse leaves, as it does when a menu that
// chose Paste closes.
QString DescriptionBox::noAnswerNote(bool selection) {
    return selection ? QStringLiteral("The program holding the selection did not answer")
                     : QStringLiteral("The program holding the clipboard did not answer");
}

QString DescriptionBox::goneNote(bool selection) {
    return selection ? QStringLiteral("The program holding the selection went away")
                     : QStringLiteral("The program holding the clipboard went away");
}

void DescriptionBox::showNote(Limit limit) { showNote(noteOn(limit)); }

void DescriptionBox::showNote(const QString& text) {
    if (!mNote) {
        mNote = new QLabel(this);
        mNote->setObjectName(QStringLiteral("descriptionNote"));
        mNote->setAutoFillBackground(true);
        mNote->setForegroundRole(QPalette::ToolTipText);
        mNote->setBackgroundRole(QPalette::ToolTipBase);
        mNote->setContentsMargins(4, 1, 4, 1);
        mNote->setWordWrap(true);
        mNote->setFocusPolicy(Qt::NoFocus);
    }
    mNoteForDrag = false;
    mNote->setText(text);
    if (!std::exchange(mNoteUp, true)) qApp->installEventFilter(this);
    mNoteTimer->start();
    placeNote();
}

// Where the note goes:
// - While a drag is over the box, the text area, and with it the control's
//   scrolling near its edges, stays as it is: the note goes under the text
//   where the box keeps room for it there, else over the text at the edge
//   of the view away from the line under the pointer, so that it covers no
//   text there. Where that room is too small, the note goes outside the box
//   while its window is active (below); while it is not, the note keeps to
//   that room, cut to its height.
// - Else under the text, at the text's width, wrapped over as many lines as
//   its words need at the width the text has with the vertical scroll bar
//   shown (so the bar coming or going never changes its height), the box
//   keeping that height free under the text.
// - Where that would leave the text fewer than three lines, outside the box:
//   a window of its own under the box, or above it at the screen's foot, as
//   wide as the box or as one line of it needs. Such a window stays on top
//   of every other window, so the note shows there only while the box's
//   window is the active one; it goes when another window becomes active
//   (eventFilter), and shows under the text of a window that is not.
void DescriptionBox::placeNote() {
    if (!mNoteUp || mPlacingNote) return;
    const QScopedValueRollback<bool> placing(mPlacingNote, true);
    const bool active = window()->isActiveWindow();
    if (mDrag.over) {
        // The text area stays as the drag found it: the room kept under the
        // text takes the note if it fits there.
        const int kept = viewportMargins().bottom();
        const QRect text = viewport()->geometry();
        const int height = mNote->heightForWidth(text.width());
        if (kept > 0 && height <= kept) {
            placeNoteInBox(QRect(text.left(), text.bottom() + 1, text.width(), kept), false);
            return;
        }
        QTextCursor under(document());
        under.setPosition(placeUnder(mDrag.at));
        const QRect pointer = cursorRect(under).united(QRect(mDrag.at, QSize(1, 1)));
        const int above = std::max(0, pointer.top());
        const int below = std::max(0, text.height() - 1 - pointer.bottom());
        const bool atTop = above > below;
        const int room = atTop ? above : below;
        if (height <= room || !active) {
            const int h = std::min(height, room);
            placeNoteInBox(QRect(text.left(), atTop ? text.top() : text.bottom() + 1 - h, text.width(), h), true);
            return;
        }
        placeNoteOutside();
        return;
    }
    const QRect inside = contentsRect();
    const int height = mNote->heightForWidth(inside.width() - verticalScrollBar()->sizeHint().width());
    const int textLeft = inside.height() - height - 2 * int(document()->documentMargin());
    if (textLeft >= 3 * fontMetrics().lineSpacing() || !active) {
        if (viewportMargins().bottom() != height) setViewportMargins(0, 0, 0, height);
        const QRect text = viewport()->geometry();
        placeNoteInBox(QRect(text.left(), text.bottom() + 1, text.width(), height), false);
        return;
    }
    if (viewportMargins().bottom() != 0) setViewportMargins(0, 0, 0, 0);
    placeNoteOutside();
}

// The note at `place` in the box; over the text, the pointer's events go
// through it to the text.
void DescriptionBox::placeNoteInBox(const QRect& place, bool overText) {
    if (mNote->isWindow()) mNote->setWindowFlags(Qt::Widget);
    mNote->setAttribute(Qt::WA_TransparentForMouseEvents, overText);
    mNote->setGeometry(place);
    mNote->show();
    mNote->raise();
}

void DescriptionBox::placeNoteOutside() {
    if (!mNote->isWindow()) mNote->setWindowFlags(Qt::ToolTip);
    mNote->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(QPoint(), size());
    const int w = std::min(std::max(width(), mNote->sizeHint().width()), screen.width());
    const int h = mNote->heightForWidth(w);
    QPoint at = mapToGlobal(QPoint(0, this->height()));
    if (at.y() + h > screen.bottom() + 1) at.setY(mapToGlobal(QPoint(0, 0)).y() - h);
    at.setX(std::clamp(at.x(), screen.left(), screen.right() + 1 - w));
    at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - h)));
    mNote->setGeometry(QRect(at, QSize(w, h)));
    mNote->show();
    mNote->raise();
}

void DescriptionBox::hideNote() {
    if (!std::exchange(mNoteUp, false)) return;
    mNote->hide();
    mNoteTimer->stop();
    mNoteForDrag = false;
    qApp->removeEventFilter(this);
    // While a drag is over the box, room kept under the text for the note
    // stays, so that the text under the pointer does not move; the drag's
    // end gives it back (endDragOver).
    if (!mDrag.over) setViewportMargins(0, 0, 0, 0);
}

void DescriptionBox::resizeEvent(QResizeEvent* e) {
    QPlainTextEdit::resizeEvent(e);
    placeNote();
}

// The box hidden, alone or with its window (minimised too), takes its note
// away, the note outside the box as well.
void DescriptionBox::hideEvent(QHideEvent* e) {
    hideNote();
    QPlainTextEdit::hideEvent(e);
}

// Watches the program's input while the note shows (the next key or click
// takes it away, the note outside the box follows the box and keeps to its
// window's activation), and the scroll bars' pointer input (no drag is over
// the box then: pointerInputSeen).
bool DescriptionBox::eventFilter(QObject* watched, QEvent* e) {
    const bool scrollBar = watched == verticalScrollBar() || watched == horizontalScrollBar();
    switch (e->type()) {
    case QEvent::KeyPress:
        hideNote();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (scrollBar) pointerInputSeen();
        hideNote();
        break;
    case QEvent::MouseMove:
    case QEvent::Wheel:
        if (scrollBar) pointerInputSeen();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // A note outside the box follows the box, wherever it moves with
        // the window and in it.
        if (mNote && mNote->isWindow() && watched->isWidgetType() &&
            (watched == this || static_cast<QWidget*>(watched)->isAncestorOf(this)))
            placeNote();
        break;
    case QEvent::WindowDeactivate:
        // It would stay over the window that became active.
        if (watched == window() && mNote && mNote->isWindow()) hideNote();
        break;
    case QEvent::WindowActivate:
        if (watched == window()) placeNote();
        break;
    default:
        break;
    }
    return QPlainTextEdit::eventFilter(watched, e);
}

void DescriptionBox::keyPressEvent(QKeyEvent* e) {
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    settleBeforeCheckedChange();
    int from = 0, to = 0;
    QString inserted;
    if (replacementBy(*e, from, to, inserted)) {
        if (const Limit limit = limitPassedByReplacing(from, to, inserted); limit != Limit::None) {
            refuse(limit, false);
            e->accept();
            return;
        }
    }
    if (e->matches(QKeySequence::InsertLineSeparator)) {
        // The break Return makes, not a line separator inside the paragraph.
        QKeyEvent plain(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), e->isAutoRepeat());
        const QScopedValueRollback<bool> checked(mChecked, true);
        QPlainTextEdit::keyPressEvent(&plain);
        e->setAccepted(plain.isAccepted());
        return;
    }
    const QScopedValueRollback<bool> checked(mChecked, true);
    QPlainTextEdit::keyPressEvent(e);
}

void DescriptionBox::inputMethodEvent(QInputMethodEvent* e) {
    settleBeforeCheckedChange();
    int from = 0, to = 0;
    QString inserted;
    if ((textInteractionFlags() & (Qt::TextEditable | Qt::TextSelectableByMouse)) &&
        replacementBy(*e, from, to, inserted)) {
        if (const Limit limit = limitPassedByReplacing(from, to, inserted); limit != Limit::None) {
            refuse(limit, false);
            e->accept();
            return;
        }
    }
    const QScopedValueRollback<bool> checked(mChecked, true);
    QPlainTextEdit::inputMethodEvent(e);
}

// Paste and the middle button's paste insert here, in place of the
// selection. Only the plain text goes in: the text control would make a
// formatted fragment of Markdown or HTML that comes with it, which is not
// the text checked.
//
// A paste that brings no plain text changes nothing, and the text control
// is never handed the data: the clipboard may be empty (the program that
// copied has closed, or nobody owns the X selection), or hold an image or
// HTML alone, and the control cannot take data that holds no format at all:
// handed such data, it crashes. So the control only ever gets data the box
// made itself, holding the text it checked.
void DescriptionBox::insertFromMimeData(const QMimeData* source) {
    if (!source) return;
    settleBeforeCheckedChange();
    if (isReadOnly()) return;
    // The clipboard's text, and the primary selection's (the middle
    // button), are read as the other controls read them, once, and only the
    // answer to this paste's own request; the busy cursor shows while
    // another program sends it and while it goes in. A drop's data is the
    // toolkit's.
    std::optional<BusyCursor> busy;
    QString text;
    QClipboard* system = QGuiApplication::clipboard();
    const bool fromClipboard = source == system->mimeData(QClipboard::Clipboard);
    const bool fromSelection =
        !fromClipboard && system->supportsSelection() && source == system->mimeData(QClipboard::Selection);
    if (fromClipboard || fromSelection) {
        busy.emplace();
        // Past this many characters the text is longer than the box takes
        // whatever it replaces, and the rest of it need not come.
        const std::size_t enough = longestText;
        const ClipboardRead read = fromClipboard ? clipboard().read(enough) : clipboard().readSelection(enough);
        if (read.stopped) return; // Escape, while it waited
        if (!read.answered) {
            Beep();
            showNote(read.ownerGone ? goneNote(fromSelection) : noAnswerNote(fromSelection));
            ensureCursorVisible();
            return;
        }
        if (!read.whole) return refuse(Limit::Text, true);
        text = QString::fromStdString(read.text);
    } else {
        text = source->hasText() ? source->text() : QString();
    }
    if (text.isEmpty()) return;
    const QTextCursor cursor = textCursor();
    const Limit limit = limitPassedByReplacing(cursor.selectionStart(), cursor.selectionEnd(), text);
    if (limit != Limit::None) return refuse(limit, true);
    QMimeData plain;
    plain.setText(text);
    {
        const QScopedValueRollback<bool> checked(mChecked, true);
        QPlainTextEdit::insertFromMimeData(&plain);
    }
    hideNote();
}

// The clipboard's data is answered by its formats, as the Edit menu's Paste
// is: the text control would read its whole text, another program's that
// may be large or slow to come, to offer Paste in the box's menu. A drag's
// data is answered as the text control answers it.
bool DescriptionBox::canInsertFromMimeData(const QMimeData* source) const {
    if (source && source == QGuiApplication::clipboard()->mimeData()) return clipboard().hasText();
    return QPlainTextEdit::canInsertFromMimeData(source);
}

// Every command of the box's own menu that changes the text is checked as
// the Edit menu's are, before it acts.
void DescriptionBox::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu();
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    static const std::pair<const char*, MenuEdit> commands[] = {
        {"edit-undo", MenuEdit::Undo},   {"edit-redo", MenuEdit::Redo},     {"edit-cut", MenuEdit::Cut},
        {"edit-paste", MenuEdit::Paste}, {"edit-delete", MenuEdit::Delete},
    };
    for (const auto& [name, command] : commands) {
        QAction* action = menu->findChild<QAction*>(QLatin1String(name));
        if (!action) continue;
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this, command = command] {
            if (command == MenuEdit::Cut || command == MenuEdit::Paste) forgetWaitingDeadKey();
            editFromMenu(command);
        });
    }
    // Cut, Copy and Paste forget a dead key left waiting, as the Edit menu's
    // do; Copy is the control's own.
    if (QAction* copy = menu->findChild<QAction*>(QStringLiteral("edit-copy")))
        connect(copy, &QAction::triggered, this, [] { forgetWaitingDeadKey(); });
    menu->popup(e->globalPos());
}

// The text control starts its drags of the selection while it handles a
// mouse move: it asks for the selection's data, makes the drag (a child of
// the viewport), reads whether the text is editable to offer a move as well
// as a copy, and runs the drag to its end. A drag whose move the box would
// refuse (removing the selection would pass a limit) rings the bell as it
// starts and offers a copy only, so no text leaves the box: the text is not
// editable while the control reads it, and editable again once the drag
// enters the box (dragEnterEvent), so that the box takes a copy let go in it
// where it fits, as a plain text box does (a drop is checked as any other,
// dropEvent).
void DescriptionBox::mouseMoveEvent(QMouseEvent* e) {
    {
        const QScopedValueRollback<bool> moving(mMouseMoving, true);
        QPlainTextEdit::mouseMoveEvent(e);
    }
    endCopyOnlyDrag();
}

// An object made a child of the viewport while the control handles a mouse
// move: the drag it starts (viewportEvent).
void DescriptionBox::dragStarting() {
    if (mCopyOnlyDrag || isReadOnly() || allowsRemovingSelection()) return;
    Beep();
    mCopyOnlyDrag = true;
    setTextInteractionFlags(textInteractionFlags() & ~Qt::TextEditable);
}

void DescriptionBox::endCopyOnlyDrag() {
    if (std::exchange(mCopyOnlyDrag, false)) setTextInteractionFlags(textInteractionFlags() | Qt::TextEditable);
}

// The selection as it stands, no-break spaces and line separators included;
// a paragraph break goes out as a line feed.
QMimeData* DescriptionBox::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    QString text = textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    data->setText(text);
    return data;
}

// A drag entering the box: one the box's control started has read by now
// whether the text is editable (mouseMoveEvent).
void DescriptionBox::dragEnterEvent(QDragEnterEvent* e) {
    endCopyOnlyDrag();
    QPlainTextEdit::dragEnterEvent(e);
}

void DescriptionBox::dragMoveEvent(QDragMoveEvent* e) {
    QPlainTextEdit::dragMoveEvent(e);
    answerDrag(*e);
}

// The answer to a drag at its place, once the control has given its own. A
// drag's source, in this program or another, goes by the last answer it got
// and removes its text after a move. Where the drop would be refused, the
// drag is taken as a copy when it offers one (the drop itself is then
// refused, dropEvent), else turned away with the note that says why. Only
// plain text goes in: a drag without it is turned away.
void DescriptionBox::answerDrag(QDragMoveEvent& e) {
    const QMimeData* data = e.mimeData();
    // The text, read now: the window system's drag data may not be read
    // outside the drag's own events.
    QString text = data ? data->text() : QString();
    if (e.isAccepted() && text.isEmpty()) e.ignore();
    const QPoint at = e.position().toPoint();
    const bool ownMove = isOwnMove(e);
    QTextCursor place(document());
    place.setPosition(placeUnder(at));
    const Limit limit = e.isAccepted() ? refusalOfDropAt(place.position(), text, ownMove) : Limit::None;
    if (limit != Limit::None && (e.possibleActions() & Qt::CopyAction)) {
        e.setDropAction(Qt::CopyAction);
        e.accept();
    } else if (limit != Limit::None) {
        e.ignore();
    }
    mDrag.over = true;
    mDrag.at = at;
    mDrag.text = std::move(text);
    mDrag.ownMove = ownMove;
    mDrag.action = e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
    mDrag.limit = limit;
    mDrag.place = std::move(place);
    mDrag.vertical = verticalScrollBar()->value();
    mDrag.horizontal = horizontalScrollBar()->value();
    mDrag.holding = false;
    if (limit != Limit::None && mDrag.action == Qt::IgnoreAction) {
        // Shown once while the drag hovers on, not anew at every move.
        if (!mNoteForDrag || mNote->text() != noteOn(limit)) {
            showNote(limit);
            mNoteForDrag = true;
        }
    } else if (mNoteForDrag) {
        hideNote();
    }
    // Any note keeps away from the pointer while the drag is over the box.
    placeNote();
}

// The view moves under a still pointer (the control's scrolling near an
// edge, among others): a place whose drop would have another answer than
// the one the drag was given is not brought under it; the view stays where
// the answer holds, so that what the person sees under the pointer is what
// the drop does. Moving the pointer gives a fresh answer. The drop keeps to
// the answer whatever moved the view (dropEvent).
void DescriptionBox::scrollContentsBy(int dx, int dy) {
    QPlainTextEdit::scrollContentsBy(dx, dy);
    if (!mDrag.over || mDrag.holding) return;
    const bool refused = refusalOfDropAt(mDrag.at, mDrag.text, mDrag.ownMove) != Limit::None;
    if (refused == (mDrag.limit != Limit::None)) {
        mDrag.vertical = verticalScrollBar()->value();
        mDrag.horizontal = horizontalScrollBar()->value();
        return;
    }
    const QScopedValueRollback<bool> holding(mDrag.holding, true);
    verticalScrollBar()->setValue(mDrag.vertical);
    horizontalScrollBar()->setValue(mDrag.horizontal);
}

void DescriptionBox::dragLeaveEvent(QDragLeaveEvent* e) {
    endDragOver();
    QPlainTextEdit::dragLeaveEvent(e);
}

void DescriptionBox::endDragOver() {
    mDrag = {};
    if (mNoteForDrag) hideNote();
    if (mNoteUp)
        placeNote();
    else if (viewportMargins().bottom() != 0)
        setViewportMargins(0, 0, 0, 0);
}

void DescriptionBox::endControlsDrag() {
    QDragLeaveEvent leave;
    QPlainTextEdit::dragLeaveEvent(&leave);
}

// While a drag runs, the pointer is the drag's: its source holds it, and
// this program's own drags take the mouse's events themselves. So a mouse
// move, a button press or the wheel reaching the box means that no drag is
// over it: one whose source went without a leave (its program ended) ends
// here, and the view scrolls freely again.
void DescriptionBox::pointerInputSeen() {
    if (!mDrag.over) return;
    endDragOver();
    endControlsDrag();
}

// The box inserts a drop itself: the control's own drop path makes its
// caret visible inside the drop's edit block, on a layout not yet brought
// up to the change, which near a paragraph's end reads a line that is no
// longer there.
//
// A drop does what its source was last told, whatever moved the view since
// (a program's scroll or edit, the caret made visible): after a move or a
// copy the text goes in, where the pointer is when that fits, else at the
// place the answer was given for; after a refusal nothing goes in, with the
// bell and the note. A drop the box would refuse is not taken, so a source
// that moves its text keeps it. Only where a program's edit made the text
// fit at neither place (the answered place no longer takes it) is an
// answered drop refused.
//
// The place under the pointer is read before the drag's end changes the
// view: room kept under the text for a note that went during the drag is
// given back then, which moves the text under the still pointer.
void DescriptionBox::dropEvent(QDropEvent* e) {
    settleBeforeCheckedChange();
    int at = placeUnder(e->position().toPoint());
    const DragOver answered = std::move(mDrag);
    endDragOver();
    endControlsDrag();
    const QString text = e->mimeData() ? e->mimeData()->text() : QString();
    const bool editable = !isReadOnly() && (textInteractionFlags() & Qt::TextEditable);
    const bool ownMove = isOwnMove(*e);
    Limit limit = editable ? refusalOfDropAt(at, text, ownMove) : Limit::None;
    if (editable && !text.isEmpty() && answered.over) {
        if (answered.limit != Limit::None) {
            if (limit == Limit::None) limit = answered.limit;
        } else if (limit != Limit::None && answered.action != Qt::IgnoreAction) {
            const int place = answered.place.position();
            if (refusalOfDropAt(place, text, ownMove) == Limit::None) {
                at = place;
                limit = Limit::None;
            } else {
                mLog::log("A drop answered as fitting fits no more", "DescriptionBox.dropEvent");
            }
        }
    }
    if (!editable || text.isEmpty() || limit != Limit::None) {
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
        if (limit == Limit::None) return;
        // The view stays at the place of the drop.
        Beep();
        showNote(limit);
        return;
    }
    insertDrop(*e, text, at);
}

void DescriptionBox::insertDrop(QDropEvent& e, const QString& text, int position) {
    QTextCursor at(document());
    at.setPosition(position);
    {
        const QScopedValueRollback<bool> checked(mChecked, true);
        at.beginEditBlock();
        if (isOwnMove(e)) {
            QTextCursor selection = textCursor();
            selection.removeSelectedText();
        }
        at.insertText(text);
        at.endEditBlock();
    }
    setTextCursor(at);
    ensureCursorVisible();
    e.acceptProposedAction();
    hideNote();
}

// ---------------------------------------------------------------------------
// The net behind the check: a change that reached the document past a limit
// by a way the check does not see (a program editing the document itself)
// is taken back once the document's change is complete: from the event
// loop, or before the box takes input, whichever comes first.

namespace {

bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// The pointer's input, which no drag lets through (pointerInputSeen).
bool isPointerInput(QEvent::Type type) {
    return type == QEvent::MouseMove || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
           type == QEvent::Wheel;
}

} // namespace

bool DescriptionBox::event(QEvent* e) {
    if (isInput(e->type())) restoreTextBeforeCaughtChange();
    if (isPointerInput(e->type())) pointerInputSeen();
    return QPlainTextEdit::event(e);
}

bool DescriptionBox::viewportEvent(QEvent* e) {
    if (isInput(e->type())) restoreTextBeforeCaughtChange();
    if (isPointerInput(e->type())) pointerInputSeen();
    if (e->type() == QEvent::ChildAdded && mMouseMoving) dragStarting();
    // The vertical scroll bar coming or going changes the text's width.
    if (e->type() == QEvent::Resize) placeNote();
    return QPlainTextEdit::viewportEvent(e);
}

void DescriptionBox::catchChangePastLimit(int position, int removed, int added) {
    // The undo commands before the change and after it.
    const int commandsBefore = mUndoCommands;
    mUndoCommands = document()->availableUndoSteps();
    const bool commandAdded = std::exchange(mCommandAdded, false);
    if (mSetting) return; // setDescription takes the whole text afterwards
    Change change;
    if (!followText(position, removed, added, change) || mRestoring) return;
    position = change.position;
    added = change.added;
    joinBurst(std::move(change), commandsBefore, commandAdded);
    // A text the program sets whole (undo is off while it goes in) is its
    // own business, as setDescription's is.
    if (mBurst.caught || !document()->isUndoRedoEnabled() || !passesLimit(position, added)) return;
    mBurst.caught = true;
    mBurst.textBefore = mText;
    for (auto c = mBurst.changes.rbegin(); c != mBurst.changes.rend(); ++c)
        mBurst.textBefore.replace(c->position, c->added, c->gone);
}

// Brings mText and mCharacters up to the change; false when the change does
// not match the text (both are then read anew).
bool DescriptionBox::followText(int position, int removed, int added, Change& change) {
    const int length = document()->characterCount() - 1;
    // The document counts its closing paragraph separator in some changes.
    const qsizetype oldLength = mText.size();
    position = int(std::clamp<qsizetype>(position, 0, oldLength));
    removed = int(std::clamp<qsizetype>(removed, 0, oldLength - position));
    added = int(removed + (length - oldLength));
    if (added < 0 || position + added > length) {
        mLog::log("A change of the description did not match its text", "DescriptionBox.catchChangePastLimit");
        mText = textBetween(0, length);
        mCharacters = measure(mText).characters;
        return false;
    }
    change = {position, mText.mid(position, removed), added};
    // Characters are UTF-16 units less surrogate pairs; only pairs at or
    // across the change's ends can differ.
    const qsizetype pairsBefore = pairsEndingIn(mText, position, position + removed);
    mText.replace(position, removed, textBetween(position, position + added));
    const qsizetype pairsAfter = pairsEndingIn(mText, position, position + added);
    mCharacters = std::size_t(qsizetype(mCharacters) + (added - removed) - (pairsAfter - pairsBefore));
    return true;
}

// A change the box checked is a burst of its own; an unchecked change joins
// the open burst, or starts one after a checked change or once the event
// loop has run. A caught burst takes in whatever follows until it is taken
// back.
void DescriptionBox::joinBurst(Change change, int commandsBefore, bool commandAdded) {
    Burst& burst = mBurst;
    if (!burst.caught && (mChecked || !burst.open)) {
        burst.changes.clear();
        burst.commandsKept = commandsBefore;
        burst.wroteCommands = false;
        if (!burst.endPosted) {
            burst.endPosted = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    mBurst.endPosted = false;
                    restoreTextBeforeCaughtChange();
                    mBurst.open = false;
                    mBurst.changes.clear();
                },
                Qt::QueuedConnection);
        }
    }
    burst.open = !mChecked;
    burst.changes.push_back(std::move(change));
    // The commands the burst leaves as they were: a command added truncates
    // the stack where it goes (below the commands now, should the program
    // have cleared the stack since the last change); one merged into the
    // last command alters that command; an undo or redo moves along the
    // stack and alters nothing.
    if (commandAdded) {
        burst.commandsKept = std::min({burst.commandsKept, commandsBefore, mUndoCommands - 1});
        burst.wroteCommands = true;
    } else if (mUndoCommands == commandsBefore && mUndoCommands > 0) {
        burst.commandsKept = std::min(burst.commandsKept, mUndoCommands - 1);
        burst.wroteCommands = true;
    }
}

// Whether the text, just changed at `position` by `added` characters, is
// past a limit: its length, or a paragraph the change touched.
bool DescriptionBox::passesLimit(int position, int added) const {
    if (mCharacters > longestText) return true;
    const QTextDocument& doc = *document();
    const int length = doc.characterCount() - 1;
    const QTextBlock final = doc.findBlock(std::min(position + added, length));
    for (QTextBlock block = doc.findBlock(position); block.isValid(); block = block.next()) {
        if (block.length() - 1 > int(longestParagraph) && measure(block.text()).longestParagraph > longestParagraph)
            return true;
        if (block == final) break;
    }
    return false;
}

// Every change the box checks starts here, so it never goes in under a
// burst waiting to be taken back (and never is taken back with it). Inside
// a checked change the road that began it has done this already.
void DescriptionBox::settleBeforeCheckedChange() {
    if (!mChecked) restoreTextBeforeCaughtChange();
}

// The caught burst's undo commands are undone and those a program's undo
// took off are redone (walkUndoStackTo); whatever still differs from the
// text before the burst is put back as one step of its own, from the first
// character that differs to the last. A burst that added or altered
// commands leaves nothing to be redone.
void DescriptionBox::restoreTextBeforeCaughtChange() {
    if (!mBurst.caught) return;
    const QString wanted = std::exchange(mBurst.textBefore, QString());
    const int kept = mBurst.commandsKept;
    const bool wroteCommands = mBurst.wroteCommands;
    mBurst.caught = false;
    mBurst.open = false;
    mBurst.changes.clear();
    Beep();
    QTextDocument& doc = *document();
    const QScopedValueRollback<bool> restoring(mRestoring, true);
    if (doc.isUndoRedoEnabled()) walkUndoStackTo(kept);
    // What differs between the text now and the text wanted.
    const QString& now = mText;
    qsizetype head = 0;
    const qsizetype shorter = std::min(now.size(), wanted.size());
    while (head < shorter && now[head] == wanted[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && now[now.size() - 1 - tail] == wanted[wanted.size() - 1 - tail])
        ++tail;
    if (head + tail < now.size() || head + tail < wanted.size()) {
        // An edit block, so that the document never merges it into the
        // step before it. A new command also clears what could be redone.
        QTextCursor cursor(&doc);
        cursor.beginEditBlock();
        cursor.setPosition(int(head));
        cursor.setPosition(int(now.size() - tail), QTextCursor::KeepAnchor);
        cursor.insertText(wanted.mid(head, wanted.size() - tail - head));
        cursor.endEditBlock();
    } else if (wroteCommands) {
        doc.clearUndoRedoStacks(QTextDocument::RedoStack);
    }
    mUndoCommands = doc.availableUndoSteps();
    mCommandAdded = false;
    if (mText != wanted)
        mLog::log("The description could not be put back as it was", "DescriptionBox.restoreTextBeforeCaughtChange");
}

// Undoes whole steps until none of the commands past `commands` is left,
// then redoes the steps a program's undo took off while each fits below
// `commands`. A step holding commands from both sides of `commands` (a
// person's step a program's change merged into) is undone whole, and stays
// undone: it holds the program's text past a limit, and the restore puts the
// person's part of it back as a step of its own. So no step of the history
// holds text past a limit once the burst is taken back.
void DescriptionBox::walkUndoStackTo(int commands) {
    QTextDocument& doc = *document();
    while (doc.availableUndoSteps() > commands && doc.isUndoAvailable()) {
        const int before = doc.availableUndoSteps();
        doc.undo();
        if (doc.availableUndoSteps() >= before) break;
    }
    while (doc.availableUndoSteps() < commands && doc.isRedoAvailable()) {
        const int before = doc.availableUndoSteps();
        doc.redo();
        if (doc.availableUndoSteps() <= before) break;
        if (doc.availableUndoSteps() > commands) {
            doc.undo();
            break;
        }
    }
}
