// The editor's mapping and scrolling: a click at the end of a 10,000-
// character line finds its offset by bisecting prefix widths, and bringing a
// character into view or scrolling costs the same on 1,000 lines (100 folded
// blocks) and on 1,000,000 lines (1,000 folded blocks).
#include "bench/support/ApplicationMain.h"
#include "bench/support/ShownField.h"
#include "editor/CodeEditField.h"
#include "highlighting/HighlightDefinition.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

namespace {

class BenchField : public CodeEditField {
public:
    using CodeEditField::lines;
    using CodeEditField::TextStorage;
    using CodeEditField::ViewToCharPos;

    BenchField() {
        setUpShownField(*this, 13);
    }
    void load(const std::string& text) {
        TextStorage()->setText(text);
        lines()->setText(TextStorage()->Length());
    }
};

// `count` plug-in-like lines with `blocks` "If .. Then" / "End If" blocks
// spread evenly, every block folded.
BenchField& folded(int64_t count, int64_t blocks) {
    static std::map<int64_t, std::unique_ptr<BenchField>> fields;
    auto& f = fields[count];
    if (f) return *f;
    f = std::make_unique<BenchField>();
    f->setEnableLineFoldings(true);
    const int64_t every = count / blocks;
    std::string t;
    t.reserve(size_t(count) * 30);
    for (int64_t l = 0; l < count; ++l) {
        if (l % every == 0) t += "If a Then";
        else if (l % every == 4) t += "End If";
        else t += "    Dim x As String = \"" + std::to_string(l) + "\"";
        if (l + 1 < count) t += "\r\n";
    }
    f->load(t);
    static HighlightDefinition def;
    static bool loaded = def.LoadFromXml(
        std::string("<highlightDefinition><blockStartMarker indent=\"1\">^\\s*If\\b.*\\bThen\\s*$</blockStartMarker>"
                    "<blockEndMarker>^\\s*End\\s*If\\b</blockEndMarker></highlightDefinition>"));
    benchmark::DoNotOptimize(loaded);
    auto lines = f->lines();
    std::string state;
    for (int64_t i = 0; i < lines->Count(); ++i) {
        const int64_t k = i % every;
        if (k != 0 && k != 4 && k != 1 && k != 5) continue; // the block lines and the ones after them
        auto l = lines->getLine(i);
        l->UpdateIndentationState(def, state, f->TextStorage()->getCells(l->Offset(), l->Length() - l->delimiterLength));
        state = l->IndentationStateOut();
    }
    lines->foldAll();
    return *f;
}

void BM_CharPosAtXYEndOfLongLine(benchmark::State& state) {
    BenchField f;
    f.load(std::string(size_t(state.range(0)), 'w'));
    auto line = f.lines()->getLine(0);
    double x = 0, y = 0;
    f.XYAtCharPos(state.range(0) - 2, x, y);
    f.CharPosAtXY(int64_t(x), 1); // measures the segment once
    int64_t pos = 0;
    for (auto _ : state) benchmark::DoNotOptimize(pos = f.CharPosAtXY(int64_t(x) + 2, 1));
    if (pos != state.range(0) - 2 && pos != state.range(0) - 1) state.SkipWithError("wrong offset");
}
BENCHMARK(BM_CharPosAtXYEndOfLongLine)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_ViewToCharPosWithFolds(benchmark::State& state) {
    const int64_t count = state.range(0);
    BenchField& f = folded(count, count >= 1000000 ? 1000 : 100);
    // Two visible lines far apart, so every call scrolls.
    auto lines = f.lines();
    int64_t a = lines->nextVisibleLine(count / 4), b = lines->nextVisibleLine(3 * count / 4);
    const int64_t oa = lines->getLine(a)->Offset() + 6, ob = lines->getLine(b)->Offset() + 6;
    bool flip = false;
    for (auto _ : state) {
        f.ViewToCharPos(flip ? oa : ob);
        flip = !flip;
    }
    state.counters["hidden"] = double(lines->invisibleLines());
}
BENCHMARK(BM_ViewToCharPosWithFolds)->Arg(1000)->Arg(1000000);

void BM_ScrollRequestWithFolds(benchmark::State& state) {
    const int64_t count = state.range(0);
    BenchField& f = folded(count, count >= 1000000 ? 1000 : 100);
    const int64_t rows = count - f.lines()->invisibleLines();
    bool flip = false;
    for (auto _ : state) {
        f.setScrollPosition(flip ? rows / 4 : 3 * rows / 4);
        flip = !flip;
    }
}
BENCHMARK(BM_ScrollRequestWithFolds)->Arg(1000)->Arg(1000000);

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithApplication(argc, argv); }

