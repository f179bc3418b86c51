// The clipboard, the Edit menu's commands and their enabling, and the
// contextual menu made of copies of the Edit menu's items.

#include "editor/CodeEditField.h"

#include "editor/EditHelpers.h"
#include "platform/Beep.h"
#include "platform/BusyCursor.h"
#include "platform/Clipboard.h"
#include "platform/KeyTranslator.h"
#include "platform/MenuRefresh.h"
#include "platform/MenuRegistry.h"
#include "textmodel/LinesLock.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>

#include <algorithm>

namespace {

void setItemEnabled(const char* name, bool on) {
    if (QAction* item = findMenuItem(name)) item->setEnabled(on);
}

} // namespace

// ---------------------------------------------------------------------------
// Clipboard

void CodeEditField::Copy() {
    if (SelLength() == 0) return;
    // Inside the editor the character of code 0 is held as code 1; the
    // system's programs break lines with LF.
    std::string text = withLfLineBreaks(SelText());
    std::replace(text.begin(), text.end(), '\x01', '\0');
    clipboard().setText(text);
}

void CodeEditField::Paste() {
    // The text as it is now, whatever the menus last saw. A paste that
    // brings no text (none on the clipboard, or an empty one) changes
    // nothing: the selection stays, with no undo step. The busy cursor shows
    // while another program sends the text and while it goes in.
    const BusyCursor busy;
    ClipboardRead read = clipboard().read();
    if (read.stopped) return;          // Escape, while it waited
    if (!read.answered) return Beep(); // the program holding the clipboard did not answer, or went away
    std::string text = std::move(read.text);
    if (text.empty()) return;
    if (IndentVisually()) text = LTrimLines(text);
    std::replace(text.begin(), text.end(), '\0', '\x01');
    // Nothing over nothing is no change: no empty undo step, no TextChanged.
    if (text.empty() && SelLength() == 0) return;
    {
        // The block state read around the paste is rewritten by the
        // highlighter thread.
        LinesLock lock(this);
        // A line the rule for block ends placed goes back to its level when
        // the paste makes it something else, one the paste makes a block end
        // moves out, in the paste's undo step.
        const BlockEndEdit edit = noteBlockEndEdit(SelStart(), SelLength());
        setSelText(text);
        placeEditedBlockEnd(edit, SelStart() + SelLength());
    }
    InvalidateAllLines();
    redrawChanges();
}

std::string CodeEditField::LTrimLines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool lineStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            c = '\n';
        }
        if (c == '\n') {
            out += '\n';
            lineStart = true;
            continue;
        }
        if (lineStart && (c == ' ' || c == '\t')) continue;
        lineStart = false;
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------
// The Edit menu

// Cut, Copy and Paste forget a dead key that waits for its next key,
// whichever way the command came: the desktop's key sent to the editor, the
// Edit menu's shortcut or item, the contextual menu's copy. The key typed
// next types its own character, after the pasted text for a Paste.

bool CodeEditField::_EditCut_Action() {
    keyTranslator().reset();
    // An empty selection changes nothing: no empty undo step, no
    // TextChanged, so the document does not become dirty.
    if (SelLength() > 0) {
        Copy();
        setSelText("");
    }
    redrawChanges();
    return true;
}

bool CodeEditField::_EditCopy_Action() {
    keyTranslator().reset();
    Copy();
    return true;
}

bool CodeEditField::_EditPaste_Action() {
    keyTranslator().reset();
    Paste();
    return true;
}

bool CodeEditField::_EditClear_Action() {
    if (SelLength() > 0) setSelText("");
    redrawChanges();
    return true;
}

bool CodeEditField::_EditSelectAll_Action() {
    SelectAll();
    redrawChanges();
    return true;
}

bool CodeEditField::runEditMenuHandler(const std::string& name) {
    if (name == "EditCut") return _EditCut_Action();
    if (name == "EditCopy") return _EditCopy_Action();
    if (name == "EditPaste") return _EditPaste_Action();
    if (name == "EditClear") return _EditClear_Action();
    if (name == "EditSelectAll") return _EditSelectAll_Action();
    return false;
}

void CodeEditField::bindEditMenu() {
    std::map<std::string, MenuItemHandler> handlers;
    for (const char* name : {"EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"}) {
        const std::string item = name;
        handlers[item] = [this, item] {
            bool handled = true;
            guarded(("CodeEditField._" + item + "_Action").c_str(), [&] { handled = runEditMenuHandler(item); });
            return handled;
        };
    }
    bindMenuHandlers(this, std::move(handlers),
                     [this] { guarded("CodeEditField.EnableMenuItems", [this] { Event_EnableMenuItems(); }); });
}

void CodeEditField::Event_EnableMenuItems() {
    const bool selection = SelLength() > 0;
    setItemEnabled("EditCopy", selection);
    setItemEnabled("EditClear", selection);
    setItemEnabled("EditCut", selection);
    setItemEnabled("EditSelectAll", TextLength() > 0);
    // Offered for a text to paste only; hasText does not read the clipboard
    // on every pass.
    setItemEnabled("EditPaste", clipboard().hasText());
    if (EnableMenuItems) EnableMenuItems();
}

// ---------------------------------------------------------------------------
// The contextual menu

bool CodeEditField::Event_ConstructContextualMenu(QMenu* base, int64_t x, int64_t y) {
    if (ConstructContextualMenu && ConstructContextualMenu(base, x, y)) return true;
    if (!base) return true;
    // A copy shows the item's text and state and runs this editor's handler
    // of the item's name.
    auto appendCopy = [this, base](const char* name) {
        QAction* item = findMenuItem(name);
        if (!item) return false;
        QAction* copy = base->addAction(item->text());
        copy->setObjectName(item->objectName());
        copy->setEnabled(item->isEnabled());
        const std::string itemName = name;
        connect(copy, &QAction::triggered, this, [this, itemName] {
            guarded(("CodeEditField._" + itemName + "_Action").c_str(), [&] { runEditMenuHandler(itemName); });
        });
        return true;
    };
    bool separatorFirst = !base->actions().isEmpty();
    bool any = false;
    for (const char* name : {"EditCut", "EditCopy", "EditPaste", "EditClear"}) {
        if (!findMenuItem(name)) continue;
        if (separatorFirst) base->addSeparator();
        separatorFirst = false;
        any = appendCopy(name) || any;
    }
    if (findMenuItem("EditSelectAll")) {
        if (any || separatorFirst) base->addSeparator();
        appendCopy("EditSelectAll");
    }
    return true;
}

void CodeEditField::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    const QPoint at = event->pos();
    const QPoint global = event->globalPos();
    // The menu goes with the editor should the editor go while it shows.
    QPointer<QMenu> menu = new QMenu(this);
    guarded("CodeEditField.ConstructContextualMenu", [&] {
        // The copies show the items' state after this editor's enabling pass.
        runMenuEnablingPass([this] { Event_EnableMenuItems(); });
        if (Event_ConstructContextualMenu(menu, at.x(), at.y()) && !menu->isEmpty()) menu->exec(global);
    });
    endMenuEnablingPass();
    // The menu bar's items take their states from the application again.
    RefreshMenus();
    delete menu.data();
}
