#include "platform/FieldUndoStep.h"

#include <QLineEdit>
#include <QtGlobal>
#include <QtWidgets/private/qwidgetlinecontrol_p.h>

#include <cstring>

namespace {

// The field's line control, found by its class's name. The class's own type
// information (what qobject_cast and findChild compare with) is private data
// of the toolkit's library, which the program would need to find there as it
// starts, whatever the toolkit's version; the one private function the
// control's call below needs is looked up only when first called, which
// happens only with the toolkit's version the program was built with.
QWidgetLineControl* lineControl(QLineEdit* field) {
    for (QObject* child : field->children())
        if (std::strcmp(child->metaObject()->className(), "QWidgetLineControl") == 0)
            return static_cast<QWidgetLineControl*>(child);
    return nullptr;
}

void endByPublicCalls(QLineEdit* field) {
    if (field->text().isEmpty()) {
        // An input mask's blanks are text that a clearing would remove, as an
        // edit of its own: left alone.
        if (field->inputMask().isEmpty()) field->clear();
        return;
    }
    const int cursor = field->cursorPosition();
    const int start = field->selectionStart(), length = field->selectionLength();
    field->setCursorPosition(cursor > 0 ? cursor - 1 : cursor + 1);
    if (length == 0)
        field->setCursorPosition(cursor);
    else if (cursor == start)
        field->setSelection(start + length, -length);
    else
        field->setSelection(start, length);
}

} // namespace

UndoStepEnd undoStepEndFor(const char* running, const char* built) {
    return std::strcmp(running, built) == 0 ? UndoStepEnd::LineControl : UndoStepEnd::PublicCalls;
}

void endUndoStep(QLineEdit* field, UndoStepEnd way) {
    if (way == UndoStepEnd::LineControl) {
        if (QWidgetLineControl* control = lineControl(field)) {
            // Asking for the input mask's blank at the field's length ends the
            // step: that place is never a blank, whether the field has a mask
            // or not.
            (void)control->nextMaskBlank(control->maxLength());
            return;
        }
    }
    endByPublicCalls(field);
}

void endUndoStep(QLineEdit* field) {
    static const UndoStepEnd here = undoStepEndFor(qVersion(), QT_VERSION_STR);
    endUndoStep(field, here);
}
