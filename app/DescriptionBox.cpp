#include "app/DescriptionBox.h"

#include "platform/Beep.h"
#include "services/mLog.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <iterator>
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
    mCaught = false;
    mTextBeforeCaught.clear();
    mBurst.clear();
    mBurstOpen = false;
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
    const QString& current = currentText();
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

DescriptionBox::Limit DescriptionBox::refusalOfDrop(const QDropEvent& e) const {
    if (isReadOnly() || !e.mimeData() || !e.mimeData()->hasText()) return Limit::None;
    const int at = cursorForPosition(e.position().toPoint()).position();
    const QString text = e.mimeData()->text();
    const QTextCursor cursor = textCursor();
    const int s = cursor.selectionStart(), t = cursor.selectionEnd();
    // A move inside the box takes the selection away and puts it at the
    // drop's place, as one replacement of the range between.
    if (e.source() == viewport() && e.dropAction() == Qt::MoveAction && s != t) {
        if (at < s) return limitPassedByReplacing(at, t, text + textBetween(at, s));
        if (at > t) return limitPassedByReplacing(s, at, textBetween(t, at) + text);
        return limitPassedByReplacing(s, t, text);
    }
    return limitPassedByReplacing(at, at, text);
}

// ---------------------------------------------------------------------------
// Input

void DescriptionBox::refuse(Limit limit, bool withNote) {
    Beep();
    if (withNote && limit != Limit::None) showNote(limit);
}

// The note is a part of the box under its text, not a tool tip: a tool tip
// goes when the focus moves or the mouse leaves, as it does when a menu that
// chose Paste closes.
void DescriptionBox::showNote(Limit limit) {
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
    mNote->setText(noteOn(limit));
    if (mNote->isHidden()) qApp->installEventFilter(this);
    mNote->show();
    placeNote();
    mNoteTimer->start();
    ensureCursorVisible();
}

// The note takes the text's width, wrapped over as many lines as its words
// need, and the box keeps that height free under the text. Taking the height
// may bring the vertical scroll bar and so narrow the text: the height is
// taken again at the new width (a resize of the text comes back here).
void DescriptionBox::placeNote() {
    if (!mNote || mNote->isHidden() || mPlacingNote) return;
    const QScopedValueRollback<bool> placing(mPlacingNote, true);
    for (int pass = 0; pass < 3; ++pass) {
        const int height = mNote->heightForWidth(viewport()->width());
        if (viewportMargins().bottom() == height) break;
        setViewportMargins(0, 0, 0, height);
    }
    const QRect text = viewport()->geometry();
    mNote->setGeometry(text.left(), text.bottom() + 1, text.width(), viewportMargins().bottom());
    mNote->raise();
}

void DescriptionBox::hideNote() {
    if (!mNote || mNote->isHidden()) return;
    mNote->hide();
    mNoteTimer->stop();
    qApp->removeEventFilter(this);
    setViewportMargins(0, 0, 0, 0);
}

void DescriptionBox::resizeEvent(QResizeEvent* e) {
    QPlainTextEdit::resizeEvent(e);
    placeNote();
}

// Watches the program's input while the note shows: the next key or click
// takes it away.
bool DescriptionBox::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        hideNote();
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

// Paste, the middle button's paste and a drop insert here, in place of the
// selection (a drop's place being its selection by then). Only the plain
// text goes in: the text control would make a formatted fragment of
// Markdown or HTML that comes with it, which is not the text checked.
void DescriptionBox::insertFromMimeData(const QMimeData* source) {
    if (!source) return;
    settleBeforeCheckedChange();
    QMimeData plain;
    if (source->hasText()) plain.setText(source->text());
    if (!mDropChecked && plain.hasText() && !isReadOnly()) {
        const QTextCursor cursor = textCursor();
        const Limit limit = limitPassedByReplacing(cursor.selectionStart(), cursor.selectionEnd(), plain.text());
        if (limit != Limit::None) return refuse(limit, true);
    }
    const QScopedValueRollback<bool> checked(mChecked, true);
    QPlainTextEdit::insertFromMimeData(&plain);
}

