#include "platform/PasteGuard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// What the text field's paste would insert.
bool clipboardHasText() {
    const QClipboard* board = QGuiApplication::clipboard();
    return board && !board->text(QClipboard::Clipboard).isEmpty();
}

} // namespace

void PasteGuard::attach(QLineEdit* field) { field->installEventFilter(new PasteGuard(field)); }

void PasteGuard::paste(QLineEdit* field) {
    if (clipboardHasText()) field->paste();
}

bool PasteGuard::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!key->matches(QKeySequence::Paste) || clipboardHasText()) return false;
    key->accept();
    return true;
}
