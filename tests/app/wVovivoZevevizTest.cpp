/*
 * Tests the main plug-in creator window through the AppTest fixture: layout and resizing,
 * captions, focus order, the description box's wrapping, the number fields' input filtering, the
 * dirty mark, file-command error reports, the code editor's settings, closing, and where the
 * catalogue window opens. Input is delivered as synthetic Qt events sent straight to the widgets
 * with sendEvent, so no real keyboard or mouse is involved. File dialogs are fakes: each test
 * queues its answers (open, save, question) before triggering a command, and reads back the
 * recorded messages and request counts. FakeBeep counts every bell rung while it exists.
 */
#include "AppFixture.h"

#include "app/plugInMenuBar.h"
#include "catalogue/helperController.h"
#include "catalogue/wHelperFunctions.h"
#include "editor/CodeEditField.h"
#include "support/FakePlatform.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <cerrno>
#include <memory>
#include <system_error>
#include <tuple>

using namespace apptest;

namespace {

// One control's designed rectangle in central-widget coordinates, with how far it moves (dx, dy)
// and grows (dw, dh) per 100 pixels of extra width and height. Each of these is 0 or 100, so a
// control is either pinned or follows that edge fully.
struct Placement {
    const char* name;
    QRect design;
    int dx, dy, dw, dh; // change when the window grows by 100 x 100
};

// For example, tfNeededAPI {589, 78, 285, 22} moves right to x 689 when the window is 100 wider,
// while taCode {20, 46, 542, 467} stays put and grows to 642 x 567.
const std::vector<Placement> placements = {
    {"stCodeLabel", {20, 14, 100, 20}, 0, 0, 0, 0},
    {"stNeededAPI", {589, 46, 100, 20}, 100, 0, 0, 0},
    {"tfNeededAPI", {589, 78, 285, 22}, 100, 0, 0, 0},
    {"stMenuNameLabel", {589, 112, 100, 20}, 100, 0, 0, 0},
    {"tfMenuName", {589, 144, 285, 22}, 100, 0, 0, 0},
    {"stPluginNameLAbel", {589, 178, 100, 20}, 100, 0, 0, 0},
    {"tfPluginName", {589, 210, 285, 22}, 100, 0, 0, 0},
    {"stPluginVersionLabel", {589, 244, 100, 20}, 100, 0, 0, 0},
    {"tfPluginVersion", {589, 276, 285, 22}, 100, 0, 0, 0},
    {"btnFunction", {74, 525, 60, 22}, 0, 100, 0, 0},
    {"stInsert", {20, 525, 59, 20}, 0, 100, 0, 0},
    {"btnForNext", {133, 525, 60, 22}, 0, 100, 0, 0},
    {"btnIfEndif", {192, 525, 60, 22}, 0, 100, 0, 0},
    {"taCode", {20, 46, 542, 467}, 0, 0, 100, 100},
    {"stPluginVersionLabel1", {589, 310, 100, 20}, 100, 0, 0, 0},
    {"taPluginDescription", {589, 342, 285, 171}, 100, 0, 0, 100},
    {"scrCode", {561, 46, 16, 467}, 100, 0, 0, 100},
};

// Only direct children of the central widget are found, so a control nested deeper comes back
// null; callers assert on that before using it.
QWidget* child(wVovivoZeveviz* w, const char* name) {
    return w->centralWidget()->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
}

// Sends a key as typed to `target`.
void typeKey(QWidget* target, const QString& text) {
    // A fatal assertion here returns from this helper only, not from the calling test.
    ASSERT_NE(target, nullptr);
    // Key code 0 with only the text set, so the target sees the character through the event's text
    // rather than through a Qt::Key value.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
}

// A left click at the centre of `w`, delivered as the window system does.
void click(QWidget* w) {
    const QPointF centre = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    // The release reports no buttons still held, because the left button is the one just let go.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

// The value of attribute `name` in a saved plug-in file.
std::string savedAttribute(const std::string& file, const std::string& name) {
    const std::string text = readFile(file);
    // The leading space keeps an attribute whose name merely ends in `name` from matching; only
    // the first occurrence is read.
    const size_t start = text.find(" " + name + "=\"");
    // A readable marker, so a missing attribute fails the comparison with a clear value instead of
    // an empty string.
    if (start == std::string::npos) return "(none)";
    // Skips the space, the name, '=' and the opening quote: for ` neededAPI="7"` the value starts
    // 3 + 9 characters after the space, at '7'.
    const size_t first = start + name.size() + 3;
    return text.substr(first, text.find('"', first) - first);
}

} // namespace

using MainWindowTest = AppTest;

TEST_F(MainWindowTest, ControlsAtTheirPlacesAndAnchorsOnResize) {
    // 894 x 565 is the designed client size that every placement below is measured against.
    EXPECT_EQ(window->centralWidget()->size(), QSize(894, 565));
    for (const Placement& p : placements) {
        QWidget* c = child(window, p.name);
        ASSERT_NE(c, nullptr) << p.name;
        EXPECT_EQ(c->geometry(), p.design) << p.name;
    }
    // The frame does not change size, so growing the window by 100 x 100 grows the central widget
    // by the same amount.
    window->resize(window->size() + QSize(100, 100));
    ASSERT_EQ(window->centralWidget()->size(), QSize(994, 665));
    for (const Placement& p : placements) {
        // translated() moves the rectangle and adjusted() pushes only its right and bottom edges:
        // taPluginDescription {589, 342, 285, 171} becomes {689, 342, 285, 271}.
        const QRect expected = p.design.translated(p.dx, p.dy).adjusted(0, 0, p.dw, p.dh);
        EXPECT_EQ(child(window, p.name)->geometry(), expected) << p.name;
    }
    // Shrinking back must restore the exact design rectangles, so the anchoring may not drift over
    // a grow-and-shrink cycle.
    window->resize(window->size() - QSize(100, 100));
    for (const Placement& p : placements) EXPECT_EQ(child(window, p.name)->geometry(), p.design) << p.name;
}

TEST_F(MainWindowTest, ShrinkingStopsAtTheDesignedSize) {
    // Below the designed size the right-hand column would slide over the
    // code and the Insert row over the fields.
    const QSize design(894, 565);
    // The frame is everything outside the central widget, such as the menu bar, so content sizes
    // convert to window sizes by adding it.
    const QSize frame = window->size() - window->centralWidget()->size();
    EXPECT_EQ(window->minimumSize(), design + frame);
    struct Case {
        QSize asked; // content size asked for
        QSize got;
    };
    // Each dimension is clamped on its own: asking for 500 x 900 keeps the height of 900 but
    // raises the width to the designed 894.
    const std::vector<Case> cases = {
        {{10, 10}, design},
        {{500, 900}, {894, 900}},
        {{1200, 300}, {1200, 565}},
    };
    for (const Case& c : cases) {
        window->resize(c.asked + frame);
        ASSERT_EQ(window->centralWidget()->size(), c.got) << c.asked.width() << "x" << c.asked.height();
        // For the {1200, 300} case dw is 306 and dh is 0, so right-column controls move 306 pixels
        // and nothing moves down.
        const int dw = c.got.width() - design.width(), dh = c.got.height() - design.height();
        for (const Placement& p : placements) {
            const QRect expected =
                p.design.translated(p.dx * dw / 100, p.dy * dh / 100).adjusted(0, 0, p.dw * dw / 100, p.dh * dh / 100);
            EXPECT_EQ(child(window, p.name)->geometry(), expected) << p.name;
        }
    }
    // Puts the window back at its designed size.
    window->resize(design + frame);
}

TEST_F(MainWindowTest, WindowSettings) {
    // The "[*]" placeholder marks where Qt shows the modified mark, so it is removed before
    // comparing.
    EXPECT_EQ(window->windowTitle().remove("[*]"), "Castorel Plugin Creator");
    EXPECT_EQ(window->maximumSize(), QSize(32000, 32000));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // A request beyond the maximum size is clamped by Qt, so neither side may exceed 32000.
    window->resize(40000, 40000);
    EXPECT_LE(window->width(), 32000);
    EXPECT_LE(window->height(), 32000);
}

TEST_F(MainWindowTest, CaptionsAndControlSettings) {
    const std::vector<std::pair<const char*, const char*>> labels = {
        {"stCodeLabel", "Code"},           {"stNeededAPI", "Needed API"},
        {"stMenuNameLabel", "Menu Name"},  {"stPluginNameLAbel", "Plugin Name"},
        {"stPluginVersionLabel", "Plugin Version"}, {"stInsert", "Insert"},
        {"stPluginVersionLabel1", "Description"},
    };
    for (const auto& [name, caption] : labels) {
        auto* l = qobject_cast<QLabel*>(child(window, name));
        ASSERT_NE(l, nullptr) << name;
        EXPECT_EQ(l->text(), caption);
        // Plain text format keeps a caption from ever being read as rich text.
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
        EXPECT_EQ(l->focusPolicy(), Qt::NoFocus);
    }
    const std::vector<std::pair<QPushButton*, const char*>> buttons = {
        {window->btnFunction(), "Function"}, {window->btnForNext(), "For/Next"}, {window->btnIfEndif(), "If/End If"}};
    for (const auto& [b, caption] : buttons) {
        EXPECT_EQ(b->text(), caption);
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    }
    QScrollBar* s = window->scrCode();
    EXPECT_EQ(s->orientation(), Qt::Vertical);
    // Maximum and page step belong to the editor once it holds the bar.
    EXPECT_EQ(std::make_tuple(s->minimum(), s->value(), s->singleStep()), std::make_tuple(0, 0, 1));
    // With tracking on, the value changes while the thumb is dragged, not only when it is
    // released.
    EXPECT_TRUE(s->hasTracking());
    // Tab leaves the description box instead of inserting a tab character.
    EXPECT_TRUE(window->taPluginDescription()->tabChangesFocus());
}

TEST_F(MainWindowTest, TabMovesThroughTheFieldsInOrder) {
    std::vector<std::string> chain;
    QWidget* w = window->tfNeededAPI();
    // Seven steps starting from tfNeededAPI: one full cycle through the six focusable fields plus
    // the return to the first.
    for (int i = 0; i < 7; ++i) {
        chain.push_back(w->objectName().toStdString());
        do {
            // The do-while always takes at least one step, so the current widget is never recorded
            // twice. It skips widgets that take no focus, hidden ones, and any that are not direct
            // children of the central widget, such as an editor's inner viewport.
            w = w->nextInFocusChain();
        } while (w->focusPolicy() == Qt::NoFocus || !w->isVisible() || w->parentWidget() != window->centralWidget());
    }
    // The scroll bar takes no focus: from the code the chain starts again.
    EXPECT_EQ(chain, (std::vector<std::string>{"tfNeededAPI", "tfMenuName", "tfPluginName", "tfPluginVersion",
                                               "taPluginDescription", "taCode", "tfNeededAPI"}));
}

TEST_F(MainWindowTest, ClickingTheScrollBarLeavesTheKeysWithTheCode) {
    window->activateWindow();
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return window->isActiveWindow(); }));
    CodeEditField* code = window->taCode();
    std::string text;
    // 200 lines overflow the editor, so its scroll bar gets a range above zero.
    for (int i = 0; i < 200; ++i) text += "line\r";
    code->setText(text);
    // The caret at the start makes the typed "x" land in front of the whole text.
    code->setCaretPos(0);
    testsupport::runEventsFor(50);
    code->repaint(); // the editor sets the bar's range as it paints
    code->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return QApplication::focusWidget() == code; }));
    QScrollBar* bar = window->scrCode();
    // Precondition for the click: with no range, a page step could not move the bar.
    ASSERT_GT(bar->maximum(), 0);

    click(bar); // in the track below the thumb: a page down
    // Lets any focus change posted by the click take effect before focus is checked.
    QCoreApplication::processEvents();
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(QApplication::focusWidget(), code);
    typeKey(QApplication::focusWidget(), "x");
    // Shows that the key reached the editor and was inserted at the caret.
    EXPECT_EQ(code->Text(), "x" + text);
    // No scroll bar of the window (the description's included) takes the focus.
    for (QScrollBar* b : window->findChildren<QScrollBar*>()) EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
}

