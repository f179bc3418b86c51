// The Description box against a plain QPlainTextEdit: both get the same
// text, the same selection and the same event. The box either refuses the
// event before its document changes (the bell, no change at all), and only
// where the plain control's result would pass a limit, or its text is then
// exactly the plain control's, within both limits, without the bell. What
// the box does is judged right after the event, before any queued event
// runs, and again once they have run: nothing is left for later.
#include "support/FakePlatform.h"

#include "app/DescriptionBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kParagraph = DescriptionBox::longestParagraph;
constexpr std::size_t kText = DescriptionBox::longestText;

// A character outside the basic plane (MATHEMATICAL BOLD CAPITAL A).
const QString kAstral = QString::fromUcs4(U"\U0001D400");

// The limits as the Description counts them: a surrogate pair is one
// character, a paragraph break is one character.
struct Size {
    std::size_t characters = 0;
    std::size_t longestParagraph = 0;
};

Size sizeOf(const QString& text) {
    Size s;
    std::size_t paragraph = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QChar::ParagraphSeparator) {
            ++s.characters;
            s.longestParagraph = std::max(s.longestParagraph, paragraph);
            paragraph = 0;
        } else if (!(c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())) {
            ++s.characters;
            ++paragraph;
        }
    }
    s.longestParagraph = std::max(s.longestParagraph, paragraph);
    return s;
}

bool withinLimits(const QString& text) {
    const Size s = sizeOf(text);
    return s.longestParagraph <= kParagraph && s.characters <= kText;
}

// The document's text, paragraph breaks as U+2029.
QString textOf(const QPlainTextEdit& edit) {
    QTextCursor all(edit.document());
    all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    return all.selectedText();
}

QString lines(int count, int length) {
    QString text;
    text.reserve(qsizetype(count) * (length + 1));
    for (int i = 0; i < count; ++i) {
        if (i) text += QChar::ParagraphSeparator;
        text += QString(length, u't');
    }
    return text;
}

const Qt::KeyboardModifier kModifiers[] = {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier,
                                           Qt::MetaModifier,  Qt::KeypadModifier,  Qt::GroupSwitchModifier};
const char* const kModifierNames[] = {"Shift", "Ctrl", "Alt", "Meta", "Keypad", "GroupSwitch"};

// The modifier subset numbered `bits` (bit i: kModifiers[i]).
Qt::KeyboardModifiers modifiersOf(int bits) {
    Qt::KeyboardModifiers m;
    for (int i = 0; i < 6; ++i)
        if (bits & (1 << i)) m |= kModifiers[i];
    return m;
}

std::string nameOf(int bits) {
    std::string name;
    for (int i = 0; i < 6; ++i)
        if (bits & (1 << i)) name += std::string(name.empty() ? "" : "+") + kModifierNames[i];
    return name.empty() ? "no modifier" : name;
}

std::string shown(const QString& text) {
    std::string out;
    for (const QChar c : text) {
        if (c == u'\n')
            out += "\\n";
        else if (c == QChar::ParagraphSeparator)
            out += "\\P";
        else
            out += QString(c).toStdString();
    }
    return '"' + out + '"';
}

// The texts: name, text (breaks as U+2029), and where to put the caret or
// the selection in it.
struct Place {
    const char* what;
    int anchor, position;
};
struct Fixture {
    const char* name;
    QString text;
    std::vector<Place> places;
};

// Two paragraphs of 5,001 characters: joining them passes the paragraph
// limit.
Fixture halves() {
    const int joint = int(kParagraph / 2 + 1);
    const QString half(joint, u'h');
    return {"two halves",
            half + QChar::ParagraphSeparator + half,
            {{"at the end of the first paragraph", joint, joint},
             {"at the start of the second", joint + 1, joint + 1},
             {"the break and a character either side", joint - 1, joint + 1},
             {"the same selected backwards", joint + 1, joint - 1},
             {"the break and two characters either side", joint - 2, joint + 2}}};
}

// A paragraph of `length` characters between two short ones.
Fixture longParagraph(const char* name, int length) {
    return {name,
            QString("a") + QChar::ParagraphSeparator + QString(length, u'f') + QChar::ParagraphSeparator +
                "z",
            {{"at the end of the long paragraph", 2 + length, 2 + length},
             {"at its start", 2, 2},
             {"its last character and the break after it", 1 + length, 3 + length}}};
}

