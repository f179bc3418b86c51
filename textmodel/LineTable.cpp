#include "textmodel/LineTable.h"

#include "textmodel/TextLine.h"

#include <algorithm>
#include <stdexcept>

LineTable::~LineTable() { clear(); }

const std::shared_ptr<TextLine>& LineTable::line(int64_t index) const {
    const std::shared_ptr<TextLine>& l = slots[index];
    l->mIndex = int32_t(index);
    return l;
}

void LineTable::detach(TextLine& line, int64_t index) {
    line.setStoredOffset(starts.value(index));
    line.mTable = nullptr;
}

void LineTable::insert(int64_t index, std::vector<std::shared_ptr<TextLine>>& lines) {
    if (index < 0 || index > Count()) throw std::out_of_range("LineTable.insert: index out of range");
    if (lines.empty()) return;
    std::vector<int64_t> positions;
    positions.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        TextLine& l = *lines[i];
        if (l.mTable) throw std::logic_error("LineTable.insert: the line belongs to a table");
        positions.push_back(l.storedOffset());
        countLength(l.Length(), +1);
        l.mTable = this;
        l.mIndex = int32_t(index + int64_t(i));
    }
    starts.insert(index, positions);
    hidden.InsertLines(index, int64_t(lines.size()));
    for (size_t i = 0; i < lines.size();) {
        if (lines[i]->visible) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < lines.size() && !lines[j]->visible) ++j;
        hidden.SetHidden(index + int64_t(i), index + int64_t(j), true);
        i = j;
    }
    slots.InsertFromRange(index, lines);
    lines.clear();
}

void LineTable::remove(int64_t index, int64_t count) {
    if (index < 0 || count < 0 || count > Count() - index)
        throw std::out_of_range("LineTable.remove: index out of range");
    for (int64_t i = index; i < index + count; ++i) {
        countLength(slots[i]->Length(), -1);
        detach(*slots[i], i);
    }
    slots.DeleteRange(index, count);
    starts.remove(index, count);
    hidden.RemoveLines(index, count);
}

void LineTable::clear() {
    for (int64_t i = 0; i < Count(); ++i) {
        // A line only this table holds goes away; others keep their offset.
        if (slots[i].use_count() > 1) detach(*slots[i], i);
        else slots[i]->mTable = nullptr;
    }
    slots.clear();
    starts.clear();
    hidden.Clear();
    lengthCounts.clear();
}

void LineTable::setVisible(int64_t first, int64_t last, bool visible) {
    first = std::max<int64_t>(first, 0);
    last = std::min(last, Count());
    if (first >= last) return;
    if (visible) {
        // Only hidden lines change: walk the runs inside the range.
        for (const auto& r : hidden.Runs()) {
            if (r.end <= first) continue;
            if (r.start >= last) break;
            for (int64_t i = std::max(r.start, first); i < std::min(r.end, last); ++i) slots[i]->visible = true;
        }
    } else {
        for (int64_t i = first; i < last; ++i) slots[i]->visible = false;
    }
    hidden.SetHidden(first, last, !visible);
}

void LineTable::reserve(int64_t count) {
    slots.reserve(count);
    starts.reserve(count);
}

int64_t LineTable::indexOf(const TextLine& line) const {
    if (line.mTable != this) return -1;
    const int64_t n = Count();
    const int64_t hint = std::min<int64_t>(line.mIndex, n - 1);
    if (hint >= 0 && slots[hint].get() == &line) return hint;
    // Lines were inserted or removed before it: look outwards from where it
    // stood, which finds it after as many steps as it moved.
    for (int64_t d = 1; hint - d >= 0 || hint + d < n; ++d) {
        if (hint + d < n && slots[hint + d].get() == &line) {
            line.mIndex = int32_t(hint + d);
            return hint + d;
        }
        if (hint - d >= 0 && slots[hint - d].get() == &line) {
            line.mIndex = int32_t(hint - d);
            return hint - d;
        }
    }
    return -1;
}

void LineTable::countLength(int64_t length, int64_t delta) {
    auto it = lengthCounts.try_emplace(length, 0).first;
    it->second += delta;
    if (it->second == 0) lengthCounts.erase(it);
}

int64_t LineTable::countOfLength(int64_t length) const {
    auto it = lengthCounts.find(length);
    return it == lengthCounts.end() ? 0 : it->second;
}

void LineTable::lengthChanged(int64_t oldLength, int64_t newLength) {
    countLength(oldLength, -1);
    countLength(newLength, +1);
}
