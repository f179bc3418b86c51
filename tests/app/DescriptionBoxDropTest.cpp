// Text dropped into the Description box: it goes in exactly where the drop
// point maps to, the caret right after it with no selection, and one Undo
// takes it all away; wherever the paragraph's end stands in the view, and
// however long the paragraph is. The drop answers the drag, and leaves the
// text, the caret, the undo history and the focus, as a plain
// QPlainTextEdit does.
//
// The drags are the events a window system delivers to the box's viewport
// at the pointer: enter, move and drop at one point. The offscreen platform
// runs no drag (QDrag::exec returns at once), so a drop here never has a
// source: QDropEvent::source() reads the drag that runs in this program. A
// move of the box's own selection inside the box cannot be made here; the
// drags under a real X server (tests/underx) make the box's own drags.
#include "support/FakePlatform.h"
#include "support/TestSupport.h"

#include "app/DescriptionBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// `length` characters of words, always the same ones.
QString words(int length) {
    static const char* const list[] = {"lorem",      "ipsum", "dolor", "sit", "amet",    "consectetur",
                                       "adipiscing", "elit",  "sed",   "do",  "eiusmod", "tempor"};
    QString text;
    text.reserve(length + 12);
    for (int i = 0; text.size() < length; ++i) {
        if (!text.isEmpty()) text += u' ';
        text += QLatin1String(list[i % 12]);
    }
    text.truncate(length);
    return text;
}

// `length` characters of Hebrew words, always the same ones: a paragraph
// that runs right to left.
QString hebrewWords(int length) {
    static const char16_t* const list[] = {u"שלום", u"עולם", u"ספר",  u"מילים", u"בית", u"ילדים",
                                           u"אור",  u"ים",   u"הרים", u"עצים",  u"מים", u"לבבות"};
    QString text;
    text.reserve(length + 12);
    for (int i = 0; text.size() < length; ++i) {
        if (!text.isEmpty()) text += u' ';
        text += QString::fromUtf16(list[i % 12]);
    }
    text.truncate(length);
    return text;
}

// The document's text, paragraph breaks as U+2029.
QString textOf(const QPlainTextEdit& edit) {
    QTextCursor all(edit.document());
    all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    return all.selectedText();
}

// Dropped text as the document holds it: each line feed, carriage return,
// or both together, one paragraph break.
QString asHeld(QString text) {
    text.replace(QLatin1String("\r\n"), QString(QChar::ParagraphSeparator));
    text.replace(u'\r', QChar::ParagraphSeparator);
    text.replace(u'\n', QChar::ParagraphSeparator);
    return text;
}

std::string shown(const QString& text) {
    std::string out;
    for (const QChar c : text) {
        if (c == QChar::ParagraphSeparator)
            out += "\\P";
        else if (c == u'\n')
            out += "\\n";
        else if (c == u'\r')
            out += "\\r";
        else
            out += QString(c).toStdString();
    }
    return '"' + out + '"';
}

// A key as the window system delivers it: press and release.
void press(QWidget* target, Qt::Key key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &up);
}

void select(QPlainTextEdit& edit, int anchor, int position) {
    QTextCursor c(edit.document());
    c.setPosition(anchor);
    c.setPosition(position, QTextCursor::KeepAnchor);
    edit.setTextCursor(c);
}

// The point on the screen of the place before `position`.
QPoint pointOf(const QPlainTextEdit& edit, int position) {
    QTextCursor at(edit.document());
    at.setPosition(position);
    return edit.cursorRect(at).center();
}

// How the edit answered each event of a drag.
struct Answers {
    bool enterTaken, moveTaken, dropTaken;
    Qt::DropAction enterAction, moveAction, dropAction;
};

