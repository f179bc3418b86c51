// Focus: what the control does when it gains and loses the keyboard focus,
// and the class-wide record of the control that gained it last.
#include "editor/CodeEditField.h"

void CodeEditField::Event_GotFocus() {
    if (mWindowIsClosing.load()) return;
    hasFocus = true;
    if (GotFocus) GotFocus();
    enableBlinker(SelLength() == 0);
    redrawChanges();
    mCurrentfocusedfield = this;
}

void CodeEditField::Event_LostFocus() {
    if (mWindowIsClosing.load()) return;
    loseFocus();
}

void CodeEditField::loseFocus() {
    // The next edit begins a new undo group.
    CurrentEventID = 0;
    hasFocus = false;
    if (LostFocus) LostFocus();
    enableBlinker(false);
    redrawChanges();
}
