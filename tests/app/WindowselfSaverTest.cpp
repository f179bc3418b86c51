/*
 * Checks that a self-saving window reads its stored height, width, top and left when shown and
 * writes them back exactly once when it closes, whatever route closes it. RecordingSettings keeps
 * entries like the base store but logs each has, get and set in call order, so tests can assert
 * both order and values. wProbe routes the window to that store through settingsStore() and logs
 * its open and close hooks; its subclasses check which prefix the keys get. Each test clears the
 * log after its own setup, so only the window's calls remain.
 */
#include "app/WindowselfSaver.h"
#include "services/cSettings.h"

#include "LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A store that keeps its entries like the real one and records every call the
// window makes, in order: "has K", "get K", "set K=V".
class RecordingSettings : public cSettings {
public:
    // Logs before delegating, so a "has" always precedes the "get" it guards in the recorded
    // order.
    bool hasSetting(const std::string& key) override {
        calls.push_back("has " + key);
        return cSettings::hasSetting(key);
    }
    std::string get(const std::string& key) override {
        calls.push_back("get " + key);
        return cSettings::get(key);
    }
    void set(const std::string& key, const std::string& value) override {
        calls.push_back("set " + key + "=" + value);
        cSettings::set(key, value);
    }
    using cSettings::set;

    // Keeps only the writes, in order; rfind at position 0 is a prefix test, so keys merely
    // containing "set " are not picked up.
    std::vector<std::string> sets() const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind("set ", 0) == 0) out.push_back(c);
        return out;
    }

    // Tests clear this after seeding the store, so seeding writes from setAll are not counted.
    std::vector<std::string> calls;
};

} // namespace

namespace tools {

// A self-saving window with a designed size and position, as a subclass would
// lay itself out, that reports its open and close.
class wProbe : public WindowselfSaver {
public:
    // The designed rect is what a window with no usable stored key must keep, so tests compare
    // against it.
    explicit wProbe(RecordingSettings& store) : store(store) { setGeometry(designed); }

    // QRect takes x, y, width, height: 30, 40, 368, 94, logged on open as "368x94+30+40".
    static inline const QRect designed{30, 40, 368, 94};

    RecordingSettings& store;
    std::vector<std::string> events;  // "open WxH+X+Y" / "close <sets so far>"
    // When set, closeEvent ignores the event, so close() returns false and the base class stores
    // nothing.
    bool refuseClose = false;
    // Runs inside windowOpened after the geometry is logged; one test makes it throw.
    std::function<void()> onOpen;

protected:
    cSettings& settingsStore() const override { return store; }
    void windowOpened() override {
        const QRect g = geometry();
        events.push_back("open " + std::to_string(g.width()) + "x" + std::to_string(g.height()) + "+" +
                         std::to_string(g.x()) + "+" + std::to_string(g.y()));
        if (onOpen) onOpen();
    }
    // Logs how many sets happened so far; "close 4" proves the hook runs after all four keys are
    // written.
    void windowClosed() override { events.push_back("close " + std::to_string(store.sets().size())); }
    void closeEvent(QCloseEvent* event) override {
        if (refuseClose)
            event->ignore();
        else
            WindowselfSaver::closeEvent(event);
    }
};

// Adds nothing, so its keys must use the prefix "wDeeper", not the parent's "wProbe".
class wDeeper : public wProbe {
public:
    using wProbe::wProbe;
};

class wNamed : public wProbe {
public:
    using wProbe::wProbe;
    // An overridden name replaces the class name as the key prefix.
    std::string selfSaverName() const override { return "FindPanel"; }
};

} // namespace tools