// A drag of `data` that enters the edit at `at`, moves there and is let go
// there, offering `offered`, with `modifiers` held throughout (Ctrl asks for
// a copy, Shift for a move).
Answers dragInto(QPlainTextEdit& edit, QPoint at, const QMimeData& data, Qt::DropActions offered,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* viewport = edit.viewport();
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(viewport, &move);
    QDropEvent drop(at, offered, &data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(viewport, &drop);
    return {enter.isAccepted(), move.isAccepted(), drop.isAccepted(),
            enter.dropAction(), move.dropAction(), drop.dropAction()};
}

Answers dropText(QPlainTextEdit& edit, QPoint at, const QString& text) {
    QMimeData data;
    data.setText(text);
    return dragInto(edit, at, data, Qt::CopyAction | Qt::MoveAction);
}

// Sets an edit up as the main window sets up its Description box
// (wVovivoZeveviz), at the size the box had where the fault was found.
void setUpAsTheWindowDoes(QPlainTextEdit& edit) {
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit.setTabChangesFocus(true);
    edit.setFocusPolicy(Qt::StrongFocus);
    edit.setFixedSize(420, 260);
}

class DescriptionDrop : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(900, 300);
        box = new DescriptionBox(window.get());
        setUpAsTheWindowDoes(*box);
        box->move(0, 0);
        elsewhere = new QLineEdit(window.get());
        elsewhere->setGeometry(430, 0, 100, 24);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(
            testsupport::runEventsUntil([&] { return QApplication::activeWindow() == window.get(); }, 30000));
    }
    void TearDown() override { window.reset(); }

    // Builds the text as the session that found the fault did: `lead`, a
    // paragraph of `length` + `rest` + 10 characters of words, and `trail`
    // (each paragraph there only when not empty); Return with the long
    // paragraph's last 10 characters selected, which puts a break in their
    // place; Return after its first `length` characters. The paragraph of
    // `length` characters starts at the returned position; the caret is
    // after the second Return's break, the view where the box put it.
    int buildByEditing(const QString& lead, int length, int rest, const QString& trail = QString()) {
        const int start = lead.isEmpty() ? 0 : int(lead.size()) + 1;
        const int end = start + length + rest + 10;
        const QString text = (lead.isEmpty() ? QString() : lead + u'\n') + words(length + rest + 10) +
                             (trail.isEmpty() ? QString() : u'\n' + trail);
        box->setDescription(text.toStdString());
        select(*box, end - 10, end);
        press(box, Qt::Key_Return, QStringLiteral("\r"));
        select(*box, start + length, start + length);
        press(box, Qt::Key_Return, QStringLiteral("\r"));
        QCoreApplication::processEvents();
        return start;
    }

    // Shows the line of `position` at the view's top, `linesDown` lines
    // down from it.
    void scrollLineTo(int position, int linesDown) {
        const QTextBlock block = box->document()->findBlock(position);
        const QTextLayout* layout = block.layout();
        const int line = layout->lineForTextPosition(position - block.position()).lineNumber();
        box->verticalScrollBar()->setValue(block.firstLineNumber() + line - linesDown);
        QCoreApplication::processEvents();
    }

    // Drops `text` at `point` and checks the drop against what the box
    // held before it: the text in exactly where the point maps to, the
    // caret right after it with no selection, one Undo taking it all away.
    // Empty when so, else what differs.
    std::string dropAndCheck(QPoint point, const QString& text) {
        const QString before = textOf(*box);
        const int at = box->cursorForPosition(point).position();
        const Answers answers = dropText(*box, point, text);
        std::ostringstream wrong;
        if (!answers.dropTaken) wrong << "the drop was not taken; ";
        const QString held = asHeld(text);
        const QString expected = before.left(at) + held + before.mid(at);
        const QString after = textOf(*box);
        if (after != expected) {
            qsizetype differs = 0;
            while (differs < after.size() && differs < expected.size() && after[differs] == expected[differs])
                ++differs;
            wrong << "the drop at " << at << " made a text that differs at " << differs << " ("
                  << shown(after.mid(std::max<qsizetype>(0, differs - 3), 12)) << ", expected "
                  << shown(expected.mid(std::max<qsizetype>(0, differs - 3), 12)) << "); ";
        }
        const QTextCursor caret = box->textCursor();
        if (caret.position() != at + held.size() || caret.hasSelection())
            wrong << "the caret is " << caret.anchor() << ".." << caret.position() << ", expected "
                  << at + held.size() << "; ";
        box->undo();
        if (textOf(*box) != before) wrong << "one Undo does not bring the text back; ";
        return wrong.str();
    }

    std::unique_ptr<QWidget> window;
    DescriptionBox* box = nullptr;
    QLineEdit* elsewhere = nullptr;
};

} // namespace

