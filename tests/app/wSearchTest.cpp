/*
 * Drives the search window through its controls, on top of the application fixture's main window
 * and code editor. SetUp installs wSearch::showForFind as the find-window shower for
 * wVovivoZeveviz, and TearDown removes it and then closes any open search window.
 * wSearch::instance returns the open window or makes one, while openWindow returns it or null. A
 * closed window is deleted only when deferred-delete events are delivered, so tests flush them
 * before expecting a fresh window. Beeps are counted by a fake for as long as it is in scope.
 */
#include "AppFixture.h"

#include "app/plugInMenuBar.h"
#include "app/wSearch.h"
#include "editor/CodeEditField.h"
#include "editor/SelectionColors.h"
#include "support/FakePlatform.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>

#include <tuple>
#include <vector>

using namespace apptest;

namespace {

class FindWindowTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        wVovivoZeveviz::setFindWindowShower(&wSearch::showForFind);
    }
    void TearDown() override {
        // Cleared first and the window then closed, so every test starts with no installed shower
        // and no search window.
        wVovivoZeveviz::setFindWindowShower(nullptr);
        closeFindWindow();
        AppTest::TearDown();
    }

    static void closeFindWindow() {
        if (wSearch* w = wSearch::openWindow()) w->close();
        // The closed window goes with the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    CodeEditField* code() const { return window->taCode(); }

    // Presses Search with `text` in the field; returns the beeps it caused.
    int press(const std::string& text) {
        // The fake counts only while it lives, so the count covers this one press.
        testsupport::FakeBeep beeps;
        wSearch& w = wSearch::instance();
        w.tfSearchString()->setText(QString::fromStdString(text));
        w.PushButton1()->click();
        return beeps.count;
    }

    // Start and length as one tuple, so a single comparison checks both.
    std::tuple<int64_t, int64_t> selection() const { return {code()->SelStart(), code()->SelLength()}; }
};

} // namespace

TEST_F(FindWindowTest, LaidOutAsDesignedWithoutAMenuBarOfItsOwn) {
    wSearch& w = wSearch::instance();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), "Search");
    EXPECT_EQ(w.size(), QSize(368, 94));
    // No smaller than designed: the controls stay whole.
    EXPECT_EQ(w.minimumSize(), QSize(368, 94));
    EXPECT_EQ(w.maximumSize(), QSize(32000, 32000));
    EXPECT_FALSE(w.isModal());
    EXPECT_EQ(w.windowType(), Qt::Window);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(w.findChild<QMenuBar*>(), nullptr);

    struct Control {
        QWidget* widget;
        QRect place;
        QString text;
    };
    const std::vector<Control> controls = {
        {w.tfSearchString(), {20, 20, 328, 22}, ""},
        {w.PushButton1(), {268, 54, 80, 20}, "Search"},
        {w.PushButton2(), {176, 54, 80, 20}, "Cancel"},
    };
    for (const Control& c : controls) ASSERT_NE(c.widget, nullptr);
    EXPECT_EQ(w.tfSearchString()->text(), "");
    EXPECT_EQ(w.PushButton1()->text(), "Search");
    EXPECT_EQ(w.PushButton2()->text(), "Cancel");
    EXPECT_TRUE(w.PushButton1()->isDefault());
    EXPECT_FALSE(w.PushButton2()->isDefault());
    // Resizing moves and stretches nothing.
    w.resize(600, 300);
    // At 600 by 300 every control keeps its designed rectangle.
    for (const Control& c : controls) EXPECT_EQ(c.widget->geometry(), c.place) << c.widget->objectName().toStdString();
    w.resize(100, 50);
    // A resize below the minimum is held at 368 by 94.
    EXPECT_EQ(w.size(), QSize(368, 94));
    // Tab order: field, Search, Cancel.
    EXPECT_EQ(w.tfSearchString()->nextInFocusChain(), w.PushButton1());
    EXPECT_EQ(w.PushButton1()->nextInFocusChain(), w.PushButton2());
    // The shared menu bar's items are reached by name.
    EXPECT_EQ(w.menuItem("FileClose"), plugInMenuBar::instance().item("FileClose"));
}

