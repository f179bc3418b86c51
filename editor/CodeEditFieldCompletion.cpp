// Completion hooks: the word at the caret, the owner's options for it, the
// inline suggestion drawn behind a caret at a line end, the trigger that
// accepts it or opens the suggestion popup, and applying a chosen option.
//
// The control keeps no word list: every fetch raises
// AutocompleteOptionsForPrefix anew. The popup talks to the control only over
// the bus (dispatched in CodeEditFieldHighlighting.cpp). Main thread only.
#include "editor/CodeEditField.h"

#include "autocomplete/AutocompleteOptions.h"
#include "autocomplete/SuggestionWindow.h"
#include "platform/Beep.h"
#include "platform/CharClass.h"
#include "platform/Utf.h"
#include "textmodel/EditFieldGlobals.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/TextSegment.h"

#include <QPoint>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Drawn after the common continuation of several options.
const std::string kEllipsis = "\u2026";

std::u32string cellsOf(const std::string& text) { return utf8ToUtf32(text).value_or(std::u32string()); }

// The part of a dotted word after its last "."; the whole word without a
// dot, "" when it ends with one.
std::string lastPathComponent(const std::string& word) {
    const size_t dot = word.rfind('.');
    return dot == std::string::npos ? word : word.substr(dot + 1);
}

// The text without its first n characters.
std::string restAfter(const std::string& text, int64_t n) {
    const std::u32string cells = cellsOf(text);
    if (n <= 0) return text;
    if (size_t(n) >= cells.size()) return std::string();
    return utf32ToUtf8(std::u32string_view(cells).substr(size_t(n)));
}