// A paragraph of 9,990 characters of words; Return with its last 10
// characters selected; Return after its first 1,922: the view shows that
// paragraph's last line at its top. Plain text let go one, two or three
// characters before its end goes in there. (The text control's own drop
// asks for the caret's place while its edit is still open, from the
// paragraph's layout as it was before the drop, and reads lines that layout
// no longer has.)
TEST_F(DescriptionDrop, TextDroppedAtTheEndOfAParagraphWhoseLastLineTopsTheViewGoesInThere) {
    const int length = 1922;
    for (const int back : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(back) + " before the paragraph's end");
        buildByEditing(QString(), length, 9990 - 10 - length);
        ASSERT_EQ(box->document()->blockCount(), 3);
        ASSERT_EQ(box->document()->firstBlock().length() - 1, length);
        ASSERT_EQ(box->textCursor().position(), length + 1);
        // The view as the two Returns left it: the paragraph's last line at the top.
        const QPoint end = pointOf(*box, length);
        ASSERT_LT(end.y(), box->fontMetrics().lineSpacing());
        const QPoint point = pointOf(*box, length - back);
        ASSERT_EQ(box->cursorForPosition(point).position(), length - back);
        EXPECT_EQ(dropAndCheck(point, QStringLiteral("dropped")), "");
    }
}

// Drops at each of the last three characters of a paragraph and just after
// it, of a word and of lines: paragraphs of one line, of about 2,000
// characters, and just under the limit (built by the same two Returns);
// the paragraph's last line at the top of the view, in its middle, its last
// full line, and its line cut by the bottom edge. Each drop goes into the
// same text, built anew.
TEST_F(DescriptionDrop, TextDroppedAroundAParagraphsEndGoesInWhereverTheLineStandsInTheView) {
    // Lines to scroll above a short paragraph and below a long one.
    const QString lead = words(1500), trail = words(3000);
    struct Length {
        const char* what;
        int length, rest;
    };
    const std::vector<Length> lengths = {
        {"a paragraph of one line", 40, 8058},
        {"a paragraph of 1,922 characters", 1922, 8058},
        {"a paragraph of 9,980 characters", 9980, 0},
    };
    enum Where { Top, Middle, Bottom, CutOff };
    const std::vector<std::pair<Where, const char*>> wheres = {{Top, "its last line at the top of the view"},
                                                               {Middle, "in the middle"},
                                                               {Bottom, "at the bottom"},
                                                               {CutOff, "cut by the bottom edge"}};
    const std::vector<QString> texts = {QStringLiteral("dropped"), QStringLiteral("one\ntwo\r\nthree\n")};
    std::vector<std::string> findings;
    int cases = 0;
    const int spacing = box->fontMetrics().lineSpacing();
    const int height = box->viewport()->height();
    auto lineRect = [&](int position) {
        QTextCursor at(box->document());
        at.setPosition(position);
        return box->cursorRect(at);
    };
    for (const Length& l : lengths) {
        // How far down the view the paragraph's last line goes: the lines
        // the view has above it, for each place. (Line heights need not be
        // whole pixels: they are measured.)
        int down[4] = {0, 0, 0, 0};
        {
            const int end = buildByEditing(lead, l.length, l.rest, trail) + l.length;
            while (scrollLineTo(end, down[Bottom] + 1), lineRect(end).bottom() < height)
                ++down[Bottom];
            down[Middle] = down[Bottom] / 2;
            down[CutOff] = down[Bottom] + 1;
            ASSERT_GT(down[Middle], 0);
        }
        for (const auto& [where, whereName] : wheres) {
            for (int back = 3; back >= 0; --back) {
                for (const QString& text : texts) {
                    const std::string what = std::string(l.what) + ", " + whereName + ", " +
                                             std::to_string(back) + " before its end, " + shown(text);
                    SCOPED_TRACE(what);
                    const int start = buildByEditing(lead, l.length, l.rest, trail);
                    const int end = start + l.length;
                    ASSERT_EQ(box->document()->findBlock(end).position(), start);
                    ASSERT_EQ(box->document()->findBlock(end).length() - 1, l.length);
                    scrollLineTo(end, down[where]);
                    const QRect line = lineRect(end);
                    QPoint point = pointOf(*box, end - back);
                    if (where == Top) {
                        ASSERT_LT(line.top(), spacing);
                    }
                    if (where == CutOff) {
                        ASSERT_LT(line.top(), height);
                        ASSERT_GE(line.bottom(), height);
                        point.setY(height - 1); // on the line's part in view
                    } else {
                        ASSERT_LT(line.bottom(), height);
                    }
                    // The point is on the place aimed at.
                    ASSERT_EQ(box->cursorForPosition(point).position(), end - back);
                    ++cases;
                    if (const std::string wrong = dropAndCheck(point, text); !wrong.empty())
                        findings.push_back(what + ": " + wrong);
                }
            }
        }
    }
    EXPECT_EQ(cases, 3 * 4 * 4 * 2);
    std::ostringstream out;
    for (std::size_t i = 0; i < findings.size() && i < 25; ++i)
        out << "  " << findings[i] << "\n";
    EXPECT_TRUE(findings.empty()) << findings.size() << " drops went wrong; the first:\n" << out.str();
}

