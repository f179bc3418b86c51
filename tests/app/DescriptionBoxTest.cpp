#include "AppFixture.h"
#include "ClipboardsWithoutText.h"
#include "LogCapture.h"
#include "support/FakePlatform.h"

#include "app/App.h"
#include "app/DescriptionBox.h"
#include "app/plugInMenuBar.h"
#include "app/plugin.h"
#include "editor/CodeEditField.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace apptest;

namespace {

constexpr std::size_t kParagraph = DescriptionBox::longestParagraph;
constexpr std::size_t kText = DescriptionBox::longestText;

const std::string kLineSeparator = "\xE2\x80\xA8";
const std::string kParagraphSeparator = "\xE2\x80\xA9";
const std::string kNoBreakSpace = "\xC2\xA0";

// A key as the window system delivers it: press and release.
void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &up);
}

// Types `text` character by character.
void type(QWidget* target, const QString& text) {
    for (const QChar c : text)
        press(target, Qt::Key_unknown, Qt::NoModifier, QString(c));
}

void pressReturn(QWidget* target, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    press(target, Qt::Key_Return, modifiers, QStringLiteral("\r"));
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string t;
    t.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        t += piece;
    return t;
}

// The label's text, wrapped at its width, fits inside it.
void expectEveryWordShows(const QLabel& line) {
    const QRect room = line.contentsRect();
    const QRect needed =
        QFontMetrics(line.font()).boundingRect(room, int(line.alignment()) | Qt::TextWordWrap, line.text());
    EXPECT_LE(needed.width(), room.width());
    EXPECT_LE(needed.height(), room.height());
}

class DescriptionTest : public AppTest {
protected:
    DescriptionBox* box() const { return window->taPluginDescription(); }

    // Writes a plug-in file whose Description is `description` and opens it
    // in place of the document, saved or not; returns the file's text.
    std::string open(const std::string& description, const std::string& name = "described.csp") {
        plugin p(10);
        p.pluginName = "Described";
        p.code = "Function run() as string\r\tReturn \"\"\rEnd Function";
        p.description = description;
        const std::string text = p.toXMLString();
        writeFile(path(name), text);
        controller().setIsDirty(false);
        EXPECT_TRUE(controller().loadPlugin(path(name)));
        return text;
    }

    // Save As into `name`; the file's text.
    std::string saveAs(const std::string& name = "saved.csp") {
        dialogs->saveAnswers.push_back(path(name));
        EXPECT_TRUE(controller().saveAsPlugin());
        return readFile(path(name));
    }

    // The Description that Save As writes.
    std::string savedDescription() {
        plugin p;
        EXPECT_TRUE(p.fromXMLString(saveAs()));
        return p.description;
    }

    // Puts the caret at `position` (the end when negative).
    void caretAt(int position) {
        QTextCursor cursor = box()->textCursor();
        if (position < 0)
            cursor.movePosition(QTextCursor::End);
        else
            cursor.setPosition(position);
        box()->setTextCursor(cursor);
    }

    void select(int from, int to) {
        QTextCursor cursor = box()->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        box()->setTextCursor(cursor);
    }

    // Opens the box's context menu at the caret and chooses `action` in it.
    void contextMenu(const char* action) {
        const QPoint at = box()->cursorRect().center();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, box()->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(box()->viewport(), &e);
        QMenu* menu = nullptr;
        ASSERT_TRUE(testsupport::runEventsUntil(
            [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
        QAction* item = menu->findChild<QAction*>(action);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        menu->close();
    }

    // Chooses the main window's menu item `item` with the focus in the box.
    void menuItem(const char* item) {
        box()->setFocus();
        window->activateWindow();
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return QApplication::focusWidget() == box(); }));
        plugInMenuBar::instance().item(item)->trigger();
    }
};

} // namespace

// Save As after an open without an edit writes the bytes that were opened,
// each line break in its form. Once edited, the Description is written with
// one form of line break: its first break's, a line feed when it had none.
TEST_F(DescriptionTest, LineBreaksKeepTheirFormThroughOpenAndSaveAs) {
    struct Case {
        const char* what;
        std::string description;
        std::string edited; // after x, Return, y typed at the end
    };
    const std::vector<Case> cases = {
        {"no break", "One line, no break", "One line, no breakx\ny"},
        {"line feeds", "first\nsecond\n\nfourth", "first\nsecond\n\nfourthx\ny"},
        {"carriage returns", "first\rsecond\r\rfourth", "first\rsecond\r\rfourthx\ry"},
        {"carriage return line feeds", "first\r\nsecond\r\n\r\nfourth",
         "first\r\nsecond\r\n\r\nfourthx\r\ny"},
        {"paragraph separators", "first" + kParagraphSeparator + "second",
         "first" + kParagraphSeparator + "secondx" + kParagraphSeparator + "y"},
        {"mixed, carriage return first", "a\rb\r\nc\nd" + kParagraphSeparator + "e\xEF\xB7\x90" + "f\r\r\ng",
         "a\rb\rc\rd\re\rf\r\rgx\ry"},
        {"mixed, carriage return line feed first", "\r\nmiddle\n\rend", "\r\nmiddle\r\n\r\nendx\r\ny"},
        {"line separator and no-break space kept", "a" + kLineSeparator + "b" + kNoBreakSpace + "c\rd",
         "a" + kLineSeparator + "b" + kNoBreakSpace + "c\rdx\ry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string opened = open(c.description);
        EXPECT_TRUE(saveAs() == opened);
        EXPECT_FALSE(controller().isDirty());

        caretAt(-1);
        type(box(), "x");
        pressReturn(box());
        type(box(), "y");
        EXPECT_EQ(savedDescription(), c.edited);
    }
}

// Shift+Return (and Shift+Enter) make the break Return makes, not a line
// separator inside the paragraph.
TEST_F(DescriptionTest, ShiftReturnMakesTheBreakReturnMakes) {
    struct Case {
        const char* what;
        std::string opened; // "" keeps the new document's empty Description
        std::string typed;  // what a, Shift+Return, b, Return, c add
    };
    const std::vector<Case> cases = {
        {"new document", "", "a\nb\nc"},
        {"carriage returns", "x\ry", "a\rb\rc"},
        {"carriage return line feeds", "x\r\ny", "a\r\nb\r\nc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controller().newPlugin();
        if (!c.opened.empty()) open(c.opened);
        caretAt(-1);
        type(box(), "a");
        pressReturn(box(), Qt::ShiftModifier);
        type(box(), "b");
        pressReturn(box());
        type(box(), "c");
        EXPECT_TRUE(savedDescription() == c.opened + c.typed) << savedDescription();
    }
    // The keypad's Enter with Shift as well.
    controller().newPlugin();
    type(box(), "a");
    press(box(), Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier, QStringLiteral("\r"));
    type(box(), "b");
    EXPECT_EQ(savedDescription(), "a\nb");
}

// Breaks pasted into a description of carriage returns become carriage
// returns; a line separator pasted stays one. Undo and redo keep every
// break's form.
TEST_F(DescriptionTest, PastedBreaksTakeTheDescriptionsFormThroughUndoAndRedo) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const std::string opened = open("one\rtwo");
    caretAt(3);
    clipboard->setText(QString::fromStdString("p\r\nq\nr" + kLineSeparator + "s\rt"));
    box()->paste();
    const std::string pasted = "onep\rq\rr" + kLineSeparator + "s\rt\rtwo";
    EXPECT_EQ(savedDescription(), pasted);
    pressReturn(box());
    const std::string broken = "onep\rq\rr" + kLineSeparator + "s\rt\r\rtwo";
    EXPECT_EQ(savedDescription(), broken);
    // Joined again, then taken back and forth.
    press(box(), Qt::Key_Backspace);
    EXPECT_EQ(savedDescription(), pasted);
    const std::vector<std::pair<std::function<void()>, std::string>> steps = {
        {[&] { box()->undo(); }, broken},     {[&] { box()->undo(); }, pasted},
        {[&] { box()->undo(); }, "one\rtwo"}, {[&] { box()->redo(); }, pasted},
        {[&] { box()->redo(); }, broken},     {[&] { box()->redo(); }, pasted},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i].first();
        EXPECT_EQ(savedDescription(), steps[i].second) << "step " << i;
    }
    clipboard->clear();
}