// The context menu's Cut and Delete are checked as Edit > Cut and Delete
// are, before they act.
void DescriptionBox::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu();
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& item : {std::pair{"edit-cut", MenuEdit::Cut}, std::pair{"edit-delete", MenuEdit::Delete}}) {
        QAction* action = menu->findChild<QAction*>(QLatin1String(item.first));
        if (!action) continue;
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this, command = item.second] { editFromMenu(command); });
    }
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

// A drag over a place where its drop would be refused is not taken as a
// move there: its source, in this program or another, goes by the last
// answer it got and would remove its text. It is taken as a copy when it
// offers one (the drop itself is then refused, dropEvent), else turned away.
void DescriptionBox::dragMoveEvent(QDragMoveEvent* e) {
    QPlainTextEdit::dragMoveEvent(e);
    if (!e->isAccepted() || refusalOfDrop(*e) == Limit::None) return;
    if (e->possibleActions() & Qt::CopyAction) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}

// A drop the box would refuse rings and shows the note; it is not taken,
// so a source that moves its text keeps it.
void DescriptionBox::dropEvent(QDropEvent* e) {
    settleBeforeCheckedChange();
    if (const Limit limit = refusalOfDrop(*e); limit != Limit::None) {
        QDragLeaveEvent leave; // takes the drop caret away
        QPlainTextEdit::dragLeaveEvent(&leave);
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
        refuse(limit, true);
        return;
    }
    const QScopedValueRollback<bool> dropChecked(mDropChecked, true), checked(mChecked, true);
    QPlainTextEdit::dropEvent(e);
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

} // namespace

bool DescriptionBox::event(QEvent* e) {
    if (isInput(e->type())) restoreTextBeforeCaughtChange();
    return QPlainTextEdit::event(e);
}

bool DescriptionBox::viewportEvent(QEvent* e) {
    if (isInput(e->type())) restoreTextBeforeCaughtChange();
    if (e->type() == QEvent::ChildAdded && mMouseMoving) dragStarting();
    return QPlainTextEdit::viewportEvent(e);
}

