#include "app/DescriptionBox.h"

#include "platform/Beep.h"
#include "services/mLog.h"

#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>
#include <vector>

namespace {

// The forms of a line break, as a block's user state records the break that
// ends the block. The text document makes a paragraph of every one of them;
// a break without a known form is one a person made.
enum BreakForm : int {
    LineFeed = 1,
    CarriageReturn,
    CarriageReturnLineFeed,
    ParagraphSeparator, // U+2029
    FrameStart,         // U+FDD0, which the document also takes for a break
    FrameEnd,           // U+FDD1, likewise
};

bool isBreakForm(int state) {
    return state >= LineFeed && state <= FrameEnd;
}

const char* breakBytes(int form) {
    switch (form) {
    case CarriageReturn:
        return "\r";
    case CarriageReturnLineFeed:
        return "\r\n";
    case ParagraphSeparator:
        return "\xE2\x80\xA9";
    case FrameStart:
        return "\xEF\xB7\x90";
    case FrameEnd:
        return "\xEF\xB7\x91";
    default:
        return "\n";
    }
}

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
        int form = 0;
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
        if (form) {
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

// The same for text in the box's own form (UTF-16; its paragraph breaks are
// U+2029, inserted text may hold any form).
Measure measure(QStringView text) {
    Measure m;
    std::size_t paragraph = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' || c == u'\n' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1) {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
            ++m.characters;
            m.longestParagraph = std::max(m.longestParagraph, paragraph);
            paragraph = 0;
        } else if (!(QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(text[i - 1].unicode()))) {
            ++m.characters;
            ++paragraph;
        }
    }
    m.longestParagraph = std::max(m.longestParagraph, paragraph);
    return m;
}

// 1234567 as "1,234,567".
std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

// Whether a key types its text into the box (what the text control takes
// as input: printable text, not with Ctrl alone).
bool typesText(const QKeyEvent& e) {
    const QString text = e.text();
    if (text.isEmpty()) return false;
    const QChar c = text.front();
    if (c.category() == QChar::Other_Format) return true;
    const Qt::KeyboardModifiers m = e.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (m == Qt::ControlModifier || m == (Qt::ShiftModifier | Qt::ControlModifier)) return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse || c == u'\t' ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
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

DescriptionBox::DescriptionBox(QWidget* parent) : QPlainTextEdit(parent), mOwnBreak(LineFeed) {
    connect(document(), &QTextDocument::undoCommandAdded, this, [this] { mStepBegun = true; });
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        if (!mSetting) keepBreakForms(position, added);
        noteChange(position, added);
    });
}

// ---------------------------------------------------------------------------
// The text and its line breaks

void DescriptionBox::setDescription(const std::string& text) {
    std::vector<unsigned char> breaks;
    measureUtf8(text, [&](int form) { breaks.push_back(static_cast<unsigned char>(form)); });
    takeBack();
    mSetting = true;
    setPlainText(QString::fromStdString(text));
    mSetting = false;
    QTextDocument& doc = *document();
    mOwnBreak = breaks.empty() ? int(LineFeed) : int(breaks.front());
    if (doc.blockCount() == qsizetype(breaks.size()) + 1) {
        QTextBlock block = doc.begin();
        for (const unsigned char form : breaks) {
            block.setUserState(form);
            block = block.next();
        }
    } else {
        // Every break then takes the first one's form.
        mLog::log("The description's paragraphs do not match its line breaks",
                  "DescriptionBox.setDescription");
    }
    mShown = text;
    mShownRaw = doc.toRawText();
}

std::string DescriptionBox::description() const {
    takeBack();
    const QTextDocument& doc = *document();
    const QString raw = doc.toRawText();
    // Unmodified since it was shown (or undone back to it), as shown.
    if (!doc.isModified() && raw == mShownRaw) return mShown;
    std::string text;
    text.reserve(std::size_t(raw.size()) + 16);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        text += block.text().toStdString();
        if (block.next().isValid()) {
            const int state = block.userState();
            text += breakBytes(isBreakForm(state) ? state : mOwnBreak);
        }
    }
    return text;
}

// When a break goes, the block after it takes the place of the joined ones,
// and with it the form of the break that ends the joined block. A block
// split in two keeps its state in the first part and the second starts
// without one: the form moves to the last part, which ends with the break
// the block ended with, and the breaks put in take the text's form.
void DescriptionBox::keepBreakForms(int position, int added) {
    const QTextDocument& doc = *document();
    QTextBlock first = doc.findBlock(position);
    QTextBlock last = doc.findBlock(std::min(position + added, doc.characterCount() - 1));
    if (first == last || !isBreakForm(first.userState())) return;
    // Only blocks the change made follow the split one.
    for (QTextBlock block = first.next(); block.isValid(); block = block.next()) {
        if (block.userState() != -1) return;
        if (block == last) break;
    }
    last.setUserState(first.userState());
    first.setUserState(-1);
}

