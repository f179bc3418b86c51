/*
 * Each blink tick asks the field, while it still exists, for a caret repaint.
 */
#include "editor/CaretBlinker.h"

#include "editor/CodeEditField.h"
#include "services/mLog.h"

#include <exception>

CaretBlinker::CaretBlinker(CodeEditField* field) : mField(field) {
    setPeriod(500);
    setMode(Mode::Multiple);
}

void CaretBlinker::onAction() {
    CodeEditField* field = mField.data();
    if (!field) return;
    // Any exception from the repaint is logged here and goes no further.
    try {
        field->RedrawCaret();
    } catch (const std::exception& e) {
        mLog::log(e.what(), "CaretBlinker.Action");
    } catch (...) {
        mLog::log("unknown exception", "CaretBlinker.Action");
    }
}