TEST_F(FindWindowTest, SearchMovesOnWrapsAndBeeps) {
    struct Press {
        std::string text;
        int64_t start, length; // the selection after the press
        int beeps;
    };
    struct Case {
        const char* name;
        std::string document;
        int64_t caret;
        std::vector<Press> presses;
    };
    // A search starts one character past the selection's start and ignores letter case. If nothing
    // follows, it wraps to the top with one beep; if nothing matches at all, it beeps twice and
    // keeps the selection. In "aaaa" from caret 0, "aa" is found at 1 and then at 2; from 2 no
    // match starts at 3, so it wraps to 0 with a beep.
    const std::vector<Case> cases = {
        {"overlapping occurrences, then a wrap", "aaaa", 0,
         {{"aa", 1, 2, 0}, {"aa", 2, 2, 0}, {"aa", 0, 2, 1}, {"aa", 1, 2, 0}}},
        {"letter case ignored", "Alpha beta ALPHA", 0, {{"alpha", 11, 5, 0}, {"ALPHA", 0, 5, 1}}},
        {"an occurrence at the caret is passed over", "xab xab", 1, {{"ab", 5, 2, 0}}},
        {"a full stop matches only itself", "a1b a.b", 0, {{"a.b", 4, 3, 0}}},
        {"found only before the caret: one beep", "key value", 5, {{"key", 0, 3, 1}}},
        {"not found: two beeps, selection kept", "some code", 2, {{"zzz", 2, 0, 2}}},
        {"empty text: one beep, selection kept", "some code", 3, {{"", 3, 0, 1}}},
        {"trailing blank is searched as typed", "ab abc", 0, {{"ab ", 0, 3, 1}}},
        {"text after the last line", "end", 3, {{"end", 0, 3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        code()->setText(c.document);
        code()->setSelStart(c.caret);
        for (const Press& p : c.presses) {
            EXPECT_EQ(press(p.text), p.beeps) << p.text;
            EXPECT_EQ(selection(), std::make_tuple(p.start, p.length)) << p.text;
        }
    }
}

TEST_F(FindWindowTest, ASelectionOfAnotherTextIsLeftByTheNextOccurrence) {
    code()->setText("one two one two");
    code()->setSelStart(4);
    code()->setSelLength(3);
    // The selection starts at 4, so the search begins at 5 and finds the second "one" at 8 without
    // a beep.
    EXPECT_EQ(press("one"), 0);
    EXPECT_EQ(selection(), std::make_tuple(int64_t(8), int64_t(3)));
}

TEST_F(FindWindowTest, FindCommandShowsTheWindowWithItsTextSelected) {
    ASSERT_EQ(wSearch::openWindow(), nullptr);
    EXPECT_TRUE(window->_EditFind_Action());
    wSearch* w = wSearch::openWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // A newly opened window's field is empty, so nothing is selected.
    EXPECT_EQ(w->tfSearchString()->selectedText(), "");

    w->tfSearchString()->setText("previous");
    w->tfSearchString()->deselect();
    // Invoking Find again reuses the open window and selects its whole earlier text.
    EXPECT_TRUE(window->_EditFind_Action());
    EXPECT_EQ(wSearch::openWindow(), w);
    EXPECT_EQ(w->tfSearchString()->selectedText(), "previous");
    EXPECT_EQ(w->tfSearchString()->selectionStart(), 0);

    // Through the menu item as well.
    w->tfSearchString()->deselect();
    window->activateWindow();
    window->taCode()->setFocus();
    // The menu item acts on the active window, so the main window must really be active before it
    // is triggered.
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return window->isActiveWindow(); }));
    plugInMenuBar::instance().item("EditFind")->trigger();
    EXPECT_EQ(w->tfSearchString()->selectedText(), "previous");
}