// Every step gives the bytes of its text: the opened bytes while the box
// holds the opened text (unedited, undone back or edited back to it), else
// the text with every break in the form of the first one opened.
TEST_F(DescriptionTest, EditsUndoAndRedoGiveTheBytesOfTheirText) {
    struct Step {
        const char* what;
        std::function<void()> edit;
        std::string bytes;
    };
    struct Case {
        const char* what;
        std::string opened;
        std::vector<Step> steps;
    };
    const auto undo = [&] { box()->undo(); };
    const auto redo = [&] { box()->redo(); };
    const std::string half = repeated("h", kParagraph / 2 + 1);
    const int joint = 3 + int(half.size()); // after "ux" and the second paragraph
    testsupport::FakeBeep beeps;
    const std::vector<Case> cases = {
        {"Delete joins two paragraphs, undone",
         "a\nb\r\nc",
         {{"x typed at the start",
           [&] {
               caretAt(0);
               type(box(), "x");
           },
           "xa\nb\nc"},
          {"Delete at the end of b",
           [&] {
               caretAt(4);
               press(box(), Qt::Key_Delete);
           },
           "xa\nbc"},
          {"undone", undo, "xa\nb\nc"},
          {"undone again", undo, "a\nb\r\nc"},
          {"redone", redo, "xa\nb\nc"},
          {"redone again", redo, "xa\nbc"}}},
        {"Backspace joins two paragraphs, undone",
         "a\r\nb\nc",
         {{"Backspace at the start of c",
           [&] {
               caretAt(4);
               press(box(), Qt::Key_Backspace);
           },
           "a\r\nbc"},
          {"undone", undo, "a\r\nb\nc"},
          {"redone", redo, "a\r\nbc"},
          {"undone again", undo, "a\r\nb\nc"}}},
        {"Cut of a whole paragraph, undone",
         "a\nb\r\nc\rd",
         {{"b and its break cut",
           [&] {
               select(2, 4);
               box()->cut();
           },
           "a\nc\nd"},
          {"undone", undo, "a\nb\r\nc\rd"},
          {"redone", redo, "a\nc\nd"},
          {"pasted back", [&] { box()->paste(); }, "a\nb\r\nc\rd"}}},
        {"a refused context-menu Delete",
         "x\r\n" + half + "\n" + half,
         {{"u typed at the start",
           [&] {
               caretAt(0);
               type(box(), "u");
           },
           "ux\r\n" + half + "\r\n" + half},
          {"Delete across the second break refused",
           [&] {
               select(joint - 1, joint + 1);
               beeps.count = 0;
               contextMenu("edit-delete");
               EXPECT_EQ(beeps.count, 1);
           },
           "ux\r\n" + half + "\r\n" + half},
          {"undone", undo, "x\r\n" + half + "\n" + half}}},
        {"Return in an empty paragraph that ends with a line feed",
         "a\r\n\nb",
         {{"Return",
           [&] {
               caretAt(2);
               pressReturn(box());
           },
           "a\r\n\r\n\r\nb"},
          {"undone", undo, "a\r\n\nb"},
          {"redone", redo, "a\r\n\r\n\r\nb"}}},
        {"a paste over a selection from a paragraph's start across its break",
         "a\nbc\r\nd",
         {{"pasted",
           [&] {
               select(2, 5);
               QGuiApplication::clipboard()->setText("X\r\nY");
               box()->paste();
           },
           "a\nX\nYd"},
          {"undone", undo, "a\nbc\r\nd"},
          {"redone", redo, "a\nX\nYd"}}},
        {"text holding a break moved",
         "a\nb\r\nc",
         {{"a and its break cut",
           [&] {
               select(0, 2);
               box()->cut();
           },
           "b\nc"},
          {"pasted at the end",
           [&] {
               caretAt(-1);
               box()->paste();
           },
           "b\nca\n"},
          {"undone", undo, "b\nc"},
          {"undone again", undo, "a\nb\r\nc"},
          {"redone", redo, "b\nc"},
          {"redone again", redo, "b\nca\n"}}},
        {"a letter typed and taken back by Backspace",
         "a\rb\r\nc",
         {{"x typed",
           [&] {
               caretAt(1);
               type(box(), "x");
           },
           "ax\rb\rc"},
          {"Backspace", [&] { press(box(), Qt::Key_Backspace); }, "a\rb\r\nc"}}},
        {"Shift+Return and a line separator",
         "a\r\nb\nc",
         {{"Shift+Return after a",
           [&] {
               caretAt(1);
               pressReturn(box(), Qt::ShiftModifier);
           },
           "a\r\n\r\nb\r\nc"},
          {"a line separator pasted",
           [&] {
               QGuiApplication::clipboard()->setText(QString(QChar(QChar::LineSeparator)));
               box()->paste();
           },
           "a\r\n" + kLineSeparator + "\r\nb\r\nc"},
          {"both undone", [&] { box()->undo(); box()->undo(); }, "a\r\nb\nc"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string opened = open(c.opened);
        for (const Step& step : c.steps) {
            step.edit();
            EXPECT_EQ(window->descriptionText(), step.bytes) << step.what;
        }
        EXPECT_EQ(savedDescription(), c.steps.back().bytes);
    }
    QGuiApplication::clipboard()->clear();
}

// Random editing sessions on Descriptions of mixed breaks: after every edit
// the text is what a model of the edit gives; an undo or a redo gives back a
// text the session had; and after every step the bytes are the opened ones
// while the text is the opened one, else the text with the Description's
// one form of break.
TEST_F(DescriptionTest, RandomSessionsKeepTheTextAndGiveItsBytes) {
    const QChar paragraph(QChar::ParagraphSeparator);
    // Text with breaks of any form as the box holds it.
    auto asParagraphs = [&](QString text) {
        text.replace(QStringLiteral("\r\n"), paragraph);
        text.replace(u'\r', paragraph);
        text.replace(u'\n', paragraph);
        return text;
    };
    auto boxText = [&] {
        QTextCursor all(box()->document());
        all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        return all.selectedText();
    };
    const std::vector<std::string> openings = {
        "ab\ncd\r\nef\rgh", "\r\none\ntwo\r\n", "x\ry\nz\r\n\r\nw", "single line", "\n\r\n\r", "a\r\n" + kLineSeparator + "b\nc",
    };
    const std::vector<QString> typed = {"a", "b", " ", QString(QChar(0xA0)), QString(QChar(QChar::LineSeparator))};
    const std::vector<QString> pasted = {"p", "q\nr", "s\r\nt", "u\rv\nw", "\r\n", "x" + QString(QChar(QChar::LineSeparator)) + "y"};
    enum Op { Type, Return, ShiftReturn, Backspace, Delete, Paste, Cut, TypeOverSelection, Undo, Redo, OpCount };
    const char* const names[] = {"type",  "Return", "Shift+Return",        "Backspace", "Delete",
                                 "paste", "cut",    "type over selection", "undo",      "redo"};

    std::mt19937 random(20261215);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    for (int session = 0; session < 1000; ++session) {
        const std::string opened = openings[std::size_t(pick(int(openings.size())))];
        window->setDescriptionText(opened);
        const QString openedText = asParagraphs(QString::fromStdString(opened));
        std::string form = "\n";
        if (const auto at = opened.find_first_of("\r\n"); at != std::string::npos)
            form = opened.compare(at, 2, "\r\n") == 0 ? "\r\n" : opened.substr(at, 1);
        QString model = openedText;
        std::vector<QString> had = {model}; // the texts of the session
        std::string trail;
        const int steps = 6 + pick(5);
        for (int step = 0; step < steps; ++step) {
            const Op op = Op(pick(OpCount));
            trail += std::string(names[op]) + "; ";
            SCOPED_TRACE("session " + std::to_string(session) + " opened as " + ::testing::PrintToString(opened) +
                         ": " + trail);
            const int length = int(model.size());
            int from = pick(length + 1), to = from;
            if (op == Cut || op == TypeOverSelection || (op == Paste && pick(2))) {
                to = pick(length + 1);
                if (to < from) std::swap(from, to);
                if (from == to && to < length) ++to;
                else if (from == to && from > 0) --from;
            }
            if (op == Undo || op == Redo) {
                // The text control's own grouping of undo steps decides
                // which text comes back; it is one the Description had.
                op == Undo ? box()->undo() : box()->redo();
                model = boxText();
                ASSERT_NE(std::find(had.begin(), had.end(), model), had.end());
            } else {
                select(from, to);
                auto replace = [&](const QString& text) { model.replace(from, to - from, text); };
                switch (op) {
                case Type:
                case TypeOverSelection: {
                    const QString c = typed[std::size_t(pick(int(typed.size())))];
                    type(box(), c);
                    replace(c);
                    break;
                }
                case Return:
                case ShiftReturn:
                    pressReturn(box(), op == ShiftReturn ? Qt::ShiftModifier : Qt::NoModifier);
                    replace(paragraph);
                    break;
                case Backspace:
                    press(box(), Qt::Key_Backspace);
                    if (from == to && from > 0) --from;
                    replace({});
                    break;
                case Delete:
                    press(box(), Qt::Key_Delete);
                    if (from == to && to < length) ++to;
                    replace({});
                    break;
                case Paste: {
                    const QString text = pasted[std::size_t(pick(int(pasted.size())))];
                    QGuiApplication::clipboard()->setText(text);
                    box()->paste();
                    replace(asParagraphs(text));
                    break;
                }
                case Cut:
                    box()->cut();
                    replace({});
                    break;
                default:
                    break;
                }
                ASSERT_EQ(boxText(), model);
                had.push_back(model);
            }
            std::string bytes = opened;
            if (model != openedText) {
                bytes.clear();
                const QStringList parts = model.split(paragraph);
                for (qsizetype i = 0; i < parts.size(); ++i)
                    bytes += (i ? form : std::string()) + parts[i].toStdString();
            }
            ASSERT_EQ(window->descriptionText(), bytes);
        }
    }
    QGuiApplication::clipboard()->clear();
}

// Cut or copied and pasted back, the text stays as it was: no-break spaces
// and line separators included.
TEST_F(DescriptionTest, CopiedTextKeepsNoBreakSpacesAndLineSeparators) {
    const std::string description = "a" + kNoBreakSpace + "b" + kLineSeparator + "c\rd";
    open(description);
    box()->selectAll();
    box()->cut();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "a" + kNoBreakSpace + "b" + kLineSeparator + "c\nd");
    box()->paste();
    EXPECT_EQ(savedDescription(), description);
    QGuiApplication::clipboard()->clear();
}

// A Description past either limit is refused whichever way the file comes
// (File > Open, a file named on the command line, Open Pluginfolder...),
// with a message naming the cause and the limit; the current document stays
// as it was, unsaved changes and all.
TEST_F(DescriptionTest, OpenRefusesADescriptionPastALimit) {
    // Lines of 100 characters, a line break counting one.
    const std::string manyLines = repeated(repeated("w", 99) + "\r\n", kText / 100) + "w";
    struct File {
        const char* what;
        std::string description;
        std::string cause;
    };
    const std::vector<File> files = {
        {"one word a character too long", repeated("\xC3\xA4", kParagraph + 1),
         "its Description has a paragraph of 10,001 characters; the program takes at most 10,000 in one "
         "paragraph"},
        {"a long second paragraph of words", "About it\r\n" + repeated("word ", 4000),
         "its Description has a paragraph of 20,000 characters; the program takes at most 10,000 in one "
         "paragraph"},
        {"a character too many in short lines", manyLines,
         "its Description has 1,000,001 characters; the program takes at most 1,000,000 in a Description"},
    };
    struct Way {
        const char* what;
        std::function<void(const std::string&)> open;
    };
    const std::vector<Way> ways = {
        {"File > Open",
         [&](const std::string& file) {
             dialogs->openAnswers.push_back(file);
             plugInMenuBar::instance().item("FileOpen")->trigger();
         }},
        {"the command line", [&](const std::string& file) { App().OpenDocument(file); }},
        {"Open Pluginfolder",
         [&](const std::string& file) {
             dialogs->openAnswers.push_back(file);
             plugInMenuBar::instance().item("FileOpenPluginfolder")->trigger();
         }},
    };
    window->activateWindow();
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return window->isActiveWindow(); }));
    open("Kept\rdescription", "kept.csp");
    for (const File& f : files) {
        plugin p(10);
        p.pluginName = "TooLong";
        p.code = "x";
        p.description = f.description;
        writeFile(path("long.csp"), p.toXMLString());
        for (const Way& w : ways) {
            SCOPED_TRACE(std::string(f.what) + " through " + w.what);
            for (const bool dirty : {false, true}) {
                controller().setIsDirty(false);
                ASSERT_TRUE(controller().loadPlugin(path("kept.csp")));
                if (dirty) {
                    caretAt(-1);
                    type(box(), "!");
                    window->tfPluginName()->setText("Edited");
                    dialogs->questionAnswers.push_back(SaveChangesAnswer::DontSave);
                }
                dialogs->messages.clear();
                const auto lines = logLinesOf([&] { w.open(path("long.csp")); });
                EXPECT_EQ(dialogs->messages,
                          std::vector<std::string>{"Unable to open plug-in file\n\n" + path("long.csp") + ": " +
                                                   f.cause});
                EXPECT_NE(
                    std::find(lines.begin(), lines.end(), "pluginController.loadPlugin:Unable to loadPlugin"),
                    lines.end());
                EXPECT_EQ(window->tfPluginName()->text().toStdString(), dirty ? "Edited" : "Described");
                EXPECT_EQ(window->descriptionText(), dirty ? "Kept\rdescription!" : "Kept\rdescription");
                EXPECT_EQ(controller().pluginFolderItem, path("kept.csp"));
                EXPECT_EQ(controller().isDirty(), dirty);
                EXPECT_EQ(window->isWindowModified(), dirty);
                EXPECT_EQ(box()->document()->isUndoAvailable(), dirty) << "the box's history is kept";
            }
        }
    }
}

// A Description exactly at both limits opens whole and Save As writes the
// bytes that were opened: a paragraph of the longest length (letters of
// two, three and four bytes, no-break spaces and characters the file
// escapes among them), and the longest text, whose line breaks count one
// character each whatever their form.
TEST_F(DescriptionTest, DescriptionAtTheLimitsOpensWholeAndSavesTheSameBytes) {
    std::string paragraph;
    std::size_t characters = 0;
    const std::vector<std::string> pieces = {
        "\xC3\xA4", "&", "<", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", kNoBreakSpace, "\"", "w", "'", ">"};
    for (; characters < kParagraph; ++characters)
        paragraph += pieces[characters % pieces.size()];
    std::string longest = paragraph + "\r\n";
    characters = kParagraph + 1;
    while (characters + 101 <= kText) {
        longest += repeated("l", 99) + "\r\n";
        characters += 100;
    }
    longest += repeated("e", kText - characters);
    struct Case {
        const char* what;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"the longest paragraph", paragraph},
        {"the longest text", longest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->messages.clear();
        const std::string opened = open(c.description);
        EXPECT_TRUE(dialogs->messages.empty());
        EXPECT_TRUE(window->descriptionText() == c.description);
        EXPECT_TRUE(saveAs() == opened);
    }
}

// A key, a paste, an input method's text or a drop that would take the
// Description past a limit, and a deletion that would join two paragraphs
// past it, ring the bell and change nothing: not the text, not the dirty
// flag, not the undo history. One character less, each goes through.
TEST_F(DescriptionTest, InputPastTheLimitsRingsAndChangesNothing) {
    const std::string full = repeated("f", kParagraph);         // a paragraph at the limit
    const std::string half = repeated("h", kParagraph / 2 + 1); // two of these are too long
    std::string fullText = repeated(repeated("t", 999) + "\n", kText / 1000);
    fullText.pop_back();
    fullText += "t"; // the longest text
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto paste = [&](const QString& text) {
        clipboard->setText(text);
        box()->paste();
    };
    auto commit = [&](const QString& text) {
        QInputMethodEvent e(QString(), {});
        e.setCommitString(text);
        QCoreApplication::sendEvent(box(), &e);
    };
    // Text dragged in from another program, which offers to move it: it
    // enters the box at `enter`, moves to `at` (the text's top left when the
    // same) and is let go there. Where the box would refuse it, the drag is
    // taken there as a copy only, or not at all when it offers no copy, and
    // the drop is not taken, so its source keeps the text.
    const QPoint topLeft(2, 2);
    auto drop = [&](const QString& text, QPoint enter, QPoint at, bool taken) {
        QMimeData data;
        data.setText(text);
        QDragEnterEvent entered(enter, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                                Qt::NoModifier);
        entered.setDropAction(Qt::MoveAction);
        QCoreApplication::sendEvent(box()->viewport(), &entered);
        ASSERT_TRUE(entered.isAccepted());
        QDragMoveEvent moveOnly(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box()->viewport(), &moveOnly);
        EXPECT_EQ(moveOnly.isAccepted(), taken);
        // Shift proposes the move.
        QDragMoveEvent moved(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ShiftModifier);
        ASSERT_EQ(moved.proposedAction(), Qt::MoveAction);
        QCoreApplication::sendEvent(box()->viewport(), &moved);
        EXPECT_TRUE(moved.isAccepted());
        EXPECT_EQ(moved.dropAction(), taken ? Qt::MoveAction : Qt::CopyAction);
        QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        dropped.setDropAction(Qt::MoveAction);
        QCoreApplication::sendEvent(box()->viewport(), &dropped);
        EXPECT_EQ(dropped.isAccepted(), taken);
    };
    auto menu = [&](const char* item) {
        box()->setFocus();
        window->activateWindow();
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return QApplication::focusWidget() == box(); }));
        plugInMenuBar::instance().item(item)->trigger();
    };
    const int joint = int(half.size()); // the break between the two halves
    struct Case {
        const char* what;
        std::string description;
        int from, to; // the selection (the caret when equal; -1 the end)
        std::function<void()> input;
        bool refused;
        int bells = refused ? 1 : 0;
    };
    const std::vector<Case> cases = {
        {"a key at the end of the longest paragraph", full, -1, -1, [&] { type(box(), "k"); }, true},
        {"a key at its start", "a\n" + full, 2, 2, [&] { type(box(), "k"); }, true},
        {"a key in its middle", full + "\nz", 5000, 5000, [&] { type(box(), "k"); }, true},
        {"a key over a selected character", full, 10, 11, [&] { type(box(), "k"); }, false},
        {"a key one short of the limit", full.substr(1), 0, 0, [&] { type(box(), "k"); }, false},
        {"a key in the longest text", fullText, 0, 0, [&] { type(box(), "k"); }, true},
        {"Return in the longest text", fullText, 0, 0, [&] { pressReturn(box()); }, true},
        {"Return splits the longest paragraph", full, 5000, 5000, [&] { pressReturn(box()); }, false},
        {"Backspace joining two paragraphs", half + "\n" + half, joint + 1, joint + 1,
         [&] { press(box(), Qt::Key_Backspace); }, true},
        {"Delete joining them", half + "\n" + half, joint, joint, [&] { press(box(), Qt::Key_Delete); },
         true},
        {"Ctrl+Backspace joining them", half + "\n" + half, joint + 1, joint + 1,
         [&] { press(box(), Qt::Key_Backspace, Qt::ControlModifier); }, true},
        {"a key over a selection across the break", half + "\n" + half, joint - 1, joint + 2,
         [&] { type(box(), "k"); }, true},
        {"Backspace joining paragraphs that fit", half.substr(2) + "\n" + half, joint - 1, joint - 1,
         [&] { press(box(), Qt::Key_Backspace); }, false},
        {"a paste into the longest paragraph", full, 3, 3, [&] { paste("p"); }, true},
        {"a paste of a paragraph too long", "e", 0, 0, [&] { paste(QString(kParagraph + 1, 'p')); }, true},
        {"a paste whose lines fit", full, 3, 3, [&] { paste("\np\n"); }, false},
        {"an input method's text", full, 3, 3, [&] { commit("i"); }, true},
        {"an input method's text that fits", full.substr(1), 3, 3, [&] { commit("i"); }, false},
        {"a drop from another program", full, 0, 0, [&] { drop("d", topLeft, topLeft, false); }, true},
        {"a drop let go where it does not fit", "a\n" + full, 0, 0,
         [&] {
             drop("d", topLeft, box()->cursorRect(QTextCursor(box()->document()->lastBlock())).center(),
                  false);
         },
         true},
        {"a drop that fits", full.substr(1), 0, 0, [&] { drop("d", topLeft, topLeft, true); }, false},
        {"Edit > Cut joining two paragraphs", half + "\n" + half, joint - 1, joint + 1,
         [&] { menu("EditCut"); }, true},
        {"Edit > Delete joining them", half + "\n" + half, joint - 1, joint + 1, [&] { menu("EditClear"); },
         true},
        {"Edit > Delete of a selection that fits", half + "\n" + half, joint - 3000, joint + 1,
         [&] { menu("EditClear"); }, false},
    };
    testsupport::FakeBeep beeps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.description);
        // One edit the history holds, taken back: its redo stands.
        select(0, 1);
        press(box(), Qt::Key_Delete);
        box()->undo();
        if (c.to < 0)
            caretAt(-1);
        else
            select(c.from, c.to);
        controller().setIsDirty(false);
        beeps.count = 0;
        c.input();
        EXPECT_EQ(beeps.count, c.bells);
        if (!c.refused) {
            EXPECT_TRUE(controller().isDirty());
            continue;
        }
        EXPECT_TRUE(window->descriptionText() == c.description);
        EXPECT_FALSE(controller().isDirty());
        EXPECT_TRUE(box()->document()->isRedoAvailable());
        box()->redo();
        EXPECT_TRUE(window->descriptionText() == c.description.substr(1));
    }
    clipboard->clear();
}

