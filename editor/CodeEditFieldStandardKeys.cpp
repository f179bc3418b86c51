// The desktop's standard bindings of the navigation and deletion keys
// (QKeySequence's standard keys, so that the desktop's own bindings apply),
// each mapped onto a key of the key table with the modifiers that ask for
// the same movement or deletion: Home and End the line's start and end,
// Ctrl+Home and Ctrl+End the text's, Ctrl+Left and Ctrl+Right a word, Page Up
// and Page Down a page, Ctrl+Backspace and Ctrl+Delete a word; and Redo, Cut,
// Copy and Paste, which run the commands of the same names.
#include "editor/CodeEditField.h"

#include "editor/CaretBlinker.h"
#include "platform/KeyTranslator.h"
#include "platform/KeyboardState.h"
#include "platform/Utf.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace {

// The key table's keys that the bindings map onto.
constexpr char32_t kHome = 1;
constexpr char32_t kBackspace = 8;
constexpr char32_t kLeft = 28;
constexpr char32_t kRight = 29;
constexpr char32_t kUp = 30;
constexpr char32_t kDown = 31;
constexpr char32_t kDelete = 127;

struct StandardKey {
    QKeySequence::StandardKey binding;
    char32_t key;
    KeyModifiers modifiers; // shift, option, command
};

// Option moves by a word (Left, Right, the deleting keys) or a page (Up,
// Down); Command to the line's ends (Left, Right) or the text's (Up, Down).
// Home itself goes to the first non-blank character first (homeKeyDown).
const StandardKey kStandardKeys[] = {
    {QKeySequence::MoveToStartOfLine, kHome, {false, false, false}},
    {QKeySequence::SelectStartOfLine, kHome, {true, false, false}},
    {QKeySequence::MoveToEndOfLine, kRight, {false, false, true}},
    {QKeySequence::SelectEndOfLine, kRight, {true, false, true}},
    {QKeySequence::MoveToStartOfDocument, kUp, {false, false, true}},
    {QKeySequence::SelectStartOfDocument, kUp, {true, false, true}},
    {QKeySequence::MoveToEndOfDocument, kDown, {false, false, true}},
    {QKeySequence::SelectEndOfDocument, kDown, {true, false, true}},
    {QKeySequence::MoveToPreviousWord, kLeft, {false, true, false}},
    {QKeySequence::SelectPreviousWord, kLeft, {true, true, false}},
    {QKeySequence::MoveToNextWord, kRight, {false, true, false}},
    {QKeySequence::SelectNextWord, kRight, {true, true, false}},
    {QKeySequence::MoveToPreviousPage, kUp, {false, true, false}},
    {QKeySequence::SelectPreviousPage, kUp, {true, true, false}},
    {QKeySequence::MoveToNextPage, kDown, {false, true, false}},
    {QKeySequence::SelectNextPage, kDown, {true, true, false}},
    {QKeySequence::DeleteStartOfWord, kBackspace, {false, true, false}},
    {QKeySequence::DeleteEndOfWord, kDelete, {false, true, false}},
};

// Redo and the clipboard's commands, found by the same lookup as the rows of
// kStandardKeys.
constexpr int kRedoRow = -1;
constexpr int kCutRow = -2;
constexpr int kCopyRow = -3;
constexpr int kPasteRow = -4;

// The Edit menu item a clipboard key stands for; nullptr for another row.
const char* clipboardItemOf(int row) {
    switch (row) {
    case kCutRow:
        return "EditCut";
    case kCopyRow:
        return "EditCopy";
    case kPasteRow:
        return "EditPaste";
    default:
        return nullptr;
    }
}

// The desktop's bindings as one lookup from a key with its modifiers to the
// first row of kStandardKeys (or Redo, Cut, Copy, Paste) that binds it, the
// same answer as asking QKeyEvent::matches row by row. The theme's bindings
// are fixed for the process; asking the theme builds its lists anew on every
// key.
class StandardKeyLookup {
public:
    StandardKeyLookup() {
        add(QKeySequence::Redo, kRedoRow);
        add(QKeySequence::Cut, kCutRow);
        add(QKeySequence::Copy, kCopyRow);
        add(QKeySequence::Paste, kPasteRow);
        for (int row = 0; row < int(std::size(kStandardKeys)); ++row) add(kStandardKeys[row].binding, row);
    }

    // The row bound to the event's key, or kRedoRow, kCutRow, kCopyRow,
    // kPasteRow; nothing when no binding names it.
    std::optional<int> find(const QKeyEvent& event) const {
        // As QKeyEvent::matches: the keypad and group switch modifiers make
        // no difference.
        const int combined =
            (event.modifiers().toInt() | event.key()) & ~int(Qt::KeypadModifier | Qt::GroupSwitchModifier);
        const auto it = mRows.find(combined);
        if (it == mRows.end()) return std::nullopt;
        return it->second;
    }

private:
    void add(QKeySequence::StandardKey binding, int row) {
        // Only one-key sequences can equal a single key event.
        for (const QKeySequence& sequence : QKeySequence::keyBindings(binding))
            if (sequence.count() == 1) mRows.try_emplace(sequence[0].toCombined(), row);
    }

