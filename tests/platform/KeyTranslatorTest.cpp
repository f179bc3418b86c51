/*
 * Checks how key presses become typed text. One kind of translator is built from an xkb keymap and
 * a locale, composing dead keys and Compose sequences through the locale's compose table; the
 * other passes through the toolkit's text or the editing key. Each sequence case feeds a new
 * translator its presses, as native xkb keycodes with native modifiers. It compares each result's
 * text and whether it is still composing, since a waiting dead key is kept between calls. Later
 * tests build KeyInput from Qt key events and swap the translator that keyTranslator() returns.
 * They also cover when the toolkit's input method is wanted and an X11 keymap that follows the
 * server's changes.
 */
#include "platform/KeyTranslator.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>

#include <string>
#include <vector>

namespace {

namespace NM = NativeModifier;

// xkb keycodes (evdev code + 8) of the keys the cases press.
enum Code : uint32_t {
    kTilde = 49,   // TLDE: German dead circumflex
    kBracket = 34, // AD11: French dead circumflex, with Shift dead diaeresis
    kQuote = 48,   // AC11: US international dead acute
    kAcute = 21,   // AE12: German dead acute, Shift dead grave, AltGr dead cedilla
    // The letter keys are named by the US layout's letter. Other layouts give other characters: kZ
    // is "y" in German and kQ is "a" in French, as the cases show.
    kQ = 24,
    kW = 25,
    kE = 26,
    kI = 31,
    kO = 32,
    kC = 54,
    kX = 53,
    kZ = 52,
    kS = 39,
    // The 7 key of the digit row, which French gives as "è" unshifted and German gives as "{" with
    // AltGr.
    k7 = 16,
    kSpace = 65,
    kLeftShift = 50,
    kRightAlt = 108,
};

// One key press. A nonzero editingKey marks an editing key, whose control character wins over the
// keymap and drops a waiting dead key.
struct Press {
    uint32_t code;
    uint32_t modifiers = 0;
    char32_t editingKey = 0;
};

// The expected list is checked one entry per press, and a length mismatch fails before any press
// is translated.
struct Sequence {
    const char* name;
    KeymapNames keymap;
    std::vector<Press> presses;
    std::vector<KeyText> expected; // one per press
};

// Variant and options default to empty. The option "compose:ralt" makes the right Alt key start
// Compose sequences, as the compose cases use it.
KeymapNames layout(const char* name, const char* variant = "", const char* options = "") {
    KeymapNames n;
    n.layout = name;
    n.variant = variant;
    n.options = options;
    return n;
}

// Nothing typed yet and still composing: a dead key or Compose key is waiting for the next press.
const KeyText waiting{U"", true};
KeyText typed(const char32_t* text) {
    return {text, false};
}

// The locale chooses the compose table. An empty locale gives none, and dead keys then type their
// spacing character.
void runSequence(const Sequence& s, const std::string& locale) {
    SCOPED_TRACE(s.name);
    // A new translator for each sequence, so no waiting dead key carries over from one case into
    // the next.
    auto translator = makeXkbKeyTranslator(s.keymap, locale);
    ASSERT_TRUE(translator) << "keymap " << s.keymap.layout << "(" << s.keymap.variant << ")";
    EXPECT_TRUE(translator->hasKeymap());
    ASSERT_EQ(s.presses.size(), s.expected.size());
    for (size_t i = 0; i < s.presses.size(); ++i) {
        KeyInput in;
        in.nativeScanCode = s.presses[i].code;
        in.nativeModifiers = s.presses[i].modifiers;
        in.editingKey = s.presses[i].editingKey;
        in.text = U"?"; // the toolkit's text never wins over the keymap
        const KeyText got = translator->translate(in);
        const std::u32string& want = s.expected[i].text;
        // Reports the result's length and first code point in hex, rather than the text itself,
        // when it differs.
        EXPECT_TRUE(got.text == want) << "press " << i << ": got " << got.text.size() << " cells, first U+"
                                      << std::hex << (got.text.empty() ? 0u : uint32_t(got.text[0]));
        EXPECT_EQ(got.composing, s.expected[i].composing) << "press " << i;
    }
}

} // namespace