// Every key that types text is checked before it acts, whatever modifiers
// come with it (the keypad's and the group switch's with Ctrl included, as
// the text control types those): sent right after a letter that filled the
// paragraph, or the whole text, each only rings and the document does not
// change. So do an input method's
// text and a paste. The text stays within both limits, and a file saved
// then opens.
TEST_F(DescriptionTest, EveryKeyThatTypesTextIsCheckedAtBothLimits) {
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier,
                                keypad = Qt::KeypadModifier, group = Qt::GroupSwitchModifier;
    struct Input {
        const char* what;
        std::function<void()> send;
        std::string typed; // what it types where there is room
    };
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers, const char* text) {
        return [=, this] { press(box(), k, modifiers, QString::fromUtf8(text)); };
    };
    const std::vector<Input> inputs = {
        {"plain", key(Qt::Key_1, Qt::NoModifier, "1"), "1"},
        {"Shift", key(Qt::Key_Exclam, shift, "!"), "!"},
        {"Alt", key(Qt::Key_1, alt, "1"), "1"},
        {"Ctrl+Alt", key(Qt::Key_E, ctrl | alt, "\xE2\x82\xAC"), "\xE2\x82\xAC"},
        {"keypad", key(Qt::Key_1, keypad, "1"), "1"},
        {"Shift+keypad", key(Qt::Key_1, shift | keypad, "1"), "1"},
        {"Ctrl+keypad", key(Qt::Key_1, ctrl | keypad, "1"), "1"},
        {"Ctrl+Shift+keypad", key(Qt::Key_1, ctrl | shift | keypad, "1"), "1"},
        {"group switch", key(Qt::Key_Adiaeresis, group, "\xC3\xA4"), "\xC3\xA4"},
        {"Shift+group switch", key(Qt::Key_Adiaeresis, shift | group, "\xC3\x84"), "\xC3\x84"},
        {"Ctrl+group switch", key(Qt::Key_Adiaeresis, ctrl | group, "\xC3\xA4"), "\xC3\xA4"},
        {"Ctrl+Shift+group switch", key(Qt::Key_Adiaeresis, ctrl | shift | group, "\xC3\x84"), "\xC3\x84"},
        {"an input method's text",
         [&] {
             QInputMethodEvent e(QString(), {});
             e.setCommitString("i");
             QCoreApplication::sendEvent(box(), &e);
         },
         "i"},
        {"a paste",
         [&] {
             QGuiApplication::clipboard()->setText("p");
             box()->paste();
         },
         "p"},
    };
    std::string almostFullText = repeated(repeated("t", 999) + "\n", kText / 1000);
    almostFullText.pop_back(); // one character short of the limit
    const std::vector<std::pair<const char*, std::string>> fills = {
        {"a paragraph", repeated("p", kParagraph - 1)},
        {"the whole text", almostFullText},
    };
    testsupport::FakeBeep beeps;
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.what);
        // It types text where there is room.
        controller().newPlugin();
        input.send();
        EXPECT_EQ(window->descriptionText(), input.typed);
        for (const auto& [what, text] : fills) {
            SCOPED_TRACE(what);
            open(text);
            caretAt(-1);
            beeps.count = 0;
            type(box(), "a");
            EXPECT_EQ(beeps.count, 0);
            // Refused before it acts: the document does not change at all.
            int changes = 0;
            const auto watch = QObject::connect(box()->document(), &QTextDocument::contentsChange, box(),
                                                [&](int, int removed, int added) { changes += removed + added; });
            input.send();
            QCoreApplication::processEvents();
            QObject::disconnect(watch);
            EXPECT_EQ(changes, 0);
            EXPECT_EQ(beeps.count, 1);
            EXPECT_TRUE(window->descriptionText() == text + "a");
            dialogs->messages.clear();
            saveAs("filled.csp");
            EXPECT_TRUE(controller().loadPlugin(path("filled.csp")));
            EXPECT_TRUE(dialogs->messages.empty());
            EXPECT_TRUE(window->descriptionText() == text + "a");
        }
    }
    QGuiApplication::clipboard()->clear();
}

// A change that reaches the document past a limit by a way the box's check
// does not see (here the program inserting text itself) is removed again
// with the bell: exactly that change, not the letter typed before it, nor
// the undo steps before.
TEST_F(DescriptionTest, AChangePastALimitThatGetsInIsRemovedAlone) {
    const std::string text = "z\n" + repeated("p", kParagraph - 1);
    testsupport::FakeBeep beeps;
    for (const QString& inserted : {QString("1"), QString("12\n3")}) {
        SCOPED_TRACE(inserted.toStdString());
        open(text);
        caretAt(0);
        type(box(), "b");
        caretAt(-1);
        type(box(), "a"); // fills the paragraph
        beeps.count = 0;
        box()->insertPlainText(inserted);
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return beeps.count > 0; }));
        EXPECT_EQ(beeps.count, 1);
        EXPECT_TRUE(window->descriptionText() == "b" + text + "a");
        EXPECT_FALSE(box()->document()->isRedoAvailable());
        box()->undo();
        EXPECT_TRUE(window->descriptionText() == "b" + text);
        box()->undo();
        EXPECT_TRUE(window->descriptionText() == text);
    }
}

// A refused removal leaves five things as they were: the text, the
// selection, the clipboard, the undo history and the unsaved flag; whether
// it comes from a key, the Edit menu, the context menu or a drag out of the
// box (offered as a copy only, so no text leaves the box).
TEST_F(DescriptionTest, ARefusedChangeLeavesEverythingAsItWas) {
    const std::string half = repeated("h", kParagraph / 2 + 1);
    const std::string opened = "x\n" + half + "\n" + half;
    const int joint = 3 + int(half.size()); // the second break, after "ux" and the second paragraph
    QClipboard* clipboard = QGuiApplication::clipboard();
    struct State {
        std::string text;
        int anchor, position;
        QString clipboard;
        int undoSteps, redoSteps;
        bool dirty, windowModified, documentModified;
    };
    auto state = [&] {
        const QTextCursor c = box()->textCursor();
        return State{window->descriptionText(),
                     c.anchor(),
                     c.position(),
                     clipboard->text(),
                     box()->document()->availableUndoSteps(),
                     box()->document()->availableRedoSteps(),
                     controller().isDirty(),
                     window->isWindowModified(),
                     box()->document()->isModified()};
    };
    auto dragOut = [&] {
        box()->ensureCursorVisible();
        const QTextCursor selection = box()->textCursor();
        QTextCursor inside(box()->document());
        inside.setPosition(selection.selectionStart() + 1);
        const QPoint from = box()->cursorRect(inside).center();
        QWidget* viewport = box()->viewport();
        QMouseEvent down(QEvent::MouseButtonPress, from, viewport->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &down);
        const QPoint to = from + QPoint(QApplication::startDragDistance() + 20, 0);
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        const QList<QDrag*> drags = viewport->findChildren<QDrag*>();
        ASSERT_EQ(drags.size(), 1);
        EXPECT_EQ(drags.front()->supportedActions(), Qt::CopyAction);
        EXPECT_EQ(drags.front()->mimeData()->text().toStdString(), "h\n");
        delete drags.front();
    };
    struct Path {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Path> paths = {
        {"the context menu's Delete", [&] { contextMenu("edit-delete"); }},
        {"the context menu's Cut", [&] { contextMenu("edit-cut"); }},
        {"Ctrl+X", [&] { press(box(), Qt::Key_X, Qt::ControlModifier); }},
        {"Shift+Delete", [&] { press(box(), Qt::Key_Delete, Qt::ShiftModifier); }},
        {"the Delete key", [&] { press(box(), Qt::Key_Delete); }},
        {"Backspace", [&] { press(box(), Qt::Key_Backspace); }},
        {"Edit > Cut", [&] { menuItem("EditCut"); }},
        {"Edit > Delete", [&] { menuItem("EditClear"); }},
        {"a drag out of the box", dragOut},
    };
    testsupport::FakeBeep beeps;
    for (const Path& path : paths) {
        SCOPED_TRACE(path.what);
        open(opened);
        // A history to keep: u typed, then e typed and undone.
        caretAt(0);
        type(box(), "u");
        caretAt(-1);
        type(box(), "e");
        box()->undo();
        controller().setIsDirty(false); // saved since
        select(joint - 1, joint + 1);   // the last h of the second paragraph and its break
        clipboard->setText("on the clipboard");
        QCoreApplication::processEvents();
        const State before = state();
        beeps.count = 0;
        path.act();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(beeps.count, 1);
        const State after = state();
        EXPECT_TRUE(after.text == before.text);
        EXPECT_EQ(after.anchor, before.anchor);
        EXPECT_EQ(after.position, before.position);
        EXPECT_EQ(after.clipboard, before.clipboard);
        EXPECT_EQ(after.undoSteps, before.undoSteps);
        EXPECT_EQ(after.redoSteps, before.redoSteps);
        EXPECT_EQ(after.dirty, before.dirty);
        EXPECT_EQ(after.windowModified, before.windowModified);
        EXPECT_EQ(after.documentModified, before.documentModified);
        // The history goes on as it was.
        box()->redo();
        EXPECT_TRUE(window->descriptionText() == "ux\n" + half + "\n" + half + "e");
        box()->undo();
        box()->undo();
        EXPECT_TRUE(window->descriptionText() == opened);
    }
    clipboard->clear();
}

// A refused paste or drop shows, besides the bell, a note under the text
// that names the limit, by whichever way the text came: keys, the context
// menu, the Edit menu, a drop, each of several pastes in a row. The note
// stays while the focus moves and the mouse leaves, and goes at the next key
// or click anywhere in the program. A paste that is taken and a key
// refused at the limit show none.
TEST_F(DescriptionTest, ARefusedPasteOrDropShowsANoteThatNamesTheLimit) {
    const std::string full = repeated("f", kParagraph);
    std::string fullText = repeated(repeated("t", 999) + "\n", kText / 1000);
    fullText.back() = 't';
    const QString paragraphNote = "The Description takes at most 10,000 characters in one paragraph";
    const QString textNote = "The Description takes at most 1,000,000 characters";
    auto paste = [&](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        box()->paste();
    };
    auto pasteBy = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        return [=, this] {
            QGuiApplication::clipboard()->setText("p");
            press(box(), key, modifiers);
        };
    };
    // Text dragged in from elsewhere enters the box in its first paragraph,
    // which takes it, and is let go in the last one.
    auto drop = [&](const QString& text) {
        caretAt(0);
        QMimeData data;
        data.setText(text);
        const QPoint enter(2, 2);
        QDragEnterEvent entered(enter, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box()->viewport(), &entered);
        ASSERT_TRUE(entered.isAccepted());
        const QPoint at = box()->cursorRect(QTextCursor(box()->document()->lastBlock())).center();
        QDragMoveEvent moved(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box()->viewport(), &moved);
        ASSERT_TRUE(moved.isAccepted());
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box()->viewport(), &dropped);
        EXPECT_FALSE(dropped.isAccepted());
    };
    auto click = [&](QWidget* target) {
        const QPoint at(2, 2);
        QMouseEvent down(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(target, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(target, &up);
    };
    auto note = [&]() -> QString {
        const auto* line = box()->findChild<QLabel*>("descriptionNote");
        return line && line->isVisible() ? line->text() : QString();
    };
    struct Case {
        const char* what;
        std::string description;
        std::function<void()> input;
        QString note; // none when empty
        std::function<void()> dismiss;
    };
    const std::vector<Case> cases = {
        {"a paste of a paragraph too long", "e", [&] { paste(QString(kParagraph + 1, 'p')); }, paragraphNote,
         [&] { press(box(), Qt::Key_Left); }},
        {"Ctrl+V into the longest paragraph", full, pasteBy(Qt::Key_V, Qt::ControlModifier), paragraphNote,
         [&] { click(box()->viewport()); }},
        {"Shift+Insert", full, pasteBy(Qt::Key_Insert, Qt::ShiftModifier), paragraphNote,
         [&] { click(window->taCode()); }},
        {"two Ctrl+V in a row", full,
         [&] {
             pasteBy(Qt::Key_V, Qt::ControlModifier)();
             pasteBy(Qt::Key_V, Qt::ControlModifier)();
         },
         paragraphNote, [&] { press(window->taCode(), Qt::Key_Right); }},
        {"the context menu's Paste", full,
         [&] {
             QGuiApplication::clipboard()->setText("p");
             contextMenu("edit-paste");
         },
         paragraphNote, [&] { click(box()->viewport()); }},
        {"Edit > Paste", full,
         [&] {
             QGuiApplication::clipboard()->setText("p");
             menuItem("EditPaste");
         },
         paragraphNote, [&] { click(box()->viewport()); }},
        {"a paste into the longest text", fullText, [&] { paste("p"); }, textNote, [&] { type(box(), "k"); }},
        {"a drop into the longest paragraph", "a\n" + full, [&] { drop("d"); }, paragraphNote,
         [&] { click(box()->viewport()); }},
        {"a paste that is taken", "e", [&] { paste("p"); }, {}, {}},
        {"a key refused at the limit", full, [&] { type(box(), "k"); }, {}, {}},
    };
    testsupport::FakeBeep beeps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.description);
        box()->setFocus();
        caretAt(-1);
        beeps.count = 0;
        c.input();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(note(), c.note);
        if (c.note.isEmpty()) continue;
        EXPECT_GE(beeps.count, 1);
        EXPECT_TRUE(window->descriptionText() == c.description);
        // The note is a line under the text, which stays whole above it.
        const auto* line = box()->findChild<QLabel*>("descriptionNote");
        EXPECT_GE(line->geometry().top(), box()->viewport()->geometry().bottom());
        // It stays while the focus moves away and back, the mouse leaves the
        // box and the window, and time passes.
        window->taCode()->setFocus();
        box()->setFocus();
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(box()->viewport(), &leave);
        QCoreApplication::sendEvent(box(), &leave);
        QMouseEvent moved(QEvent::MouseMove, QPointF(3, 3), window->taCode()->mapToGlobal(QPointF(3, 3)),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->taCode(), &moved);
        testsupport::runEventsUntil([] { return false; }, 300);
        EXPECT_EQ(note(), c.note);
        // Gone at the next key or click, wherever it goes.
        c.dismiss();
        EXPECT_EQ(note(), QString());
        EXPECT_EQ(box()->viewport()->geometry().bottom(), box()->contentsRect().bottom());
    }
    QGuiApplication::clipboard()->clear();
}