namespace {

// Has no settingsStore override; its test reads the values back from cSettings::instance().
class wPlain : public WindowselfSaver {};

// Values come in height, width, top, left order; "-" leaves that key unstored. Exactly four values
// are required.
void setAll(cSettings& store, const std::string& prefix, const std::vector<std::string>& values) {
    const char* suffixes[] = {".height", ".width", ".top", ".left"};
    for (size_t i = 0; i < 4; ++i)
        if (values[i] != "-") store.set(prefix + suffixes[i], values[i]);
}

// With nothing stored only the four "has" calls appear; with height and top stored, each "get"
// follows its own "has" and the unstored keys are never read.
TEST(WindowselfSaver, OpeningAsksForTheFourKeysInOrderAndReadsOnlyThoseStored) {
    {
        RecordingSettings store;
        tools::wProbe w(store);
        w.show();
        EXPECT_EQ(store.calls, (std::vector<std::string>{"has wProbe.height", "has wProbe.width", "has wProbe.top",
                                                         "has wProbe.left"}));
    }
    {
        RecordingSettings store;
        setAll(store, "wProbe", {"120", "-", "60", "-"});
        store.calls.clear();
        tools::wProbe w(store);
        w.show();
        EXPECT_EQ(store.calls,
                  (std::vector<std::string>{"has wProbe.height", "get wProbe.height", "has wProbe.width",
                                            "has wProbe.top", "get wProbe.top", "has wProbe.left"}));
    }
}

TEST(WindowselfSaver, ClosingWritesHeightWidthTopLeftOfTheContentArea) {
    RecordingSettings store;
    tools::wProbe w(store);
    w.show();
    // Geometry is set after show, so the close must store the moved rect, not the restored or
    // designed one.
    w.setGeometry(50, 60, 400, 120);
    store.calls.clear();
    w.close();
    EXPECT_EQ(store.calls, (std::vector<std::string>{"set wProbe.height=120", "set wProbe.width=400",
                                                     "set wProbe.top=60", "set wProbe.left=50"}));
}

TEST(WindowselfSaver, KeysAreNamedAfterTheMostDerivedClass) {
    struct Case {
        std::function<tools::wProbe*(RecordingSettings&)> make;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {[](RecordingSettings& s) { return new tools::wProbe(s); }, "wProbe"},
        {[](RecordingSettings& s) { return new tools::wDeeper(s); }, "wDeeper"},
        {[](RecordingSettings& s) { return new tools::wNamed(s); }, "FindPanel"},
    };
    for (const Case& c : cases) {
        RecordingSettings store;
        setAll(store, c.prefix, {"100", "200", "10", "20"});
        tools::wProbe* w = c.make(store);
        w->show();
        // Stored top 10 and left 20 become x 20, y 10 of the rect; height 100 and width 200 become
        // its size.
        EXPECT_EQ(w->geometry(), QRect(20, 10, 200, 100)) << c.prefix;
        store.calls.clear();
        w->close();
        const std::string p = "set " + c.prefix;
        EXPECT_EQ(store.sets(), (std::vector<std::string>{p + ".height=100", p + ".width=200", p + ".top=10",
                                                          p + ".left=20"}));
        // Created with new and without WA_DeleteOnClose, so closing leaves deletion to the test.
        delete w;
    }
}

// Each key is parsed on its own: an optional sign and decimal digits within int range are applied,
// even off-screen; anything else, such as "12.5", " 80", "2147483648" or "0x20", keeps the
// designed value for that key only.
TEST(WindowselfSaver, RestoresEachStoredWholeNumberAndIgnoresTheRest) {
    const QRect d = tools::wProbe::designed;
    struct Case {
        std::vector<std::string> values;  // height, width, top, left; "-" = not stored
        QRect expected;
    };
    const std::vector<Case> cases = {
        {{"-", "-", "-", "-"}, d},
        {{"120", "400", "60", "50"}, QRect(50, 60, 400, 120)},
        {{"-", "-", "75", "-"}, QRect(d.x(), 75, d.width(), d.height())},
        {{"150", "-", "-", "-"}, QRect(d.topLeft(), QSize(d.width(), 150))},
        // Off every screen and signed: applied as they are.
        {{"+110", "-", "-9000", "-40"}, QRect(-40, -9000, d.width(), 110)},
        // Not whole decimal numbers: each key on its own keeps the window's value.
        {{"12.5", "7px", " 80", "abc"}, d},
        {{"", "+", "-", "2147483648"}, d},
        {{"+-5", "--5", "-2147483649", "-"}, d},
        {{"1e3", "0x20", "90", "5 "}, QRect(d.x(), 90, d.width(), d.height())},
    };
    for (const Case& c : cases) {
        RecordingSettings store;
        setAll(store, "wProbe", c.values);
        tools::wProbe w(store);
        w.show();
        EXPECT_EQ(w.geometry(), c.expected) << c.values[0] << "|" << c.values[1] << "|" << c.values[2] << "|"
                                            << c.values[3];
    }
}

// Every case must hide the window, write the four keys once and announce the close once; a second
// close or reject afterwards writes nothing more.
TEST(WindowselfSaver, EveryWayOfClosingStoresTheGeometryOnce) {
    struct Case {
        const char* name;
        std::function<void(tools::wProbe&)> closeIt;
    };
    const std::vector<Case> cases = {
        {"close", [](tools::wProbe& w) { w.close(); }},
        {"reject", [](tools::wProbe& w) { w.reject(); }},
        {"accept", [](tools::wProbe& w) { w.accept(); }},
        {"done", [](tools::wProbe& w) { w.done(7); }},
        {"hide", [](tools::wProbe& w) { w.hide(); }},
        {"Escape",
         [](tools::wProbe& w) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(&w, &escape);
         }},
    };
    for (const Case& c : cases) {
        RecordingSettings store;
        tools::wProbe w(store);
        w.show();
        w.setGeometry(11, 22, 333, 144);
        c.closeIt(w);
        EXPECT_FALSE(w.isVisible()) << c.name;
        EXPECT_EQ(store.sets(), (std::vector<std::string>{"set wProbe.height=144", "set wProbe.width=333",
                                                          "set wProbe.top=22", "set wProbe.left=11"}))
            << c.name;
        // The close is announced after the four keys were written.
        EXPECT_EQ(w.events, (std::vector<std::string>{"open 368x94+30+40", "close 4"})) << c.name;
        // A window already closed has nothing more to store.
        w.close();
        w.reject();
        EXPECT_EQ(store.sets().size(), 4u) << c.name;
    }
}