TEST_F(FindWindowTest, EveryWayOfClosingEndsTheWindowAndTheNextIsFresh) {
    struct Way {
        const char* name;
        std::function<void(wSearch&)> close;
    };
    const std::vector<Way> ways = {
        {"Cancel", [](wSearch& w) { w.PushButton2()->click(); }},
        {"File > Close", [](wSearch& w) { EXPECT_TRUE(w._FileClose_Action()); }},
        {"Escape",
         [](wSearch& w) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(w.tfSearchString(), &escape);
         }},
        {"close box",
         [](wSearch& w) {
             QCloseEvent box;
             QCoreApplication::sendEvent(&w, &box);
         }},
        {"Close item dispatched to the focused find window",
         [](wSearch& w) {
             w.activateWindow();
             w.tfSearchString()->setFocus();
             ASSERT_TRUE(testsupport::runEventsUntil([&] { return w.isActiveWindow(); }));
             EXPECT_TRUE(plugInMenuBar::instance().dispatch("FileClose"));
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The QPointer becomes null once the window is deleted, which shows the window was
        // destroyed and not just hidden.
        QPointer<wSearch> w = &wSearch::instance();
        w->tfSearchString()->setText("kept until closed");
        EXPECT_EQ(&wSearch::instance(), w.data());
        way.close(*w);
        // openWindow forgets the window as soon as it closes, before the deferred deletion runs.
        EXPECT_EQ(wSearch::openWindow(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull());
        wSearch& next = wSearch::instance();
        EXPECT_NE(&next, w.data());
        EXPECT_EQ(next.tfSearchString()->text(), "");
        closeFindWindow();
    }
}

TEST_F(FindWindowTest, ReturnInTheFieldPressesSearch) {
    code()->setText("find me, find me");
    code()->setSelStart(0);
    wSearch& w = wSearch::instance();
    w.tfSearchString()->setText("find");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(w.tfSearchString(), &enter);
    // Return acts as the default Search button. The match at caret 0 is passed over, so the second
    // "find", at 9, is selected, and the window stays open.
    EXPECT_EQ(selection(), std::make_tuple(int64_t(9), int64_t(4)));
    EXPECT_EQ(wSearch::openWindow(), &w);
}

TEST_F(FindWindowTest, GeometryIsStoredUnderItsClassNameAndComesBack) {
    cSettings& store = cSettings::instance();
    for (const char* key : {"wSearch.height", "wSearch.width", "wSearch.top", "wSearch.left"})
        EXPECT_FALSE(store.hasSetting(key)) << key;
    wSearch& w = wSearch::instance();
    w.setGeometry(50, 60, 400, 120);
    w.close();
    // Closing stores each edge as text under the class-name prefix, and the next window takes them
    // back.
    EXPECT_EQ(store.get("wSearch.height"), "120");
    EXPECT_EQ(store.get("wSearch.width"), "400");
    EXPECT_EQ(store.get("wSearch.top"), "60");
    EXPECT_EQ(store.get("wSearch.left"), "50");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    wSearch& next = wSearch::instance();
    EXPECT_EQ(next.geometry(), QRect(50, 60, 400, 120));
}

TEST_F(FindWindowTest, OnlyAStoredTopMovesTheTopEdge) {
    cSettings::instance().set("wSearch.top", "77");
    wSearch& w = wSearch::instance();
    EXPECT_EQ(w.geometry().y(), 77);
    // With only the top stored, the size keeps its designed value.
    EXPECT_EQ(w.size(), QSize(368, 94));
}

TEST_F(FindWindowTest, TheFoundTextIsPaintedInTheUnfocusedEditor) {
    // The selection the find window makes is shown while the keyboard focus
    // stays in the find window: the editor paints it in its colour for a
    // selection without the focus.
    code()->setText("Function run() as string\r\treturn \"needle\"\rEnd Function");
    code()->setSelStart(0);
    // Alpha is forced to opaque on both sides so only the colour channels are compared.
    const QRgb unfocused = code()->UnfocusedSelectionColor().rgb() | 0xFF000000u;
    auto count = [&] {
        const QImage image = code()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) | 0xFF000000u) == unfocused) ++n;
        return n;
    };
    const int before = count();
    EXPECT_EQ(press("needle"), 0);
    // "needle" begins at 34: the 24-character first line, the carriage return, the tab, "return "
    // and the opening quote.
    EXPECT_EQ(selection(), std::make_tuple(int64_t(34), int64_t(6)));
    EXPECT_FALSE(static_cast<QWidget*>(code())->hasFocus());
    // More than 20 extra pixels in the unfocused colour show that the found text was painted while
    // the editor lacked focus.
    EXPECT_GT(count(), before + 20);
    // As plain to see against the editor's background as a focused selection.
    EXPECT_GE(SelectionColors::contrast(code()->UnfocusedSelectionColor(), code()->BackColor()), 1.4);
}
