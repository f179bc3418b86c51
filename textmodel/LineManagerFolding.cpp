// The line manager's folding: blocks paired by their rule object, folded and
// unfolded, and the mapping between visible rows and line indexes.
//
// Hidden lines are the runs kept by the line table beside the `visible`
// flags, so the hidden-line count is always exact and both mappings bisect
// the runs; edits that insert or remove lines move the runs with them.

#include "textmodel/LineManager.h"

#include <algorithm>
#include <vector>

int64_t LineManager::calcInvisibleLines() const { return mTable->hiddenRuns().Total(); }

int64_t LineManager::invisibleLines() const { return calcInvisibleLines(); }

int64_t LineManager::toggleLineFolding(int64_t line) {
    auto l = getLine(line);
    if (!l) return -1;
    if (!l->isBlockStart(nullptr) && !l->isBlockEnd(nullptr)) return -1;
    int64_t start, end;
    TextLine::Rule rule;
    if (l->isBlockStart(nullptr)) {
        start = line;
        end = nextBlockEndLine(line, false);
        if (end < 0) return -1;
        rule = l->BlockStartRule();
    } else {
        start = previousBlockStartLine(line, false);
        if (start < 0) return -1;
        end = line;
        rule = l->BlockEndRule();
    }
    const auto s = mTable->line(start);
    s->folded = !s->folded;
    if (s->folded) {
        mTable->setVisible(start + 1, end + 1, false);
    } else {
        // Lines inside nested blocks of the same rule that are still folded
        // stay hidden; runs of equal visibility are applied together.
        std::vector<bool> stack{true};
        int64_t runStart = start + 1;
        bool runVisible = true;
        for (int64_t i = start + 1; i <= end; ++i) {
            const bool top = stack.empty() ? true : bool(stack.back());
            if (top != runVisible) {
                mTable->setVisible(runStart, i, runVisible);
                runStart = i;
                runVisible = top;
            }
            const TextLine* li = mTable->lineIfMade(i);
            const bool opens = li && li->isBlockStart(rule), closes = li && li->isBlockEnd(rule);
            if (opens && !closes) stack.push_back(top && !li->folded);
            else if (closes && !opens && !stack.empty()) stack.pop_back();
        }
        mTable->setVisible(runStart, end + 1, runVisible);
    }
    NotifyLineCountChanged();
    return start;
}

bool LineManager::unfoldLine(int64_t line) {
    auto l = getLine(line);
    if (!l || !l->folded) return false;
    l->folded = false;
    // A hidden line stays hidden by the fold around it. Otherwise the hidden
    // lines right below it are the ones it hid (a fold above it would hide
    // the line too).
    if (!l->visible) return true;
    const int64_t before = invisibleLines();
    // Shown a span at a time; a folded block inside keeps its own lines
    // hidden. A line never made was never folded.
    const LineTableHiddenRuns& hidden = mTable->hiddenRuns();
    int64_t i = line + 1, spanStart = i;
    while (i < Count() && hidden.IsHidden(i)) {
        const TextLine* li = mTable->lineIfMade(i);
        const int64_t end = li && li->folded ? nextBlockEndLine(i, false) : -1;
        if (end > i) {
            mTable->setVisible(spanStart, i + 1, true);
            i = end + 1;
            spanStart = i;
        } else {
            ++i;
        }
    }
    if (i > spanStart) mTable->setVisible(spanStart, i, true);
    if (invisibleLines() != before) NotifyLineCountChanged();
    return true;
}

void LineManager::foldAll() {
    mTable->forEachMade(0, Count(), [this](int64_t i, TextLine& l) {
        if (l.isBlockStart(nullptr) && !l.folded) toggleLineFolding(i);
    });
}

void LineManager::unfoldAll() {
    const int64_t before = Count() - invisibleLines();
    mTable->forEachMade(0, Count(), [](int64_t, TextLine& l) { l.folded = false; });
    mTable->setVisible(0, Count(), true);
    if (Count() - invisibleLines() != before) NotifyLineCountChanged();
}

void LineManager::revealLine(int64_t line) {
    if (line >= Count()) return;
    for (int64_t n = line; n >= 0; --n) {
        const TextLine* l = mTable->lineIfMade(n);
        if (l && l->folded) toggleLineFolding(n);
        if (!mTable->hiddenRuns().IsHidden(n)) break;
    }
}

int64_t LineManager::nextVisibleLine(int64_t line) const {
    if (invisibleLines() == 0) return line;
    int64_t start, end;
    if (!mTable->hiddenRuns().RunAt(line, start, end)) return line;
    if (end < Count()) return end;
    return previousVisibleLine(line);
}

int64_t LineManager::previousVisibleLine(int64_t line) const {
    if (invisibleLines() == 0) return line;
    if (line < 0) return -1;
    int64_t start, end;
    if (!mTable->hiddenRuns().RunAt(line, start, end)) return line;
    return start - 1;
}

int64_t LineManager::getNumberOfLinesNeededToView(int64_t row) const {
    if (invisibleLines() == 0) return row;
    if (row < 0) return 0;
    const int64_t line = mTable->hiddenRuns().LineOfRow(row);
    return std::min(line, Count() - 1);
}

int64_t LineManager::getNumberOfVisibleLinesUpToLine(int64_t line) const {
    if (invisibleLines() == 0) return line;
    return line - mTable->hiddenRuns().HiddenThrough(line);
}

int64_t LineManager::nextBlockEndLine(int64_t line, bool anyLine) const {
    auto l = getLine(line);
    if (!l) return -1;
    if (!anyLine && !l->isBlockStart(nullptr)) return -1;
    const TextLine::Rule rule = l->BlockStartRule();
    int64_t depth = 0;
    const int64_t last = Count() - 1;
    for (int64_t i = line + 1; i <= last; ++i) {
        const TextLine* li = mTable->lineIfMade(i);
        if (!li) continue;
        const bool e = li->isBlockEnd(rule);
        if (depth == 0 && e) return i;
        const bool s = li->isBlockStart(rule);
        if (s && !e) ++depth;
        else if (e && !s) --depth;
    }
    return -1;
}

int64_t LineManager::previousBlockStartLine(int64_t line, bool anyLine) const {
    auto l = getLine(line);
    if (!l) return -1;
    if (!anyLine && !l->isBlockEnd(nullptr)) return -1;
    const TextLine::Rule rule = l->BlockEndRule();
    int64_t depth = 0;
    for (int64_t i = line - 1; i >= 0; --i) {
        const TextLine* li = mTable->lineIfMade(i);
        if (!li) continue;
        const bool s = li->isBlockStart(rule);
        if (depth == 0 && s) return i;
        const bool e = li->isBlockEnd(rule);
        if (e && !s) ++depth;
        else if (s && !e) --depth;
    }
    return -1;
}
