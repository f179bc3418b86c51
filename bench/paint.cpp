// Line measuring, painting and printing: a repaint in an unchanged font
// measures nothing; caret placement measures one partial segment; printing a
// long unbroken word finds its cut points by bisection.
#include "bench/support/BenchFont.h"
#include "platform/Graphics.h"
#include "platform/Picture.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/TextLine.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// One line of text in a gap buffer, a TextLine over it, and a 1200 x 40 picture whose graphics
// carry the bench font at size 13 before any line is measured.
struct Setup {
    GapBuffer buffer;
    std::unique_ptr<TextLine> line;
    Picture pic{1200, 40};
    Setup(const std::string& text) {
        Graphics& g = pic.graphics();
        g.setTextFont(benchFontFamily());
        g.setTextSize(13);
        buffer.setText(text);
        line = std::make_unique<TextLine>(0, buffer.Length(), 1, 4, 0, -1);
    }
};

// Indentation, a tab, operators, a quoted string and a trailing comment in one line, so the line
// holds several kinds of text to lay out.
std::string codeLine() {
    return "    If value <> lastValue Then\tresult = result + Str(value) + \" items\" ' note\n";
}

void BM_RepaintCachedLine(benchmark::State& state) {
    Setup s(codeLine());
    Graphics& g = s.pic.graphics();
    // Painted below the picture: laid out and measured, not drawn.
    s.line->Paint(s.buffer, g, 0, 500, Color(0), false, 0, 0, true, false);
    // Font and graphics never change between paints, so each iteration times a repaint that reuses
    // the first paint's layout.
    for (auto _ : state) s.line->Paint(s.buffer, g, 0, 500, Color(0), false, 0, 0, true, false);
    state.counters["segments"] = double(s.line->words().size());
}
BENCHMARK(BM_RepaintCachedLine);

void BM_PaintVisibleLine(benchmark::State& state) {
    Setup s(codeLine());
    Graphics& g = s.pic.graphics();
    // y 20 lies inside the 40-pixel picture, so the line is really drawn.
    for (auto _ : state) s.line->Paint(s.buffer, g, 0, 20, Color(0), false, 0, 0, true, false);
}
BENCHMARK(BM_PaintVisibleLine)->Unit(benchmark::kMicrosecond);

void BM_TextWidthForCaret(benchmark::State& state) {
    Setup s(codeLine());
    Graphics& g = s.pic.graphics();
    s.line->Paint(s.buffer, g, 0, 500, Color(0), false, 0, 0, true, false);
    // After the warm-up paint, only the width up to position 40 is measured.
    for (auto _ : state) benchmark::DoNotOptimize(s.line->TextWidth(s.buffer, g, false, 40));
}
BENCHMARK(BM_TextWidthForCaret);

void BM_PrintLongWordWrapped(benchmark::State& state) {
    // One unbroken word of range(0) 'x' characters, with no space to break at.
    Setup s(std::string(size_t(state.range(0)), 'x'));
    Graphics& g = s.pic.graphics();
    int64_t rows = 0;
    for (auto _ : state) rows = s.line->PrinterPaint(s.buffer, g, 0, 500, 600, Color(0), false, true, false);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_PrintLongWordWrapped)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Set before QGuiApplication exists, so the benchmark needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