// The note shows every word of it, wrapped at the box's width over as many
// lines as it takes, in room the box keeps under its text: at the window's
// size and in a narrow window, with and without the scroll bar.
TEST_F(DescriptionTest, TheNoteShowsAllItsWords) {
    std::string fullText = repeated(repeated("t", 999) + "\n", kText / 1000);
    fullText.back() = 't';
    struct Case {
        const char* what;
        std::string description;
        QString note;
    };
    const std::vector<Case> cases = {
        {"the paragraph's note", repeated("f", kParagraph), DescriptionBox::noteOn(DescriptionBox::Limit::Paragraph)},
        {"the whole text's note", fullText, DescriptionBox::noteOn(DescriptionBox::Limit::Text)},
        {"the paragraph's note, no scroll bar", "a\n" + repeated("f", kParagraph) + "\nb",
         DescriptionBox::noteOn(DescriptionBox::Limit::Paragraph)},
    };
    window->show();
    const QSize size = window->size();
    for (const int width : {size.width(), 360}) {
        window->resize(width, size.height());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at window width " + std::to_string(width));
            open(c.description);
            QCoreApplication::processEvents();
            box()->setFocus();
            caretAt(c.description.find('f') == std::string::npos ? -1 : int(c.description.find('f')));
            QGuiApplication::clipboard()->setText("p");
            box()->paste();
            QCoreApplication::processEvents();
            const auto* line = box()->findChild<QLabel*>("descriptionNote");
            ASSERT_TRUE(line && line->isVisible());
            ASSERT_EQ(line->text(), c.note);
            expectEveryWordShows(*line);
            // As wide as the text above it, under it, inside the box.
            const QRect text = box()->viewport()->geometry();
            EXPECT_EQ(line->geometry().left(), text.left());
            EXPECT_EQ(line->geometry().width(), text.width());
            EXPECT_GT(line->geometry().top(), text.bottom());
            EXPECT_LE(line->geometry().bottom(), box()->contentsRect().bottom());
            if (width < size.width()) {
                EXPECT_GT(line->height(), 2 * line->fontMetrics().height()) << "wrapped";
            }
            press(box(), Qt::Key_Left);
            EXPECT_FALSE(line->isVisible());
            EXPECT_EQ(box()->viewport()->geometry().bottom(), box()->contentsRect().bottom());
        }
    }
    QGuiApplication::clipboard()->clear();
}

// Pasted or dropped data that offers Markdown before its plain text goes in
// as that plain text, the text the box checked: no formatted fragment, no
// frame markers, links with their addresses. So too at the paragraph
// limit, where the plain text just fits.
TEST_F(DescriptionTest, PastesAndDropsInsertThePlainTextTheyOffer) {
    const QString plain = "see https://example.org | a | b |";
    const QByteArray markdown = "see [the site](https://example.org)\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
    auto data = [&] {
        auto* d = new QMimeData;
        d->setData("text/markdown", markdown);
        d->setText(plain);
        return d;
    };
    auto paste = [&] {
        QGuiApplication::clipboard()->setMimeData(data());
        press(box(), Qt::Key_V, Qt::ControlModifier);
    };
    auto drop = [&] {
        std::unique_ptr<QMimeData> d(data());
        const QPoint at = box()->cursorRect().center();
        QDragEnterEvent entered(at, Qt::CopyAction, d.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box()->viewport(), &entered);
        QDropEvent dropped(at, Qt::CopyAction, d.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box()->viewport(), &dropped);
        EXPECT_TRUE(dropped.isAccepted());
    };
    const std::string fits = repeated("f", kParagraph - std::size_t(plain.size()));
    testsupport::FakeBeep beeps;
    for (const auto& [what, description] :
         std::vector<std::pair<const char*, std::string>>{{"a short Description", "ab"}, {"at the limit", fits}}) {
        for (const auto& [how, insert] :
             std::vector<std::pair<const char*, std::function<void()>>>{{"pasted", paste}, {"dropped", drop}}) {
            SCOPED_TRACE(std::string(what) + ", " + how);
            open(description);
            box()->setFocus();
            caretAt(-1);
            beeps.count = 0;
            insert();
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            EXPECT_EQ(beeps.count, 0);
            EXPECT_TRUE(window->descriptionText() == description + plain.toStdString());
            EXPECT_EQ(box()->document()->blockCount(), 1);
            EXPECT_TRUE(controller().isDirty());
            box()->undo();
            EXPECT_TRUE(window->descriptionText() == description);
            EXPECT_TRUE(box()->document()->isRedoAvailable());
        }
    }
    QGuiApplication::clipboard()->clear();
}

// A paste that brings no text (no plain text, or a plain text that is empty)
// changes nothing, by every road to a paste: the text, the selection, the
// undo history and the unsaved flag stay as they were, with no bell and no
// note. The box's own menu and the Edit menu offer no Paste then, but for an
// empty text, which they cannot tell from a text without reading it; the
// Edit menu's command, run all the same (as it is when chosen before the
// menu caught up with the clipboard), does nothing.
TEST_F(DescriptionTest, APasteWithoutPlainTextChangesNothing) {
    bool offered = false; // whether the clipboard of the case offers text
    struct Road {
        const char* what;
        std::function<void()> paste;
    };
    const std::vector<Road> roads = {
        {"Ctrl+V", [&] { press(box(), Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert", [&] { press(box(), Qt::Key_Insert, Qt::ShiftModifier); }},
        {"the box's menu",
         [&] {
             const QPoint at = box()->cursorRect().center();
             QContextMenuEvent e(QContextMenuEvent::Mouse, at, box()->viewport()->mapToGlobal(at));
             QCoreApplication::sendEvent(box()->viewport(), &e);
             QMenu* menu = nullptr;
             ASSERT_TRUE(testsupport::runEventsUntil(
                 [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
             QAction* item = menu->findChild<QAction*>("edit-paste");
             ASSERT_NE(item, nullptr);
             EXPECT_EQ(item->isEnabled(), offered) << "the box's menu's Paste";
             item->trigger();
             menu->close();
         }},
        {"Edit > Paste",
         [&] {
             menuItem("EditPaste");
             EXPECT_EQ(plugInMenuBar::instance().item("EditPaste")->isEnabled(), offered) << "the Edit menu's Paste";
             EXPECT_TRUE(plugInMenuBar::instance().dispatch("EditPaste"));
         }},
    };
    window->show();
    testsupport::FakeBeep beeps;
    for (const ClipboardWithoutText& clipboard : clipboardsWithoutText()) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(clipboard.what) + ", " + road.what);
            offered = clipboard.offersText;
            open("first line\nsecond line");
            box()->setFocus();
            caretAt(-1);
            type(box(), "x");
            controller().setIsDirty(false);
            select(2, 14);
            const QString text = box()->toPlainText();
            const int steps = box()->document()->availableUndoSteps();
            clipboard.fill();
            beeps.count = 0;
            road.paste();
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            EXPECT_TRUE(box()->toPlainText() == text);
            EXPECT_EQ(box()->textCursor().anchor(), 2);
            EXPECT_EQ(box()->textCursor().position(), 14);
            EXPECT_EQ(box()->document()->availableUndoSteps(), steps);
            EXPECT_TRUE(box()->document()->isUndoAvailable());
            EXPECT_FALSE(box()->document()->isRedoAvailable());
            EXPECT_FALSE(controller().isDirty());
            EXPECT_EQ(beeps.count, 0);
            const auto* note = box()->findChild<QLabel*>("descriptionNote");
            EXPECT_FALSE(note && note->isVisible());
            // The paste that follows, of text, goes in as ever.
            QGuiApplication::clipboard()->setText("p");
            box()->paste();
            EXPECT_TRUE(box()->toPlainText() == text.left(2) + "p" + text.mid(14));
        }
    }
    QGuiApplication::clipboard()->clear();
}

// The two noncharacters the text document breaks at are no line ends to
// other readers: a Description whose first break is one of them is saved
// with line feeds once edited, and comes back byte for byte unedited.
TEST_F(DescriptionTest, ADescriptionThatBreaksFirstAtANoncharacterTakesLineFeedsOnceEdited) {
    for (const char* first : {"\xEF\xB7\x90", "\xEF\xB7\x91"}) {
        const std::string opened = std::string("a") + first + "b\r\nc";
        open(opened);
        EXPECT_TRUE(window->descriptionText() == opened);
        caretAt(-1);
        type(box(), "x");
        EXPECT_EQ(savedDescription(), "a\nb\ncx");
    }
}

// A program that edits the document itself, as the accessibility interface
// does (a replace removes, then inserts), cannot leave the text past a
// limit, with the focus in the box or not: the text from before is put
// back whole once the change is done, and the file saved then opens.
TEST_F(DescriptionTest, AnAccessibleEditPastALimitIsTakenBackWhole) {
    const std::string half = repeated("h", kParagraph / 2 + 1);
    const std::string opened = half + "\n" + half;
    const int joint = 1 + int(half.size()); // the break, once a "u" is typed before the text
    struct Edit {
        const char* what;
        std::function<void(QAccessibleEditableTextInterface&)> apply;
    };
    const std::vector<Edit> edits = {
        {"a replace of the break", [&](auto& text) { text.replaceText(joint, joint + 1, "x"); }},
        {"a replace across it", [&](auto& text) { text.replaceText(joint - 2, joint + 3, "yz"); }},
        {"a delete of the break", [&](auto& text) { text.deleteText(joint, joint + 1); }},
    };
    testsupport::FakeBeep beeps;
    for (const bool focused : {false, true}) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(edit.what) + (focused ? ", focused" : ", not focused"));
            open(opened);
            caretAt(0);
            type(box(), "u"); // a step of the history that stays
            controller().setIsDirty(false);
            if (focused) {
                box()->setFocus();
                window->activateWindow();
                ASSERT_TRUE(testsupport::runEventsUntil([&] { return QApplication::focusWidget() == box(); }));
            } else {
                window->taCode()->setFocus();
            }
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box());
            ASSERT_NE(accessible, nullptr);
            ASSERT_NE(accessible->editableTextInterface(), nullptr);
            beeps.count = 0;
            caretAt(0);
            edit.apply(*accessible->editableTextInterface());
            ASSERT_TRUE(testsupport::runEventsUntil([&] { return beeps.count > 0; }, 10000));
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            EXPECT_EQ(beeps.count, 1);
            EXPECT_TRUE(window->descriptionText() == "u" + opened);
            EXPECT_TRUE(box()->document()->toPlainText().toStdString() == "u" + opened);
            EXPECT_FALSE(box()->document()->isRedoAvailable());
            dialogs->messages.clear();
            saveAs("edited.csp");
            EXPECT_TRUE(controller().loadPlugin(path("edited.csp")));
            EXPECT_TRUE(dialogs->messages.empty());
            EXPECT_TRUE(window->descriptionText() == "u" + opened);
        }
    }
}

// A Description past a limit (which the box does not let come about) is
// not saved: nothing is written, the message says why as the open does,
// and the document stays unsaved.
TEST_F(DescriptionTest, ADescriptionPastALimitIsNotSaved) {
    const std::string kept = open("short");
    const std::string why =
        "its Description has a paragraph of 10,001 characters; the program takes at most 10,000 in one paragraph";
    // Each save names the file it meant to write, when there is one, and the
    // cause: nothing about the file being open elsewhere.
    struct Save {
        const char* what;
        std::function<void()> save;
        std::string message;
    };
    const std::vector<Save> saves = {
        {"Save", [&] { controller().savePluginOrTell(); },
         "Unable to save plugin\n\n" + path("described.csp") + ": " + why},
        {"Save As",
         [&] {
             dialogs->saveAnswers.push_back(path("new.csp"));
             controller().saveAsPluginOrTell();
             EXPECT_EQ(dialogs->saveAnswers.size(), 1u) << "Save As asked for a file name";
             dialogs->saveAnswers.clear();
         },
         "Unable to save plugin\n\nI" + why.substr(1)}, // a sentence of its own
        {"the save before quitting",
         [&] {
             dialogs->questionAnswers.push_back(SaveChangesAnswer::Save);
             EXPECT_FALSE(controller().saveChangesFirst());
         },
         "Unable to save current plugin, sorry\n\n" + path("described.csp") + ": " + why},
        {"the save before File > New",
         [&] {
             dialogs->questionAnswers.push_back(SaveChangesAnswer::Save);
             controller().newPlugin();
         },
         "Unable to save current plugin, sorry\n\n" + path("described.csp") + ": " + why},
    };
    for (const Save& s : saves) {
        SCOPED_TRACE(s.what);
        window->setDescriptionText(repeated("q", kParagraph + 1));
        controller().setIsDirty(true);
        dialogs->messages.clear();
        s.save();
        EXPECT_EQ(dialogs->messages, std::vector<std::string>{s.message});
        EXPECT_TRUE(controller().isDirty());
        EXPECT_TRUE(window->isWindowModified());
        EXPECT_EQ(controller().pluginFolderItem, path("described.csp"));
        EXPECT_TRUE(window->descriptionText() == repeated("q", kParagraph + 1)) << "the document stays";
    }
    EXPECT_TRUE(readFile(path("described.csp")) == kept);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("new.csp"))));
}