TEST(KeyTranslator, DeadKeysComposeThroughTheComposeTable) {
    const Sequence cases[] = {
        {"German circumflex + e", layout("de"), {{kTilde}, {kE}}, {waiting, typed(U"\u00EA")}},
        {"German circumflex + Shift e",
         layout("de"),
         {{kTilde}, {kE, NM::Shift}},
         {waiting, typed(U"\u00CA")}},
        {"French diaeresis + i", layout("fr"), {{kBracket, NM::Shift}, {kI}}, {waiting, typed(U"\u00EF")}},
        {"French circumflex + o", layout("fr"), {{kBracket}, {kO}}, {waiting, typed(U"\u00F4")}},
        {"US international acute + e", layout("us", "intl"), {{kQuote}, {kE}}, {waiting, typed(U"\u00E9")}},
        {"dead key + space gives its spacing character",
         layout("de"),
         {{kTilde}, {kSpace}},
         {waiting, typed(U"^")}},
        // The Compose table's spacing form of a diaeresis is the quotation mark.
        {"French diaeresis + space",
         layout("fr"),
         {{kBracket, NM::Shift}, {kSpace}},
         {waiting, typed(U"\"")}},
        {"dead key twice", layout("de"), {{kTilde}, {kTilde}}, {waiting, typed(U"^")}},
        {"Shift pressed while a dead key waits",
         layout("de"),
         {{kTilde}, {kLeftShift, 0}, {kE, NM::Shift}},
         {waiting, waiting, typed(U"\u00CA")}},
        {"compose key sequence",
         layout("us", "", "compose:ralt"),
         {{kRightAlt}, {kO}, {kC}},
         {waiting, waiting, typed(U"\u00A9")}},
        {"each key after a composed one starts afresh",
         layout("de"),
         {{kTilde}, {kE}, {kE}},
         {waiting, typed(U"\u00EA"), typed(U"e")}},
    };
    // This locale supplies the compose table that every case above depends on.
    for (const auto& s : cases)
        runSequence(s, "en_US.UTF-8");
}

// A key the waiting dead keys do not combine with types the dead keys' spacing characters followed
// by itself, all in one result.
TEST(KeyTranslator, DeadKeyBeforeAKeyThatDoesNotCombineTypesBoth) {
    const Sequence cases[] = {
        {"German circumflex + q", layout("de"), {{kTilde}, {kQ}}, {waiting, typed(U"^q")}},
        {"French circumflex + x", layout("fr"), {{kBracket}, {kX}}, {waiting, typed(U"^x")}},
        {"German circumflex + o umlaut", layout("de"), {{kTilde}, {47}}, {waiting, typed(U"^\u00F6")}},
        // Two dead keys that wait together, then a key neither combines with.
        {"circumflex, grave, x",
         layout("de"),
         {{kTilde}, {kAcute, NM::Shift}, {kX}},
         {waiting, waiting, typed(U"^`x")}},
        // A dead key that does not combine with the waiting one waits itself.
        {"circumflex, cedilla, c",
         layout("de"),
         {{kTilde}, {kAcute, NM::AltGr}, {kC}},
         {waiting, {U"^", true}, typed(U"\u00E7")}},
        {"compose key + keys without a sequence",
         layout("us", "", "compose:ralt"),
         {{kRightAlt}, {kQ}, {kQ}},
         {waiting, typed(U"q"), typed(U"q")}},
    };
    for (const auto& s : cases)
        runSequence(s, "en_US.UTF-8");
}

// The level and group come only from the press's native modifiers: NM::group(1) selects the second
// layout of "us,de", where kZ types "y".
TEST(KeyTranslator, LayoutsLevelsAndGroupsComeFromTheEventsModifiers) {
    const Sequence cases[] = {
        {"German letters",
         layout("de"),
         {{kZ}, {kZ, NM::Shift}, {kE, NM::CapsLock}},
         {typed(U"y"), typed(U"Y"), typed(U"E")}},
        {"German AltGr layer",
         layout("de"),
         {{kQ, NM::AltGr}, {kE, NM::AltGr}, {k7, NM::AltGr}},
         {typed(U"@"), typed(U"\u20AC"), typed(U"{")}},
        {"French AZERTY",
         layout("fr"),
         {{kQ}, {kW}, {k7}, {k7, NM::Shift}},
         {typed(U"a"), typed(U"z"), typed(U"\u00E8"), typed(U"7")}},
        {"US AltGr international",
         layout("us", "altgr-intl"),
         {{kE, NM::AltGr}, {kE, NM::AltGr | NM::Shift}},
         {typed(U"\u00E9"), typed(U"\u00C9")}},
        {"second group of two layouts",
         layout("us,de"),
         {{kZ}, {kZ, NM::group(1)}, {kQ, NM::group(1) | NM::AltGr}},
         {typed(U"z"), typed(U"y"), typed(U"@")}},
        {"modifier keys type nothing", layout("de"), {{kLeftShift}, {kRightAlt}}, {typed(U""), typed(U"")}},
    };
    for (const auto& s : cases)
        runSequence(s, "en_US.UTF-8");
}

