/*
 * Checks that currentModifiers reads the installed fake keyboard unless an EventModifiersScope is
 * active, in which case the innermost scope wins. It also checks that modifiersOfEvent maps Qt
 * modifier flags onto the three KeyModifiers fields.
 */
#include "platform/KeyboardState.h"

#include "support/FakeKeyboardState.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>

TEST(KeyboardState, LiveStateComesFromTheInstalledKeyboard) {
    testsupport::ScopedFakeKeyboard keyboard;
    // A fresh fake keyboard holds nothing, so the live state is the default, with all three fields
    // false.
    EXPECT_EQ(currentModifiers(), KeyModifiers{});
    keyboard.held().shift = true;
    keyboard.held().command = true;
    // The fields run shift, option, command, so shift plus command reads as true, false, true.
    EXPECT_EQ(currentModifiers(), (KeyModifiers{true, false, true}));
}

TEST(KeyboardState, TheHandledEventsModifiersWinOverTheLiveState) {
    testsupport::ScopedFakeKeyboard keyboard;
    keyboard.held().option = true;
    {
        EventModifiersScope outer(KeyModifiers{true, false, false});
        EXPECT_EQ(currentModifiers(), (KeyModifiers{true, false, false}));
        {
            EventModifiersScope inner(KeyModifiers{false, false, true});
            EXPECT_EQ(currentModifiers(), (KeyModifiers{false, false, true}));
        }
        // Leaving the inner scope brings back the outer scope's modifiers, not the live
        // keyboard's.
        EXPECT_EQ(currentModifiers(), (KeyModifiers{true, false, false}));
    }
    // Once both scopes end, the live keyboard answers again, with its option alone.
    EXPECT_EQ(currentModifiers(), (KeyModifiers{false, true, false}));
}

TEST(KeyboardState, QtEventsCarryTheirModifiers) {
    testsupport::ScopedFakeKeyboard keyboard;
    struct Case {
        Qt::KeyboardModifiers qt;
        KeyModifiers want;
    };
    // Qt's Alt maps to option and Control to command, while Keypad, Meta and GroupSwitch set
    // nothing, so Meta with GroupSwitch gives the default.
    const Case cases[] = {
        {Qt::NoModifier, {}},
        {Qt::ShiftModifier, {true, false, false}},
        {Qt::AltModifier, {false, true, false}},
        {Qt::ControlModifier, {false, false, true}},
        {Qt::ShiftModifier | Qt::ControlModifier | Qt::KeypadModifier, {true, false, true}},
        {Qt::MetaModifier | Qt::GroupSwitchModifier, {}},
    };
    for (const Case& c : cases) {
        const QKeyEvent key(QEvent::KeyPress, Qt::Key_Left, c.qt);
        EXPECT_EQ(modifiersOfEvent(key), c.want);
        // A scope built from the event reports what modifiersOfEvent returned, and it ends with
        // each pass of the loop.
        EventModifiersScope scope(key);
        EXPECT_EQ(currentModifiers(), c.want);
    }
    const QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                            Qt::LeftButton, Qt::ShiftModifier);
    // Mouse events carry modifiers too: Shift on a click sets only the first field.
    EventModifiersScope scope(click);
    EXPECT_EQ(currentModifiers(), (KeyModifiers{true, false, false}));
}