// The rest of what a drop does, against a plain QPlainTextEdit set up the
// same way and given the same text, selection and events: the text, the
// caret and its anchor, the undo history (its commands, and one Undo
// bringing the text back), the answer to each event of the drag and its
// action, and where the focus is. Short texts, far from the limits.
TEST_F(DescriptionDrop, ADropAnswersAndEditsAsAPlainControlDoes) {
    auto* plain = new QPlainTextEdit(window.get());
    setUpAsTheWindowDoes(*plain);
    plain->move(0, 270);
    window->resize(900, 560);
    plain->show();
    QCoreApplication::processEvents();
    const QString text = QStringLiteral("alpha beta gamma\ndelta epsilon\nzeta");
    const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;
    struct Case {
        const char* what;
        int anchor, position; // the selection before the drag (the caret when equal)
        QString dropped;      // the drag's text; empty for the box's selected text
        int at;               // the place the drag is let go at
        Qt::DropActions offered;
        Qt::KeyboardModifiers modifiers;
        bool readOnly;
        enum Data { Text, Address, NoText } data; // plain text, a file's address, data of another kind
        bool inserts;                             // whether the plain control's text changes
    };
    const std::vector<Case> cases = {
        {"a word from another program", 0, 0, "drop", 8, copyOrMove, Qt::NoModifier, false, Case::Text, true},
        {"a word at the end of the text", 3, 3, "drop", int(text.size()), copyOrMove, Qt::NoModifier, false,
         Case::Text, true},
        {"a move from another program, the box holding a selection", 6, 10, "drop", 20, Qt::MoveAction,
         Qt::ShiftModifier, false, Case::Text, true},
        // Offscreen the box's own drag cannot run, so the event has no
        // source: the box's selected text comes in as from elsewhere and its
        // selection stays in the text.
        {"the box's selected text let go elsewhere in it, a move asked for", 6, 10, "", 20, copyOrMove,
         Qt::ShiftModifier, false, Case::Text, true},
        {"the box's selected text let go elsewhere in it, a copy asked for (Ctrl)", 6, 10, "", 20, copyOrMove,
         Qt::ControlModifier, false, Case::Text, true},
        {"a drop onto the selection itself", 6, 16, "drop", 12, copyOrMove, Qt::NoModifier, false, Case::Text,
         true},
        {"a drop onto the selection, selected backwards", 16, 6, "drop", 12, copyOrMove, Qt::NoModifier,
         false, Case::Text, true},
        {"lines of every break form", 2, 2, "one\ntwo\r\nthree\rfour\n", 23, copyOrMove, Qt::NoModifier,
         false, Case::Text, true},
        {"a drop into a read-only box", 0, 0, "drop", 8, copyOrMove, Qt::NoModifier, true, Case::Text, false},
        // A file's address is text to the mime data, and goes in as such.
        {"a file's address", 0, 0, "", 8, copyOrMove, Qt::NoModifier, false, Case::Address, true},
        {"data of another kind, no text", 0, 0, "", 8, copyOrMove, Qt::NoModifier, false, Case::NoText,
         false},
    };
    int inserted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct Outcome {
            QString text;
            int anchor = 0, position = 0;
            int undoCommands = 0;
            bool undoable = false;
            bool oneUndoRestores = false;
            Answers answers{};
            bool focused = false;
            int scroll = 0;
        };
        auto run = [&](QPlainTextEdit& edit) {
            if (&edit == box)
                box->setDescription(text.toStdString());
            else
                edit.setPlainText(text);
            edit.setReadOnly(c.readOnly);
            select(edit, c.anchor, c.position);
            elsewhere->setFocus();
            EXPECT_TRUE(testsupport::runEventsUntil([&] { return elsewhere->hasFocus(); }, 30000));
            QMimeData data;
            if (c.data == Case::Address)
                data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a file.txt"))});
            else if (c.data == Case::NoText)
                data.setData(QStringLiteral("application/octet-stream"), QByteArray("bytes"));
            else
                data.setText(c.dropped.isEmpty()
                                 ? edit.textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n')
                                 : c.dropped);
            Outcome o;
            o.answers = dragInto(edit, pointOf(edit, c.at), data, c.offered, c.modifiers);
            o.text = textOf(edit);
            o.anchor = edit.textCursor().anchor();
            o.position = edit.textCursor().position();
            o.undoCommands = edit.document()->availableUndoSteps();
            o.undoable = edit.document()->isUndoAvailable();
            o.focused = edit.hasFocus();
            o.scroll = edit.verticalScrollBar()->value();
            edit.setReadOnly(false);
            edit.undo();
            o.oneUndoRestores = textOf(edit) == text.split(u'\n').join(QChar::ParagraphSeparator);
            return o;
        };
        const Outcome mine = run(*box);
        const Outcome theirs = run(*plain);
        EXPECT_EQ(shown(mine.text), shown(theirs.text));
        EXPECT_EQ(mine.anchor, theirs.anchor);
        EXPECT_EQ(mine.position, theirs.position);
        EXPECT_EQ(mine.undoCommands, theirs.undoCommands);
        EXPECT_EQ(mine.undoable, theirs.undoable);
        EXPECT_EQ(mine.oneUndoRestores, theirs.oneUndoRestores);
        EXPECT_EQ(mine.answers.enterTaken, theirs.answers.enterTaken);
        EXPECT_EQ(mine.answers.enterAction, theirs.answers.enterAction);
        EXPECT_EQ(mine.answers.moveTaken, theirs.answers.moveTaken);
        EXPECT_EQ(mine.answers.moveAction, theirs.answers.moveAction);
        EXPECT_EQ(mine.answers.dropTaken, theirs.answers.dropTaken);
        EXPECT_EQ(mine.answers.dropAction, theirs.answers.dropAction);
        EXPECT_EQ(mine.focused, theirs.focused);
        EXPECT_EQ(mine.scroll, theirs.scroll);
        // The case is what it says: the plain control takes it in, or not.
        const bool changed = theirs.text != text.split(u'\n').join(QChar::ParagraphSeparator);
        EXPECT_EQ(changed, c.inserts);
        EXPECT_EQ(theirs.answers.dropTaken, c.inserts);
        if (changed) {
            ++inserted;
            EXPECT_TRUE(theirs.oneUndoRestores);
        }
    }
    EXPECT_EQ(inserted, 9);
}

