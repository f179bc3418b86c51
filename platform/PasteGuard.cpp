#include "platform/PasteGuard.h"

#include "platform/Beep.h"
#include "platform/BusyCursor.h"
#include "platform/Clipboard.h"
#include "platform/DeadKeyGuard.h"
#include "platform/FieldUndoStep.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>

#include <functional>

void PasteGuard::attach(QLineEdit* field) { field->installEventFilter(new PasteGuard(field)); }

void PasteGuard::paste(QLineEdit* field) { insertRead(field, false); }

void PasteGuard::insertRead(QLineEdit* field, bool selection) {
    if (field->isReadOnly()) return;
    const BusyCursor busy;
    const ClipboardRead read = selection ? clipboard().readSelection() : clipboard().read();
    if (read.stopped) return;          // Escape, while it waited
    if (!read.answered) return Beep(); // the program holding the clipboard did not answer, or went away
    if (read.text.empty()) return;
    const QString text = QString::fromStdString(read.text);
    endUndoStep(field);
    field->insert(text);
    endUndoStep(field);
}

// The items of the field's own menu, in its words, in its order, with its
// enabling; Paste as the Edit menu's. Cut, Copy and Paste forget a dead key
// left waiting, as the Edit menu's do.
QMenu* PasteGuard::contextMenu(QLineEdit* field) {
    auto* menu = new QMenu(field);
    menu->setObjectName(QStringLiteral("qt_edit_menu"));
    const bool editable = !field->isReadOnly();
    const bool shown = field->echoMode() == QLineEdit::Normal;
    const auto add = [menu](const char* text, QKeySequence::StandardKey key, const char* name, bool enabled,
                            std::function<void()> run) {
        QString caption = QCoreApplication::translate("QLineEdit", text);
        if (key != QKeySequence::UnknownKey && QGuiApplication::styleHints()->showShortcutsInContextMenus())
            caption += u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
        QAction* item = menu->addAction(caption);
        item->setObjectName(QLatin1String(name));
        item->setIcon(QIcon::fromTheme(QLatin1String(name)));
        item->setEnabled(enabled);
        QObject::connect(item, &QAction::triggered, menu, std::move(run));
    };
    if (editable) {
        add("&Undo", QKeySequence::Undo, "edit-undo", field->isUndoAvailable(), [field] { field->undo(); });
        add("&Redo", QKeySequence::Redo, "edit-redo", field->isRedoAvailable(), [field] { field->redo(); });
        menu->addSeparator();
        add("Cu&t", QKeySequence::Cut, "edit-cut", field->hasSelectedText() && shown, [field] {
            forgetWaitingDeadKey();
            field->cut();
        });
    }
    add("&Copy", QKeySequence::Copy, "edit-copy", field->hasSelectedText() && shown, [field] {
        forgetWaitingDeadKey();
        field->copy();
    });
    if (editable) {
        add("&Paste", QKeySequence::Paste, "edit-paste", clipboard().hasText(), [field] {
            forgetWaitingDeadKey();
            paste(field);
        });
        add("Delete", QKeySequence::UnknownKey, "edit-delete", field->hasSelectedText(), [field] {
            if (field->hasSelectedText()) field->del();
        });
    }
    menu->addSeparator();
    const bool all = field->selectedText().size() == field->text().size();
    add("Select All", QKeySequence::SelectAll, "edit-select-all", !field->text().isEmpty() && !all,
        [field] { field->selectAll(); });
    return menu;
}

bool PasteGuard::eventFilter(QObject* watched, QEvent* event) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field && event->type() == QEvent::ContextMenu && field->contextMenuPolicy() == Qt::DefaultContextMenu) {
        QMenu* menu = contextMenu(field);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        event->accept();
        return true;
    }
    if (field && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton && !field->isReadOnly() &&
        QGuiApplication::clipboard()->supportsSelection()) {
        // The middle button's paste of the primary selection, read as a
        // paste of the clipboard is; the field's press has put the cursor
        // where the button went down, and its own release would let the
        // selection go and read the primary selection through the toolkit.
        field->deselect();
        insertRead(field, true);
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A read-only field pastes nothing and reads nothing.
    if (!field || field->isReadOnly() || !key->matches(QKeySequence::Paste)) return false;
    paste(field);
    key->accept();
    return true;
}