// ---------------------------------------------------------------------------
// The net: changes a program makes to the document itself

namespace {

// Removes [from, to) of the box's document as a program does, past the
// box's checks.
void programRemoves(DescriptionBox* box, int from, int to) {
    QTextCursor cursor(box->document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void programInserts(DescriptionBox* box, int at, const QString& text) {
    QTextCursor cursor(box->document());
    cursor.setPosition(at);
    cursor.insertText(text);
}

// The texts the box's undo history goes back through, one Undo at a time,
// the text as it is first.
std::vector<std::string> undoneTexts(DescriptionBox* box) {
    std::vector<std::string> texts = {box->description()};
    while (box->document()->isUndoAvailable()) {
        box->undo();
        texts.push_back(box->description());
    }
    return texts;
}

} // namespace

// A change the person makes through the Edit menu or the context menu,
// whose commands reach the box outside its input events, is never taken
// back with a program's change past a limit made in the same turn of the
// event loop: made after it, the program's change is taken back first; made
// before it, the program's change is taken back alone. Either way one bell,
// and the history holds the person's steps one by one.
TEST_F(DescriptionTest, AMenuChangeIsNeverTakenBackWithAProgramsChange) {
    const std::string half = repeated("h", kParagraph / 2 + 1);
    const std::string opened = "x\n" + half + "\n" + half;
    // The program joins the last two paragraphs.
    auto join = [&] {
        const int joint = box()->document()->lastBlock().position() - 1;
        programRemoves(box(), joint, joint + 1);
    };
    auto menu = [](const char* item) { return [item] { plugInMenuBar::instance().item(item)->trigger(); }; };
    QMenu* context = nullptr;
    auto openContextMenu = [&] {
        const QPoint at = box()->cursorRect().center();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, box()->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(box()->viewport(), &e);
        ASSERT_TRUE(testsupport::runEventsUntil(
            [&] { return (context = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
    };
    auto contextItem = [&](const char* action) {
        return [&, action] {
            ASSERT_NE(context, nullptr);
            QAction* item = context->findChild<QAction*>(action);
            ASSERT_NE(item, nullptr);
            item->trigger();
            context->close();
        };
    };
    const std::string typed = "u" + opened;
    const std::string cut = "u\n" + half + "\n" + half;
    struct Case {
        const char* what;
        std::function<void()> before; // with the caret or the selection
        std::function<void()> change;
        std::vector<std::string> history; // the texts one Undo after another goes through
        bool afterAProgramsChange = true; // whose undo commands leave nothing to redo
    };
    const std::vector<Case> cases = {
        {"Edit > Paste", [&] { caretAt(0); }, menu("EditPaste"), {"Pu" + opened, typed, opened}},
        {"Edit > Cut", [&] { select(1, 2); }, menu("EditCut"), {cut, typed, opened}},
        {"Edit > Delete", [&] { select(1, 2); }, menu("EditClear"), {cut, typed, opened}},
        {"Edit > Undo", [] {}, menu("EditUndo"), {opened}},
        {"Edit > Redo", [&] { box()->undo(); }, menu("EditRedo"), {typed, opened}, false},
        {"the context menu's Cut",
         [&] {
             select(1, 2);
             openContextMenu();
         },
         contextItem("edit-cut"), {cut, typed, opened}},
        {"the context menu's Delete",
         [&] {
             select(1, 2);
             openContextMenu();
         },
         contextItem("edit-delete"), {cut, typed, opened}},
        {"the context menu's Paste",
         [&] {
             caretAt(0);
             openContextMenu();
         },
         contextItem("edit-paste"), {"Pu" + opened, typed, opened}},
        {"the context menu's Undo", [&] { openContextMenu(); }, contextItem("edit-undo"), {opened}},
        {"the context menu's Redo",
         [&] {
             box()->undo();
             openContextMenu();
         },
         contextItem("edit-redo"), {typed, opened}, false},
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    testsupport::FakeBeep beeps;
    for (const bool programFirst : {true, false}) {
        for (const Case& c : cases) {
            if (programFirst && !c.afterAProgramsChange) continue;
            SCOPED_TRACE(std::string(c.what) + (programFirst ? " after the program's change" : " before it"));
            open(opened);
            box()->setFocus();
            window->activateWindow();
            ASSERT_TRUE(testsupport::runEventsUntil([&] { return QApplication::focusWidget() == box(); }));
            caretAt(0);
            type(box(), "u");
            clipboard->setText("P");
            c.before();
            beeps.count = 0;
            if (programFirst) join();
            c.change();
            if (!programFirst) join();
            ASSERT_TRUE(testsupport::runEventsUntil([&] { return beeps.count > 0; }));
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            EXPECT_EQ(beeps.count, 1);
            EXPECT_TRUE(undoneTexts(box()) == c.history);
        }
    }
    clipboard->clear();
}

// The take-back undoes only what the program did, and the person's steps
// before it stay one by one, even when the program first undid one of them:
// what undo and redo cannot bring back is put back as a step of its own,
// holding just the text that differs.
TEST_F(DescriptionTest, ATakeBackKeepsThePersonsStepsOneByOne) {
    const std::string half = repeated("h", kParagraph / 2 + 1);
    const std::string opened = half + "\n" + half;
    auto paste = [&](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        box()->paste();
    };
    struct Case {
        const char* what;
        std::function<void()> step; // the person's second step, at the end
        std::string whole;          // the text after both steps
    };
    const std::vector<Case> cases = {
        {"a typed letter", [&] { type(box(), "b"); }, "a" + opened + "b"},
        {"a paste of two lines (several undo commands)", [&] { paste("p\nq"); }, "a" + opened + "p\nq"},
    };
    testsupport::FakeBeep beeps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(opened);
        caretAt(0);
        type(box(), "a");
        caretAt(-1);
        c.step();
        ASSERT_TRUE(box()->description() == c.whole);
        beeps.count = 0;
        // A program undoes the person's last step and joins the paragraphs.
        box()->document()->undo();
        const int joint = 1 + int(half.size());
        programRemoves(box(), joint, joint + 1);
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return beeps.count > 0; }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(beeps.count, 1);
        EXPECT_FALSE(box()->document()->isRedoAvailable());
        const std::vector<std::string> history = {c.whole, "a" + opened, opened};
        EXPECT_TRUE(undoneTexts(box()) == history);
    }
    QGuiApplication::clipboard()->clear();
}

// A program's change at the caret that the document merges into the
// person's last step (a paste, a letter typed over a selection, a drop, a
// step the take-back put back, and the same through the accessibility
// interface) is taken back without leaving a step past the limit behind:
// Ctrl+Z then walks back through the person's texts to the start, each once,
// and never rings.
TEST_F(DescriptionTest, ATakeBackOfAChangeMergedIntoAPersonsStepLeavesEveryStepUndoable) {
    auto paragraph = [](std::size_t n) { return repeated("w", n); };
    auto paste = [&](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        press(box(), Qt::Key_V, Qt::ControlModifier);
    };
    auto drop = [&](int at, const QString& text) {
        QMimeData data;
        data.setText(text);
        caretAt(at);
        const QPoint point = box()->cursorRect().center();
        QDragEnterEvent entered(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box()->viewport(), &entered);
        QDragMoveEvent moved(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box()->viewport(), &moved);
        QDropEvent dropped(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box()->viewport(), &dropped);
    };
    auto programAtCaret = [&](int characters) {
        programInserts(box(), box()->textCursor().position(), QString(characters, u'x'));
    };
    auto accessibleAtCaret = [&](int characters) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box());
        ASSERT_TRUE(accessible && accessible->editableTextInterface());
        accessible->editableTextInterface()->insertText(box()->textCursor().position(), QString(characters, u'x'));
    };
    auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    struct Case {
        const char* what;
        std::string opened;
        std::function<void()> person;  // the person's steps
        std::string whole;             // the text after them
        std::function<void()> program; // the program's changes at the caret
        int bells;
    };
    const std::string tail = "\nend";
    const std::vector<Case> cases = {
        {"a paste, then two letters", paragraph(9993) + tail,
         [&] {
             caretAt(0);
             paste("  ");
             type(box(), "ea");
         },
         "  ea" + paragraph(9993) + tail, [&] { programAtCaret(13); }, 1},
        {"a paste of two lines", paragraph(9990) + tail,
         [&] {
             caretAt(0);
             paste("p\nq");
         },
         "p\nq" + paragraph(9990) + tail, [&] { programAtCaret(13); }, 1},
        {"a letter typed over a selection", paragraph(9995) + tail,
         [&] {
             select(0, 2);
             type(box(), "e");
         },
         "e" + paragraph(9993) + tail, [&] { programAtCaret(13); }, 1},
        {"a drop", paragraph(9990) + tail, [&] { drop(0, "dd"); }, "dd" + paragraph(9990) + tail,
         [&] {
             caretAt(2);
             programAtCaret(13);
         },
         1},
        {"a step the take-back put back, merged into again", "start\n" + paragraph(9995),
         [&] {
             caretAt(-1);
             type(box(), "b");
         },
         "start\n" + paragraph(9995) + "b",
         [&] {
             programAtCaret(16);
             settle();
             programAtCaret(16);
             settle();
         },
         2},
        {"the accessibility interface's insertion", paragraph(9995) + tail,
         [&] {
             select(0, 2);
             type(box(), "e");
         },
         "e" + paragraph(9993) + tail, [&] { accessibleAtCaret(13); }, 1},
    };
    testsupport::FakeBeep beeps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.opened);
        box()->setFocus();
        window->activateWindow();
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return QApplication::focusWidget() == box(); }));
        c.person();
        ASSERT_TRUE(box()->description() == c.whole);
        beeps.count = 0;
        c.program();
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return beeps.count >= c.bells; }));
        settle();
        EXPECT_EQ(beeps.count, c.bells);
        EXPECT_TRUE(box()->description() == c.whole);
        // Ctrl+Z, as the person undoes, down to the text as opened.
        std::vector<std::string> walk = {box()->description()};
        for (int i = 0; i < 10 && box()->document()->isUndoAvailable(); ++i) {
            press(box(), Qt::Key_Z, Qt::ControlModifier);
            settle();
            walk.push_back(box()->description());
        }
        EXPECT_EQ(beeps.count, c.bells) << "an Undo rang";
        EXPECT_TRUE(walk.back() == c.opened) << walk.size() << " texts, the last " << walk.back().size() << " bytes";
        for (std::size_t i = 0; i < walk.size(); ++i) {
            EXPECT_TRUE(DescriptionBox::refusalOf(walk[i]).empty()) << "text " << i << " is past a limit";
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(walk[i] == walk[j]) << "texts " << j << " and " << i << " are the same";
        }
    }
    QGuiApplication::clipboard()->clear();
}

// What the box gives back is what it shows, also when a slot on textChanged
// changes the text while setDescription puts it in.
TEST_F(DescriptionTest, TheDescriptionGivenBackIsTheTextShown) {
    const std::string given = "first\r\nsecond\nthird";
    bool once = true;
    const QMetaObject::Connection added = QObject::connect(box(), &QPlainTextEdit::textChanged, box(), [&] {
        if (!std::exchange(once, false)) return;
        programInserts(box(), box()->document()->characterCount() - 1, "+slot");
    });
    window->setDescriptionText(given);
    QObject::disconnect(added);
    ASSERT_FALSE(once);
    const std::string shown = box()->document()->toPlainText().toStdString();
    EXPECT_TRUE(shown != "first\nsecond\nthird") << shown;
    EXPECT_EQ(window->descriptionText(), "first\r\nsecond\r\nthird+slot");
    // Without the slot, the bytes as given.
    window->setDescriptionText(given);
    EXPECT_EQ(window->descriptionText(), given);
}

// The box keeps a running count of the characters (a surrogate pair is
// one), which decides at the text's limit once the text holds more UTF-16
// units than the limit allows characters. A program splits and joins pairs
// in a text one to four characters short of the limit; after each change,
// a paste that brings the text exactly to the limit goes in, a key then
// rings, and one character more would not have gone in.
TEST_F(DescriptionTest, TheRunningCountOfCharactersDecidesExactlyAtTheTextsLimit) {
    const std::string pair = "\xF0\x9F\x98\x80"; // U+1F600, two UTF-16 units
    const QChar high = QChar(0xD83D), low = QChar(0xDE00);
    // "s", then a paragraph of pairs after two letters, then filler.
    const std::size_t pairs = 9000;
    std::string text = "s\nab";
    text += repeated(pair, pairs);
    std::size_t characters = 1 + 1 + 2 + pairs;
    const std::size_t slack = 4;
    const std::string filler = "\n" + repeated("f", 9999);
    while (characters + filler.size() <= kText - slack) {
        text += filler;
        characters += filler.size();
    }
    text += '\n';
    text += repeated("e", kText - slack - characters - 1);
    window->setDescriptionText(text);
    const int firstPair = 4; // "s", the break, "ab"
    auto counted = [&] {
        const QString shown = box()->document()->toPlainText();
        qsizetype n = shown.size();
        for (qsizetype i = 1; i < shown.size(); ++i)
            n -= shown[i].isLowSurrogate() && shown[i - 1].isHighSurrogate();
        return std::size_t(n);
    };
    ASSERT_EQ(counted(), kText - slack);
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const int p = firstPair + 2 * 10; // the eleventh pair
    const std::vector<Step> steps = {
        {"a letter between the halves of a pair", [&] { programInserts(box(), p + 1, "x"); }},
        {"the letter removed, the pair whole again", [&] { programRemoves(box(), p + 1, p + 2); }},
        {"a pair's high half removed", [&] { programRemoves(box(), p, p + 1); }},
        {"a high half put before the lone low half", [&] { programInserts(box(), p, QString(high)); }},
        {"a pair's low half removed", [&] { programRemoves(box(), p + 3, p + 4); }},
        {"a low half put after the lone high half", [&] { programInserts(box(), p + 3, QString(low)); }},
        {"a range from inside one pair to inside another replaced",
         [&] {
             QTextCursor cursor(box()->document());
             cursor.setPosition(p + 1);
             cursor.setPosition(p + 5, QTextCursor::KeepAnchor);
             cursor.insertText(QString(low) + "y" + QString(high));
         }},
        {"a high half and a letter removed before a low half", [&] { programRemoves(box(), p + 1, p + 3); }},
        {"a letter and a high half put back", [&] { programInserts(box(), p + 1, "z" + QString(high)); }},
    };
    testsupport::FakeBeep beeps;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        QCoreApplication::processEvents();
        const std::size_t now = counted();
        ASSERT_LT(now, kText);
        ASSERT_LE(kText - now, 2 * slack);
        const QString room(int(kText - now), u'r');
        beeps.count = 0;
        caretAt(1);
        QGuiApplication::clipboard()->setText(room + "r");
        box()->paste();
        EXPECT_EQ(beeps.count, 1) << "one character past the limit went in";
        EXPECT_EQ(counted(), now);
        QGuiApplication::clipboard()->setText(room);
        box()->paste();
        EXPECT_EQ(beeps.count, 1) << "the text at the limit was refused";
        EXPECT_EQ(counted(), kText);
        type(box(), "k");
        EXPECT_EQ(beeps.count, 2) << "a key past the limit went in";
        box()->undo();
        ASSERT_EQ(counted(), now);
    }
    QGuiApplication::clipboard()->clear();
}

