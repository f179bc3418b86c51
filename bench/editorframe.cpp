// The editor's metrics read in every paint and every pixel mapping: row
// height, gutter width and the number of visible rows cost the same on a
// document of 1,000 lines and of 1,000,000 lines.
#include "bench/support/ApplicationMain.h"
#include "bench/support/BenchFont.h"
#include "editor/CodeEditField.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

namespace {

class BenchField : public CodeEditField {
public:
    using CodeEditField::LineNumOffset;
    using CodeEditField::lines;
    using CodeEditField::TextStorage;
};

// One shown editor per document size, with line numbers and folding on.
BenchField& field(int64_t lineCount) {
    static std::map<int64_t, std::unique_ptr<BenchField>> fields;
    auto& f = fields[lineCount];
    if (!f) {
        f = std::make_unique<BenchField>();
        f->setTextFont(benchFontFamily());
        f->setTextSize(13);
        f->setDisplayLineNumbers(true);
        f->setEnableLineFoldings(true);
        std::string text;
        text.reserve(size_t(lineCount) * 12);
        for (int64_t i = 0; i < lineCount; ++i) {
            if (i) text += '\r';
            text += "line ";
            text += std::to_string(i);
        }
        f->TextStorage()->setText(text);
        f->lines()->setText(f->TextStorage()->Length());
        f->resize(800, 600);
    }
    return *f;
}

void BM_TextHeight(benchmark::State& state) {
    BenchField& f = field(state.range(0));
    double h = 0;
    for (auto _ : state) benchmark::DoNotOptimize(h += f.TextHeight());
}
BENCHMARK(BM_TextHeight)->Arg(1000)->Arg(1000000);

void BM_LineNumOffset(benchmark::State& state) {
    BenchField& f = field(state.range(0));
    int64_t w = 0;
    for (auto _ : state) benchmark::DoNotOptimize(w += f.LineNumOffset());
}
BENCHMARK(BM_LineNumOffset)->Arg(1000)->Arg(1000000);

void BM_MaxVisibleLines(benchmark::State& state) {
    BenchField& f = field(state.range(0));
    int64_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(n += f.MaxVisibleLines());
}
BENCHMARK(BM_MaxVisibleLines)->Arg(1000)->Arg(1000000);

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithApplication(argc, argv); }

