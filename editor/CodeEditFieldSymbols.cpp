// Document symbols: the symbols the highlighting found on the lines, with
// document offsets, and the symbol that owns a line through the blocks
// around it.

#include "editor/CodeEditField.h"

#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

const DocumentSymbol* firstSymbol(const std::shared_ptr<TextLine>& line) {
    if (!line) return nullptr;
    const auto* symbols = line->LineSymbols();
    return symbols && !symbols->empty() ? &symbols->front() : nullptr;
}

std::shared_ptr<DocumentSymbol> documentCopy(const DocumentSymbol& s, const TextLine& line) {
    return std::make_shared<DocumentSymbol>(s.Name, line.Offset() + s.Offset, s.Type);
}

// The line that opens the innermost block around the line (blocks nested in
// between counted, searching upwards from the line above); when that gives
// 0 or less, the line itself if it opens a block, else that result.
int64_t openingBlockLine(const LineManager& table, int64_t index) {
    const int64_t found = table.previousBlockStartLine(index, true);
    if (found <= 0) {
        const auto line = table.getLine(index);
        if (line && line->isBlockStart(nullptr)) return index;
    }
    return found;
}

} // namespace

std::optional<std::vector<DocumentSymbol>> CodeEditField::DocumentSymbols() {
    // Once made, the table stays.
    if (!mDocumentSymbolsExist.load()) return std::nullopt;
    LinesLock lock(this);
    const auto table = lines();
    // Document order (the table lists its lines with symbols as they came).
    const std::vector<TextLine*>& listed = table->symbolLines();
    std::vector<std::pair<int64_t, const TextLine*>> ordered;
    ordered.reserve(listed.size());
    for (const TextLine* line : listed)
        if (const int64_t index = table->indexOfLine(*line); index >= 0) ordered.emplace_back(index, line);
    std::sort(ordered.begin(), ordered.end());
    std::vector<DocumentSymbol> out;
    for (const auto& [index, line] : ordered) {
        const auto* symbols = line->LineSymbols();
        if (!symbols) continue;
        const int64_t base = line->Offset();
        for (const DocumentSymbol& s : *symbols) out.emplace_back(s.Name, base + s.Offset, s.Type);
    }
    return out;
}

int64_t CodeEditField::SymbolCount() {
    LinesLock lock(this);
    return lines()->symbolLineCount();
}

std::shared_ptr<DocumentSymbol> CodeEditField::SymbolAtLine(int64_t index) {
    LinesLock lock(this);
    const auto table = lines();
    // Each round moves to a line above the one it started from (the line
    // above the enclosing block's opening line), so this ends; a loop, not
    // a call per enclosing block, so long ladders of blocks cost no stack.
    while (index >= 0 && index < table->Count()) {
        const auto line = table->getLine(index);
        if (const auto* s = firstSymbol(line)) return documentCopy(*s, *line);
        // A symbol on the line above a block's opening line owns the block.
        if (line->isBlockStart(nullptr)) {
            const auto above = table->getLine(index - 1);
            if (const auto* s = firstSymbol(above)) return documentCopy(*s, *above);
        }
        const int64_t opening = openingBlockLine(*table, index);
        if (opening < 0) return nullptr;
        const auto opener = table->getLine(opening);
        if (const auto* s = firstSymbol(opener)) return documentCopy(*s, *opener);
        const auto above = table->getLine(opening - 1);
        if (const auto* s = firstSymbol(above)) return documentCopy(*s, *above);
        index = opening - 1;
    }
    return nullptr;
}
