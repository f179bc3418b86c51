// Minimal bodies of operations that the completion hooks provide in full.
// Each does the least the edit core needs and is replaced, with this file,
// when the hooks are built.

#include "editor/CodeEditField.h"

// Completion hooks: no inline suggestion yet.
void CodeEditField::AutocompleteEOL() {}
bool CodeEditField::fetchAutocompleteOptions() { return false; }
void CodeEditField::AutocompleteManual() {}