TEST_F(MainWindowTest, TheDescriptionHidesItsSelectionWhileItHasNoFocus) {
    window->activateWindow();
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return window->isActiveWindow(); }));
    QPlainTextEdit* description = window->taPluginDescription();
    description->setPlainText("Made by the walk-through.\nSecond line.");
    // The active group's highlight is the colour a focused selection is painted in.
    const QRgb highlight = description->palette().color(QPalette::Active, QPalette::Highlight).rgb();
    // The pixels painted in the selection colour.
    auto selectionPixels = [&] {
        // Converted to RGB32 so that pixel() returns opaque values that compare equal with rgb().
        // Only exact colour matches are counted.
        const QImage image = description->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == highlight) ++n;
        return n;
    };
    auto focus = [&](QWidget* w) {
        w->setFocus(Qt::MouseFocusReason);
        return testsupport::runEventsUntil([&] { return QApplication::focusWidget() == w; });
    };
    ASSERT_TRUE(focus(description));
    description->selectAll();
    // Over 200 matching pixels means the selection is really drawn, not just a stray pixel or two.
    EXPECT_GT(selectionPixels(), 200);

    // The code takes the focus: the selection stays, unseen.
    ASSERT_TRUE(focus(window->taCode()));
    // The whole text is still selected after focus moves away.
    EXPECT_EQ(description->textCursor().selectedText().size(), description->toPlainText().size());
    // Grabbing with the selection and again with it cleared: identical images prove the unfocused
    // box does not paint its selection.
    const QImage hidden = description->grab().toImage();
    QTextCursor none = description->textCursor();
    none.clearSelection();
    description->setTextCursor(none);
    EXPECT_TRUE(hidden == description->grab().toImage()) << "the selection shows without the focus";
    // Restores the full selection so that the last check can see it drawn again.
    description->selectAll();

    // Back in the description, it shows again.
    ASSERT_TRUE(focus(description));
    EXPECT_GT(selectionPixels(), 200);
}

