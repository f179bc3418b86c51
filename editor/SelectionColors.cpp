/*
 * Picks two selection colours from 257 evenly spaced blends of the highlight toward the base. Each
 * step is scored by its worst contrast against the text colours and by its contrast against the
 * base. The focused colour is the first step from the highlight end that meets both bounds. The
 * unfocused colour is searched from the base end back to the focused step.
 */
#include "editor/SelectionColors.h"

#include <algorithm>
#include <cmath>

namespace {

// Steps of the blend from the highlight colour (0) to the base colour.
constexpr int kSteps = 256;

double channel(int c) {
    const double v = double(c) / 255.0;
    // This is the sRGB curve that WCAG 2 uses to linearise a 0 to 255 channel before weighting.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

} // namespace

double SelectionColors::luminance(Color c) {
    return 0.2126 * channel(c.Red()) + 0.7152 * channel(c.Green()) + 0.0722 * channel(c.Blue());
}

double SelectionColors::contrast(Color a, Color b) {
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance is divided by the darker, with 0.05 added to each. White against black
    // gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color SelectionColors::blend(Color a, Color b, double t) {
    auto mix = [t](int x, int y) { return int(std::lround(double(x) + (double(y) - double(x)) * t)); };
    return Color::RGB(mix(a.Red(), b.Red()), mix(a.Green(), b.Green()), mix(a.Blue(), b.Blue()));
}

SelectionColors SelectionColors::derive(Color highlight, Color base, const std::vector<Color>& textColors) {
    highlight = Color(highlight.rgb());
    base = Color(base.rgb());
    struct Step {
        Color color;
        double text; // the smallest contrast of a text colour against it
        double base; // its contrast against the base colour
    };
    std::vector<Step> steps;
    steps.reserve(kSteps + 1);
    for (int k = 0; k <= kSteps; ++k) {
        const Color c = blend(highlight, base, double(k) / kSteps);
        // Starting at the largest ratio means an empty list of text colours sets no text bound.
        double text = 21.0;
        for (Color t : textColors)
            text = std::min(text, contrast(c, Color(t.rgb())));
        steps.push_back({c, text, contrast(c, base)});
    }
    // The share of its bounds that a step reaches at least.
    auto reach = [](const Step& s, double baseBound) {
        // Example: a text contrast of 2.4 gives 0.8 of 3.0, and a base contrast of 2.8 gives 2 of
        // 1.4, so the step reaches 0.8.
        return std::min(s.text / kTextContrast, s.base / baseBound);
    };
    size_t focused = 0;
    bool met = false;
    for (size_t k = 0; k < steps.size() && !met; ++k)
        if (reach(steps[k], kFocusedContrast) >= 1.0) {
            focused = k;
            met = true;
        }
    if (!met)
        for (size_t k = 1; k < steps.size(); ++k)
            if (reach(steps[k], kFocusedContrast) > reach(steps[focused], kFocusedContrast)) focused = k;

    size_t unfocused = focused;
    // If no step qualifies, the unfocused colour stays the focused one.
    for (size_t k = steps.size(); k-- > focused;)
        if (reach(steps[k], kUnfocusedContrast) >= 1.0) {
            unfocused = k;
            break;
        }
    return {steps[focused].color, steps[unfocused].color};
}