// The selection as it stands, no-break spaces and line separators included;
// a paragraph break goes out as a line feed.
QMimeData* DescriptionBox::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    QString text = textCursor().selection().toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    data->setText(text);
    return data;
}

// ---------------------------------------------------------------------------
// The limits

template <typename Change>
bool DescriptionBox::takes(int lo, int hi, qsizetype removed, qsizetype added, Change change) const {
    const QTextDocument& doc = *document();
    const int last = doc.characterCount() - 1;
    const QTextBlock first = doc.findBlock(std::clamp(lo, 0, last));
    const QTextBlock final = doc.findBlock(std::clamp(hi, 0, last));
    const int start = first.position();
    const int end = final.position() + final.length() - 1;
    const qsizetype units = last - removed + added;
    // UTF-16 units, never fewer than characters: what fits so fits. The
    // paragraphs the change does not touch are as they were.
    const bool totalFits = units <= qsizetype(longestText);
    if (end - start - removed + added <= qsizetype(longestParagraph) && totalFits) return true;
    QString region;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        region += block.text();
        if (block == final) break;
        region += QChar::ParagraphSeparator;
    }
    const QString changed = change(region, start);
    const Measure after = measure(changed);
    if (after.longestParagraph > longestParagraph) return false;
    if (totalFits) return true;
    return measure(doc.toRawText()).characters - measure(region).characters + after.characters <= longestText;
}

bool DescriptionBox::takesReplacement(int from, int to, const QString& inserted) const {
    return takes(from, to, to - from, inserted.size(), [&](const QString& region, int start) {
        return region.left(from - start) + inserted + region.mid(to - start);
    });
}

bool DescriptionBox::takesCommit(int start, int length, const QString& commit) const {
    const QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart(), to = cursor.selectionEnd();
    const int gone = to - from;
    // The replaced range, after the selection went, and where it was before.
    const int rest = document()->characterCount() - 1 - gone;
    const int a = std::clamp(from + start, 0, rest);
    const int b = std::clamp(a + length, a, rest);
    auto before = [&](int p) { return p < from ? p : p + gone; };
    return takes(std::min(from, before(a)), std::max(to, before(b)), gone + (b - a), commit.size(),
                 [&](const QString& region, int regionStart) {
                     QString t = region.left(from - regionStart) + region.mid(to - regionStart);
                     return t.replace(a - regionStart, b - a, commit);
                 });
}

bool DescriptionBox::takesRemovalOfSelection() const {
    const QTextCursor cursor = textCursor();
    return takesReplacement(cursor.selectionStart(), cursor.selectionEnd(), QString());
}

// As the text control reads the deleting keys, in its order.
bool DescriptionBox::deletionOf(const QKeyEvent& e, int& from, int& to) const {
    QTextCursor c = textCursor();
    const bool backspace =
        e.key() == Qt::Key_Backspace && !(e.modifiers() & ~(Qt::ShiftModifier | Qt::GroupSwitchModifier));
    if (backspace || e.matches(QKeySequence::Backspace)) {
        if (!c.hasSelection() && c.position() > 0) c.setPosition(c.position() - 1, QTextCursor::KeepAnchor);
    } else if (e.matches(QKeySequence::Cut)) {
    } else if (e.matches(QKeySequence::Delete)) {
        if (!c.hasSelection()) c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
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
    } else {
        return false;
    }
    from = c.selectionStart();
    to = c.selectionEnd();
    return true;
}

// ---------------------------------------------------------------------------
// Input

void DescriptionBox::keyPressEvent(QKeyEvent* e) {
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    auto refuse = [e] {
        Beep();
        e->accept();
    };
    const QTextCursor cursor = textCursor();
    const bool lineBreak = e->matches(QKeySequence::InsertLineSeparator);
    if (lineBreak || e->matches(QKeySequence::InsertParagraphSeparator)) {
        if (!takesReplacement(cursor.selectionStart(), cursor.selectionEnd(),
                              QString(QChar::ParagraphSeparator)))
            return refuse();
        if (lineBreak) {
            // The break Return makes, not a line separator inside the paragraph.
            QKeyEvent plain(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                            e->isAutoRepeat());
            QPlainTextEdit::keyPressEvent(&plain);
            e->setAccepted(plain.isAccepted());
            return;
        }
    } else if (int from = 0, to = 0; deletionOf(*e, from, to)) {
        if (from != to && !takesReplacement(from, to, QString())) return refuse();
    } else if (typesText(*e) &&
               !(tabChangesFocus() && (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab))) {
        if (!takesReplacement(cursor.selectionStart(), cursor.selectionEnd(), e->text())) return refuse();
    }
    QPlainTextEdit::keyPressEvent(e);
}