// ---------------------------------------------------------------------------
// Drags over the box, as a drag delivers its events

namespace {

// A drag from outside the program over the box's viewport: it enters, moves
// to places and is let go, offering `actions` (a move first, as a drag
// without modifiers proposes).
class OutsideDrag {
public:
    OutsideDrag(DescriptionBox* box, const QString& text, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier)
        : mBox(box), mActions(actions), mModifiers(modifiers) {
        mData.setText(text);
    }
    // The answer the box gave: the action, or IgnoreAction when it turned
    // the drag away.
    Qt::DropAction moveTo(QPoint at) {
        if (!mEntered) {
            mEntered = true;
            QDragEnterEvent entered(at, mActions, &mData, Qt::LeftButton, mModifiers);
            QCoreApplication::sendEvent(mBox->viewport(), &entered);
        }
        QDragMoveEvent moved(at, mActions, &mData, Qt::LeftButton, mModifiers);
        QCoreApplication::sendEvent(mBox->viewport(), &moved);
        mAt = at;
        return moved.isAccepted() ? moved.dropAction() : Qt::IgnoreAction;
    }
    Qt::DropAction letGo() {
        QDropEvent dropped(mAt, mActions, &mData, Qt::LeftButton, mModifiers);
        QCoreApplication::sendEvent(mBox->viewport(), &dropped);
        return dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
    }
    // The pointer goes out of the box, or the drag is cancelled.
    void leave() {
        QDragLeaveEvent left;
        QCoreApplication::sendEvent(mBox->viewport(), &left);
    }

private:
    DescriptionBox* mBox;
    Qt::DropActions mActions;
    Qt::KeyboardModifiers mModifiers;
    QMimeData mData;
    bool mEntered = false;
    QPoint mAt;
};

} // namespace

// The box scrolls while a drag's pointer stays in the band at its bottom
// edge. The answer the drag was given there holds until it is let go: the
// view never brings a place with another answer under the still pointer,
// so a Move answer ends in a move (the source, going by it, removes its
// text) and a Copy answer over a refused place in a refusal. Across places
// with the same answer the view scrolls on, so a place out of view can be
// reached.
TEST_F(DescriptionTest, ADragsAnswerHoldsWhileTheViewScrollsUnderAStillPointer) {
    std::string lines;
    for (int i = 0; i < 30; ++i)
        lines.append(1, 's').append(std::to_string(i)).append(1, '\n');
    const std::string long_ = repeated("y", kParagraph);
    std::string manyLines;
    for (int i = 0; i < 80; ++i)
        manyLines.append(1, 'm').append(std::to_string(i)).append(1, '\n');
    struct Case {
        const char* what;
        std::string description;
        bool startOverTheLongParagraph;
        Qt::DropAction answer; // at the start, and at the drop
        bool scrolls;          // the view moves at all
    };
    const std::vector<Case> cases = {
        {"a short line, the long paragraph below", lines + long_ + "\nend", false, Qt::MoveAction, true},
        {"the long paragraph, a short line below", lines + long_ + "\nend", true, Qt::CopyAction, true},
        {"short lines only", manyLines + "end", false, Qt::MoveAction, true},
    };
    window->show();
    testsupport::FakeBeep beeps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.description);
        QCoreApplication::processEvents();
        QScrollBar* bar = box()->verticalScrollBar();
        const QRect view = box()->viewport()->rect();
        const QPoint at(view.width() / 2, view.height() - 8); // in the band at the bottom edge
        if (c.startOverTheLongParagraph) {
            // The long paragraph's last lines at the pointer, `end` just under the view.
            caretAt(-1);
            box()->ensureCursorVisible();
            bar->setValue(bar->value() - 2);
            QCoreApplication::processEvents();
            ASSERT_EQ(box()->cursorForPosition(at).block().length() - 1, int(kParagraph));
        } else {
            bar->setValue(0);
        }
        const int startValue = bar->value();
        const std::string before = box()->description();
        beeps.count = 0;
        // Offscreen, a drag offering both proposes a copy: a move is
        // proposed by offering only that.
        OutsideDrag drag(box(), "beta", c.answer == Qt::MoveAction ? Qt::MoveAction : Qt::CopyAction | Qt::MoveAction);
        ASSERT_EQ(drag.moveTo(at), c.answer);
        // The control scrolls from a timer while the pointer stays: let go
        // once the view has stood still for a while, or at once should a
        // place with another answer come under the pointer.
        const auto refusedAtPointer = [&] {
            return box()->cursorForPosition(at).block().length() - 1 + 4 > int(kParagraph);
        };
        const bool refusedAtStart = refusedAtPointer();
        int lastValue = bar->value();
        QElapsedTimer still;
        still.start();
        ASSERT_TRUE(testsupport::runEventsUntil(
            [&] {
                if (bar->value() != lastValue) {
                    lastValue = bar->value();
                    still.restart();
                }
                return refusedAtPointer() != refusedAtStart || still.elapsed() > 1500 ||
                       bar->value() == bar->maximum();
            },
            30000));
        EXPECT_EQ(refusedAtPointer(), refusedAtStart);
        if (c.scrolls) {
            EXPECT_NE(bar->value(), startValue) << "the view scrolled";
        }
        const int placeAtDrop = box()->cursorForPosition(at).position();
        const int paragraphAtDrop = box()->cursorForPosition(at).block().length() - 1;
        const Qt::DropAction done = drag.letGo();
        if (c.answer == Qt::MoveAction) {
            EXPECT_EQ(done, Qt::MoveAction);
            EXPECT_EQ(beeps.count, 0);
            EXPECT_LE(paragraphAtDrop + 4, int(kParagraph));
            EXPECT_EQ(box()->document()->toPlainText().mid(placeAtDrop, 4), QStringLiteral("beta"));
        } else {
            EXPECT_EQ(done, Qt::IgnoreAction);
            EXPECT_EQ(beeps.count, 1);
            EXPECT_EQ(box()->description(), before);
        }
    }
}

// What the person sees of a refused drop and of the note: a drag that
// offers only a move is turned away over a refused place with the note
// that says why, which goes once it is over a place that fits; a drop that
// goes in takes the note of an earlier refusal away.
TEST_F(DescriptionTest, TheNoteTellsWhyADragIsTurnedAwayAndGoesOnceAChangeGoesIn) {
    const std::string long_ = repeated("y", kParagraph);
    open("short\n" + long_);
    window->show();
    QCoreApplication::processEvents();
    const auto note = [&] {
        const auto* line = box()->findChild<QLabel*>("descriptionNote");
        return line && line->isVisible() ? line->text() : QString();
    };
    caretAt(2);
    const QPoint overShort = box()->cursorRect().center();
    caretAt(int(long_.size()) / 2 + 6);
    const QPoint overLong = box()->cursorRect().center();
    caretAt(2);
    testsupport::FakeBeep beeps;
    const QString paragraphNote = DescriptionBox::noteOn(DescriptionBox::Limit::Paragraph);
    {
        OutsideDrag moveOnly(box(), "beta", Qt::MoveAction);
        EXPECT_EQ(moveOnly.moveTo(overLong), Qt::IgnoreAction);
        EXPECT_EQ(note(), paragraphNote);
        EXPECT_EQ(moveOnly.moveTo(overShort), Qt::MoveAction);
        EXPECT_EQ(note(), QString());
        EXPECT_EQ(moveOnly.moveTo(overLong), Qt::IgnoreAction);
        EXPECT_EQ(note(), paragraphNote);
    }
    press(box(), Qt::Key_Right);
    EXPECT_EQ(note(), QString());
    // A refused drop, then one that goes in.
    OutsideDrag refused(box(), "beta");
    refused.moveTo(overLong);
    EXPECT_EQ(refused.letGo(), Qt::IgnoreAction);
    EXPECT_EQ(beeps.count, 1);
    EXPECT_EQ(note(), paragraphNote);
    OutsideDrag fits(box(), "beta");
    fits.moveTo(overShort);
    EXPECT_EQ(fits.letGo(), Qt::CopyAction);
    EXPECT_EQ(note(), QString());
    EXPECT_EQ(box()->description().substr(0, 9), "shbetaort");
    EXPECT_EQ(beeps.count, 1);
}

// With a large desktop font in the smallest window, the note no longer fits
// under the text with room left for it: it shows outside the box, every
// word of it, and the text keeps its place in view with the caret.
TEST_F(DescriptionTest, AtALargeFontTheNoteLeavesTheTextInView) {
    const ApplicationFontAt large(30);
    window->show();
    for (const bool smallest : {false, true}) {
        SCOPED_TRACE(smallest ? "the smallest window" : "a large window");
        window->resize(smallest ? QSize(1, 1) : QSize(1200, 1000));
        open("a\n" + repeated("f", kParagraph) + "\nb");
        QCoreApplication::processEvents();
        box()->setFocus();
        caretAt(3);
        QGuiApplication::clipboard()->setText("p");
        box()->paste();
        QCoreApplication::processEvents();
        const auto* line = box()->findChild<QLabel*>("descriptionNote");
        ASSERT_TRUE(line && line->isVisible());
        expectEveryWordShows(*line);
        // The text: at least a few lines of it in view, the caret among them,
        // nothing of it under the note.
        const QRect text = box()->viewport()->rect();
        EXPECT_GE(text.height(), 3 * box()->fontMetrics().lineSpacing());
        EXPECT_TRUE(text.contains(box()->cursorRect()));
        const QRect noteOnScreen(line->mapToGlobal(QPoint(0, 0)), line->size());
        const QRect textOnScreen(box()->viewport()->mapToGlobal(QPoint(0, 0)), text.size());
        EXPECT_FALSE(noteOnScreen.intersects(textOnScreen));
        EXPECT_EQ(line->isWindow(), smallest) << "outside the box only where it must be";
        press(box(), Qt::Key_Left);
        EXPECT_FALSE(line->isVisible());
    }
    QGuiApplication::clipboard()->clear();
}

// ---------------------------------------------------------------------------
// A drop keeps to the answer its source was last given; a drag that is gone
// lets the view go; the note keeps out of the way of a drag and to its window

namespace {

// Thirty short lines "s0" to "s29", a paragraph as long as a paragraph may
// be (a drop into it is refused), thirty short lines "t0" to "t29".
std::string heldText() {
    std::string text;
    for (int i = 0; i < 30; ++i)
        text.append(1, 's').append(std::to_string(i)).append(1, '\n');
    text += repeated("y", kParagraph);
    for (int i = 0; i < 30; ++i)
        text.append(1, '\n').append(1, 't').append(std::to_string(i));
    return text;
}
constexpr int kLongBlock = 30;

} // namespace