// A paragraph of 9,999 characters, a hundred of them outside the basic
// plane, the last one among them.
Fixture astralParagraph() {
    QString p;
    for (int i = 0; i < 99; ++i)
        p += QString(98, u'p') + kAstral;
    p += QString(int(kParagraph) - 1 - 99 * 99 - 1, u'p') + kAstral;
    const int end = 2 + int(p.size());
    return {"a paragraph of 9,999 characters with pairs",
            QString("b") + QChar::ParagraphSeparator + p + QChar::ParagraphSeparator + "c",
            {{"at the end of the paragraph", end, end}, {"its last pair selected", end - 2, end}}};
}

// 1,000 lines of 999 characters: 999,999 characters; with one more
// character at the end, 1,000,000.
Fixture bigText(bool full) {
    QString text = lines(int(kText / 1000), 999);
    if (full) text += u'e';
    const int end = int(text.size());
    return {full ? "1,000,000 characters" : "999,999 characters",
            text,
            {{"at the end", end, end},
             {"the last break selected", end - 1000 - (full ? 1 : 0), end - 999 - (full ? 1 : 0)}}};
}

// What differs from what the box has to do, collected so that one failure
// lists the cases (the first few of them in full).
class Findings {
public:
    explicit Findings(const char* what) : mWhat(what) {}
    ~Findings() {
        if (mList.empty()) return;
        std::ostringstream out;
        out << mList.size() << " " << mWhat << " cases went wrong; the first:\n";
        for (std::size_t i = 0; i < mList.size() && i < 25; ++i)
            out << "  " << mList[i] << "\n";
        ADD_FAILURE() << out.str();
    }
    Findings(const Findings&) = delete;
    Findings& operator=(const Findings&) = delete;
    void add(const std::string& what) { mList.push_back(what); }

private:
    const char* mWhat;
    std::vector<std::string> mList;
};

// Keeps the text cursor's warnings of a position out of range (an input
// method's range outside the text gives them) out of the output.
class QuietCursorWarnings {
public:
    QuietCursorWarnings() { previous = qInstallMessageHandler(&filter); }
    ~QuietCursorWarnings() { qInstallMessageHandler(previous); }
    QuietCursorWarnings(const QuietCursorWarnings&) = delete;
    QuietCursorWarnings& operator=(const QuietCursorWarnings&) = delete;

private:
    static void filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtWarningMsg && message.startsWith(QLatin1String("QTextCursor::setPosition: Position")))
            return;
        if (previous) previous(type, context, message);
    }
    static inline QtMessageHandler previous = nullptr;
};

// Counts the changes of a document while it lives.
class ChangeCount {
public:
    explicit ChangeCount(QTextDocument* document)
        : mConnection(QObject::connect(document, &QTextDocument::contentsChange, document,
                                       [this](int, int, int) { ++count; })) {}
    ~ChangeCount() { QObject::disconnect(mConnection); }
    ChangeCount(const ChangeCount&) = delete;
    ChangeCount& operator=(const ChangeCount&) = delete;
    int count = 0;

private:
    QMetaObject::Connection mConnection;
};

class DescriptionDifferential : public ::testing::Test {
protected:
    void SetUp() override {
        holder = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(holder.get());
        box = new DescriptionBox;
        plain = new QPlainTextEdit;
        for (QPlainTextEdit* edit : both()) {
            edit->setFixedSize(420, 260);
            // One line a paragraph: the long paragraphs lay out quickly.
            edit->setLineWrapMode(QPlainTextEdit::NoWrap);
            layout->addWidget(edit);
            QObject::connect(edit->document(), &QTextDocument::contentsChange, edit,
                             [this](int, int removed, int added) {
                                 if (removed || added) stale = true;
                             });
        }
    }
    void TearDown() override {
        holder.reset();
        QGuiApplication::clipboard()->clear();
    }

    std::vector<QPlainTextEdit*> both() const { return {box, plain}; }

