// Automatic indentation: a level per line from the line above and the
// syntax definition's block and continuation rules, shown as leading tabs
// (tab mode) or as a pixel offset the painter adds (visual mode).
#include "editor/CodeEditField.h"

#include "highlighting/HighlightDefinition.h"
#include "platform/Beep.h"
#include "platform/TickCount.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

#include <algorithm>
#include <vector>

namespace {

// Stale lines are brought up to date from at most this many lines above.
constexpr int64_t kMaxCatchUpLines = 2000;
constexpr size_t kMaxIndentTabs = 256;

bool isIndentBlank(char32_t c) { return c == U' ' || c == U'\t'; }

// The line's text without its own line break.
std::u32string lineContent(const GapBuffer& storage, const TextLine& line) {
    const int64_t length = line.Length() - line.delimiterLength;
    return length > 0 ? storage.getCells(line.Offset(), length) : std::u32string();
}

// The same read where it lies, before and after the buffer's gap (a long
// line is not copied for its block state).
std::pair<std::u32string_view, std::u32string_view> lineSpans(const GapBuffer& storage, const TextLine& line) {
    const int64_t length = line.Length() - line.delimiterLength;
    if (length <= 0) return {};
    return storage.cellSpans(line.Offset(), length);
}

// Drops the leading blanks of the text `head` then `tail`; returns them.
std::u32string takeLeadingBlanks(std::u32string_view& head, std::u32string_view& tail) {
    std::u32string blanks;
    for (std::u32string_view* part : {&head, &tail}) {
        size_t f = 0;
        while (f < part->size() && isIndentBlank((*part)[f])) ++f;
        blanks.append(part->substr(0, f));
        part->remove_prefix(f);
        if (!part->empty()) break;
    }
    if (head.empty()) std::swap(head, tail);
    return blanks;
}

size_t leadingBlanks(std::u32string_view text) {
    size_t f = 0;
    while (f < text.size() && isIndentBlank(text[f])) ++f;
    return f;
}

} // namespace

std::string CodeEditField::indentStr(int64_t count) {
    if (mIndentString.empty()) mIndentString.assign(kMaxIndentTabs, '\t');
    if (count <= 0) return std::string();
    return mIndentString.substr(0, std::min<size_t>(size_t(count), kMaxIndentTabs));
}

void CodeEditField::forgetIndentationState(int64_t offset, int64_t length) {
    const auto table = lines();
    const int64_t first = std::max<int64_t>(0, table->getLineNumberForOffset(offset, 0));
    const int64_t last = std::min(table->getLineNumberForOffset(offset + length, 0), table->Count() - 1);
    // A line without an object has no known state: only made lines change.
    for (int64_t i = first; i <= last; ++i)
        if (TextLine* line = table->lineIfMade(i)) line->indentStateKnown = false;
}

void CodeEditField::refreshIndentationState(int64_t index) {
    const auto definition = SyntaxDefinition();
    if (!definition || index < 0) return;
    LinesLock lock(this);
    const auto table = lines();
    const auto storage = TextStorage();
    if (index >= table->Count() || table->getLine(index)->indentStateKnown) return;
    const int64_t floor = std::max<int64_t>(0, index - kMaxCatchUpLines);
    int64_t start = index;
    while (start > floor && !table->getLine(start - 1)->indentStateKnown) --start;
    std::string state = start > 0 ? table->getLine(start - 1)->IndentationStateOut() : std::string();
    const bool tabMode = !IndentVisually();
    std::u32string joined;
    for (int64_t i = start; i <= index; ++i) {
        const auto line = table->getLine(i);
        auto [head, tail] = lineSpans(*storage, *line);
        const std::u32string blanks = takeLeadingBlanks(head, tail);
        if (tabMode && !line->indentComputed) {
            // A line never computed stands at the level its text shows; one
            // computed before (or split off such a line) keeps its level.
            const int64_t tabs = int64_t(std::count(blanks.begin(), blanks.end(), U'\t'));
            if (tabs != line->indent()) {
                const bool waiting = line->NeedsIndentation;
                line->setIndent(tabs);
                line->NeedsIndentation = waiting;
            }
        }
        line->UpdateIndentationState(*definition, state, head, tail, joined);
        line->ChangedIndentStateAndReset();
        state = line->IndentationStateOut();
    }
}

int64_t CodeEditField::blockEndLevel(int64_t index) {
    const auto table = lines();
    int64_t opening = table->previousBlockStartLine(index, false);
    if (opening < 0) opening = std::max<int64_t>(0, index - 1);
    const auto open = table->getLine(opening);
    return open ? open->indent() : 0;
}

bool CodeEditField::placedAsBlockEnd(int64_t index) {
    // The first line keeps its level as a block end: the rule never moves it.
    if (!SyntaxDefinition() || IndentVisually() || index <= 0) return false;
    LinesLock lock(this);
    refreshIndentationState(index);
    const auto line = lines()->getLine(index);
    if (!line || !line->isBlockEnd(nullptr)) return false;
    auto [head, tail] = lineSpans(*TextStorage(), *line);
    const std::string tabs = indentStr(blockEndLevel(index));
    return takeLeadingBlanks(head, tail) == std::u32string(tabs.begin(), tabs.end());
}

