// The code editor's paste from another program's clipboard, as the X server
// carries it: the program learns of each change from the window system, not
// by reading the clipboard on every key, and reads the text when it pastes.
// Another program (xclip) owns the clipboard with an empty text, then with a
// text. This program runs on an X server with a window manager and Qt's xcb
// platform (run-under-x starts them).

#include "app/AppFixture.h"
#include "support/FakePlatform.h"
#include "support/TestSupport.h"
#include "underx/UnderX.h"

#include "app/plugInMenuBar.h"
#include "app/wVovivoZeveviz.h"
#include "editor/CodeEditField.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every wait for the window system or the other program: long enough for a
// loaded machine, ended as soon as the awaited state comes.
constexpr int kWait = 20000;

using testsupport::runEventsUntil;

class CodeEditorPasteUnderX : public underx::AppTestOnX {
public:
    void SetUp() override {
        AppTestOnX::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        underx::makeActive(window, kWait);
    }

    void TearDown() override {
        // Taking the clipboard back ends the other program.
        QGuiApplication::clipboard()->setText(QStringLiteral("ours"));
        for (const std::unique_ptr<QProcess>& owner : mOwners) {
            if (!runEventsUntil([&] { return owner->state() == QProcess::NotRunning; }, kWait)) {
                owner->kill();
                owner->waitForFinished(kWait);
            }
        }
        mOwners.clear();
        QGuiApplication::clipboard()->clear();
        AppTestOnX::TearDown();
    }

    // Ends the other programs that own or owned the clipboard: with them the
    // clipboard has no owner.
    void endOtherPrograms() {
        for (const std::unique_ptr<QProcess>& owner : mOwners) {
            owner->kill();
            owner->waitForFinished(kWait);
        }
        mOwners.clear();
    }

    CodeEditField* code() const { return window->taCode(); }
    QWindow* mainWindow() const { return window->windowHandle(); }
    QAction* pasteItem() const { return plugInMenuBar::instance().item("EditPaste"); }

    // Another program owns the clipboard with `text`, which it hands to
    // whoever asks until another owner takes the clipboard.
    void otherProgramCopies(const QByteArray& text) {
        auto owner = std::make_unique<QProcess>();
        owner->start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-i"),
                                               QStringLiteral("-selection"), QStringLiteral("clipboard")});
        ASSERT_TRUE(owner->waitForStarted(kWait)) << "xclip did not start (scripts/deps installs it)";
        owner->write(text);
        owner->closeWriteChannel();
        QProcess* started = owner.get();
        mOwners.push_back(std::move(owner));
        // It owns the clipboard once this program has lost it and its text
        // reads as the other program's.
        ASSERT_TRUE(runEventsUntil(
            [&] {
                return started->state() == QProcess::Running &&
                       !QGuiApplication::clipboard()->ownsClipboard() &&
                       QGuiApplication::clipboard()->text().toUtf8() == text;
            },
            kWait))
            << "xclip did not take the clipboard";
    }

    // The code editor focused, with a text, unedited, and a selection in it.
    void prepare() {
        code()->setText("Sub main()");
        controller().setIsDirty(false);
        code()->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(runEventsUntil(
            [&] { return window->isActiveWindow() && QApplication::focusWidget() == code(); }, kWait));
        code()->setSelStart(4);
        code()->setSelLength(4);
        ASSERT_FALSE(code()->CanUndo());
    }
    std::string state() const {
        return code()->Text() + " selected " + std::to_string(code()->SelStart()) + "+" +
               std::to_string(code()->SelLength());
    }

    testsupport::FakeBeep beeps;

private:
    std::vector<std::unique_ptr<QProcess>> mOwners;
};

} // namespace

// The Edit menu's Paste follows the other program's clipboard with no key
// pressed and no menu opened: on for its text, even an empty one (its
// formats offer text), off once nobody owns the clipboard. With the empty
// text every road to a paste in the code editor (each of the
// desktop's Paste keys, Ctrl+V through the menu's shortcut among them, and
// Edit > Paste) changes nothing; with the text each pastes it, as one step
// that one Undo takes back.
TEST_F(CodeEditorPasteUnderX, PasteFollowsAnotherProgramsClipboard) {
    prepare();
    ASSERT_FALSE(HasFatalFailure());
    QGuiApplication::clipboard()->setText(QStringLiteral("ours"));
    ASSERT_TRUE(runEventsUntil([&] { return pasteItem()->isEnabled(); }, kWait))
        << "the Edit menu offers no Paste for this program's text";

    struct Road {
        std::string what;
        std::function<void()> paste;
    };
    std::vector<Road> roads;
    for (const QKeySequence& sequence : QKeySequence::keyBindings(QKeySequence::Paste)) {
        if (sequence.count() != 1) continue;
        const QKeyCombination key = sequence[0];
        roads.push_back({sequence.toString().toStdString(),
                         [this, key] { QTest::keyClick(mainWindow(), key.key(), key.keyboardModifiers()); }});
    }
    ASSERT_FALSE(roads.empty());
    roads.push_back({"Edit > Paste", [] { EXPECT_TRUE(plugInMenuBar::instance().dispatch("EditPaste")); }});

    otherProgramCopies("");
    ASSERT_FALSE(HasFatalFailure());
    // Its formats offer text: the menus do not read it to tell it is empty.
    EXPECT_TRUE(runEventsUntil([&] { return pasteItem()->isEnabled(); }, kWait))
        << "the Edit menu offers no Paste for the other program's text";
    for (const Road& road : roads) {
        SCOPED_TRACE("an empty text, " + road.what);
        prepare();
        ASSERT_FALSE(HasFatalFailure());
        const std::string before = state();
        road.paste();
        QCoreApplication::processEvents();
        EXPECT_EQ(state(), before);
        EXPECT_FALSE(code()->CanUndo());
        EXPECT_FALSE(controller().isDirty());
        EXPECT_EQ(beeps.count, 0);
    }

    // The other program ends, and nobody owns the clipboard.
    endOtherPrograms();
    EXPECT_TRUE(runEventsUntil([&] { return !pasteItem()->isEnabled(); }, kWait))
        << "the Edit menu offers Paste with nobody owning the clipboard";

    otherProgramCopies("theirs");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(runEventsUntil([&] { return pasteItem()->isEnabled(); }, kWait))
        << "the Edit menu offers no Paste for a text";
    for (const Road& road : roads) {
        SCOPED_TRACE("a text, " + road.what);
        prepare();
        ASSERT_FALSE(HasFatalFailure());
        road.paste();
        EXPECT_TRUE(runEventsUntil([&] { return code()->Text() == "Sub theirs()"; }, kWait)) << state();
        EXPECT_EQ(code()->CaretPos(), 10);
        code()->Undo();
        EXPECT_EQ(code()->Text(), "Sub main()");
        EXPECT_FALSE(code()->CanUndo());
    }
}