    // Gives both controls the fixture's text, unless they hold it already
    // (undoing back to it when they have changed it; the steps undone are
    // dropped, so that neither control has one to redo), and the selection
    // of `place`.
    void load(const Fixture& fixture, const Place& place) {
        if (stale && loaded == fixture.name) {
            for (QPlainTextEdit* edit : both()) {
                while (edit->document()->isUndoAvailable())
                    edit->document()->undo();
                edit->document()->clearUndoRedoStacks(QTextDocument::RedoStack);
            }
            stale = !(textOf(*box) == fixture.text && textOf(*plain) == fixture.text);
        }
        if (stale || loaded != fixture.name) {
            box->setDescription(fixture.text.toStdString());
            plain->setPlainText(fixture.text);
            ASSERT_EQ(textOf(*box), fixture.text);
            ASSERT_EQ(textOf(*plain), fixture.text);
            loaded = fixture.name;
            stale = false;
        }
        for (QPlainTextEdit* edit : both()) {
            edit->setOverwriteMode(false);
            QTextCursor c(edit->document());
            // (Inside an edit block the cursor does not lay the paragraph out
            // for its place on the line.)
            c.beginEditBlock();
            c.setPosition(place.anchor);
            c.setPosition(place.position, QTextCursor::KeepAnchor);
            c.endEditBlock();
            edit->setTextCursor(c);
            if (onScreen) edit->ensureCursorVisible();
        }
    }

    // Judges the box against the plain control right after the same event
    // reached both: the box's document changed `changes` times and the bell
    // rang `bells` times, from `before` with the selection `selectionBefore`.
    // Empty when right, else what went wrong.
    std::string judge(const QString& before, const QTextCursor& selectionBefore, int changes,
                      int bells) const {
        const QString mine = textOf(*box);
        const QString theirs = textOf(*plain);
        if (changes == 0 && bells == 1) {
            if (mine != before) return "refused, yet the text changed";
            if (box->textCursor() != selectionBefore) return "refused, yet the selection changed";
            if (withinLimits(theirs))
                return "refused, though the plain control's text stays within the limits (it ends " +
                       shown(theirs.right(12)) + ", " + std::to_string(theirs.size() - before.size()) +
                       " longer)";
            return {};
        }
        std::string wrong;
        if (bells != 0) wrong += "the bell rang " + std::to_string(bells) + " times; ";
        if (mine != theirs) {
            qsizetype at = 0;
            while (at < mine.size() && at < theirs.size() && mine[at] == theirs[at])
                ++at;
            const qsizetype from = std::max<qsizetype>(0, at - 3);
            wrong += "the text differs from the plain control's at " + std::to_string(at) + " (box " +
                     shown(mine.mid(from, 10)) + ", plain " + shown(theirs.mid(from, 10)) + ", lengths " +
                     std::to_string(mine.size()) + " and " + std::to_string(theirs.size()) + "); ";
        }
        if (!withinLimits(mine)) {
            const Size s = sizeOf(mine);
            wrong += "its text passes a limit (" + std::to_string(s.characters) +
                     " characters, a paragraph of " + std::to_string(s.longestParagraph) + "); ";
        }
        return wrong;
    }

    // Sends the event to the plain control and then to the box, judges the
    // box right after it, runs `after` (a key's release), then the queued
    // events, and requires the box to have done nothing more meanwhile.
    void compare(const std::string& what, Findings& findings, testsupport::FakeBeep& beeps,
                 const std::function<void(QWidget*)>& send, const std::function<void()>& after = {}) {
        const QString before = textOf(*box);
        const QTextCursor selectionBefore = box->textCursor();
        send(plain);
        beeps.count = 0;
        ChangeCount changes(box->document());
        send(box);
        std::string wrong = judge(before, selectionBefore, changes.count, beeps.count);
        if (changes.count == 0 && beeps.count == 1) ++refusals;
        if (textOf(*box) != before) ++changed;
        const QString now = textOf(*box);
        const int changesNow = changes.count, bellsNow = beeps.count;
        if (after) after();
        QCoreApplication::processEvents();
        if (wrong.empty() && (changes.count != changesNow || beeps.count != bellsNow || textOf(*box) != now))
            wrong = "the box changed again after the event (" + std::to_string(changes.count - changesNow) +
                    " changes, " + std::to_string(beeps.count - bellsNow) + " bells)";
        if (wrong.empty()) return;
        findings.add(what + ": " + wrong);
        loaded.clear(); // both controls start again from their texts
    }

    std::unique_ptr<QWidget> holder;
    DescriptionBox* box = nullptr;
    QPlainTextEdit* plain = nullptr;
    std::string loaded;
    // Whether a document changed since it was loaded.
    bool stale = false;
    // Whether the controls are shown (where the mouse meets them).
    bool onScreen = false;
    // The events the box refused, and those that changed its text.
    int refusals = 0;
    int changed = 0;
};

} // namespace

