// Placeholders: stepping from one to the next.

#include "editor/CodeEditField.h"

#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"
#include "textmodel/TextPlaceholder.h"

#include <optional>

void CodeEditField::SelectNextPlaceholder() {
    std::optional<int64_t> target; // the middle of the placeholder to select
    {
        LinesLock lock(this);
        const auto table = lines();
        // Without a line that holds one there is nothing to walk.
        const int64_t count = table->linesWithPlaceholders() > 0 ? table->Count() : 0;
        const int64_t caret = CaretPos();
        const int64_t caretLine = CaretLine();
        // The first placeholder of a shown line that starts after `after`.
        auto nextOn = [&](int64_t index, int64_t after) -> bool {
            const TextLine* line = table->lineIfMade(index);
            if (!line || !line->HasPlaceholders() || !line->visible) return false;
            const auto p = line->NextPlaceholderFromOffset(after);
            if (!p) return false;
            target = line->Offset() + p->Offset() + p->Length() / 2;
            return true;
        };
        // The caret line after the caret, the lines below, then from the top
        // down to the caret line again, whose earlier placeholders come last.
        bool hit = caretLine >= 0 && caretLine < count && nextOn(caretLine, caret);
        for (int64_t i = caretLine + 1; !hit && i < count; ++i) hit = nextOn(i, -1);
        for (int64_t i = 0; !hit && i <= caretLine && i < count; ++i) hit = nextOn(i, -1);
    }
    if (!target) return;
    changeSelection(*target, 0, false);
    redrawChanges();
}

bool CodeEditField::HasPlaceholders() {
    LinesLock lock(this);
    return lines()->linesWithPlaceholders() > 0;
}