bool CodeEditField::private_indentline(int64_t index, bool replaceIndent, std::optional<std::string>& state) {
    const auto table = lines();
    auto line = table->getLine(index);
    if (!line) return true;
    const auto definition = SyntaxDefinition();
    if (!definition) {
        line->setIndent(0);
        return false;
    }
    LinesLock lock(this);
    const auto storage = TextStorage();
    const bool wasDirty = line->isDirty;
    bool result = false;

    std::u32string text = lineContent(*storage, *line);
    size_t f = leadingBlanks(text);
    if (IndentVisually() && replaceIndent && f > 0 && !ReadOnly()) {
        if (CurrentEventID <= 0) CurrentEventID = TickCount();
        private_replace(line->Offset(), int64_t(f), U"", false, CurrentEventID, true, true);
        line = table->getLine(index);
        text.erase(0, f);
        f = 0;
        result = true;
    }
    const std::u32string_view trimmed = std::u32string_view(text).substr(f);

    // The state the line starts in: within a run the state the line above
    // ended in; alone, the state of the line above once it is up to date.
    std::string incoming;
    if (state) {
        incoming = *state;
    } else if (index > 0) {
        refreshIndentationState(index - 1);
        incoming = table->getLine(index - 1)->IndentationStateOut();
    } else {
        incoming = line->IndentationStateIn();
    }
    line->UpdateIndentationState(*definition, incoming, trimmed);
    if (line->ChangedIndentStateAndReset()) result = true;
    state = line->IndentationStateOut();

    const int64_t unit = IndentVisually() ? IndentPixels : 1;
    int64_t level = 0;
    if (line->isBlockEnd(nullptr)) {
        level = blockEndLevel(index);
    } else if (index > 0) {
        const auto above = table->getLine(index - 1);
        const int64_t c =
            definition->IsLineContinuation(storage->getCells(above->Offset(), above->Length()));
        if (c > 0 && above->isContinuedFromLine < 0) {
            line->isContinuedFromLine = int32_t(index - 1);
            level = above->indent() + c * unit;
        } else if (c > 0) {
            line->isContinuedFromLine = above->isContinuedFromLine;
            level = above->indent();
        } else if (above->isContinuedFromLine < 0) {
            line->isContinuedFromLine = -1;
            level = above->indent() + above->blockIndentation() * unit;
        } else {
            const auto first = table->getLine(above->isContinuedFromLine);
            line->isContinuedFromLine = -1;
            level = first ? first->indent() : 0;
        }
    }
    level = std::max<int64_t>(0, level);
    if (level != line->indent() || line->NeedsIndentation) {
        line->setIndent(level);
        result = true;
    }

    if (!IndentVisually()) {
        const std::string tabs = indentStr(line->indent());
        const std::u32string wanted(tabs.begin(), tabs.end());
        if (std::u32string_view(text).substr(0, f) == wanted) return result;
        // A read-only editor keeps its text; the levels are still updated.
        if (ReadOnly()) return result;
        if (CurrentEventID <= 0) CurrentEventID = TickCount();
        private_replace(line->Offset(), int64_t(f), wanted, false, CurrentEventID, true, true);
        if (const auto changed = table->getLine(index)) {
            changed->isDirty = wasDirty;
            // Only the leading blanks changed: the state stays valid.
            changed->indentStateKnown = true;
        }
        return true;
    }
    if (line) {
        line->isDirty = wasDirty;
        line->indentStateKnown = true;
    }
    return result;
}

CodeEditField::BlockEndEdit CodeEditField::noteBlockEndEdit(int64_t offset, int64_t length) {
    BlockEndEdit edit;
    if (!AutoIndentNewLines || IndentVisually()) return edit;
    LinesLock lock(this);
    edit.line = LineNumAtCharPos(offset);
    edit.placed = LineNumAtCharPos(offset + length) == edit.line && placedAsBlockEnd(edit.line);
    return edit;
}