    std::unordered_map<int, int> mRows;
};

const StandardKeyLookup& standardKeyLookup() {
    static const StandardKeyLookup lookup;
    return lookup;
}

} // namespace

std::optional<bool> CodeEditField::standardKeyDown(const QKeyEvent& event) {
    const std::optional<int> row = standardKeyLookup().find(event);
    // Ctrl+Y as well where the desktop's scheme names only Ctrl+Shift+Z.
    if (row == kRedoRow || event.keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y)) {
        keyTranslator().reset();
        // With nothing to redo the key changes nothing: the command would
        // still report a change of the text.
        if (CanRedo()) Redo();
        return true;
    }
    // Cut, Copy and Paste do what the Edit menu's commands do here, with
    // their refusals (nothing selected, no text to paste). The menu's
    // shortcut takes its own key first while the item is enabled; these
    // reach the editor otherwise (Shift+Delete, Ctrl+Insert, Shift+Insert,
    // the keyboard's own Cut, Copy and Paste keys; the menu's when there is
    // no menu bar or the item is disabled). Neither the owner's KeyDown nor
    // the completion trigger sees them, as neither sees the menu's command.
    // The command forgets a waiting dead key, as it does from the menu.
    if (const char* item = row ? clipboardItemOf(*row) : nullptr) {
        if (caretBlinker) caretBlinker->Reset();
        return runEditMenuHandler(item);
    }
    if (row) {
        const StandardKey& s = kStandardKeys[*row];
        // Without Shift a move leaves a selection from its end on the move's
        // side (where a plain arrow collapses it) and goes on from there.
        const bool moves = s.key != kBackspace && s.key != kDelete;
        if (moves && !s.modifiers.shift && SelLength() > 0) {
            const bool forward = s.key == kRight || s.key == kDown;
            changeSelection(forward ? SelStart() + SelLength() : SelStart(), 0, false);
        }
        KeyModifiers modifiers = s.modifiers;
        // A word deletion that meets a line break takes the break alone, so
        // the lines join and no word of the other line goes with it.
        if (!moves && SelLength() == 0 && besideLineBreak(s.key == kDelete)) modifiers.option = false;
        EventModifiersScope held(modifiers);
        if (s.key == kHome) return homeKeyDown(s.modifiers.shift);
        KeyInput input;
        input.editingKey = s.key;
        return Event_KeyDown(input);
    }
    return std::nullopt;
}

bool CodeEditField::besideLineBreak(bool after) {
    LinesLock lock(this);
    const auto storage = TextStorage();
    const int64_t at = after ? mCaretPos : mCaretPos - 1;
    if (at < 0 || at >= storage->Length()) return false;
    const char32_t c = storage->cellAt(at);
    return c == U'\r' || c == U'\n';
}

bool CodeEditField::homeKeyDown(bool shift) {
    // The free end moves, as for Left: the selection's end while the caret
    // stands before it, else its start.
    const int64_t freeEnd = mCaretPos < mSelStart + mSelLength ? mSelStart + mSelLength : mSelStart;
    int64_t lineIndex = 0, lineStart = 0, firstNonBlank = 0;
    {
        LinesLock lock(this);
        const auto table = lines();
        lineIndex = table->getLineNumberForOffset(freeEnd, 0);
        const auto line = table->getLine(lineIndex);
        if (!line) return false;
        lineStart = line->Offset();
        const int64_t textEnd = lineStart + line->Length() - line->delimiterLength;
        const auto storage = TextStorage();
        firstNonBlank = lineStart;
        while (firstNonBlank < textEnd &&
               (storage->cellAt(firstNonBlank) == U' ' || storage->cellAt(firstNonBlank) == U'\t'))
            ++firstNonBlank;
    }
    // At the first non-blank character already, or on a line without
    // leading blanks: the line's start, as Command+Left goes.
    if (firstNonBlank == lineStart || freeEnd == firstNonBlank) {
        KeyInput input;
        input.editingKey = kLeft;
        EventModifiersScope held(KeyModifiers{shift, false, true});
        return Event_KeyDown(input);
    }

    // The same frame as the key table gives an arrow key.
    keyTranslator().reset();
    if (KeyDown && KeyDown(utf32ToUtf8(std::u32string(1, kHome)))) {
        Redraw(false);
        return true;
    }
    if (caretBlinker) caretBlinker->Reset();
    {
        RepaintSuspension suspended(*this);
        CurrentEventID = 0;
        if (shift)
            changeSelection(std::min(mCaretPos, firstNonBlank), std::abs(mCaretPos - firstNonBlank), false);
        else
            changeSelection(firstNonBlank, 0, false);
        ViewToCharPos(lineIndex, firstNonBlank);
        updateDesiredColumn(movedEnd());
        if (MouseOverBlock) CreateMouseOverBlockHighlight(CaretLine());
    }
    redrawChanges();
    return true;
}