// Keys with modifiers (none, Shift and Ctrl everywhere, and a shuffled
// round of all the other subsets of Shift, Ctrl, Alt, Meta, Keypad and
// GroupSwitch): the deleting keys, Return, Enter, Tab, letters, the keys of
// Cut, Paste, Copy and Delete to the end of the line, and keys that only
// move. The box makes the break Return makes on Shift+Return (its own
// rule), so the plain control is given Return there.
TEST_F(DescriptionDifferential, KeysAreRefusedOnlyPastALimitAndOtherwiseActAsInAPlainControl) {
    struct Key {
        Qt::Key key;
        QString text;
    };
    const std::vector<Key> keys = {
        {Qt::Key_Backspace, "\b"}, {Qt::Key_Delete, "\x7f"}, {Qt::Key_Return, "\r"}, {Qt::Key_Enter, "\r"},
        {Qt::Key_Tab, "\t"},       {Qt::Key_A, "a"},         {Qt::Key_X, "x"},       {Qt::Key_V, "v"},
        {Qt::Key_K, "k"},          {Qt::Key_Insert, ""},     {Qt::Key_Home, ""},
    };
    const std::vector<Fixture> small = {halves(), longParagraph("a paragraph of 9,999 characters", 9999),
                                        longParagraph("a paragraph of 10,000 characters", 10000),
                                        astralParagraph()};
    // None, Shift and Ctrl with every key at every place; the other subsets
    // go round the keys and places in a shuffled order, two at a time, each
    // one coming several times.
    const std::vector<int> usual = {0, 1, 2};
    std::vector<int> others;
    for (int bits = 3; bits < 64; ++bits)
        others.push_back(bits);
    std::shuffle(others.begin(), others.end(), std::mt19937(20261215));

    QClipboard* clipboard = QGuiApplication::clipboard();
    testsupport::FakeBeep beeps;
    Findings findings("key");
    auto run = [&](const Fixture& fixture, const Place& place, const Key& key, int bits) {
        load(fixture, place);
        clipboard->setText(QStringLiteral("pq"));
        const Qt::KeyboardModifiers modifiers = modifiersOf(bits);
        const std::string what = std::string(fixture.name) + ", " + place.what + ": " +
                                 QKeySequence(key.key).toString().toStdString() + " with " + nameOf(bits);
        auto keyTo = [&](QEvent::Type type) {
            return [&, type](QWidget* target) {
                QKeyEvent e(type, key.key, modifiers, key.text);
                if (target == plain && e.matches(QKeySequence::InsertLineSeparator)) {
                    QKeyEvent asReturn(type, Qt::Key_Return, Qt::NoModifier, key.text);
                    QCoreApplication::sendEvent(target, &asReturn);
                    return;
                }
                QCoreApplication::sendEvent(target, &e);
            };
        };
        compare(what, findings, beeps, keyTo(QEvent::KeyPress), [&] {
            const auto release = keyTo(QEvent::KeyRelease);
            release(plain);
            release(box);
        });
    };
    std::size_t next = 0;
    for (const Fixture& fixture : small) {
        for (const Place& place : fixture.places) {
            for (const Key& key : keys) {
                std::vector<int> subsets = usual;
                for (int i = 0; i < 2; ++i)
                    subsets.push_back(others[next++ % others.size()]);
                for (const int bits : subsets)
                    run(fixture, place, key, bits);
            }
        }
    }
    ASSERT_GE(next, 3 * others.size());
    // The big texts take long to compare: fewer keys there.
    for (const Fixture& fixture : {bigText(false), bigText(true)})
        for (const Place& place : fixture.places)
            for (const Key& key : {keys[0], keys[1], keys[2], keys[5], keys[7]})
                for (const int bits : {0, 2})
                    run(fixture, place, key, bits);
    clipboard->clear();
    EXPECT_GT(refusals, 0);
    EXPECT_GT(changed, 0);
}