void DescriptionBox::inputMethodEvent(QInputMethodEvent* e) {
    // The text control takes the selection away, then puts the commit in
    // place of the replaced range.
    if (!isReadOnly() &&
        (!e->commitString().isEmpty() || e->replacementLength() > 0 || textCursor().hasSelection()) &&
        !takesCommit(e->replacementStart(), e->replacementLength(), e->commitString())) {
        Beep();
        e->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(e);
}

// Paste, the middle button's paste and a drop from elsewhere insert here, in
// place of the selection (a drop's place being its selection by then).
void DescriptionBox::insertFromMimeData(const QMimeData* source) {
    if (!mDropChecked && source && source->hasText() && !isReadOnly()) {
        const QTextCursor cursor = textCursor();
        if (!takesReplacement(cursor.selectionStart(), cursor.selectionEnd(), source->text())) {
            Beep();
            return;
        }
    }
    QPlainTextEdit::insertFromMimeData(source);
}

bool DescriptionBox::takesDrop(const QDropEvent& e) const {
    // A drag inside the box (the text control drags from the viewport) is
    // its own business: a move that joins paragraphs past a limit is taken
    // back like the context menu's Delete.
    if (isReadOnly() || !e.mimeData() || !e.mimeData()->hasText() || e.source() == viewport()) return true;
    const int at = cursorForPosition(e.position().toPoint()).position();
    return takesReplacement(at, at, e.mimeData()->text());
}

// A place that would refuse the text does not take the drag, so a source
// that moves its text keeps it; letting go there rings the bell.
void DescriptionBox::dragEnterEvent(QDragEnterEvent* e) {
    if (!takesDrop(*e)) {
        e->ignore();
        return;
    }
    QPlainTextEdit::dragEnterEvent(e);
}

void DescriptionBox::dragMoveEvent(QDragMoveEvent* e) {
    if (!takesDrop(*e)) {
        e->ignore();
        return;
    }
    QPlainTextEdit::dragMoveEvent(e);
}

void DescriptionBox::dropEvent(QDropEvent* e) {
    if (!takesDrop(*e)) {
        e->ignore();
        Beep();
        return;
    }
    mDropChecked = true;
    QPlainTextEdit::dropEvent(e);
    mDropChecked = false;
}

// ---------------------------------------------------------------------------
// What the checks above do not see (the context menu's Cut and Delete, a
// drag that moved the selection inside the box or into another control): a
// change that took the text past a limit is taken back from the event loop,
// or before the box handles another event or gives its text away, whichever
// comes first.

bool DescriptionBox::event(QEvent* e) {
    takeBack();
    return QPlainTextEdit::event(e);
}

bool DescriptionBox::viewportEvent(QEvent* e) {
    takeBack();
    return QPlainTextEdit::viewportEvent(e);
}

void DescriptionBox::noteChange(int position, int added) {
    ++mChanges;
    // Only a change that began an undo step of its own can be taken back
    // (the step is announced before the change). One that did not is the
    // program's text (undo is off while a whole text is set), or typing
    // joined to the step before it, which the checks above have passed.
    const bool ownStep = mStepBegun;
    mStepBegun = false;
    if (!ownStep || mSetting || mTakingBack || mTakeBackPending) return;
    const QTextDocument& doc = *document();
    bool over = qsizetype(doc.characterCount()) - 1 > qsizetype(longestText) &&
                measure(doc.toRawText()).characters > longestText;
    const QTextBlock final = doc.findBlock(std::min(position + added, doc.characterCount() - 1));
    for (QTextBlock block = doc.findBlock(position); !over && block.isValid(); block = block.next()) {
        over = block.length() - 1 > int(longestParagraph) &&
               measure(block.text()).longestParagraph > longestParagraph;
        if (block == final) break;
    }
    if (!over) return;
    mTakeBackPending = true;
    mChangesAtOverLimit = mChanges;
    QMetaObject::invokeMethod(
        this, [this] { takeBack(); }, Qt::QueuedConnection);
}

void DescriptionBox::takeBack() const {
    if (!mTakeBackPending) return;
    mTakeBackPending = false;
    Beep();
    // Undone when nothing changed since; the undone step does not stay to be
    // redone.
    if (mChanges == mChangesAtOverLimit) {
        mTakingBack = true;
        document()->undo();
        document()->clearUndoRedoStacks(QTextDocument::RedoStack);
        mTakingBack = false;
    } else {
        mLog::log("A change past the description's limits could not be taken back",
                  "DescriptionBox.takeBack");
    }
}