// Editing keys bypass the keymap. Control shortcuts give the keymap's letter and leave a waiting
// dead key waiting, composing true, so the next letter still composes.
TEST(KeyTranslator, EditingKeysAndControlShortcuts) {
    const Sequence cases[] = {
        {"editing key gives its control character",
         layout("de"),
         {{kE, 0, 28}, {kE, NM::Shift, 9}},
         {typed(U"\x1C"), typed(U"\t")}},
        {"editing key forgets a waiting dead key",
         layout("de"),
         {{kTilde}, {0, 0, 8}, {kE}},
         {waiting, typed(U"\b"), typed(U"e")}},
        {"Return after a dead key is Return alone",
         layout("de"),
         {{kTilde}, {36, 0, 13}, {kE}},
         {waiting, typed(U"\r"), typed(U"e")}},
        // Ctrl+letter is the letter, never a control character (Ctrl+H is not
        // Backspace), and a waiting dead key is left alone.
        {"Ctrl letters",
         layout("us"),
         {{43 /* h */, NM::Control}, {kS, NM::Control | NM::Shift}},
         {typed(U"h"), typed(U"S")}},
        {"Ctrl between a dead key and its letter",
         layout("de"),
         {{kTilde}, {kS, NM::Control}, {kE}},
         {waiting, {U"s", true}, typed(U"\u00EA")}},
    };
    for (const auto& s : cases)
        runSequence(s, "en_US.UTF-8");
}

// With an empty locale there is no compose table, so a dead key types its spacing character at
// once and the next key types alone.
TEST(KeyTranslator, WithoutComposeTableDeadKeysTypeTheirSpacingCharacter) {
    const Sequence cases[] = {
        {"German circumflex", layout("de"), {{kTilde}, {kE}}, {typed(U"^"), typed(U"e")}},
        {"French diaeresis", layout("fr"), {{kBracket, NM::Shift}}, {typed(U"\u00A8")}},
    };
    for (const auto& s : cases)
        runSequence(s, "");
}

// Codes the keymap has no key for (0, 3 and 100000) return the toolkit's text, not composing.
TEST(KeyTranslator, KeysTheKeymapCannotTranslateKeepTheToolkitsText) {
    auto translator = makeXkbKeyTranslator(layout("de"), "en_US.UTF-8");
    ASSERT_TRUE(translator);
    struct Case {
        uint32_t code;
        std::u32string text;
    };
    for (const Case& c : {Case{0, U"x"}, Case{3, U"y"}, Case{100000, U"\u00E9"}}) {
        KeyInput in;
        in.nativeScanCode = c.code;
        in.text = c.text;
        EXPECT_EQ(translator->translate(in), (KeyText{c.text, false})) << c.code;
    }
    // A synthetic key keeps a waiting dead key waiting.
    KeyInput dead;
    dead.nativeScanCode = kTilde;
    EXPECT_EQ(translator->translate(dead), waiting);
    // No scan code: the toolkit's text comes back, but composing stays true and the circumflex
    // still waits, so the following e gives "ê".
    KeyInput synthetic;
    synthetic.text = U"z";
    EXPECT_EQ(translator->translate(synthetic), (KeyText{U"z", true}));
    KeyInput e;
    e.nativeScanCode = kE;
    EXPECT_EQ(translator->translate(e), typed(U"\u00EA"));
}

TEST(KeyTranslator, ResetForgetsAWaitingDeadKey) {
    auto translator = makeXkbKeyTranslator(layout("de"), "en_US.UTF-8");
    ASSERT_TRUE(translator);
    KeyInput dead, e;
    dead.nativeScanCode = kTilde;
    e.nativeScanCode = kE;
    EXPECT_EQ(translator->translate(dead), waiting);
    // After reset the next e types plainly, because the waiting circumflex is gone.
    translator->reset();
    EXPECT_EQ(translator->translate(e), typed(U"e"));
}