// A drag answered as a move or a copy over a short line, then the view or
// the text moved under the still pointer by a way the box's hold on the
// view does not see (the caret made visible or centred, as a program or an
// assistive tool does; a program's edit above the line), so that the long
// paragraph lies under the pointer when the drag is let go. The source goes
// by the answer it was given and removes its text after a move: the text
// goes in once, at the place answered, with no bell, and one Undo takes it
// away. A drag answered with a refusal (a copy over the long paragraph)
// brings nothing in, though a short line has come under the pointer.
TEST_F(DescriptionTest, ADropKeepsToTheLastAnswerWhateverMovedTheViewOrTheText) {
    struct Case {
        const char* what;
        Qt::DropActions offered;
        Qt::KeyboardModifiers modifiers;
        bool overTheLongParagraph; // where the answer is given
        std::function<void(DescriptionBox*)> moveUnderThePointer;
        Qt::DropAction answer;
    };
    // The caret into block `block`, `column` characters in.
    const auto caretInto = [](DescriptionBox* box, int block, int column) {
        QTextCursor caret(box->document());
        caret.setPosition(box->document()->findBlockByNumber(block).position() + column);
        box->setTextCursor(caret);
    };
    const int middle = int(kParagraph) / 2;
    const std::vector<Case> cases = {
        {"a move, the caret made visible in the long paragraph", Qt::MoveAction, Qt::NoModifier, false,
         [&](DescriptionBox* box) {
             caretInto(box, kLongBlock, middle);
             box->ensureCursorVisible();
         },
         Qt::MoveAction},
        {"a move asked for with Shift, the caret made visible", Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier,
         false,
         [&](DescriptionBox* box) {
             caretInto(box, kLongBlock, middle);
             box->ensureCursorVisible();
         },
         Qt::MoveAction},
        {"a copy, the caret centred in the long paragraph", Qt::CopyAction | Qt::MoveAction, Qt::NoModifier, false,
         [&](DescriptionBox* box) {
             caretInto(box, kLongBlock, middle);
             box->centerCursor();
         },
         Qt::CopyAction},
        {"a move, a program's edit above the line", Qt::MoveAction, Qt::NoModifier, false,
         [](DescriptionBox* box) { programRemoves(box, 0, box->document()->findBlockByNumber(20).position()); },
         Qt::MoveAction},
        {"a copy over the long paragraph, a short line centred", Qt::CopyAction | Qt::MoveAction, Qt::NoModifier,
         true,
         [&](DescriptionBox* box) {
             caretInto(box, 15, 0);
             box->centerCursor();
         },
         Qt::CopyAction},
    };
    window->show();
    testsupport::FakeBeep beeps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(heldText());
        QCoreApplication::processEvents();
        QScrollBar* bar = box()->verticalScrollBar();
        const auto refusedAt = [&](QPoint p) {
            return box()->cursorForPosition(p).block().length() - 1 == int(kParagraph);
        };
        QPoint at;
        if (c.overTheLongParagraph) {
            caretInto(box(), kLongBlock, middle);
            box()->centerCursor();
            at = box()->viewport()->rect().center();
        } else {
            bar->setValue(0);
            QTextCursor s25(box()->document());
            s25.setPosition(box()->document()->findBlockByNumber(25).position() + 1);
            at = box()->cursorRect(s25).center();
        }
        QCoreApplication::processEvents();
        ASSERT_EQ(refusedAt(at), c.overTheLongParagraph);
        beeps.count = 0;
        OutsideDrag drag(box(), "beta", c.offered, c.modifiers);
        const bool refused = c.overTheLongParagraph;
        ASSERT_EQ(drag.moveTo(at), c.answer);
        c.moveUnderThePointer(box());
        ASSERT_EQ(refusedAt(at), !refused) << "the place under the pointer did not change its answer";
        const QString before = box()->toPlainText();
        const std::string description = box()->description();
        const Qt::DropAction done = drag.letGo();
        const auto* note = box()->findChild<QLabel*>("descriptionNote");
        if (refused) {
            EXPECT_EQ(done, Qt::IgnoreAction);
            EXPECT_EQ(beeps.count, 1);
            EXPECT_TRUE(note && note->isVisible());
            EXPECT_EQ(box()->description(), description);
            press(box(), Qt::Key_Left);
            continue;
        }
        EXPECT_EQ(done, c.answer);
        EXPECT_EQ(beeps.count, 0);
        EXPECT_FALSE(note && note->isVisible());
        const QString after = box()->toPlainText();
        EXPECT_EQ(after.count(QStringLiteral("beta")), 1);
        EXPECT_EQ(box()->textCursor().block().text(), QStringLiteral("sbeta25")) << "not at the place answered";
        EXPECT_EQ(DescriptionBox::refusalOf(box()->description()), "");
        box()->undo();
        EXPECT_TRUE(box()->toPlainText() == before) << "one Undo did not take the drop away";
    }
}

// A refused paste's note shows under the text, in room the box keeps for
// it, and the view is at the text's end. A drag answered as a move over the
// last line finds that room; the note then goes while the drag is over the
// box (a key pressed, a move-only drag whose own note goes as it reaches a
// place that fits, or the note's minute running out, after the window went
// inactive and active again or not). The text area stays as the drag found
// it, and the drop goes into the line it was answered over, though the box
// gives the room back as the drag ends; one Undo takes it away.
TEST_F(DescriptionTest, ADropLandsOnTheLineItWasAnsweredOverWhenTheNoteWentDuringTheDrag) {
    std::string description = repeated("y", kParagraph);
    for (int i = 0; i < 6; ++i)
        description.append("\nt").append(std::to_string(i));
    const int lastBlock = 6;
    struct Case {
        const char* what;
        Qt::DropActions offered;
        bool turnedAwayFirst; // over the long paragraph, before the last line
        bool keyDuringTheDrag;
        bool windowReactivated; // inactive, then active again, while the note shows
        bool minuteRunsOut;
    };
    const Case cases[] = {
        {"a key pressed during the drag", Qt::MoveAction, false, true, false, false},
        {"a move-only drag's own note goes at a place that fits", Qt::MoveAction, true, false, false, false},
        {"the note's minute runs out during the drag", Qt::MoveAction, false, false, false, true},
        {"the window goes inactive and active again, then the note's minute runs out", Qt::MoveAction, false,
         false, true, true},
    };
    // The activations the window sees.
    struct Activations : QObject {
        int deactivated = 0, activated = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            deactivated += e->type() == QEvent::WindowDeactivate;
            activated += e->type() == QEvent::WindowActivate;
            return false;
        }
    } activations;
    window->installEventFilter(&activations);
    window->show();
    testsupport::FakeBeep beeps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(description);
        QCoreApplication::processEvents();
        QGuiApplication::clipboard()->setText("p");
        caretAt(5);
        box()->paste();
        const auto* note = box()->findChild<QLabel*>("descriptionNote");
        ASSERT_TRUE(note && note->isVisible() && !note->isWindow());
        QScrollBar* bar = box()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        const QRect withRoom = box()->viewport()->geometry();
        ASSERT_GT(note->y(), withRoom.bottom()) << "no room kept for the note under the text";

        QTextCursor last(box()->document());
        last.setPosition(box()->document()->findBlockByNumber(lastBlock).position() + 2);
        const QPoint at = box()->cursorRect(last).center();
        ASSERT_EQ(box()->cursorForPosition(at).blockNumber(), lastBlock);
        beeps.count = 0;
        OutsideDrag drag(box(), "beta", c.offered);
        if (c.turnedAwayFirst) {
            const QPoint paragraph(withRoom.width() / 2, 4);
            ASSERT_EQ(box()->cursorForPosition(paragraph).blockNumber(), 0);
            ASSERT_EQ(drag.moveTo(paragraph), Qt::IgnoreAction);
            ASSERT_TRUE(note->isVisible());
        }
        ASSERT_EQ(drag.moveTo(at), Qt::MoveAction);
        if (c.keyDuringTheDrag) press(window, Qt::Key_Shift, Qt::ShiftModifier);
        if (c.windowReactivated) {
            ASSERT_TRUE(note->isVisible());
            activations.deactivated = activations.activated = 0;
            QWidget other;
            other.resize(200, 100);
            other.show();
            other.activateWindow();
            ASSERT_TRUE(testsupport::runEventsUntil(
                [&] { return other.isActiveWindow() && !window->isActiveWindow(); }));
            window->activateWindow();
            ASSERT_TRUE(testsupport::runEventsUntil([&] { return window->isActiveWindow(); }));
            EXPECT_EQ(activations.deactivated, 1);
            EXPECT_EQ(activations.activated, 1);
            EXPECT_TRUE(note->isVisible());
            EXPECT_EQ(box()->viewport()->geometry(), withRoom) << "the text area changed with the activation";
        }
        if (c.minuteRunsOut) {
            ASSERT_TRUE(note->isVisible());
            QTimer* minute = nullptr;
            for (QTimer* timer : box()->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
                if (timer->isActive() && timer->isSingleShot() && timer->interval() == 60000) minute = timer;
            ASSERT_NE(minute, nullptr) << "no minute running for the note";
            minute->setInterval(10);
            EXPECT_TRUE(testsupport::runEventsUntil([&] { return !note->isVisible(); }));
            minute->setInterval(60000);
        }
        EXPECT_FALSE(note->isVisible()) << "the note did not go during the drag";
        EXPECT_EQ(box()->viewport()->geometry(), withRoom) << "the text area changed under the drag";
        EXPECT_EQ(box()->cursorForPosition(at).blockNumber(), lastBlock) << "the text moved under the pointer";

        const QString before = box()->toPlainText();
        EXPECT_EQ(drag.letGo(), Qt::MoveAction);
        EXPECT_EQ(beeps.count, 0);
        EXPECT_EQ(box()->toPlainText().count(QStringLiteral("beta")), 1);
        EXPECT_EQ(box()->textCursor().block().text(), QStringLiteral("t5beta")) << "not on the line answered over";
        box()->undo();
        EXPECT_TRUE(box()->toPlainText() == before) << "one Undo did not take the drop away";
    }
    window->removeEventFilter(&activations);
    QGuiApplication::clipboard()->clear();
}

namespace {

// Collects Qt's warnings while it lives, and passes them on.
class QtWarnings {
public:
    QtWarnings() {
        seen = &mSeen;
        previous = qInstallMessageHandler(&collect);
    }
    ~QtWarnings() {
        qInstallMessageHandler(previous);
        seen = nullptr;
    }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;
    const QStringList& all() const { return mSeen; }

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtWarningMsg && seen) seen->push_back(message);
        if (previous) previous(type, context, message);
    }
    static inline QtMessageHandler previous = nullptr;
    static inline QStringList* seen = nullptr;
    QStringList mSeen;
};

} // namespace

// Short lines, the view at the end, a drag from another program answered
// as a move over the last line; while the pointer rests there, an input
// method's unfinished (preedit) text of 120 characters comes into a line
// above, wraps, and moves the lines under the pointer. The text control's
// own hit test counts the preedit's characters, which are not in the
// document: near the document's foot it read a place past the end, which
// the text cursor ignores, and the drop went into the first line, out of
// view. The drop lands once, where the pointer is (over the preedit itself:
// at the preedit's place) or at the place answered, with no warning, and
// one Undo takes it away: whether the pointer ends over the preedit's
// wrapped text, over the words of its line that follow it, or over a line
// below its line.
TEST_F(DescriptionTest, ADropOverAnInputMethodsUnfinishedTextLandsUnderThePointerOrWhereAnswered) {
    const QString preedit = QStringLiteral("unfinished words of an input method ").repeated(4).left(120);
    const QString ownWords = QStringLiteral("words of the line itself that follow the input ").repeated(8);
    enum class Under { ThePreedit, TheWordsAfterIt, ALineBelow };
    struct Case {
        const char* what;
        QString line;  // the line the preedit comes into (the last but `above`)
        int above;     // lines between it and the last line
        bool atItsEnd; // the preedit at its end, else at its start
        Under under;   // what ends under the pointer
    };
    const Case cases[] = {
        {"the pointer ends over the preedit's wrapped text", QStringLiteral("t8"), 0, true, Under::ThePreedit},
        {"the pointer ends over the words after the preedit", ownWords, 0, false, Under::TheWordsAfterIt},
        {"the pointer ends over a line below", QStringLiteral("t3"), 6, true, Under::ALineBelow},
    };
    window->show();
    testsupport::FakeBeep beeps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string description;
        for (int i = 0; i < 40; ++i)
            description.append(1, 's').append(std::to_string(i)).append(1, '\n');
        for (int i = 0; i < c.above; ++i)
            description.append(1, 'u').append(std::to_string(i)).append(1, '\n');
        description += c.line.toStdString() + "\n";
        for (int i = 0; i < c.above; ++i)
            description.append(1, 'v').append(std::to_string(i)).append(1, '\n');
        description += "t9";
        open(description);
        box()->setFocus();
        QCoreApplication::processEvents();
        QTextDocument* document = box()->document();
        const QTextBlock last = document->lastBlock();
        const QTextBlock line = document->findBlockByNumber(last.blockNumber() - 1 - c.above);
        ASSERT_TRUE(line.text() == c.line);
        // The caret where the preedit will come; the view at the end.
        caretAt(c.atItsEnd ? line.position() + line.length() - 1 : line.position());
        QScrollBar* bar = box()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        ASSERT_GT(bar->maximum(), 0);

        QTextCursor answered(document);
        answered.setPosition(last.position() + 2);
        const QPoint at = box()->cursorRect(answered).center();
        ASSERT_EQ(box()->cursorForPosition(at).blockNumber(), last.blockNumber());
        beeps.count = 0;
        QtWarnings warnings;
        OutsideDrag drag(box(), "beta", Qt::MoveAction);
        ASSERT_EQ(drag.moveTo(at), Qt::MoveAction);

        QInputMethodEvent unfinished(preedit, {});
        QCoreApplication::sendEvent(box(), &unfinished);
        ASSERT_TRUE(line.layout()->preeditAreaText() == preedit);
        const int preeditPlace = line.position() + line.layout()->preeditAreaPosition();
        // Where each place of the document shows now, and whether it lies on
        // the line of the view under the pointer. (The caret at the
        // preedit's place shows at its end: that place is not on the line
        // its rectangle gives.)
        const QString before = box()->toPlainText();
        const auto rectAt = [&](int p) {
            QTextCursor cursor(document);
            cursor.setPosition(p);
            return box()->cursorRect(cursor);
        };
        std::vector<bool> onThePointersLine;
        std::vector<int> across; // how far from the pointer, across
        int nearest = std::numeric_limits<int>::max();
        for (int p = 0; p < document->characterCount(); ++p) {
            const QRect r = rectAt(p);
            onThePointersLine.push_back(p != preeditPlace && r.top() <= at.y() && at.y() <= r.bottom());
            across.push_back(std::abs(r.center().x() - at.x()));
            if (onThePointersLine.back()) nearest = std::min(nearest, across.back());
        }
        // The lines moved under the pointer as the case says.
        const bool overItsLine = rectAt(line.previous().position()).bottom() < at.y() &&
                                 at.y() < rectAt(line.next().position()).top();
        const auto ownPlaceOnThePointersLine = [&] {
            for (int p = line.position(); p < line.position() + line.length(); ++p)
                if (onThePointersLine[std::size_t(p)]) return true;
            return false;
        };
        switch (c.under) {
        case Under::ThePreedit:
            ASSERT_TRUE(overItsLine && !ownPlaceOnThePointersLine()) << "not over the preedit";
            break;
        case Under::TheWordsAfterIt:
            ASSERT_TRUE(overItsLine && ownPlaceOnThePointersLine()) << "not over the words after the preedit";
            break;
        case Under::ALineBelow:
            ASSERT_FALSE(overItsLine);
            ASSERT_NE(box()->cursorForPosition(at).blockNumber(), last.blockNumber()) << "the lines did not move";
            break;
        }

        EXPECT_EQ(drag.letGo(), Qt::MoveAction);
        EXPECT_EQ(beeps.count, 0);
        const QString after = box()->toPlainText();
        ASSERT_EQ(after.count(QStringLiteral("beta")), 1);
        const int landed = int(after.indexOf(QStringLiteral("beta")));
        EXPECT_TRUE(after.left(landed) + after.mid(landed + 4) == before);
        EXPECT_NE(document->findBlock(landed).blockNumber(), 0) << "the drop went into the first line";
        const bool underThePointer =
            (onThePointersLine[std::size_t(landed)] && across[std::size_t(landed)] <= nearest + 1) ||
            (c.under == Under::ThePreedit && landed == preeditPlace);
        EXPECT_TRUE(underThePointer || landed == last.position() + 2)
            << "landed at " << landed << ", in the line \"" << document->findBlock(landed).text().toStdString()
            << "\", neither under the pointer nor where answered";
        for (const QString& warning : warnings.all())
            EXPECT_FALSE(warning.contains(QLatin1String("out of range"))) << warning.toStdString();
        // The input method's text ends without a word; one Undo takes the drop away.
        QInputMethodEvent ended;
        QCoreApplication::sendEvent(box(), &ended);
        box()->undo();
        EXPECT_TRUE(box()->toPlainText() == before) << "one Undo did not take the drop away";
    }
}