void CodeEditField::placeEditedBlockEnd(const BlockEndEdit& edit, int64_t end) {
    if (edit.line < 0) return;
    LinesLock lock(this);
    const auto table = lines();
    const auto storage = TextStorage();
    // The tabs that open a line, read in place (a long line is not copied).
    const auto leadingTabs = [&](const TextLine& line) {
        const int64_t stop = line.Offset() + line.Length() - line.delimiterLength;
        int64_t i = line.Offset();
        while (i < stop && storage->cellAt(i) == U'\t') ++i;
        return i - line.Offset();
    };
    {
        const auto line = table->getLine(edit.line);
        if (!line) return;
        // The block state as the edited text now stands: the highlighter
        // has not seen the edit yet.
        refreshIndentationState(edit.line);
        if (!line->isBlockEnd(nullptr) && !edit.placed) return;
    }
    const int64_t last = std::min(LineNumAtCharPos(end), table->Count() - 1);
    // Where the edited text ends in its last line: that line's offset moves
    // with the first line's tabs.
    const int64_t endColumn = end - table->getLine(last)->Offset();
    const int64_t before = leadingTabs(*table->getLine(edit.line));
    std::optional<std::string> state;
    if (!private_indentline(edit.line, false, state)) return;
    InvalidateLine(edit.line);
    const int64_t moved = leadingTabs(*table->getLine(edit.line)) - before;
    if (moved == 0 || ReadOnly()) return;

    // The lines the edit brought after its first one (a paste, a drop) keep
    // their place relative to it: their leading tabs change in one edit, so
    // that a paste of many lines is not gone through change by change.
    if (last <= edit.line) return;
    struct Kept {
        int64_t indent;
        bool dirty, waiting;
    };
    std::vector<Kept> kept;
    kept.reserve(size_t(last - edit.line));
    const int64_t start = table->getLine(edit.line + 1)->Offset();
    int64_t stop = start;
    std::u32string shifted;
    for (int64_t i = edit.line + 1; i <= last; ++i) {
        const auto line = table->getLine(i);
        kept.push_back({line->indent(), line->isDirty, line->NeedsIndentation});
        // Of the last line only its leading tabs, and only those the edit
        // brought: what follows the edited text stays where it is.
        const int64_t tabs = i < last ? leadingTabs(*line) : std::clamp<int64_t>(endColumn, 0, leadingTabs(*line));
        stop = i < last ? line->Offset() + line->Length() : line->Offset() + tabs;
        if (moved > 0) shifted.append(size_t(moved), U'\t');
        const int64_t from = line->Offset() + (moved < 0 ? std::min(tabs, -moved) : 0);
        if (stop > from) shifted += storage->getCells(from, stop - from);
    }
    if (CurrentEventID <= 0) CurrentEventID = TickCount();
    private_replace(start, stop - start, shifted, false, CurrentEventID, true, true);
    for (int64_t i = edit.line + 1; i <= last; ++i) {
        const auto line = table->getLine(i);
        if (!line) break;
        const Kept& k = kept[size_t(i - edit.line - 1)];
        line->isDirty = k.dirty;
        line->setIndent(std::max<int64_t>(0, k.indent + moved));
        line->NeedsIndentation = k.waiting;
        InvalidateLine(i);
    }
}

void CodeEditField::ReindentText() { ReindentText(0, LineCount() - 1); }

void CodeEditField::ReindentText(int64_t fromLine, int64_t toLine) {
    LinesLock lock(this);
    if (CurrentEventID < 1) CurrentEventID = TickCount();
    bool changed = false;
    {
        RepaintSuspension suspended(*this);
        const auto table = lines();
        toLine = std::min(toLine, table->Count() - 1);
        std::optional<std::string> state;
        for (int64_t i = std::max<int64_t>(0, fromLine); i <= toLine; ++i) {
            if (private_indentline(i, true, state)) {
                InvalidateLine(i);
                changed = true;
            }
            table->LineIsIndented(i);
        }
    }
    if (changed) Highlight();
}

void CodeEditField::updateIndentation() {
    if (!mKeepEntireTextIndented) return;
    LinesLock lock(this);
    const auto table = lines();
    const bool replaceIndent = !IndentVisually();
    std::optional<std::string> state;
    for (int64_t i = table->FirstLineForIndentation(); i < table->Count(); ++i) {
        const bool changed = private_indentline(i, replaceIndent, state);
        if (!changed && i > table->LastLineForIndentation()) break;
        if (!IndentVisually()) InvalidateLine(i);
    }
    table->IndentationFinished();
}

void CodeEditField::IndentLines(int64_t fromLine, int64_t toLine, bool indent) {
    LinesLock lock(this);
    if (CurrentEventID < 1) CurrentEventID = TickCount();
    // A read-only editor refuses the whole request once, not line by line.
    if (ReadOnly()) {
        Beep();
        return;
    }
    bool any = false;
    {
        RepaintSuspension suspended(*this);
        const auto table = lines();
        const auto storage = TextStorage();
        for (int64_t i = std::max<int64_t>(0, fromLine); i <= toLine && i < table->Count(); ++i) {
            auto line = table->getLine(i);
            any = true;
            if (indent)
                private_replace(line->Offset(), 0, U"\t", false, CurrentEventID, true, true);
            else if (line->Length() > 0 && storage->cellAt(line->Offset()) == U'\t')
                private_replace(line->Offset(), 1, U"", false, CurrentEventID, true, true);
            if ((line = table->getLine(i))) line->isDirty = true;
        }
    }
    if (any) Highlight();
}

void CodeEditField::setIndentVisually(bool on) {
    if (on == mIndentVisually.load()) return;
    mIndentVisually.store(on);
    ReindentText();
}

void CodeEditField::setKeepEntireTextIndented(bool on) {
    if (on == mKeepEntireTextIndented) return;
    mKeepEntireTextIndented = on;
    ReindentText();
}
