#pragma once

#include "platform/Color.h"

#include <vector>

// Selection colours under syntax-coloured text. The desktop's highlight
// colour is made for white text; dark syntax colours vanish on it. The
// selection is that colour moved toward the base colour just far enough that
// every text colour keeps a contrast ratio of kTextContrast against it, while
// it still stands out from the base by kFocusedContrast; the unfocused
// selection is the lightest step of the same blend that keeps the text
// readable and stands out from the base by kUnfocusedContrast: as plain to
// see (a found text stays visible while the find window has the focus), and
// lighter where the blend leaves room, so that the tint shows where the focus
// is. Ratios are WCAG 2 contrast ratios (1 to 21).
struct SelectionColors {
    static constexpr double kTextContrast = 3.0;
    static constexpr double kFocusedContrast = 1.4;
    static constexpr double kUnfocusedContrast = 1.4;

    Color focused;
    Color unfocused;

    // When no step of the blend meets every bound, the step that comes
    // nearest (the largest smallest share of its bounds) is taken.
    static SelectionColors derive(Color highlight, Color base, const std::vector<Color>& textColors);

    // WCAG 2 relative luminance, 0 (black) to 1 (white).
    static double luminance(Color c);
    static double contrast(Color a, Color b);
    // a moved toward b by t (0: a, 1: b), channel by channel, rounded.
    static Color blend(Color a, Color b, double t);
};
