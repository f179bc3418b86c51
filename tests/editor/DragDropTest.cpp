// Text drag and drop through the drag seam: a scripted runner stands in for
// the platform's drag loop and delivers drag-enter, drag-over and drop to
// the target editors, as the loop would while the drag runs.

#include "editor/CodeEditField.h"
#include "platform/Graphics.h"
#include "platform/Picture.h"
#include "platform/TextDrag.h"
#include "textmodel/DataRange.h"

#include "CodeEditFieldTestHook.h"
#include "support/FakePlatform.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Action = CodeEditField::DragAction;

struct Sel {
    int64_t start, length;
    bool operator==(const Sel&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sel& s) { return os << "(" << s.start << "," << s.length << ")"; }
Sel selectionOf(const CodeEditField& e) { return {e.SelStart(), e.SelLength()}; }

// Runs `script` in place of the platform's drag loop and keeps the requests.
class ScriptedDrag {
public:
    // The runner records each request before running the script, so `requests` fills even when the
    // script is null. The lambda captures `this`, so the object must stay where it was built while
    // the runner is installed.
    explicit ScriptedDrag(std::function<void(const TextDragRequest&)> script) : script(std::move(script)) {
        setTextDragRunner([this](const TextDragRequest& r) {
            requests.push_back(r);
            if (this->script) this->script(r);
        });
    }
    // Installs an empty runner so that no later drag calls into this object after it is gone.
    ~ScriptedDrag() { setTextDragRunner({}); }
    std::function<void(const TextDragRequest&)> script;
    std::vector<TextDragRequest> requests;
};

// Only the text is flagged as available. A drop of this item therefore goes down the text path and
// not the object path.
DragItem textItem(const std::string& text) {
    DragItem item;
    item.TextAvailable = true;
    item.Text = text;
    return item;
}

// Offsets 10 to 14 hold "ABCDE", so a dragged range of (10,5) carries exactly those characters.
const std::string kText = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij";

class DragDrop : public ::testing::Test {
protected:
    // The line height is taken from f and used for both editors, which share the same font.
    void SetUp() override {
        font = testsupport::loadTestFont();
        ASSERT_FALSE(font.empty());
        f = make();
        g = make();
        th = int(f->TextHeight());
        f->setText(kText);
        g->setText("wxyz\rwxyz");
    }
    // The drag source is static state, so it is cleared here even when a test fails part-way
    // through a drag.
    void TearDown() override { CodeEditFieldTestHook::setDragSource(nullptr); }

    std::unique_ptr<CodeEditField> make() {
        auto e = std::make_unique<CodeEditField>();
        useTestFont(*e, font);
        e->resize(600, 200);
        e->show();
        return e;
    }

    // Lifts the point half a line height above the y that XYAtCharPos reports, so that hit testing
    // maps it back to that offset's line.
    QPoint at(CodeEditField& e, int64_t offset) {
        double x = 0, y = 0;
        e.XYAtCharPos(offset, x, y);
        return QPoint(int(x), int(y) - th / 2);
    }

    // What the drag loop delivers to a target while the mouse moves over it
    // to an offset and lets go.
    void dropAt(CodeEditField& target, int64_t offset, const DragItem& item, Action action = Action::Default) {
        // Drag-over positions the target's caret at the mouse offset, and the drop then inserts at
        // that caret. Skipping the over step would drop at a stale position.
        target.Event_DragEnter(item, action);
        const QPoint p = at(target, offset);
        target.Event_DragOver(p.x(), p.y(), item, action);
        target.Event_DropObject(item, action);
    }

    // Selects a range of f and drags it from its middle, as the mouse does.
    void dragSelection(int64_t start, int64_t length) {
        // The press lands on the middle of the selection, for example offset 12 for (10,5), which
        // arms a text drag. The 6-pixel move then starts the drag, and the runner, with its
        // script, has finished before this returns.
        CodeEditFieldTestHook(*f).changeSelection(start, length);
        const QPoint p = at(*f, start + length / 2);
        mouse(QEvent::MouseButtonPress, p, Qt::LeftButton);
        mouse(QEvent::MouseMove, p + QPoint(0, 6), Qt::NoButton);
    }
    // The left button counts as held for press and move events, and as released only for the
    // release event.
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button) {
        QMouseEvent e(type, QPointF(p), QPointF(f->mapToGlobal(p)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton),
                      Qt::NoModifier);
        QApplication::sendEvent(f.get(), &e);
    }