// The description wraps its words at word boundaries; a word of more than
// 512 characters (no breakable space in it, a no-break space does not
// break it) would take its layout minutes there, so a text holding one
// breaks its lines anywhere. The text stays as it was given.
TEST_F(MainWindowTest, TheDescriptionBreaksAnywhereOnlyForAVeryLongWord) {
    QPlainTextEdit* description = window->taPluginDescription();
    // Builds "word0 word1 ... " with a trailing space: ten words come to 60 characters.
    auto words = [](int count) {
        std::string t;
        for (int i = 0; i < count; ++i) t += "word" + std::to_string(i) + " ";
        return t;
    };
    auto repeated = [](const std::string& piece, int count) {
        std::string t;
        for (int i = 0; i < count; ++i) t += piece;
        return t;
    };
    struct Case {
        const char* what;
        std::string text;
        bool anywhere;
    };
    // Run in order, so each case also checks the switch back from the previous mode. 512 and 513
    // bracket the limit, and the final prose case must return to word-boundary wrapping.
    const std::vector<Case> cases = {
        {"empty", "", false},
        {"prose", words(600), false},
        {"a word of 512", std::string(512, 'w'), false},
        {"a word of 513", std::string(513, 'w'), true},
        {"a word of 200,000", std::string(200000, 'w'), true},
        {"long words split by a tab, a line break and a space",
         std::string(400, 'a') + "\t" + std::string(400, 'b') + "\n" + std::string(400, 'c') + " " +
             std::string(400, 'd'),
         false},
        {"short words joined by no-break spaces", repeated("ab\xC2\xA0", 200), true},
        {"prose, then a long word in the next paragraph", words(50) + "\n" + std::string(600, 'x'), true},
        {"a long word of letters outside Latin-1", repeated("\xE4\xB8\xAD", 600), true},
        {"prose again", words(10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->setDescriptionText(c.text);
        EXPECT_EQ(description->wordWrapMode(),
                  c.anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Switching the wrap mode must not alter the stored text; for example, no break is
        // inserted into a long word.
        EXPECT_TRUE(window->descriptionText() == c.text);
    }

    // Pasted in (as long as a paragraph may be), taken out by undo and put
    // back by redo; emptied and typed.
    const std::size_t pasted = DescriptionBox::longestParagraph - words(10).size();
    description->moveCursor(QTextCursor::End);
    // The pasted p's form one word far beyond 512 characters, which calls for breaking anywhere.
    description->insertPlainText(QString(qsizetype(pasted), 'p'));
    EXPECT_EQ(description->wordWrapMode(), QTextOption::WrapAnywhere);
    description->undo();
    // Undo removes the long word, and the mode is worked out again from the text that remains.
    EXPECT_EQ(description->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    EXPECT_TRUE(window->descriptionText() == words(10));
    description->redo();
    EXPECT_EQ(description->wordWrapMode(), QTextOption::WrapAnywhere);
    EXPECT_TRUE(window->descriptionText() == words(10) + std::string(pasted, 'p'));
    description->selectAll();
    // Backspace over a full selection empties the box, and the emptied box then accepts typing.
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(description, &backspace);
    EXPECT_TRUE(window->descriptionText().empty());
    typeKey(description, "a");
    // A single short word is prose again, so wrapping returns to word boundaries.
    EXPECT_EQ(description->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

// Laid out in the shown window: prose breaks its lines only after a space;
// a long word fills line after line, all of it shown.
TEST_F(MainWindowTest, TheDescriptionWrapsProseAtWordBoundaries) {
    QPlainTextEdit* description = window->taPluginDescription();
    // (Lines of the width the box has while shown.)
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return description->isVisible(); }));
    auto layoutLines = [&] {
        QCoreApplication::processEvents();
        // Each text set here is one paragraph, so the first block holds all its lines.
        QTextLayout* layout = description->document()->firstBlock().layout();
        std::vector<QString> lines;
        for (int i = 0; i < layout->lineCount(); ++i)
            lines.push_back(description->toPlainText().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength()));
        return lines;
    };
    QString prose;
    // Every third word is "of plugin " and the rest are "description ", giving 60 words that each
    // end in a space.
    for (int i = 0; i < 60; ++i) prose += (i % 3 ? "description " : "of plugin ");
    window->setDescriptionText(prose.toStdString());
    const std::vector<QString> proseLines = layoutLines();
    ASSERT_GT(proseLines.size(), 5u);
    // Every line but the last must end in a space, so no word was split across lines.
    for (size_t i = 0; i + 1 < proseLines.size(); ++i) EXPECT_TRUE(proseLines[i].endsWith(' ')) << proseLines[i].toStdString();

    const QString word(20000, 'w');
    window->setDescriptionText(word.toStdString());
    const std::vector<QString> wordLines = layoutLines();
    // 20000 characters with no break point must fill many lines and cut the word anywhere.
    ASSERT_GT(wordLines.size(), 100u);
    QString joined;
    for (const QString& line : wordLines) {
        EXPECT_FALSE(line.isEmpty());
        joined += line;
    }
    // Rejoining the lines gives back the whole word, so no character was dropped or hidden.
    EXPECT_TRUE(joined == word);
}

TEST_F(MainWindowTest, NumberFieldsHoldOnlyWhatIsSavedAndRingForWhatTheyRefuse) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    struct Case {
        const char* what;
        std::string typed;  // typed key by key into the emptied field
        std::string pasted; // then pasted over the whole text
        QString shown;      // what the field shows
        int bells;          // one for every key or paste refused
        QString saved;      // what it shows after a save, and the file holds
    };
    // Each bell counts one refused key. In "2.0-beta" the '.', '-', 'b', 'e', 't', 'a' are
    // refused, which is 6 bells and "20" shown. In "23 digits typed" the first 19 digits fit, and
    // adding the 20th digit '0' would pass the largest value, so it and the three after it ring 4
    // times. A lone "-" is shown while typing but saved as 0, and "007" is saved as 7.
    const std::vector<Case> cases = {
        {"a fraction", "1.5", "", "15", 1, "15"},
        {"a word", "twelve", "", "", 6, "0"},
        {"a version with a suffix", "2.0-beta", "", "20", 6, "20"},
        {"negative", "-42", "", "-42", 0, "-42"},
        {"a minus inside", "4-2", "", "42", 1, "42"},
        {"a lone minus", "-", "", "-", 0, "0"},
        {"leading zeros", "007", "", "007", 0, "7"},
        {"minus zero", "-0", "", "-0", 0, "0"},
        {"leading blank and plus", " +7", "", "7", 2, "7"},
        {"the largest", "9223372036854775807", "", "9223372036854775807", 0, "9223372036854775807"},
        {"one digit too many", "92233720368547758079", "", "9223372036854775807", 1, "9223372036854775807"},
        {"23 digits typed", "12345678901234567890123", "", "1234567890123456789", 4, "1234567890123456789"},
        {"the smallest", "-9223372036854775808", "", "-9223372036854775808", 0, "-9223372036854775808"},
        {"beyond a double's precision", "9007199254740993", "", "9007199254740993", 0, "9007199254740993"},
        {"a fraction pasted", "7", "1.5", "7", 1, "7"},
        {"23 digits pasted: refused whole, not cut", "7", "12345678901234567890123", "7", 1, "7"},
        {"a number pasted", "7", "123", "123", 0, "123"},
    };
    // Only one save answer is queued although every case saves, so the test expects later saves to
    // reuse this file without asking again.
    const std::string file = path("numbers.csp");
    dialogs->saveAnswers.push_back(file);
    testsupport::FakeBeep beeps;
    for (QLineEdit* field : {window->tfNeededAPI(), window->tfPluginVersion()}) {
        // The name under which each field's value appears in the saved file.
        const std::string attribute = field == window->tfNeededAPI() ? "neededAPI" : "pluginVersion";
        for (const Case& c : cases) {
            const std::string what = attribute + ", " + c.what;
            field->clear();
            // The bell count starts from zero for each case, so bells from one case are not
            // counted in the next.
            beeps.count = 0;
            for (char k : c.typed) typeKey(field, QString(QChar(k)));
            if (!c.pasted.empty()) {
                clipboard->setText(QString::fromStdString(c.pasted));
                // Selecting all first makes the paste replace the whole text; a refused paste
                // rings once and changes nothing.
                field->selectAll();
                field->paste();
            }
            EXPECT_EQ(field->text(), c.shown) << what;
            EXPECT_EQ(beeps.count, c.bells) << what;
            // A failed save stops the test, since the file checks after it would be meaningless.
            ASSERT_TRUE(controller().savePlugin()) << what;
            // Saving rewrites the field in its saved form, for example "-0" becomes "0".
            EXPECT_EQ(field->text(), c.saved) << what;
            EXPECT_EQ(savedAttribute(file, attribute), c.saved.toStdString()) << what;
            EXPECT_EQ(beeps.count, c.bells) << what << ": the save rang";
        }
    }
    // What was saved comes back as it was, and the numbers the program puts
    // into the fields ring nothing.
    beeps.count = 0;
    window->tfNeededAPI()->setText("9007199254740993");
    window->tfPluginVersion()->setText("-9223372036854775808");
    ASSERT_TRUE(controller().savePlugin());
    controller().newPlugin();
    ASSERT_TRUE(controller().loadPlugin(file));
    EXPECT_EQ(window->tfNeededAPI()->text(), "9007199254740993");
    EXPECT_EQ(window->tfPluginVersion()->text(), "-9223372036854775808");
    EXPECT_EQ(beeps.count, 0);
    clipboard->clear();
}

TEST_F(MainWindowTest, NumberFieldsRefuseInputMethodTextDropsAndPastesWholeWithTheBell) {
    QLineEdit* field = window->tfPluginVersion();
    testsupport::FakeBeep beeps;

    // An input method's text is taken or refused whole, as a key is.
    const std::vector<std::tuple<QString, QString, int>> committed = {{"1.5", "7", 1}, {"42", "742", 0}};
    for (const auto& [text, shown, bells] : committed) {
        // setText leaves the cursor at the end, so text that is taken is appended: "42" after "7"
        // gives "742".
        field->setText("7");
        beeps.count = 0;
        // Only a commit string, with no preedit, so the field receives finished text just as if it
        // were typed.
        QInputMethodEvent e(QString(), {});
        e.setCommitString(text);
        QCoreApplication::sendEvent(field, &e);
        EXPECT_EQ(field->text(), shown) << text.toStdString();
        EXPECT_EQ(beeps.count, bells) << text.toStdString();
    }

    // Text dragged from another program, which offers to move it: a place
    // where the field would refuse it does not take the drag, so the source
    // keeps its text.
    const QPoint start(2, field->height() / 2), end(field->width() - 4, field->height() / 2);
    struct Step {
        QEvent::Type type;
        QPoint at;
        bool taken;
    };
    struct Case {
        const char* what;
        QString text;
        std::vector<Step> steps;
        QString shown;
        int bells;
    };
    using E = QEvent;
    const std::vector<Case> cases = {
        {"a number", "12", {{E::DragEnter, end, true}, {E::DragMove, end, true}, {E::Drop, end, true}}, "712", 0},
        {"a fraction, taken nowhere", "1.5", {{E::DragEnter, end, false}}, "7", 0},
        {"too many digits, taken nowhere", "1234567890123456789", {{E::DragEnter, start, false}}, "7", 0},
        {"a minus, taken at the start only", "-",
         {{E::DragEnter, end, true}, {E::DragMove, end, false}, {E::DragMove, start, true}, {E::Drop, start, true}},
         "-7", 0},
        {"a minus let go where it was not offered", "-",
         {{E::DragEnter, start, true}, {E::DragMove, start, true}, {E::Drop, end, false}}, "7", 1},
    };
    for (const Case& c : cases) {
        field->setText("7");
        beeps.count = 0;
        QMimeData data;
        data.setText(c.text);
        for (const Step& step : c.steps) {
            // Both copy and move are offered, as from a program that lets the text be moved out.
            const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
            std::unique_ptr<QDropEvent> e;
            if (step.type == E::DragEnter)
                e = std::make_unique<QDragEnterEvent>(step.at, actions, &data, Qt::LeftButton, Qt::NoModifier);
            else if (step.type == E::DragMove)
                e = std::make_unique<QDragMoveEvent>(step.at, actions, &data, Qt::LeftButton, Qt::NoModifier);
            else
                e = std::make_unique<QDropEvent>(step.at, actions, &data, Qt::LeftButton, Qt::NoModifier);
            // Proposes a move, so an accepted drop would remove the text from its source.
            e->setDropAction(Qt::MoveAction);
            QCoreApplication::sendEvent(field, e.get());
            // Whether each event was accepted is what tells the source if the drag may end here. A
            // minus is taken only at the start, since "-7" is a valid number and "7-" is not.
            EXPECT_EQ(e->isAccepted(), step.taken) << c.what << ", event " << step.type << " at " << step.at.x();
        }
        // A drag that ends without a drop still needs a leave event to finish it, as the window
        // system would send.
        if (c.steps.back().type != E::Drop) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(field, &leave);
        }
        EXPECT_EQ(field->text(), c.shown) << c.what;
        EXPECT_EQ(beeps.count, c.bells) << c.what;
    }

    // A refused paste leaves the field as it was, its selection included.
    QClipboard* clipboard = QGuiApplication::clipboard();
    // "1.5" is refused whole, and pasting it over the selected "23" must leave both the text and
    // the selection untouched.
    clipboard->setText("1.5");
    field->setText("1234");
    field->setSelection(1, 2);
    beeps.count = 0;
    field->paste();
    EXPECT_EQ(field->text(), "1234");
    EXPECT_EQ(field->selectedText(), "23");
    EXPECT_EQ(beeps.count, 1);
    clipboard->clear();
}