TEST(KeyTranslator, UnknownLayoutMakesNoTranslator) {
    // A layout name the keymap library cannot resolve gives no translator rather than one without
    // a keymap.
    EXPECT_FALSE(makeXkbKeyTranslator(layout("no-such-layout"), "en_US.UTF-8"));
}

TEST(KeyTranslator, PassThroughGivesEditingKeyOrToolkitText) {
    auto translator = makePassThroughKeyTranslator();
    EXPECT_FALSE(translator->hasKeymap());
    KeyInput in;
    in.nativeScanCode = kTilde;
    in.text = U"\u00EA";
    EXPECT_EQ(translator->translate(in), typed(U"\u00EA"));
    // Once editingKey is set, its control character replaces the toolkit's text.
    in.editingKey = 127;
    EXPECT_EQ(translator->translate(in), typed(U"\x7F"));
    // An empty input gives empty text, not composing.
    EXPECT_EQ(translator->translate(KeyInput{}), typed(U""));
}

TEST(KeyTranslator, QtKeyEventsBecomeKeyInput) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::u32string wantText;
        char32_t wantEditingKey;
    };
    // Ctrl+letter keeps the letter, uppercase only with Shift. The editing keys map to fixed
    // codes: the arrows to 28..31, Backtab to 9 like Tab, and F5 and Insert both to 16. Keys with
    // neither text nor an editing code, such as a dead key or Shift, give empty text and 0.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", U"a", 0},
        {Qt::Key_A, Qt::ShiftModifier, "A", U"A", 0},
        {Qt::Key_E, Qt::NoModifier, QString::fromUtf8("\xC3\xAA"), U"\u00EA", 0},
        {Qt::Key_Dead_Circumflex, Qt::NoModifier, "", U"", 0},
        // Ctrl+letter: the letter, not the control character.
        {Qt::Key_H, Qt::ControlModifier, "\x08", U"h", 0},
        {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, "\x01", U"A", 0},
        {Qt::Key_Backspace, Qt::NoModifier, "\x08", U"", 8},
        {Qt::Key_Delete, Qt::NoModifier, "\x7F", U"", 127},
        {Qt::Key_Tab, Qt::NoModifier, "\t", U"", 9},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", U"", 9},
        {Qt::Key_Return, Qt::NoModifier, "\r", U"", 13},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", U"", 13},
        {Qt::Key_Escape, Qt::NoModifier, "\x1B", U"", 27},
        {Qt::Key_Left, Qt::NoModifier, "", U"", 28},
        {Qt::Key_Right, Qt::ShiftModifier, "", U"", 29},
        {Qt::Key_Up, Qt::AltModifier, "", U"", 30},
        {Qt::Key_Down, Qt::KeypadModifier, "", U"", 31},
        {Qt::Key_Home, Qt::NoModifier, "", U"", 1},
        {Qt::Key_End, Qt::NoModifier, "", U"", 4},
        {Qt::Key_PageUp, Qt::NoModifier, "", U"", 11},
        {Qt::Key_PageDown, Qt::NoModifier, "", U"", 12},
        {Qt::Key_F5, Qt::NoModifier, "", U"", 16},
        {Qt::Key_Insert, Qt::NoModifier, "", U"", 16},
        {Qt::Key_Shift, Qt::ShiftModifier, "", U"", 0},
    };
    for (const Case& c : cases) {
        // Every event carries the same native scan code and modifiers, which must be copied into
        // KeyInput unchanged whatever the key.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, 26, 0x65, NM::Shift | NM::group(1),
                              c.text);
        const KeyInput in = keyInputFromEvent(event);
        EXPECT_TRUE(in.text == c.wantText) << std::hex << c.key;
        EXPECT_EQ(in.editingKey, c.wantEditingKey) << std::hex << c.key;
        EXPECT_EQ(in.nativeScanCode, 26u);
        EXPECT_EQ(in.nativeModifiers, NM::Shift | NM::group(1));
    }
}