    // Checks all three pieces of drag state: the static source, the recorded selection and the
    // armed flag.
    void expectNoDragState(CodeEditField& e) {
        CodeEditFieldTestHook h(e);
        EXPECT_EQ(CodeEditFieldTestHook::DragSource(), nullptr);
        EXPECT_FALSE(h.DragTextSelection());
        EXPECT_FALSE(h.DragTextOnDrag());
    }

    std::string font;
    std::unique_ptr<CodeEditField> f, g;
    int th = 0;
    testsupport::FakeClock clock;
    testsupport::FakeBeep beep;
};

} // namespace

TEST_F(DragDrop, ADropIntoTheSourceMovesOrCopiesTheText) {
    // moved(25) erases "ABCDE" at 10 and reinserts it at 25. A drop at 30 lands at 25 because the
    // removal of 5 characters ahead of it shifts it down.
    auto moved = [](int64_t insertAt) {
        std::string t = kText;
        t.erase(10, 5);
        return t.insert(size_t(insertAt), "ABCDE");
    };
    struct Case {
        const char* name;
        int64_t dropAt;
        Action action;
        std::string expected;
        Sel selection;
    } cases[] = {
        {"after the range: inserted where the drop point moved to", 30, Action::Default, moved(25), {25, 5}},
        {"before the range", 3, Action::Default, moved(3), {3, 5}},
        {"at the range's start: nothing", 10, Action::Default, kText, {10, 5}},
        {"inside the range: nothing", 12, Action::Default, kText, {10, 5}},
        {"at the range's end: nothing", 15, Action::Default, kText, {10, 5}},
        {"with Ctrl: a copy", 30, Action::Copy, kText.substr(0, 30) + "ABCDE" + kText.substr(30), {30, 5}},
    };
    // Each case resets the text and installs a fresh runner, so no state carries from one case to
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f->setText(kText);
        clock.advance(100);
        // The script runs inside dragSelection, while the source editor is still the registered
        // drag source.
        ScriptedDrag drag([&](const TextDragRequest& r) {
            EXPECT_EQ(CodeEditFieldTestHook::DragSource(), f.get());
            // The source keeps its selection while the mouse is over it.
            dropAt(*f, c.dropAt, textItem(r.text), c.action);
            // An own drop leaves the drag state to the end of the drag.
            EXPECT_EQ(CodeEditFieldTestHook::DragSource(), f.get());
        });
        dragSelection(10, 5);
        ASSERT_EQ(drag.requests.size(), 1u);
        EXPECT_EQ(drag.requests[0].text, "ABCDE");
        EXPECT_EQ(f->Text(), c.expected);
        EXPECT_EQ(selectionOf(*f), c.selection);
        expectNoDragState(*f);
        // Undo is checked only where the text changed, because an unchanged case leaves nothing to
        // undo.
        if (c.expected != kText) {
            f->Undo(); // removal and insertion are one step
            EXPECT_EQ(f->Text(), kText);
        }
    }
}

// Offset 7 in "wxyz\rwxyz" lies after "wxyz\rwx", so the drop gives "wxyz\rwxABCDEyz", and the
// inserted 5 characters are selected from offset 7.
TEST_F(DragDrop, ADropIntoAnotherEditorInsertsAndSelectsThere) {
    ScriptedDrag drag([&](const TextDragRequest& r) {
        const DragItem item = textItem(r.text);
        g->Event_DragEnter(item, Action::Default);
        const QPoint p = at(*g, 7);
        // The selection is set after drag-enter and before drag-over. That shows drag-over
        // replacing the target's selection with a caret.
        CodeEditFieldTestHook(*g).changeSelection(0, 4);
        g->Event_DragOver(p.x(), p.y(), item, Action::Default);
        // The target's caret follows the mouse; the source's selection stays.
        EXPECT_EQ(selectionOf(*g), (Sel{7, 0}));
        EXPECT_EQ(selectionOf(*f), (Sel{10, 5}));
        g->Event_DropObject(item, Action::Default);
        EXPECT_EQ(CodeEditFieldTestHook::DragSource(), nullptr); // cleared at once
    });
    dragSelection(10, 5);
    EXPECT_EQ(g->Text(), "wxyz\rwxABCDEyz");
    EXPECT_EQ(selectionOf(*g), (Sel{7, 5}));
    EXPECT_EQ(f->Text(), kText);
    expectNoDragState(*f);
}