TEST_F(MainWindowTest, ModifiedMarkFollowsTheDirtyFlag) {
    EXPECT_FALSE(window->isWindowModified());
    // The window's modified mark must follow the controller's dirty flag in both directions.
    pluginController::instance().setIsDirty(true);
    EXPECT_TRUE(window->isWindowModified());
    pluginController::instance().setIsDirty(false);
    EXPECT_FALSE(window->isWindowModified());
}

TEST_F(MainWindowTest, FileCommandsReportFailures) {
    window->activateWindow();
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return window->isActiveWindow(); }));
    plugInMenuBar& bar = plugInMenuBar::instance();

    // Open... with a file that is no plug-in: reported.
    writeFile(path("notes.txt"), "text");
    // The queued path is what the fake open dialog returns when the menu command asks for a file.
    dialogs->openAnswers.push_back(path("notes.txt"));
    bar.item("FileOpen")->trigger();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    // rfind with position 0 tests for a prefix, since the reason text after the path's ": " is not
    // fixed.
    EXPECT_EQ(dialogs->messages[0].rfind("Unable to open plug-in file\n\nMake sure it is a valid plugin file you are "
                                         "trying to open\n\n" + path("notes.txt") + ": ", 0),
              0u);
    // Open Pluginfolder... with the same file: reported the same way.
    const std::string openFailed = dialogs->messages[0];
    dialogs->messages.clear();
    dialogs->openAnswers.push_back(path("notes.txt"));
    bar.item("FileOpenPluginfolder")->trigger();
    EXPECT_EQ(dialogs->messages, std::vector<std::string>{openFailed});
    dialogs->messages.clear();
    // Its dialog cancelled: silent.
    bar.item("FileOpenPluginfolder")->trigger();
    EXPECT_TRUE(dialogs->messages.empty());

    // Save with its dialog cancelled: silent.
    window->tfPluginName()->setText("Edited");
    bar.item("FileSave")->trigger();
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_TRUE(pluginController::instance().isDirty());

    // Save whose write fails: reported, still dirty.
    writeFile(path("blocked"), "a file, not a folder");
    dialogs->saveAnswers.push_back(path("blocked/x.csp"));
    bar.item("FileSave")->trigger();
    const std::vector<std::string> saveFailed = {"Unable to save plugin\n\nSeems it is open somewhere else\n\n" +
                                                 path("blocked/x.csp") + ": " + std::system_category().message(ENOTDIR)};
    EXPECT_EQ(dialogs->messages, saveFailed);
    EXPECT_TRUE(pluginController::instance().isDirty());

    // Save As whose write fails: reported the same way.
    dialogs->messages.clear();
    dialogs->saveAnswers.push_back(path("blocked/x.csp"));
    bar.item("FileSaveAs")->trigger();
    EXPECT_EQ(dialogs->messages, saveFailed);

    // New asks first; Save As and Open Pluginfolder reach their dialogs.
    dialogs->questionAnswers.push_back(SaveChangesAnswer::DontSave);
    bar.item("FileNewPlugin")->trigger();
    EXPECT_EQ(window->tfPluginName()->text(), "");
    bar.item("FileSaveAs")->trigger();
    bar.item("FileOpenPluginfolder")->trigger();
    // Four save dialogs: Save cancelled, Save failed, Save As failed, Save As with no answer. Four
    // open dialogs: Open, then Open Pluginfolder three times.
    EXPECT_EQ(dialogs->saveRequests.size(), 4u);
    EXPECT_EQ(dialogs->openRequests.size(), 4u);
}