// A drag that comes over an input method's unfinished text once it shows
// is answered for the place it would land there, the preedit's place in
// the document: a move, though the first line, where the control's own hit
// test would put that place, is full. The drop lands there, and the note of
// a refusal never shows.
TEST_F(DescriptionTest, ADragOverAnInputMethodsUnfinishedTextIsAnsweredForThePlaceItWouldLand) {
    std::string description = repeated("y", kParagraph);
    for (int i = 0; i < 40; ++i)
        description.append("\ns").append(std::to_string(i));
    description += "\nt8\nt9";
    open(description);
    window->show();
    box()->setFocus();
    QCoreApplication::processEvents();
    QTextDocument* document = box()->document();
    const QTextBlock line = document->lastBlock().previous();
    caretAt(line.position() + 2);
    QScrollBar* bar = box()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    QTextCursor lastLine(document);
    lastLine.setPosition(document->lastBlock().position() + 2);
    const QPoint at = box()->cursorRect(lastLine).center();
    const QString preedit = QStringLiteral("unfinished words of an input method ").repeated(4).left(120);
    QInputMethodEvent unfinished(preedit, {});
    QCoreApplication::sendEvent(box(), &unfinished);
    ASSERT_TRUE(line.layout()->preeditAreaText() == preedit);
    // The pointer over the preedit's wrapped text: below the line's first
    // row, above the last line.
    QTextCursor lineStart(document);
    lineStart.setPosition(line.position());
    ASSERT_GT(at.y(), box()->cursorRect(lineStart).bottom());
    ASSERT_LT(at.y(), box()->cursorRect(lastLine).top());

    testsupport::FakeBeep beeps;
    OutsideDrag drag(box(), "beta", Qt::MoveAction);
    EXPECT_EQ(drag.moveTo(at), Qt::MoveAction);
    const auto* note = box()->findChild<QLabel*>("descriptionNote");
    EXPECT_FALSE(note && note->isVisible());
    const QString before = box()->toPlainText();
    EXPECT_EQ(drag.letGo(), Qt::MoveAction);
    EXPECT_EQ(beeps.count, 0);
    EXPECT_EQ(document->findBlockByNumber(line.blockNumber()).text(), QStringLiteral("t8beta"));
    QInputMethodEvent ended;
    QCoreApplication::sendEvent(box(), &ended);
    box()->undo();
    EXPECT_TRUE(box()->toPlainText() == before) << "one Undo did not take the drop away";
}

namespace {

// The ways a drag over the box ends with no drop: it leaves (or is
// cancelled), or its source ends without a word and the person's next
// pointer input reaches the box.
struct DragEnd {
    const char* what;
    std::function<void(DescriptionBox*, OutsideDrag&)> end;
};

void wheel(QWidget* target, QPoint at, int delta) {
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &e);
}

void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent e(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
}

const std::vector<DragEnd>& dragEnds() {
    static const std::vector<DragEnd> ends = {
        {"the drag leaves", [](DescriptionBox*, OutsideDrag& drag) { drag.leave(); }},
        {"the wheel over the text",
         [](DescriptionBox* box, OutsideDrag&) { wheel(box->viewport(), box->viewport()->rect().center(), -120); }},
        {"the wheel over the scroll bar",
         [](DescriptionBox* box, OutsideDrag&) {
             wheel(box->verticalScrollBar(), box->verticalScrollBar()->rect().center(), -120);
         }},
        {"a press on the scroll bar",
         [](DescriptionBox* box, OutsideDrag&) {
             QScrollBar* bar = box->verticalScrollBar();
             const QPoint low(bar->width() / 2, bar->height() - bar->width() - 2);
             mouse(bar, QEvent::MouseButtonPress, low, Qt::LeftButton);
             mouse(bar, QEvent::MouseButtonRelease, low, Qt::LeftButton);
         }},
        {"a mouse move over the text",
         [](DescriptionBox* box, OutsideDrag&) {
             mouse(box->viewport(), QEvent::MouseMove, box->viewport()->rect().center(), Qt::NoButton);
         }},
    };
    return ends;
}

} // namespace

// A drag answered over a short line holds the view where a place with the
// other answer would come under its pointer. Once it is over, however it
// ended, the view scrolls on past the long paragraph as a plain text box's
// does.
// The box in the main window, and a box in a window of its own as small as
// 420 by 260, where the pointer's input over the scroll bars reaches the box
// only through its watch on them.
TEST_F(DescriptionTest, ADragThatIsGoneLetsTheViewGo) {
    const auto check = [](DescriptionBox* box, const DragEnd& how) {
        QScrollBar* bar = box->verticalScrollBar();
        bar->setValue(0);
        const QPoint at = box->viewport()->rect().center();
        ASSERT_LT(box->cursorForPosition(at).blockNumber(), kLongBlock);
        OutsideDrag drag(box, "beta", Qt::MoveAction);
        ASSERT_EQ(drag.moveTo(at), Qt::MoveAction);
        how.end(box, drag);
        // A program scrolls the view down to its end, a line at a time.
        for (int step = 0; step < 10000 && bar->value() < bar->maximum(); ++step)
            bar->setValue(bar->value() + bar->singleStep());
        EXPECT_EQ(bar->value(), bar->maximum()) << "the view stopped at the long paragraph";
        EXPECT_GT(box->cursorForPosition(at).blockNumber(), kLongBlock);
    };
    window->show();
    for (const DragEnd& how : dragEnds()) {
        SCOPED_TRACE(how.what);
        {
            SCOPED_TRACE("in the main window");
            open(heldText());
            QCoreApplication::processEvents();
            check(box(), how);
        }
        {
            SCOPED_TRACE("in a window of 420 by 260");
            DescriptionBox standalone;
            standalone.resize(420, 260);
            standalone.show();
            standalone.setDescription(heldText());
            QCoreApplication::processEvents();
            check(&standalone, how);
        }
    }
}

// A drag that offers a move alone, turned away over the long paragraph,
// shows why while it is there; the note goes with the drag however it
// ends, and the text area stays as it was.
TEST_F(DescriptionTest, TheNoteForADragGoesWithTheDrag) {
    window->show();
    for (const DragEnd& how : dragEnds()) {
        SCOPED_TRACE(how.what);
        open(repeated("y", kParagraph) + "\ntail");
        QCoreApplication::processEvents();
        const QRect text = box()->viewport()->geometry();
        OutsideDrag drag(box(), "beta", Qt::MoveAction);
        ASSERT_EQ(drag.moveTo(box()->viewport()->rect().center()), Qt::IgnoreAction);
        const auto* note = box()->findChild<QLabel*>("descriptionNote");
        ASSERT_TRUE(note && note->isVisible());
        how.end(box(), drag);
        EXPECT_FALSE(note->isVisible());
        EXPECT_EQ(box()->viewport()->geometry(), text);
    }
}

// While a drag is over the box, the note neither covers the line under the
// pointer nor changes the text area (and with it where the control scrolls
// near its edges): a drag turned away in the bottom band finds its note at
// the top of the view, in the top band at the bottom. A note shown under
// the text before the drag came keeps its room there.
TEST_F(DescriptionTest, WhileADragIsOverTheBoxTheNoteCoversNoTextUnderThePointer) {
    window->show();
    open(repeated("y", kParagraph) + "\ntail");
    QCoreApplication::processEvents();
    box()->verticalScrollBar()->setValue(0);
    const QRect text = box()->viewport()->geometry();
    const auto* note = [&] {
        // The note exists once a first refusal showed it.
        testsupport::FakeBeep beeps;
        QGuiApplication::clipboard()->setText("p");
        caretAt(5);
        box()->paste();
        press(box(), Qt::Key_Right);
        return box()->findChild<QLabel*>("descriptionNote");
    }();
    ASSERT_NE(note, nullptr);
    ASSERT_FALSE(note->isVisible());
    ASSERT_EQ(box()->viewport()->geometry(), text);
    const auto expectClearOfThePointer = [&](QPoint at) {
        ASSERT_TRUE(note->isVisible());
        EXPECT_EQ(box()->viewport()->geometry(), text) << "the text area changed";
        const QRect line = box()->cursorRect(box()->cursorForPosition(at)).translated(text.topLeft());
        const QRect noteInBox(note->mapTo(box(), QPoint(0, 0)), note->size());
        EXPECT_FALSE(noteInBox.intersects(line)) << "the note covers the line under the pointer";
        EXPECT_FALSE(noteInBox.contains(at + text.topLeft()));
        expectEveryWordShows(*note);
    };
    const QPoint bottom(text.width() / 2, text.height() - 8), top(text.width() / 2, 8);
    {
        OutsideDrag drag(box(), "beta", Qt::MoveAction);
        ASSERT_EQ(drag.moveTo(bottom), Qt::IgnoreAction);
        expectClearOfThePointer(bottom);
        EXPECT_LT(note->y(), text.center().y()) << "not at the top of the view";
        ASSERT_EQ(drag.moveTo(top), Qt::IgnoreAction);
        expectClearOfThePointer(top);
        EXPECT_GT(note->y(), text.center().y()) << "not at the bottom of the view";
        drag.leave();
    }
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(box()->viewport()->geometry(), text);

    // A refused paste's note under the text, then a drag over the box.
    testsupport::FakeBeep beeps;
    QGuiApplication::clipboard()->setText("p");
    caretAt(5);
    box()->paste();
    ASSERT_TRUE(note->isVisible());
    const QRect withNote = box()->viewport()->geometry();
    ASSERT_LT(withNote.height(), text.height());
    {
        OutsideDrag drag(box(), "beta", Qt::MoveAction);
        ASSERT_EQ(drag.moveTo(QPoint(withNote.width() / 2, withNote.height() - 8)), Qt::IgnoreAction);
        EXPECT_EQ(box()->viewport()->geometry(), withNote);
        EXPECT_TRUE(note->isVisible());
        drag.leave();
        EXPECT_EQ(box()->viewport()->geometry(), text) << "the note for the drag went, and with it its room";
    }
    EXPECT_FALSE(note->isVisible());
    QGuiApplication::clipboard()->clear();
}

// The note outside the box is a window of its own, over every other: it
// shows only while the box's window is active, and goes when another
// window becomes active. A drop refused while the window is not active
// shows its note in the box; once the window is active again, the note
// goes outside. It also goes when the box hides, alone or with its window.
TEST_F(DescriptionTest, TheNoteOutsideTheBoxKeepsToItsWindow) {
    const ApplicationFontAt large(30);
    window->show();
    window->resize(1, 1);
    open("a\n" + repeated("f", kParagraph) + "\nb");
    QCoreApplication::processEvents();
    window->activateWindow();
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return window->isActiveWindow(); }));
    testsupport::FakeBeep beeps;
    QGuiApplication::clipboard()->setText("p");
    caretAt(3);
    box()->paste();
    const auto* note = box()->findChild<QLabel*>("descriptionNote");
    ASSERT_TRUE(note && note->isVisible());
    ASSERT_TRUE(note->isWindow());

    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return other.isActiveWindow() && !window->isActiveWindow(); }));
    EXPECT_FALSE(note->isVisible()) << "the note outside stayed over the window made active";

    OutsideDrag drop(box(), "beta", Qt::CopyAction | Qt::MoveAction);
    drop.moveTo(box()->cursorRect().center());
    EXPECT_EQ(drop.letGo(), Qt::IgnoreAction);
    ASSERT_TRUE(note->isVisible());
    EXPECT_FALSE(note->isWindow()) << "outside the box while its window is not active";

    window->activateWindow();
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return window->isActiveWindow(); }));
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->isWindow());

    box()->hide();
    EXPECT_FALSE(note->isVisible());
    box()->show();
    box()->paste();
    ASSERT_TRUE(note->isVisible() && note->isWindow());
    window->hide();
    EXPECT_FALSE(note->isVisible());
    window->show();
    QGuiApplication::clipboard()->clear();
}

// The note goes outside the box exactly where it would leave fewer than
// three lines of text in view above it.
TEST_F(DescriptionTest, TheNoteGoesOutsideWhereFewerThanThreeLinesWouldShow) {
    DescriptionBox standalone;
    standalone.resize(480, 600);
    standalone.show();
    standalone.activateWindow();
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return standalone.isActiveWindow(); }));
    standalone.setDescription(repeated("y", kParagraph) + "\nb");
    testsupport::FakeBeep beeps;
    QGuiApplication::clipboard()->setText("p");
    standalone.paste();
    const auto* note = standalone.findChild<QLabel*>("descriptionNote");
    ASSERT_TRUE(note && note->isVisible() && !note->isWindow());
    const int frame = standalone.height() - standalone.contentsRect().height();
    const int margins = 2 * int(standalone.document()->documentMargin());
    const int line = standalone.fontMetrics().lineSpacing();
    const int threeLines = frame + note->height() + margins + 3 * line;
    for (const int height : {threeLines + 1, threeLines, threeLines - 1}) {
        SCOPED_TRACE(height);
        standalone.resize(480, height);
        QCoreApplication::processEvents();
        ASSERT_TRUE(note->isVisible());
        EXPECT_EQ(note->isWindow(), height < threeLines);
        if (!note->isWindow()) {
            EXPECT_GE(standalone.viewport()->height() - margins, 3 * line);
        }
    }
    QGuiApplication::clipboard()->clear();
}