// Input methods' events: a commit string (none, short, with a line break)
// that replaces a range counted from the caret, inside the text, starting
// before or after it, or with a negative length; with and without a
// preedit string, with and without a selection.
TEST_F(DescriptionDifferential, InputMethodEventsAreRefusedOnlyPastALimitAndOtherwiseActAsInAPlainControl) {
    const Fixture halfTexts = halves(), short1 = longParagraph("a paragraph of 9,999 characters", 9999),
                  full = longParagraph("a paragraph of 10,000 characters", 10000), astral = astralParagraph();
    const std::vector<std::pair<const Fixture*, std::vector<Place>>> places = {
        {&halfTexts,
         {halfTexts.places[0], halfTexts.places[1], halfTexts.places[2], halfTexts.places[3],
          halfTexts.places[4]}},
        {&short1, {short1.places[0]}},
        {&full, {full.places[0], full.places[2]}},
        {&astral, {astral.places[0]}},
    };
    struct Preedit {
        const char* what;
        QString text;
        bool attribute; // with the cursor's attribute
    };
    const Preedit none{"no preedit", "", false}, preedit{"a preedit", "pre", true};
    const std::vector<std::pair<QString, Preedit>> inputs = {
        {"", none},
        {"", preedit},
        {"i", none},
        {"i\nj", none},
    };
    // A range's start counts from the caret (kCaret), from the start of the
    // text (before it when negative) or from its end (after it when
    // positive); kAll as its length is longer than the text.
    enum Origin { kCaret, kTextStart, kTextEnd };
    constexpr int kAll = 1 << 24;
    struct Range {
        const char* what;
        Origin origin;
        int start, length;
    };
    const Range ranges[] = {
        {"no range", kCaret, 0, 0},
        {"the previous character", kCaret, -1, 1},
        {"a character either side", kCaret, -1, 2},
        {"the previous character by a negative length", kCaret, 0, -1},
        {"backwards from after the next character", kCaret, 1, -2},
        {"backwards from before the caret", kCaret, -1, -1},
        {"from just before the text, into it", kTextStart, -1, 3},
        {"from after the text", kTextEnd, 2, 1},
        {"from just after the text, backwards", kTextEnd, 1, -1},
        {"past the end", kCaret, 0, kAll},
        {"backwards past the start", kCaret, 0, -kAll},
        {"from after the text, backwards past its start", kTextEnd, 2, -kAll},
    };
    testsupport::FakeBeep beeps;
    Findings findings("input method");
    auto run = [&](const Fixture& fixture, const Place& place, const QString& commit, const Preedit& preedit,
                   const Range& range) {
        load(fixture, place);
        const std::string what = std::string(fixture.name) + ", " + place.what + ": " + shown(commit) + ", " +
                                 preedit.what + ", " + range.what;
        // The caret the range counts from: the selection goes first when
        // the event brings input.
        const QTextCursor c = box->textCursor();
        const bool input = !commit.isEmpty() || !preedit.text.isEmpty() || range.length > 0;
        const int caret = input ? c.selectionStart() : c.position();
        const int length = int(fixture.text.size()) - (input ? c.selectionEnd() - c.selectionStart() : 0);
        const int start = range.origin == kCaret       ? range.start
                          : range.origin == kTextStart ? range.start - caret
                                                       : length - caret + range.start;
        QList<QInputMethodEvent::Attribute> attributes;
        if (preedit.attribute)
            attributes.append({QInputMethodEvent::Cursor, int(preedit.text.size()), 1, QVariant()});
        compare(what, findings, beeps, [&](QWidget* target) {
            QInputMethodEvent e(preedit.text, attributes);
            e.setCommitString(commit, start, range.length);
            QCoreApplication::sendEvent(target, &e);
        });
        if (preedit.text.isEmpty()) return;
        // The preedit goes again, as when the input method is done.
        for (QPlainTextEdit* edit : both()) {
            QInputMethodEvent done;
            QCoreApplication::sendEvent(edit, &done);
            if (!edit->textCursor().block().layout()->preeditAreaText().isEmpty()) loaded.clear();
        }
    };
    const QuietCursorWarnings quiet;
    for (const auto& [fixture, at] : places)
        for (const Place& place : at)
            for (const auto& [commit, preedit] : inputs)
                for (const Range& range : ranges)
                    run(*fixture, place, commit, preedit, range);
    for (const Fixture& fixture : {bigText(false), bigText(true)})
        for (const Place& place : fixture.places)
            for (const QString& commit : {QString("i"), QString("ij")})
                for (const Range& range : {ranges[0], ranges[2]})
                    run(fixture, place, commit, none, range);
    EXPECT_GT(refusals, 0);
    EXPECT_GT(changed, 0);
}