TEST_F(MainWindowTest, CodeEditorStartsWithTheWindowsSettings) {
    CodeEditField* e = window->taCode();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->isOpened());
    EXPECT_EQ(e->parentWidget(), window->centralWidget());
    // Changed from the editor's own defaults.
    EXPECT_EQ(e->BackColor(), Color(0xFFFFFF));
    EXPECT_TRUE(e->Border());
    EXPECT_EQ(e->BorderColor(), Color(0x888888));
    EXPECT_TRUE(e->DisplayLineNumbers());
    EXPECT_TRUE(e->EnableAutocomplete);
    EXPECT_EQ(e->GutterBackgroundColor(), Color(0xEEEEEE));
    EXPECT_EQ(e->GutterSeparationLineColor(), Color(0x888888));
    EXPECT_TRUE(e->HighlightBlocksOnMouseOverGutter);
    EXPECT_EQ(e->LeftMarginOffset(), 4);
    EXPECT_EQ(e->LineNumbersColor(), Color(0x888888));
    EXPECT_EQ(e->LineNumbersTextFont(), "System");
    EXPECT_EQ(e->LineNumbersTextSize(), 9);
    // Adjusted by the editor: a tab one space wide, size 12 and the system's
    // selection colour once open, repainting on, focus and tabs taken.
    EXPECT_EQ(e->TabWidth(), 1);
    EXPECT_EQ(e->TextFont(), "System");
    EXPECT_EQ(e->TextSize(), 12);
    // Any colour but black counts, since the system's selection colour varies by platform.
    EXPECT_NE(e->TextSelectionColor(), Color(0x000000));
    EXPECT_FALSE(e->IgnoreRepaint());
    EXPECT_EQ(e->focusPolicy(), Qt::StrongFocus);
    // Folding stays off.
    EXPECT_FALSE(e->EnableLineFoldings());
    EXPECT_FALSE(e->enableLineFoldingSetting);
    EXPECT_FALSE(e->DisplayDirtyLines());
    EXPECT_FALSE(e->DisplayInvisibleCharacters());
    EXPECT_FALSE(e->DisplayRightMarginMarker());
    EXPECT_TRUE(e->ThickInsertionPoint());
    EXPECT_EQ(e->RightScrollMargin, 150);
    EXPECT_EQ(e->IndentPixels, 16);
    EXPECT_FALSE(e->AutoCloseBrackets);
    EXPECT_TRUE(e->AutoIndentNewLines);
}