// A refused drop still moves the caret to the drop offset (2), leaves the text as it was and beeps
// once.
TEST_F(DragDrop, AReadOnlyTargetRefusesAndSelectsNothing) {
    g->setReadOnly(true);
    ScriptedDrag drag([&](const TextDragRequest& r) { dropAt(*g, 2, textItem(r.text)); });
    dragSelection(10, 5);
    EXPECT_EQ(g->Text(), "wxyz\rwxyz");
    EXPECT_EQ(selectionOf(*g), (Sel{2, 0}));
    EXPECT_EQ(beep.count.load(), 1);

    // A read-only source: the move is refused as a whole.
    g->setReadOnly(false);
    f->setReadOnly(true);
    ScriptedDrag own([&](const TextDragRequest& r) { dropAt(*f, 30, textItem(r.text)); });
    dragSelection(10, 5);
    EXPECT_EQ(f->Text(), kText);
    EXPECT_EQ(selectionOf(*f), (Sel{10, 5}));
}

// Inserting "--" shifts the text, so offsets 10 to 14 no longer hold "ABCDE". The drop then only
// inserts at 30 of the changed text and removes nothing.
TEST_F(DragDrop, TextChangedDuringTheDragIsNotRemovedByTheDrop) {
    ScriptedDrag drag([&](const TextDragRequest& r) {
        f->Insert(0, "--"); // the dragged range now holds other characters
        dropAt(*f, 30, textItem(r.text));
    });
    dragSelection(10, 5);
    const std::string changed = "--" + kText;
    EXPECT_EQ(f->Text(), changed.substr(0, 30) + "ABCDE" + changed.substr(30));
    EXPECT_EQ(selectionOf(*f), (Sel{30, 5}));
}

// The incoming CR LF becomes a single CR in the target, so the inserted text is 3 characters long
// and the selection is (2,3).
TEST_F(DragDrop, TheSelectionCoversWhatWasInsertedAfterLineBreakConversion) {
    dropAt(*g, 2, textItem("a\r\nb"));
    EXPECT_EQ(g->Text(), "wxa\rbyz\rwxyz");
    EXPECT_EQ(selectionOf(*g), (Sel{2, 3}));
}

// The range (3,5) covers "34\r56" and travels with an LF break. The target's CR LF breaks are
// applied on the drop.
TEST_F(DragDrop, DraggedTextCarriesLFBreaksAndTakesTheTargetsOwnOnTheDrop) {
    f->setText("01234\r56789\rABCDE"); // CR breaks
    g->setText("wx\r\nyz");             // CR LF breaks
    ScriptedDrag out([&](const TextDragRequest& r) { dropAt(*g, 2, textItem(r.text)); });
    dragSelection(3, 5);
    ASSERT_EQ(out.requests.size(), 1u);
    EXPECT_EQ(out.requests[0].text, "34\n56");
    EXPECT_EQ(g->Text(), "wx34\r\n56\r\nyz");

    // Moved within the source, the text keeps the source's breaks.
    ScriptedDrag own([&](const TextDragRequest& r) { dropAt(*f, 14, textItem(r.text)); });
    dragSelection(3, 5);
    // Removing the 5 characters leaves "012789\rABCDE". The drop at 14, shifted down to 9, lands
    // between "AB" and "CDE", and the text keeps its CR.
    EXPECT_EQ(f->Text(), "012789\rAB34\r56CDE");
}

// With only an object ID available the drop inserts nothing, and CanUndo stays false, so no empty
// undo step is recorded either.
TEST_F(DragDrop, ADropWithoutTextChangesNothing) {
    DragItem objectOnly;
    objectOnly.ObjectIDAvailable = true;
    CodeEditFieldTestHook(*g).changeSelection(1, 2);
    dropAt(*g, 6, objectOnly);
    EXPECT_EQ(g->Text(), "wxyz\rwxyz");
    EXPECT_EQ(g->CanUndo(), false);
}

TEST_F(DragDrop, TheDragStateEndsWhenTheDragReturnsSoALaterDropIsNotShifted) {
    // The drag loop swallows the release: a cancelled drag leaves no range
    // behind that a later drop from elsewhere would be measured against.
    ScriptedDrag cancelled(nullptr);
    // The null script returns at once without delivering any drop, as a cancelled drag does.
    dragSelection(10, 5);
    expectNoDragState(*f);
    EXPECT_FALSE(CodeEditFieldTestHook(*f).Dragging());
    // A later drop at 30 lands at 30. It is not shifted by the earlier range (10,5), because that
    // range is no longer recorded.
    dropAt(*f, 30, textItem("xy"));
    EXPECT_EQ(f->Text(), kText.substr(0, 30) + "xy" + kText.substr(30));
    EXPECT_EQ(selectionOf(*f), (Sel{30, 2}));
}

