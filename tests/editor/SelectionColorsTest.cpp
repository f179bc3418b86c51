// The selection colour taken from the system keeps syntax-coloured text
// readable: checked with WCAG 2 contrast ratios computed here from the
// shipped definition's colours and the palette in use.

#include "editor/SelectionColors.h"
#include "editor/CodeEditField.h"
#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"

#include "tests/support/Vormling.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

double relativeLuminance(Color c) {
    auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.Red()) + 0.7152 * linear(c.Green()) + 0.0722 * linear(c.Blue());
}

double wcag(Color a, Color b) {
    const double x = relativeLuminance(a), y = relativeLuminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The colours the definition draws text in: its default colour and every
// context's, placeholder labels (drawn on their own bubbles) left out.
std::vector<Color> textColors(const HighlightDefinition& d) {
    std::vector<Color> out{d.DefaultColor()};
    std::vector<std::shared_ptr<HighlightContext>> todo = d.Contexts();
    std::set<const HighlightContext*> seen;
    while (!todo.empty()) {
        auto c = todo.back();
        todo.pop_back();
        if (c == d.PlaceholderContextDef || !seen.insert(c.get()).second) continue;
        out.push_back(c->HighlightColor());
        for (const auto& sub : c->Contexts())
            todo.push_back(sub);
    }
    return out;
}

// Whether c is a step of the blend from `from` toward `to` (each channel
// moved by one share t, within rounding).
bool onBlend(Color c, Color from, Color to) {
    double t = -1;
    for (auto [a, b, x] :
         {std::tuple{from.Red(), to.Red(), c.Red()}, std::tuple{from.Green(), to.Green(), c.Green()},
          std::tuple{from.Blue(), to.Blue(), c.Blue()}}) {
        if (std::abs(b - a) < 8) {
            if (std::abs(x - a) > 1 && std::abs(x - b) > 1) return false;
            continue;
        }
        const double share = double(x - a) / double(b - a);
        if (share < -0.01 || share > 1.01) return false;
        if (t >= 0 && std::abs(share - t) > 0.03) return false;
        t = share;
    }
    return true;
}

class PaletteScope {
public:
    PaletteScope() : saved(QApplication::palette()) {}
    ~PaletteScope() { QApplication::setPalette(saved); }

private:
    QPalette saved;
};

} // namespace

TEST(SelectionColors, TheSystemSelectionKeepsTheShippedDefinitionsTextReadable) {
    PaletteScope restore;
    const auto definition = testsupport::vormling();
    const std::vector<Color> text = textColors(*definition);
    ASSERT_GT(text.size(), 5u);
    struct Case {
        const char* what;
        uint32_t highlight, base;
    } cases[] = {
        {"the palette in use", 0, 0},          {"a dark blue made for white text", 0x1D4E9C, 0xFFFFFF},
        {"navy", 0x000080, 0xFFFFFF},          {"a light blue", 0x3DAEE9, 0xFCFCFC},
        {"a middle blue", 0x3584E4, 0xFFFFFF},
    };
    for (const auto& c : cases) {
        if (c.highlight || c.base) {
            QPalette p = QApplication::palette();
            p.setColor(QPalette::Highlight, QColor::fromRgb(c.highlight));
            p.setColor(QPalette::Base, QColor::fromRgb(c.base));
            QApplication::setPalette(p);
        }
        const QPalette now = QApplication::palette();
        const Color highlight(now.color(QPalette::Active, QPalette::Highlight).rgb() & 0xFFFFFF);
        const Color base(now.color(QPalette::Active, QPalette::Base).rgb() & 0xFFFFFF);

        CodeEditField f;
        f.setTextColor(Color(0));
        // Asked for before the definition comes, as the main window does.
        f.setTextSelectionColor(Color(0));
        f.setSyntaxDefinition(definition);
        const Color focused = f.TextSelectionColor(), unfocused = f.UnfocusedSelectionColor();
        EXPECT_TRUE(onBlend(focused, highlight, base)) << c.what;
        EXPECT_TRUE(onBlend(unfocused, highlight, base)) << c.what;
        EXPECT_GE(wcag(focused, base), 1.4) << c.what;
        // A found text stays as plain to see while the find window has the
        // focus; the tint may differ, never toward the focused side.
        EXPECT_GE(wcag(unfocused, base), 1.4) << c.what;
        EXPECT_LE(wcag(unfocused, base), wcag(focused, base)) << c.what;
        for (Color t : text) {
            EXPECT_GE(wcag(t, focused), 3.0) << c.what << " text " << std::hex << t.rgb();
            EXPECT_GE(wcag(t, unfocused), 3.0) << c.what << " text " << std::hex << t.rgb();
        }
    }
}

TEST(SelectionColors, AChosenColourStaysAndTheBlendComesNearestWhereNoStepMeetsEveryBound) {
    CodeEditField f;
    f.setSyntaxDefinition(testsupport::vormling());
    f.setTextSelectionColor(Color(0x123456));
    EXPECT_EQ(f.TextSelectionColor(), Color(0x123456));

    // Text as light as the base cannot reach 3:1 on any step: the step kept
    // is the one that comes nearest, the base itself left out.
    const SelectionColors none = SelectionColors::derive(Color(0x000080), Color(0xFFFFFF), {Color(0xF0F0F0)});
    EXPECT_TRUE(onBlend(none.focused, Color(0x000080), Color(0xFFFFFF)));
    EXPECT_GE(wcag(none.focused, Color(0xFFFFFF)), 1.4);
    EXPECT_GT(wcag(none.focused, Color(0xF0F0F0)), 3.0 * 0.9);
    // Text that is readable on the highlight keeps the highlight itself.
    const SelectionColors plain = SelectionColors::derive(Color(0x308CC6), Color(0xFFFFFF), {Color(0)});
    EXPECT_EQ(plain.focused, Color(0x308CC6));
}
