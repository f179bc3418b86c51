// Keyboard input: the key-down handler with the keyboard-layout translation,
// the key table, deleting, and the grouping of typing and deleting bursts
// for undo.
#include "editor/CodeEditField.h"

#include "editor/CaretBlinker.h"
#include "editor/UndoManager.h"
#include "platform/Beep.h"
#include "platform/KeyTranslator.h"
#include "platform/KeyboardState.h"
#include "platform/TickCount.h"
#include "platform/Utf.h"
#include "services/mLog.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"
#include "textmodel/TextPlaceholder.h"

#include <exception>
#include <optional>

namespace {

// A burst of typing or deleting is one undo group for at most this many
// ticks from its first key.
constexpr int64_t kTypingBurstTicks = 180;

// The control characters of the navigation and editing keys.
namespace KeyCode {
constexpr char32_t Home = 1;
constexpr char32_t End = 4;
constexpr char32_t Backspace = 8;
constexpr char32_t Tab = 9;
constexpr char32_t PageUp = 11;
constexpr char32_t PageDown = 12;
constexpr char32_t Return = 13;
constexpr char32_t Left = 28;
constexpr char32_t Right = 29;
constexpr char32_t Up = 30;
constexpr char32_t Down = 31;
constexpr char32_t Delete = 127;
} // namespace KeyCode

bool isIndentBlank(char32_t c) { return c == U' ' || c == U'\t'; }

} // namespace

// ---------------------------------------------------------------------------
// The key-down handler

bool CodeEditField::Event_KeyDown(const KeyInput& input) {
    KeyText typed;
    try {
        typed = keyTranslator().translate(input);
    } catch (const std::exception& e) {
        // The key as the toolkit delivered it.
        mLog::log(e.what(), "CodeEditField.Event_KeyDown");
        Beep();
        typed.text = input.editingKey ? std::u32string(1, input.editingKey) : input.text;
        typed.composing = false;
    }
    // A dead key waits for the next key; a key that types nothing else (a
    // modifier, the menu key) is the platform's.
    if (typed.text.empty()) return typed.composing;

    // AltGr chooses the key's level: whatever Ctrl is held with it, the key
    // types its character and is no Ctrl shortcut.
    if (input.nativeModifiers & NativeModifier::AltGr) {
        KeyModifiers held = currentModifiers();
        if (held.command) {
            held.command = false;
            EventModifiersScope typing(held);
            return keyTextDown(typed.text);
        }
    }
    return keyTextDown(typed.text);
}

bool CodeEditField::Event_TextTyped(const std::string& text) {
    const auto cells = utf8ToUtf32(text);
    if (!cells || cells->empty()) return false;
    return keyTextDown(*cells);
}

bool CodeEditField::keyTextDown(std::u32string_view key) {
    const std::string text = utf32ToUtf8(key);
    if (KeyDown && KeyDown(text)) {
        Redraw(false);
        return true;
    }
    // The caret stays lit while keys come.
    if (caretBlinker) caretBlinker->Reset();
    return HandleKeyDown(text);
}

// ---------------------------------------------------------------------------
// The key table

bool CodeEditField::HandleKeyDown(const std::string& key) {
    const auto cells = utf8ToUtf32(key);
    if (!cells || cells->empty()) return false;
    bool handled = false;
    // Whatever the key asks of the highlighter starts after its repaint.
    KeyHighlightHold held(*this);
    {
        // Released on every way out, an exception's included.
        RepaintSuspension suspended(*this);
        handled = keyTable(*cells);
        if (handled && MouseOverBlock) CreateMouseOverBlockHighlight(CaretLine());
    }
    if (handled) redrawChanges();
    return handled;
}

bool CodeEditField::keyTable(std::u32string_view key) {
    const char32_t k = key.front();
    const KeyModifiers held = currentModifiers();
    switch (k) {
    case KeyCode::Backspace:
    case KeyCode::Delete:
        beginKeyBurst(false);
        DeleteChars(k == KeyCode::Delete);
        updateDesiredColumn(-1);
        return true;
    case KeyCode::Left:
        CurrentEventID = 0;
        moveCaretLeft(held.command);
        return true;
    case KeyCode::Right:
        CurrentEventID = 0;
        moveCaretRight(held.command);
        return true;
    case KeyCode::Up:
        CurrentEventID = 0;
        moveCaretUp(held.option, held.command);
        return true;
    case KeyCode::Down:
        CurrentEventID = 0;
        moveCaretDown(held.option, held.command);
        return true;
    case KeyCode::PageUp:
        PageUp();
        return true;
    case KeyCode::PageDown:
        PageDown();
        return true;
    case KeyCode::Home:
        ScrollHome();
        return true;
    case KeyCode::End:
        ScrollEnd();
        return true;
    default:
        break;
    }

    // Every other key may start autocomplete, when the owner says so; but
    // Tab over a selection indents its lines (Shift+Tab outdents them), as
    // it does where no name could be completed.
    const bool indentsSelection = k == KeyCode::Tab && SelLength() > 0;
    if (EnableAutocomplete && ShouldTriggerAutocomplete && !indentsSelection) {
        const bool hasOptions = fetchAutocompleteOptions();
        if (ShouldTriggerAutocomplete(utf32ToUtf8(key), hasOptions)) {
            AutocompleteManual();
            return true;
        }
    }

    // The rules place the indentation; a typed tab would fight them.
    if (k == KeyCode::Tab && (KeepEntireTextIndented() || IndentVisually())) return false;
    // Enter, Escape, function keys and the other control characters; and a
    // character with Ctrl, which is a shortcut left to the menus.
    if (k != KeyCode::Tab && k != KeyCode::Return && (k < 32 || held.command)) return false;
    beginKeyBurst(true);
    typeKey(key);
    return true;
}