TEST_F(DragDrop, AReleaseOverTheGutterEndsAnArmedDrag) {
    f->setDisplayLineNumbers(true);
    CodeEditFieldTestHook h(*f);
    h.changeSelection(10, 5);
    // Press alone, without a move, only arms the drag.
    mouse(QEvent::MouseButtonPress, at(*f, 12), Qt::LeftButton);
    EXPECT_TRUE(h.DragTextOnDrag());
    // With line numbers shown, (1,5) lies over the gutter. The release there disarms the drag and
    // keeps the selection.
    mouse(QEvent::MouseButtonRelease, QPoint(1, 5), Qt::LeftButton);
    expectNoDragState(*f);
    EXPECT_EQ(selectionOf(*f), (Sel{10, 5}));
}

TEST_F(DragDrop, TheDragCarriesTheSelectionWithALabelPicture) {
    ScriptedDrag drag(nullptr);
    dragSelection(10, 5);
    ASSERT_EQ(drag.requests.size(), 1u);
    const TextDragRequest& r = drag.requests[0];
    // The request's position is the point of the move that started the drag, 6 pixels below the
    // press.
    const QPoint p = at(*f, 12) + QPoint(0, 6);
    EXPECT_EQ(r.source, f.get());
    EXPECT_EQ(r.x, p.x());
    EXPECT_EQ(r.y, p.y());
    Picture measure(2, 2);
    measure.graphics().setTextFont(font);
    measure.graphics().setTextSize(13);
    // The label is measured in the test font at size 13. Its width is that of the text plus two
    // spaces, and its height is the wrapped height of the text plus one space at that width.
    EXPECT_EQ(r.width, int(measure.graphics().StringWidth(U"ABCDE  ")));
    EXPECT_EQ(r.height, measure.graphics().WrappedTextHeight(U"ABCDE ", r.width));
}

TEST_F(DragDrop, TheLabelShowsTwoHundredCharactersAndWrapsInANarrowControl) {
    f->resize(3000, 200);
    auto widthFor = [&](size_t n) {
        f->setText(std::string(n, 'm'));
        CodeEditFieldTestHook(*f).changeSelection(0, int64_t(n));
        return f->SelectedTextDragImage()->Width();
    };
    // 201 and 250 characters give the same width, so the label is cut at 200, and the cut label is
    // wider than the full 200, so a suffix is added.
    const int w200 = widthFor(200), w201 = widthFor(201), w250 = widthFor(250);
    EXPECT_EQ(w201, w250);  // cut at 200 characters
    EXPECT_GT(w201, w200);  // with "..." after the space
    const int oneLine = f->SelectedTextDragImage()->Height();

    // At 150 pixels the label's width stays within the control, and the label wraps to more than
    // three lines.
    f->resize(150, 200);
    const auto narrow = f->SelectedTextDragImage();
    EXPECT_LE(narrow->Width(), 150);
    EXPECT_GT(narrow->Height(), 3 * oneLine);
}

TEST_F(DragDrop, QtDropsOfTextAndObjectIDAreAcceptedOthersNot) {
    // Sends enter, move and drop through Qt, all at one point and allowing copy or move, and
    // reports whether the drop was accepted.
    auto deliver = [&](QMimeData& data, int64_t offset) {
        const QPoint p = at(*g, offset);
        QDragEnterEvent enter(p, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(g.get(), &enter);
        QDragMoveEvent move(p, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(g.get(), &move);
        QDropEvent drop(QPointF(p), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(g.get(), &drop);
        return drop.isAccepted();
    };
    QMimeData text;
    text.setText("hi");
    EXPECT_TRUE(deliver(text, 2));
    EXPECT_EQ(g->Text(), "wxhiyz\rwxyz");

    QMimeData object;
    object.setData(kObjectIDMimeType, "42");
    // An object ID drop is accepted but inserts no text.
    EXPECT_TRUE(deliver(object, 2));
    EXPECT_EQ(g->Text(), "wxhiyz\rwxyz");

    QMimeData picture;
    picture.setData("image/png", "not text");
    // Data with neither text nor an object ID is refused, and the text is unchanged.
    EXPECT_FALSE(deliver(picture, 2));
    EXPECT_EQ(g->Text(), "wxhiyz\rwxyz");
}