void DescriptionBox::catchChangePastLimit(int position, int removed, int added) {
    const QTextDocument& doc = *document();
    const int length = doc.characterCount() - 1;
    // The undo commands before the change and after it.
    const int commandsBefore = mUndoCommands;
    mUndoCommands = doc.availableUndoSteps();
    const bool commandAdded = std::exchange(mCommandAdded, false);
    if (mSetting) return; // setDescription takes the whole text afterwards
    // The document counts its closing paragraph separator in some changes.
    const qsizetype oldLength = mText.size();
    position = int(std::clamp<qsizetype>(position, 0, oldLength));
    removed = int(std::clamp<qsizetype>(removed, 0, oldLength - position));
    added = int(removed + (length - oldLength));
    if (added < 0 || position + added > length) {
        mLog::log("A change of the description did not match its text", "DescriptionBox.catchChangePastLimit");
        mText = textBetween(0, length);
        mCharacters = measure(mText).characters;
        return;
    }
    QString gone = mText.mid(position, removed);
    // Characters are UTF-16 units less surrogate pairs; only pairs at or
    // across the change's ends can differ.
    const qsizetype pairsBefore = pairsEndingIn(mText, position, position + removed);
    mText.replace(position, removed, textBetween(position, position + added));
    const qsizetype pairsAfter = pairsEndingIn(mText, position, position + added);
    mCharacters = std::size_t(qsizetype(mCharacters) + (added - removed) - (pairsAfter - pairsBefore));
    if (mRestoring) return;
    // A change the box checked is a burst of its own; an unchecked change
    // joins the open burst, or starts one after a checked change or once
    // the event loop has run. A caught burst takes in whatever follows until
    // it is taken back.
    if (!mCaught && (mChecked || !mBurstOpen)) {
        mBurst.clear();
        mUndoCommandsKept = commandsBefore;
        mBurstWroteCommands = false;
        if (!mBurstEndPosted) {
            mBurstEndPosted = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    mBurstEndPosted = false;
                    restoreTextBeforeCaughtChange();
                    mBurstOpen = false;
                    mBurst.clear();
                },
                Qt::QueuedConnection);
        }
    }
    mBurstOpen = !mChecked;
    mBurst.push_back({position, std::move(gone), added});
    // The commands the burst leaves as they were: a command added truncates
    // the stack where it goes (below the commands now, should the program
    // have cleared the stack since the last change); one merged into the
    // last command alters that command; an undo or redo moves along the
    // stack and alters nothing.
    if (commandAdded) {
        mUndoCommandsKept = std::min({mUndoCommandsKept, commandsBefore, mUndoCommands - 1});
        mBurstWroteCommands = true;
    } else if (mUndoCommands == commandsBefore && mUndoCommands > 0) {
        mUndoCommandsKept = std::min(mUndoCommandsKept, mUndoCommands - 1);
        mBurstWroteCommands = true;
    }
    // A text the program sets whole (undo is off while it goes in) is its
    // own business, as setDescription's is.
    if (mCaught || !doc.isUndoRedoEnabled()) return;
    bool over = mCharacters > longestText;
    const QTextBlock final = doc.findBlock(std::min(position + added, length));
    for (QTextBlock block = doc.findBlock(position); !over && block.isValid(); block = block.next()) {
        over = block.length() - 1 > int(longestParagraph) && measure(block.text()).longestParagraph > longestParagraph;
        if (block == final) break;
    }
    if (!over) return;
    mCaught = true;
    mTextBeforeCaught = mText;
    for (auto change = mBurst.rbegin(); change != mBurst.rend(); ++change)
        mTextBeforeCaught.replace(change->position, change->added, change->gone);
}

// Every change the box checks starts here, so it never goes in under a
// burst waiting to be taken back (and never is taken back with it). Inside
// a checked change (a drop inserting what it checked) the road that began
// it has done this already.
void DescriptionBox::settleBeforeCheckedChange() {
    if (!mChecked) restoreTextBeforeCaughtChange();
}

// The caught burst's undo commands are undone, back to the ones it left as
// they were, and those a program's undo took off are redone; whatever still
// differs from the text before the burst is put back as one step of its own,
// from the first character that differs to the last. A burst that added or
// altered commands leaves nothing to be redone.
void DescriptionBox::restoreTextBeforeCaughtChange() {
    if (!mCaught) return;
    mCaught = false;
    mBurstOpen = false;
    const QString wanted = std::exchange(mTextBeforeCaught, QString());
    const int kept = mUndoCommandsKept;
    const bool wroteCommands = mBurstWroteCommands;
    mBurst.clear();
    Beep();
    QTextDocument& doc = *document();
    const QScopedValueRollback<bool> restoring(mRestoring, true);
    // One undo or redo goes back a whole step, which may hold more commands
    // than the way to `kept` (a step that began before the burst and that a
    // program's change merged into): such a step stays as it is.
    if (doc.isUndoRedoEnabled()) {
        while (doc.availableUndoSteps() > kept && doc.isUndoAvailable()) {
            const int commands = doc.availableUndoSteps();
            doc.undo();
            if (doc.availableUndoSteps() >= commands) break;
            if (doc.availableUndoSteps() < kept) {
                doc.redo();
                break;
            }
        }
        while (doc.availableUndoSteps() < kept && doc.isRedoAvailable()) {
            const int commands = doc.availableUndoSteps();
            doc.redo();
            if (doc.availableUndoSteps() <= commands) break;
            if (doc.availableUndoSteps() > kept) {
                doc.undo();
                break;
            }
        }
    }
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
        // step before it.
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