// A vetoed close keeps the window visible and writes nothing; the later accepted close still
// writes all four keys.
TEST(WindowselfSaver, ARefusedCloseStoresNothing) {
    RecordingSettings store;
    tools::wProbe w(store);
    w.show();
    w.refuseClose = true;
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(store.sets().empty());
    w.refuseClose = false;
    EXPECT_TRUE(w.close());
    EXPECT_EQ(store.sets().size(), 4u);
}

TEST(WindowselfSaver, AWindowDeletedOnCloseStoresBeforeItGoes) {
    RecordingSettings store;
    QPointer<tools::wProbe> w = new tools::wProbe(store);
    // With this attribute Qt deletes the window later on close, so the loop below pumps events
    // until the QPointer becomes null.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    w->setGeometry(5, 6, 300, 200);
    w->reject();
    EXPECT_TRUE(testsupport::runEventsUntil([&] { return w.isNull(); }));
    EXPECT_EQ(store.sets(), (std::vector<std::string>{"set wProbe.height=200", "set wProbe.width=300",
                                                      "set wProbe.top=6", "set wProbe.left=5"}));
}

// Uses the global store, so the four keys are erased before and after to keep other tests and
// reruns clean; leaving the scope destroys the still-shown window, which must still write its
// keys.
TEST(WindowselfSaver, AWindowDestroyedWhileShownStoresUnderItsOwnName) {
    cSettings& settings = cSettings::instance();
    auto erase = [&] {
        for (const char* k : {"wPlain.height", "wPlain.width", "wPlain.top", "wPlain.left"})
            settings.getSettingsDic().erase(k);
    };
    erase();
    {
        wPlain w;
        w.show();
        w.setGeometry(7, 8, 250, 150);
    }
    EXPECT_EQ(settings.get("wPlain.height"), "150");
    EXPECT_EQ(settings.get("wPlain.width"), "250");
    EXPECT_EQ(settings.get("wPlain.top"), "8");
    EXPECT_EQ(settings.get("wPlain.left"), "7");
    erase();
}

TEST(WindowselfSaver, ReopenedWindowComesBackWhereItWasClosed) {
    RecordingSettings store;
    tools::wProbe w(store);
    w.show();
    w.setGeometry(70, 80, 500, 300);
    w.close();
    // The window is reset to its designed rect before reopening, so the restored values can only
    // come from the store.
    w.setGeometry(tools::wProbe::designed);
    w.show();
    EXPECT_EQ(w.geometry(), QRect(70, 80, 500, 300));
    // A fresh window of the same class reads the same keys.
    tools::wProbe other(store);
    other.show();
    EXPECT_EQ(other.geometry(), QRect(70, 80, 500, 300));
    // The second open logs the restored rect, so windowOpened runs after the stored geometry is
    // applied.
    EXPECT_EQ(w.events, (std::vector<std::string>{"open 368x94+30+40", "close 4", "open 500x300+70+80"}));
}

// An exception from the open hook is logged as "WindowselfSaver.open:" plus its message, and the
// restored geometry and visibility stay in place.
TEST(WindowselfSaver, AFailingOpenHandlerIsLoggedAndTheWindowStillShows) {
    RecordingSettings store;
    setAll(store, "wProbe", {"120", "400", "60", "50"});
    tools::wProbe w(store);
    w.onOpen = [] { throw std::runtime_error("broken handler"); };
    const auto lines = logLinesOf([&] { w.show(); });
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.geometry(), QRect(50, 60, 400, 120));
    EXPECT_EQ(lines, (std::vector<std::string>{"WindowselfSaver.open:broken handler"}));
}

} // namespace
