/*
 * Keeps coloured character ranges that share no character. OverlapsSelection classifies how two
 * ranges lie. AddSelection walks the held list once against a new range: it merges same-colour
 * overlaps into that range, trims or drops other-colour ones, then appends the range.
 * SelectionsForLine filters the list by line.
 */
#include "editor/CharSelectionManager.h"

#include "textmodel/CharSelection.h"

#include <algorithm>

int CharSelectionManager::OverlapsSelection(const CharSelection& a, const CharSelection& b) {
    const int64_t a0 = a.Offset(), a1 = a.EndOffset(), b0 = b.Offset(), b1 = b.EndOffset();
    auto contains = [](const CharSelection& r, int64_t p) { return r.Offset() <= p && p < r.EndOffset(); };
    // The tests run in this order, so a pair that fits several gets the first code; ranges that
    // only touch share no character and give 0.
    if (a0 == b0 && a.Length() == b.Length()) return 7;
    if (contains(b, a0) && a1 == b1) return 3;
    if (a0 == b0 && contains(b, a1)) return 6;
    if (contains(a, b0) && !contains(a, b1)) return 1;
    if (contains(b, a0) && !contains(b, a1)) return 4;
    if (contains(b, a0) && contains(b, a1)) return 2;
    if (contains(a, b0) && contains(a, b1)) return 5;
    return 0;
}

std::shared_ptr<CharSelection> CharSelectionManager::AddSelection(std::shared_ptr<CharSelection> s) {
    if (!s || s->Length() <= 0) return nullptr;
    size_t i = 0;
    while (i < Selections.size()) {
        std::shared_ptr<CharSelection> r = Selections[i];
        const int code = OverlapsSelection(*r, *s);
        if (code == 0) {
            ++i;
            continue;
        }
        // With the same colour, s widens to the union of both ranges and their lines, and r is
        // dropped. i stays, since the erase moves the next range to i.
        if (r->SelectionColor == s->SelectionColor) {
            const int64_t start = std::min(r->Offset(), s->Offset());
            const int64_t end = std::max(r->EndOffset(), s->EndOffset());
            s->setOffset(start);
            s->setLength(end - start);
            s->StartLine = std::min(r->StartLine, s->StartLine);
            s->EndLine = std::max(r->EndLine, s->EndLine);
            Selections.erase(Selections.begin() + ptrdiff_t(i));
            continue;
        }
        switch (code) {
        case 1:
        // Example for code 5: r [10,30) and s [15,20) leave r as [10,15), and the tail [15,30) is
        // met again as code 4, leaving [20,30). For code 1 the tail lies inside s and is erased.
        case 5: {
            // The part of r from s's start on goes to the end of the list,
            // where this scan cuts or drops it.
            auto tail = std::make_shared<CharSelection>(s->Offset(), r->EndOffset() - s->Offset(), s->StartLine,
                                                        r->EndLine, r->SelectionColor);
            tail->LosesFocus = r->LosesFocus;
            tail->Rounded = r->Rounded;
            Selections.push_back(tail);
            r->setLength(s->Offset() - r->Offset());
            r->EndLine = s->StartLine;
            ++i;
            break;
        }
        case 4:
            // r keeps only its part after s. The length is taken from r's old end before the
            // offset moves, so r [15,30) and s [10,20) give [20,30).
            r->setLength(r->EndOffset() - s->EndOffset());
            r->setOffset(s->EndOffset());
            r->StartLine = s->EndLine;
            ++i;
            break;
        default: // 2, 3, 6, 7: r lies within s
            Selections.erase(Selections.begin() + ptrdiff_t(i));
            break;
        }
    }
    // s goes in last, after every overlap was merged or cut.
    Selections.push_back(s);
    return s;
}

void CharSelectionManager::Clear() { Selections.clear(); }

std::vector<std::shared_ptr<CharSelection>> CharSelectionManager::SelectionsForLine(int64_t lineIndex) const {
    std::vector<std::shared_ptr<CharSelection>> out;
    for (const auto& r : Selections)
        if (r->IsLineIndexInRange(lineIndex)) out.push_back(r);
    return out;
}