void CodeEditField::beginKeyBurst(bool typingKey) {
    const int64_t now = TickCount();
    if (typing != typingKey || CurrentEventID == 0 || CurrentEventID + kTypingBurstTicks < now)
        CurrentEventID = UndoMgr()->NewEventID();
    typing = typingKey;
}

void CodeEditField::typeKey(std::u32string_view key) {
    // The block state read below is rewritten by the highlighter thread.
    LinesLock lock(this);
    const bool reindents = AutoIndentNewLines && !IndentVisually();
    // The line that Return splits: its state and level computed first, so
    // that the part left above keeps them.
    if (reindents && key == U"\r") refreshIndentationState(LineNumAtCharPos(SelStart()));
    // A line the rule for block ends placed, typed into: when the key makes
    // it something else ("Next" becoming "NextIndex"), it goes back to the
    // level it has as an ordinary line. A block end placed by hand stays.
    BlockEndEdit edit;
    if (SelLength() > 0 && key.front() == KeyCode::Tab) {
        IndentLines(LineNumAtCharPos(SelStart()), LineNumAtCharPos(SelStart() + SelLength()),
                    !currentModifiers().shift);
        if (reindents) edit.line = CaretLine();
    } else {
        if (key != U"\r") edit = noteBlockEndEdit(SelStart(), SelLength());
        insertTypedText(key);
    }

    if (reindents && key == U"\r") {
        const int64_t index = CaretLine();
        std::optional<std::string> state;
        if (lines()->getLine(index) && private_indentline(index, false, state)) InvalidateLine(index);
    } else {
        placeEditedBlockEnd(edit, CaretPos());
    }
    updateDesiredColumn(-1);
}

// ---------------------------------------------------------------------------
// Deleting

void CodeEditField::DeleteChars(bool forward) {
    LinesLock lock(this);
    const auto table = lines();
    const auto storage = TextStorage();

    // A placeholder next to the caret goes as a whole: it becomes the
    // selection. A selection the user made is deleted as it stands.
    if (SelLength() == 0) {
        const auto line = table->getLine(CaretLine());
        if (line && line->HasPlaceholders()) {
            const int64_t probe = forward ? CaretPos() + 1 : CaretPos() - 1;
            const auto placeholder = line->PlaceholderForOffset(probe);
            // Only its inside counts: both of its ends are outside.
            if (placeholder && probe - line->Offset() > placeholder->Offset())
                changeSelection(line->Offset() + placeholder->Offset(), placeholder->Length(), false);
        }
    }
    // A line the rule for block ends placed goes back to its level when the
    // deletion makes it something else ("Next" becoming "Nex"); one the
    // deletion makes a block end ("Nextx" becoming "Next") moves out.
    if (SelLength() > 0) {
        const BlockEndEdit edit = noteBlockEndEdit(SelStart(), SelLength());
        private_replace(SelStart(), SelLength(), U"", true, -1, false, false);
        placeEditedBlockEnd(edit, SelStart());
        return;
    }

    const int64_t caret = CaretPos();
    const int64_t textLength = storage->Length();
    // Nothing before the start or after the end, and no sound.
    if (!forward && caret <= 0) return;
    if (forward && caret >= textLength) return;
    const bool option = currentModifiers().option;
    int64_t n = 1;
    if (option) n = forward ? nextNonAlpha(caret) - caret : caret - previousNonAlpha(caret);

    if (KeepEntireTextIndented() && !IndentVisually()) {
        const auto line = table->getLine(CaretLine());
        bool blank = line != nullptr;
        for (int64_t i = line ? line->Offset() : caret; blank && i < caret; ++i)
            blank = isIndentBlank(storage->cellAt(i));
        if (blank && !forward) {
            // Joins the line to the one above without its leading blank.
            const auto above = table->getLine(CaretLine() - 1);
            if (CaretLine() == 0 || !above) return;
            n = caret - line->Offset() + above->delimiterLength;
        } else if (blank && isIndentBlank(storage->cellAt(caret))) {
            Beep();
            return;
        }
    }

    // A CR LF pair goes whole: half of it would leave a stray break behind.
    if (forward) {
        const int64_t end = caret + n;
        if (end < textLength && storage->cellAt(end - 1) == U'\r' && storage->cellAt(end) == U'\n') ++n;
        const BlockEndEdit edit = noteBlockEndEdit(caret, n);
        private_remove(caret, n, false);
        placeEditedBlockEnd(edit, caret);
    } else {
        const int64_t start = caret - n;
        if (start > 0 && storage->cellAt(start - 1) == U'\r' && storage->cellAt(start) == U'\n') ++n;
        const BlockEndEdit edit = noteBlockEndEdit(caret - n, n);
        private_remove(caret - n, n, true);
        placeEditedBlockEnd(edit, caret - n);
    }
}