// Drops at the points of a grid over a paragraph that shows an input
// method's unfinished (preedit) text, and over the lines around it, land
// where a plain QPlainTextEdit of the same size and font, holding the
// preedit as text of its own, puts its place under the same point, taken
// back to the box's text: over the preedit, the preedit's place; after it,
// that place less the preedit's length. Among them, a drop right of a
// wrapped line that follows the preedit lands on the pointer's line (before
// the space the line broke at, or before the last letter of a word broken
// across lines), not at the start of the line below; and one over the
// preedit lands at its place, not a character on.
TEST_F(DescriptionDrop, ADropOverAnInputMethodsUnfinishedTextLandsWhereAPlainControlHoldingItPutsThePlace) {
    auto* plain = new QPlainTextEdit(window.get());
    setUpAsTheWindowDoes(*plain);
    plain->setFont(box->font());
    plain->move(0, 270);
    window->resize(900, 560);
    plain->show();
    QCoreApplication::processEvents();

    const QString long120 = QStringLiteral("unfinished words of an input method ").repeated(4).left(120);
    const QString paragraph = words(420);
    // One word wider than a line: an accented letter of two code units and
    // a letter outside the basic plane (a surrogate pair), in turn.
    const QString word = QString::fromUtf16(u"e\u0301\U0001D5BA").repeated(80);
    const QString hebrew = hebrewWords(420);
    const QString hebrew120 = QString::fromUtf16(u"מילים שלא נגמרו של שיטת קלט ").repeated(5).left(120);
    struct Case {
        const char* what;
        QString text;      // the box's text, its lines ended by \n
        int place;         // where the preedit shows
        QString preedit;   // the preedit's text
        bool overwrite;    // overwrite mode (the place of the character under the point)
        bool linesAfterIt; // wrapped lines that are not the paragraph's last follow the preedit
    };
    const QString first = QStringLiteral("first line\n");
    const int start = int(first.size());
    const std::vector<Case> cases = {
        {"a wrapped paragraph, the preedit early in it", first + paragraph + "\nlast line", start + 12,
         long120, false, true},
        {"a wrapped paragraph, the preedit near its end", first + paragraph + "\nlast line", start + 410,
         long120, false, false},
        {"a wrapped paragraph in overwrite mode", first + paragraph + "\nlast line", start + 12, long120,
         true, true},
        {"a word broken across lines after the preedit", first + "ab " + word + "\nlast line", start + 2,
         long120, false, true},
        {"a line that does not wrap", first + words(30) + "\nlast line", start + 10, QStringLiteral("input "),
         false, false},
        // Right to left, each line's start is at its right.
        {"a right-to-left paragraph, the preedit early in it", first + hebrew + "\nlast line", start + 12,
         hebrew120, false, true},
        {"a right-to-left paragraph, the preedit near its end", first + hebrew + "\nlast line", start + 410,
         hebrew120, false, false},
        {"a right-to-left paragraph in overwrite mode", first + hebrew + "\nlast line", start + 12, hebrew120,
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int length = int(c.preedit.size());
        box->setDescription(c.text.toStdString());
        box->setOverwriteMode(c.overwrite);
        plain->setPlainText(c.text.left(c.place) + c.preedit + c.text.mid(c.place));
        plain->setOverwriteMode(c.overwrite);
        const QTextBlock block = box->document()->findBlock(c.place);
        // The preedit shown at its place, as an input method shows it.
        auto showPreedit = [&] {
            QInputMethodEvent ended;
            QCoreApplication::sendEvent(box, &ended);
            select(*box, c.place, c.place);
            QInputMethodEvent unfinished(c.preedit, {});
            QCoreApplication::sendEvent(box, &unfinished);
        };
        showPreedit();
        QCoreApplication::processEvents();
        ASSERT_TRUE(block.layout()->preeditAreaText() == c.preedit);
        ASSERT_EQ(block.position() + block.layout()->preeditAreaPosition(), c.place);
        // Both show the same lines from the top.
        ASSERT_EQ(box->viewport()->size(), plain->viewport()->size());
        ASSERT_EQ(box->verticalScrollBar()->value(), 0);
        ASSERT_EQ(plain->verticalScrollBar()->value(), 0);
        ASSERT_EQ(box->document()->blockCount(), plain->document()->blockCount());
        const QTextBlock plainBlock = plain->document()->findBlock(c.place);
        ASSERT_EQ(plainBlock.layout()->lineCount(), block.layout()->lineCount());
        const QString before = textOf(*box);

        // The place in the box's text of the plain control's place `q`.
        auto backToTheBox = [&](int q) { return q > c.place ? std::max(c.place, q - length) : q; };
        auto rectIn = [&](QPlainTextEdit& edit, int position) {
            QTextCursor at(edit.document());
            at.setPosition(position);
            return edit.cursorRect(at);
        };
        // Rows: the middle of each line the plain control shows.
        std::vector<std::pair<int, int>> rows; // y, and the line's number in the preedit's paragraph or -1
        for (QTextBlock b = plain->document()->firstBlock(); b.isValid(); b = b.next())
            for (int i = 0; i < b.layout()->lineCount(); ++i)
                rows.emplace_back(
                    rectIn(*plain, b.position() + b.layout()->lineAt(i).textStart()).center().y(),
                    b == plainBlock ? i : -1);
        ASSERT_LT(rows.back().first, plain->viewport()->height());
        const int right = box->viewport()->width() - 2;
        std::vector<int> columns;
        for (int x = 1; x < right; x += 5)
            columns.push_back(x);
        columns.push_back(right);

        std::vector<std::string> findings;
        int points = 0, overThePreedit = 0, rightOfALineAfterIt = 0;
        const int preeditEnd = c.place - plainBlock.position() + length; // in the plain control's paragraph
        for (const auto& [y, lineNumber] : rows) {
            for (const int x : columns) {
                const QPoint point(x, y);
                const int q = plain->cursorForPosition(point).position();
                const int expected = backToTheBox(q);
                const Answers answers = dropText(*box, point, QStringLiteral("#"));
                const QString after = textOf(*box);
                const int landed = int(after.indexOf(u'#'));
                ++points;
                std::ostringstream where;
                where << "at (" << x << ", " << y << "): ";
                if (!answers.dropTaken || after.size() != before.size() + 1 ||
                    after.left(landed) + after.mid(landed + 1) != before) {
                    findings.push_back(where.str() + "the drop did not go in as one character");
                } else if (landed != expected) {
                    where << "landed at " << landed << ", the plain control's place " << q << " is "
                          << expected;
                    if (q > c.place && q < c.place + length) where << " (over the preedit)";
                    findings.push_back(where.str());
                } else if (x == right && lineNumber >= 0 &&
                           lineNumber + 1 < plainBlock.layout()->lineCount() &&
                           plainBlock.layout()->lineAt(lineNumber).textStart() >= preeditEnd) {
                    // Right of a wrapped line after the preedit: the place is
                    // on the pointer's line, in a left-to-right paragraph. In
                    // a right-to-left one the line's start is at its right,
                    // and the plain control steps back from it a character,
                    // to the end of the line above.
                    ++rightOfALineAfterIt;
                    const QRect shown = rectIn(*plain, landed > c.place ? landed + length : landed);
                    if (plainBlock.textDirection() == Qt::LeftToRight &&
                        (shown.top() > y || shown.bottom() < y))
                        findings.push_back(where.str() + "landed at " + std::to_string(landed) +
                                           ", off the pointer's line");
                }
                if (q > c.place && q < c.place + length) ++overThePreedit;
                box->undo();
                showPreedit();
                if (textOf(*box) != before) {
                    findings.push_back(where.str() + "one Undo does not bring the text back");
                    break;
                }
            }
        }
        EXPECT_EQ(box->verticalScrollBar()->value(), 0);
        EXPECT_GT(overThePreedit, 0);
        if (c.linesAfterIt) {
            EXPECT_GT(rightOfALineAfterIt, 0);
        }
        std::ostringstream out;
        for (std::size_t i = 0; i < findings.size() && i < 25; ++i)
            out << "  " << findings[i] << "\n";
        EXPECT_TRUE(findings.empty())
            << findings.size() << " of " << points << " drops went wrong; the first:\n"
            << out.str();
        QInputMethodEvent ended;
        QCoreApplication::sendEvent(box, &ended);
    }
}