// A screen coordinate as the popup takes it: the fraction dropped, kept
// within the range of int.
int toScreenInt(double v) {
    if (std::isnan(v)) return 0;
    return int(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

int toScreenInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// A word longer than this is nobody's prefix (a giant line may be a single
// word), and reading it would cost as much as the line.
constexpr int64_t kLongestCompletedWord = 1024;

} // namespace

// ---------------------------------------------------------------------------
// The word and its options

TextSegment CodeEditField::CurrentWord() {
    const int64_t caret = CaretPos();
    // The word runs from the caret to the nearest character on each side
    // that is neither a word character nor a dot.
    const int64_t start = previousWordStop(caret + 1);
    const int64_t end = nextWordStop(caret - 1);
    return TextSegment(start, std::max<int64_t>(0, end - start));
}

bool CodeEditField::fetchAutocompleteOptions() {
    mCurrentAutocompleteOptions.reset();
    const int64_t caret = CaretPos();
    const auto storage = TextStorage();
    // As CurrentWord finds the word, read only as far back as a completed
    // word may reach (kLongestCompletedWord).
    auto inWord = [&](int64_t i) {
        const char32_t c = storage->cellAt(i);
        return c == U'.' || isWordCharacter(c);
    };
    // A word that begins at the caret is not completed, and neither is one
    // that goes on after it: a completion works from the caret back.
    if (caret < storage->Length() && inWord(caret)) return false;
    int64_t start = caret;
    while (start > 0 && caret - start <= kLongestCompletedWord && inWord(start - 1)) --start;
    if (caret - start > kLongestCompletedWord) return false;
    const TextSegment word(start, caret - start);
    if (word.Length() == 0) return false;
    // The word holds no white space (white space stops it), so there is
    // nothing to trim.
    const std::string text = TextStorage()->getText(word.Offset(), word.Length());
    if (text.empty() || text == ".") return false;
    if (!AutocompleteOptionsForPrefix) return false;
    std::shared_ptr<AutocompleteOptions> answer = AutocompleteOptionsForPrefix(text);
    if (!answer || answer->Options.empty()) return false;
    answer->Prefix = text;
    answer->CurrentPathComponent = lastPathComponent(text);
    mCurrentAutocompleteOptions = std::move(answer);
    return true;
}

// ---------------------------------------------------------------------------
// The inline suggestion and the trigger

void CodeEditField::AutocompleteEOL() {
    if (!fetchAutocompleteOptions()) return;
    const AutocompleteOptions& options = *mCurrentAutocompleteOptions;
    const std::u32string component = cellsOf(options.CurrentPathComponent);
    if (options.Options.size() > 1) {
        OptionForTrailingSuggestion = options.LongestCommonPrefix;
        const std::u32string common = cellsOf(options.LongestCommonPrefix);
        std::string beyond;
        if (common.size() > component.size()) beyond = utf32ToUtf8(std::u32string_view(common).substr(component.size()));
        trailingSuggestion = beyond + kEllipsis;
    } else {
        const std::string& option = options.Options.front();
        OptionForTrailingSuggestion = option;
        trailingSuggestion =
            restAfter(option, EditFieldGlobals::LongestCommonPrefixIndex(cellsOf(option), component));
    }
    double x = 0, y = 0;
    XYAtCharPos(CaretPos(), CaretLine(), x, y);
    AutocompleteSuggestionInsertionX = x;
}

void CodeEditField::AutocompleteManual() {
    if (CurrentWord().Length() == 0) return;
    // The inline suggestion is shown, and so taken, only at a caret: with
    // text selected it is the one left from before the selection.
    if (SelLength() == 0 && !trailingSuggestion.empty() && trailingSuggestion != kEllipsis) {
        AutocompleteOptionSelected(OptionForTrailingSuggestion);
        return;
    }
    if (!fetchAutocompleteOptions()) return;

    double x = 0, y = 0;
    XYAtCharPos(CaretPos(), CaretLine(), x, y);
    double fieldX = 0, fieldY = 0;
    getFieldXY(fieldX, fieldY);
    int popupX = toScreenInt(x + fieldX), popupY = toScreenInt(y + fieldY);
    if (ShouldDisplaySuggestionWindowAtPos) {
        int64_t wantedX = popupX, wantedY = popupY;
        if (ShouldDisplaySuggestionWindowAtPos(wantedX, wantedY)) {
            popupX = toScreenInt(wantedX);
            popupY = toScreenInt(wantedY);
        }
    }

    // One popup at a time: a popup still open is let go of before the new
    // one takes its place, so no registration outlives its popup.
    detachSuggestionWindow();
    const std::shared_ptr<SuggestionWindow> popup = SuggestionWindow::create();
    currentSuggestionWindow = popup;
    MessageCenter::registerForMessage(this, popup.get());
    // The local reference keeps the popup alive while it asks for the
    // options, even when its answer makes the control let go of it.
    popup->show(popupX, popupY);
}

// ---------------------------------------------------------------------------
// The popup's outcomes

void CodeEditField::AutocompleteOptionSelected(const std::string& option) {
    const bool reindents = AutoIndentNewLines && !IndentVisually();
    // A completion works on the name before the caret and on nothing else:
    // text selected meanwhile (keys the popup passed on) stays in place, the
    // selection giving way to the caret.
    if (!option.empty() && SelLength() != 0) changeSelection(CaretPos(), 0, false);
    // As with a typed key: a line the rule for block ends placed that the
    // completion makes something else ("Next" completed to "NextIndex")
    // goes back to the level it has as an ordinary line.
    BlockEndEdit edit;
    if (!option.empty()) edit = noteBlockEndEdit(SelStart(), SelLength());
    else if (reindents) edit.line = CaretLine();
    if (!option.empty()) {
        // The typed component: the word characters right before the caret,
        // the last "."-piece of the name there. It is the component the
        // options were asked for while the caret stays where they were. A
        // caret moved since (keys the popup passed on) completes the name it
        // stands after now only when the option continues it: any other
        // text is the person's, and stays.
        const auto storage = TextStorage();
        const int64_t caret = CaretPos();
        int64_t start = caret;
        while (start > 0 && caret - start <= kLongestCompletedWord && isWordCharacter(storage->cellAt(start - 1)))
            --start;
        std::u32string componentCells(size_t(caret - start), U'\0');
        if (caret > start) storage->copyCells(start, caret - start, componentCells.data());
        const std::u32string optionCells = cellsOf(option);
        const int64_t shared = EditFieldGlobals::LongestCommonPrefixIndex(optionCells, componentCells);
        if (shared < int64_t(componentCells.size())) {
            Beep();
        } else if (AutocompleteAppliesStandardCase) {
            private_replace(start, caret - start, optionCells, true, -1, false, false);
        } else {
            const std::string missing = restAfter(option, shared);
            if (!missing.empty()) setSelText(missing);
        }
    }

    detachSuggestionWindow();

    placeEditedBlockEnd(edit, CaretPos());

    setFocus(Qt::OtherFocusReason);
    redrawChanges();
}

void CodeEditField::AutocompleteCancelled(bool userCancelled) {
    if (userCancelled) setFocus(Qt::OtherFocusReason);
    detachSuggestionWindow();
}

void CodeEditField::detachSuggestionWindow() {
    if (!currentSuggestionWindow) return;
    MessageCenter::unregisterForMessage(this, currentSuggestionWindow.get());
    currentSuggestionWindow.reset();
}

void CodeEditField::getFieldXY(double& x, double& y) {
    const QPoint corner = mapToGlobal(QPoint(0, 0));
    x = corner.x();
    y = corner.y();
}
