// Minimal bodies of operations that the completion hooks provide in full.
// Each does the least the edit core needs and is replaced, with this file,
// when the hooks are built.

#include "editor/CodeEditField.h"

// Clipboard and Edit menu: not handled yet.
bool CodeEditField::_EditCut_Action() { return false; }
bool CodeEditField::_EditCopy_Action() { return false; }
bool CodeEditField::_EditPaste_Action() { return false; }
bool CodeEditField::_EditClear_Action() { return false; }
bool CodeEditField::_EditSelectAll_Action() { return false; }
void CodeEditField::Event_EnableMenuItems() { if (EnableMenuItems) EnableMenuItems(); }
