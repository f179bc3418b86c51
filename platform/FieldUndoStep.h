#pragma once

class QLineEdit;

// Ends a text field's undo step where it stands, so that the edit that
// follows is a step of its own, as the field's own paste makes its insert:
// otherwise an insert right after the removal of a selection joins the
// removal's step, and one undo would bring the old text back past the
// inserted one.
//
// The field has no public call for this. Its line control, a private class of
// the toolkit, ends the step and changes nothing else: no move of the cursor,
// no signal. But the control's layout is compiled into this program, and the
// toolkit keeps it from one version to the next only by chance, so the
// control is used only when the program runs with the very version of the
// toolkit it was built with. Otherwise the field's public calls end the step:
// its cursor goes one place aside and back (the field tells of each move, and
// of the selection's when it has one); an empty field, whose cursor has
// nowhere to go, is cleared, which ends the step and changes nothing (a
// focused field's input method drops any text it has not finished, as for
// every clearing).
enum class UndoStepEnd { LineControl, PublicCalls };

// The way for a program built with the toolkit's version `built` that runs
// with the version `running` (both as "6.4.2").
UndoStepEnd undoStepEndFor(const char* running, const char* built);

// Ends `field`'s undo step the given way; without a way, this program's.
void endUndoStep(QLineEdit* field, UndoStepEnd way);
void endUndoStep(QLineEdit* field);
