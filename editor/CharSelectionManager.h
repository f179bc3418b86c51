#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CharSelection;

// The editor's highlighted character ranges. Invariants: no two held ranges
// share a character and every held range has a positive length. Adding a
// range merges it with the overlapping ranges of its colour and cuts ranges
// of other colours out of its way, so the newest range shows in full. Ranges
// that only touch stay separate. Main thread only.
class CharSelectionManager {
public:
    // How range a lies against range b, by the first test that holds:
    // 7 the same range; 3 a is a tail of b; 6 a is a head of b; 1 b begins
    // inside a after its start and reaches its end or beyond; 4 a begins
    // inside b and ends after it; 2 a lies inside b; 5 b lies inside a;
    // 0 no shared character.
    static int OverlapsSelection(const CharSelection& a, const CharSelection& b);

    // Keeps the very object given (possibly widened) and returns it; null,
    // changing nothing, for a length of 0 or less.
    std::shared_ptr<CharSelection> AddSelection(std::shared_ptr<CharSelection> range);
    void Clear();
    int64_t SelectionCount() const { return int64_t(Selections.size()); }
    // A new array of the held ranges that cover the line, in list order.
    std::vector<std::shared_ptr<CharSelection>> SelectionsForLine(int64_t lineIndex) const;

protected:
    std::vector<std::shared_ptr<CharSelection>> Selections;
};