// A press with any modifiers inside the selection, then a move with the
// left button held past the drag distance. The box starts a drag exactly
// when the plain control does, offering to move the text as it does unless
// removing the selection would pass a limit, when it offers a copy only
// and rings; a press that extends the selection extends it as in the plain
// control; the box's text never changes.
TEST_F(DescriptionDifferential, ADragOfTheSelectionStartsAsInAPlainControlAndMovesNoTextPastALimit) {
    for (QPlainTextEdit* edit : both())
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    holder->show();
    onScreen = true;
    QCoreApplication::processEvents();
    const Fixture fixture = halves();
    const std::vector<Place> places = {fixture.places[2],
                                       fixture.places[3],
                                       fixture.places[4],
                                       {"a few characters of the first paragraph", 10, 20}};
    testsupport::FakeBeep beeps;
    Findings findings("drag");
    int copyOnlyDrags = 0, movingDrags = 0;
    auto selectionOf = [](const QPlainTextEdit* edit) {
        const QTextCursor c = edit->textCursor();
        return std::to_string(c.anchor()) + ".." + std::to_string(c.position());
    };
    for (const Place& place : places) {
        for (int bits = 0; bits < 64; ++bits) {
            const std::string what = std::string(place.what) + ": " + nameOf(bits);
            load(fixture, place);
            const QTextCursor selection = box->textCursor();
            QString rest = fixture.text;
            rest.remove(selection.selectionStart(), selection.selectionEnd() - selection.selectionStart());
            const bool removalFits = withinLimits(rest);
            const Qt::KeyboardModifiers modifiers = modifiersOf(bits);
            // A point on the selection's second character, the same in both.
            auto pointInside = [](const QPlainTextEdit* edit) {
                QTextCursor inside(edit->document());
                inside.setPosition(edit->textCursor().selectionStart() + 1);
                return edit->cursorRect(inside).center();
            };
            const QPoint at = pointInside(box);
            ASSERT_EQ(pointInside(plain), at);
            const QPoint away = at + QPoint(QApplication::startDragDistance() + 20, 0);
            auto mouse = [&](QEvent::Type type, QPoint point, Qt::MouseButton button,
                             Qt::MouseButtons buttons) {
                for (QPlainTextEdit* edit : both()) {
                    QMouseEvent e(type, point, edit->viewport()->mapToGlobal(point), button, buttons,
                                  modifiers);
                    QCoreApplication::sendEvent(edit->viewport(), &e);
                }
            };
            beeps.count = 0;
            ChangeCount changes(box->document());
            mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            if (selectionOf(box) != selectionOf(plain))
                findings.add(what + ": the press selects " + selectionOf(box) + " in the box, " +
                             selectionOf(plain) + " in the plain control");
            mouse(QEvent::MouseMove, away, Qt::NoButton, Qt::LeftButton);
            const QList<QDrag*> boxDrags = box->findChildren<QDrag*>();
            const QList<QDrag*> plainDrags = plain->findChildren<QDrag*>();
            bool copyOnly = false;
            if (boxDrags.size() != plainDrags.size() || boxDrags.size() > 1) {
                findings.add(what + ": " + std::to_string(boxDrags.size()) + " drags from the box, " +
                             std::to_string(plainDrags.size()) + " from the plain control");
            } else if (!boxDrags.empty()) {
                const Qt::DropActions offered = boxDrags.front()->supportedActions();
                copyOnly = !removalFits;
                ++(copyOnly ? copyOnlyDrags : movingDrags);
                const Qt::DropActions expected =
                    copyOnly ? Qt::DropActions(Qt::CopyAction) : plainDrags.front()->supportedActions();
                if (offered != expected)
                    findings.add(what + ": the box's drag offers actions " + std::to_string(int(offered)) +
                                 ", not " + std::to_string(int(expected)));
                if (boxDrags.front()->mimeData()->text() != plainDrags.front()->mimeData()->text())
                    findings.add(what + ": the box's drag carries " +
                                 shown(boxDrags.front()->mimeData()->text()) + ", the plain control's " +
                                 shown(plainDrags.front()->mimeData()->text()));
            }
            if (boxDrags.empty() && selectionOf(box) != selectionOf(plain))
                findings.add(what + ": the move selects " + selectionOf(box) + " in the box, " +
                             selectionOf(plain) + " in the plain control");
            mouse(QEvent::MouseButtonRelease, away, Qt::LeftButton, Qt::NoButton);
            qDeleteAll(boxDrags);
            qDeleteAll(plainDrags);
            QCoreApplication::processEvents();
            if (changes.count != 0)
                findings.add(what + ": the box's document changed " + std::to_string(changes.count) +
                             " times");
            if (beeps.count != (copyOnly ? 1 : 0))
                findings.add(what + ": the bell rang " + std::to_string(beeps.count) + " times");
        }
    }
    EXPECT_GT(copyOnlyDrags, 0);
    EXPECT_GT(movingDrags, 0);
}