TEST(KeyTranslator, OffscreenKeysPassTheToolkitsTextThrough) {
    // On the offscreen platform the standard translator has no keymap, so it passes the toolkit's
    // text through.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) GTEST_SKIP() << "not offscreen";
    setKeyTranslator(nullptr);
    KeyTranslator& standard = keyTranslator();
    EXPECT_FALSE(standard.hasKeymap());
    const QKeyEvent e(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, QString::fromUtf8("\xC3\xAA"));
    EXPECT_EQ(standard.translate(keyInputFromEvent(e)), typed(U"\u00EA"));
    const QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    // Left has no text; its editing key 28 comes out as the control character "\x1C".
    EXPECT_EQ(standard.translate(keyInputFromEvent(left)), typed(U"\x1C"));

    // A replacement takes over until it is removed.
    std::shared_ptr<KeyTranslator> german = makeXkbKeyTranslator(layout("de"), "en_US.UTF-8");
    ASSERT_TRUE(german);
    setKeyTranslator(german);
    // The replacement is what keyTranslator() returns. Setting null brings back the very same
    // standard object, not a new one.
    EXPECT_EQ(&keyTranslator(), german.get());
    setKeyTranslator(nullptr);
    EXPECT_EQ(&keyTranslator(), &standard);
}

TEST(KeyTranslator, ToolkitInputMethodIsLeftOutOnlyWhenTheKeymapComposes) {
    // Both the value and whether the variable is set at all are saved, because unset and empty are
    // cases of their own below.
    const QByteArray saved = qgetenv("QT_IM_MODULE");
    const bool wasSet = qEnvironmentVariableIsSet("QT_IM_MODULE");
    std::shared_ptr<KeyTranslator> german = makeXkbKeyTranslator(layout("de"), "en_US.UTF-8");
    ASSERT_TRUE(german);
    struct Case {
        bool keymap;
        const char* module; // nullptr: unset
        bool wanted;
    };
    // With a keymap, the toolkit's input method is left out when the module is unset, empty or
    // "compose", and wanted for any other module such as "ibus". Without a keymap it is always
    // wanted.
    const Case cases[] = {
        {true, nullptr, false}, {true, "", false},      {true, "compose", false},
        {true, "ibus", true},   {false, nullptr, true}, {false, "compose", true},
    };
    for (const Case& c : cases) {
        setKeyTranslator(c.keymap ? german : std::shared_ptr<KeyTranslator>(makePassThroughKeyTranslator()));
        if (c.module)
            qputenv("QT_IM_MODULE", c.module);
        else
            qunsetenv("QT_IM_MODULE");
        EXPECT_EQ(toolkitInputMethodWanted(), c.wanted)
            << c.keymap << " " << (c.module ? c.module : "(unset)");
    }
    // Restores the standard translator and the environment so later tests see them as before.
    setKeyTranslator(nullptr);
    if (wasSet)
        qputenv("QT_IM_MODULE", saved);
    else
        qunsetenv("QT_IM_MODULE");
}

// Runs only in an X11 session (QT_QPA_PLATFORM=xcb, e.g. under xvfb-run).
TEST(KeyTranslator, X11KeymapComesFromTheServerAndFollowsItsChanges) {
    // Needs a real X server, because the keymap is read from it.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "not an X11 session";
    setKeyTranslator(nullptr);
    KeyTranslator& standard = keyTranslator();
    ASSERT_TRUE(standard.hasKeymap());
    KeyInput z;
    z.nativeScanCode = kZ;
    // Without this tool the server's keymap cannot be changed, so the rest of the test is skipped.
    const QString setxkbmap = QStandardPaths::findExecutable("setxkbmap");
    if (setxkbmap.isEmpty()) GTEST_SKIP() << "setxkbmap is not installed";
    ASSERT_EQ(QProcess::execute(setxkbmap, {"us"}), 0);
    // The change reaches the translator through the event loop, so events are run until z
    // translates as expected instead of checking once.
    EXPECT_TRUE(testsupport::runEventsUntil([&] { return standard.translate(z) == typed(U"z"); }));
    ASSERT_EQ(QProcess::execute(setxkbmap, {"de"}), 0);
    EXPECT_TRUE(testsupport::runEventsUntil([&] { return standard.translate(z) == typed(U"y"); }));
    KeyInput dead, e;
    dead.nativeScanCode = kTilde;
    e.nativeScanCode = kE;
    EXPECT_EQ(standard.translate(dead), waiting);
    EXPECT_EQ(standard.translate(e), typed(U"\u00EA"));
    // Leaves the server on the US layout afterwards; the result is not checked.
    QProcess::execute(setxkbmap, {"us"});
}