TEST_F(MainWindowTest, CodeEditorEventsReachTheWindow) {
    CodeEditField* e = window->taCode();
    // Each handler must be set before the window can react to the editor.
    ASSERT_TRUE(e->TextChanged);
    ASSERT_TRUE(e->Open);
    ASSERT_TRUE(e->ScrollValuesChanged);
    ASSERT_TRUE(e->AutocompleteOptionsForPrefix);
    ASSERT_TRUE(e->ShouldTriggerAutocomplete);
    EXPECT_FALSE(pluginController::instance().isDirty());
    // Calling the handler directly is enough to mark the plug-in dirty and show the window's
    // modified mark.
    e->TextChanged();
    EXPECT_TRUE(pluginController::instance().isDirty());
    EXPECT_TRUE(window->isWindowModified());
}

TEST_F(MainWindowTest, ClosingStopsTheEditor) {
    // A QPointer becomes null when the editor is deleted, so the test can wait for that.
    QPointer<CodeEditField> e = window->taCode();
    // Answers the save-changes question in case closing asks it.
    dialogs->questionAnswers.push_back(SaveChangesAnswer::DontSave);
    ASSERT_TRUE(window->close());
    // The editor still exists right after the close, so its closed state can be checked.
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isClosed());
    EXPECT_EQ(wVovivoZeveviz::openWindow(), nullptr);
    // The editor is deleted later, during event processing, not inside close().
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return e.isNull(); }));
}

TEST_F(MainWindowTest, CatalogueWindowOpensLevelWithTheContentTop) {
    // The window's top edge is placed at y 137, which the catalogue window must match.
    window->setGeometry(40, 137, 894, 600);
    helperController& c = helperController::instance();
    c.showWindow();
    ASSERT_TRUE(c.win);
    // geometry() excludes the frame, so the two content areas share the same top edge.
    EXPECT_EQ(c.win->geometry().top(), window->geometry().top());
    c.hideWindow();
}
