#pragma once

#include "bench/support/BenchFont.h"
#include "editor/CodeEditField.h"

#include <cstdint>

// An editor as the benches show it: repainted as it changes, in the bench
// font at `size` points, with line numbers, 800 pixels wide and `height`
// high.
inline void setUpShownField(CodeEditField& field, int64_t size, int height = 600) {
    field.setIgnoreRepaint(false);
    field.setTextFont(benchFontFamily());
    field.setTextSize(size);
    field.setDisplayLineNumbers(true);
    field.resize(800, height);
}
