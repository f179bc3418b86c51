// Searching the editor's text: Find of a word that does not occur, and
// stepping to the next placeholder when there is none, each on a 1,000-line
// and a 1,000,000-line plug-in-like document (about 30 characters a line)
// whose buffer gap lies in the middle, as after an edit there.
#include "bench/support/ApplicationMain.h"
#include "editor/CodeEditField.h"
#include "highlighting/HighlightDefinition.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

class BenchField : public CodeEditField {
public:
    using CodeEditField::lines;
    using CodeEditField::TextStorage;
};

BenchField& document(int64_t count) {
    static std::map<int64_t, std::unique_ptr<BenchField>> fields;
    auto& f = fields[count];
    if (f) return *f;
    f = std::make_unique<BenchField>();
    std::string t;
    t.reserve(size_t(count) * 32);
    for (int64_t l = 0; l < count; ++l) {
        t += "    Dim x As String = \"" + std::to_string(l) + "\"";
        if (l + 1 < count) t += "\r\n";
    }
    f->setText(t);
    f->Insert(f->TextLength() / 2, "x"); // the gap now sits in the middle
    return *f;
}

void BM_FindAbsentWord(benchmark::State& state) {
    BenchField& f = document(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(f.Find("Wombat", true, false, false, 0));
    state.counters["characters"] = double(f.TextLength());
}
BENCHMARK(BM_FindAbsentWord)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_SelectNextPlaceholderWithoutAny(benchmark::State& state) {
    BenchField& f = document(state.range(0));
    f.setCaretPos(f.TextLength() / 2);
    for (auto _ : state) f.SelectNextPlaceholder();
}
BENCHMARK(BM_SelectNextPlaceholderWithoutAny)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same on a document whose every line has its object and its colours
// (the script definition, which makes no placeholder of these lines), as
// after the highlighter went over it.
BenchField& highlightedDocument(int64_t count) {
    static std::map<int64_t, std::unique_ptr<BenchField>> fields;
    auto& f = fields[count];
    if (f) return *f;
    f = std::make_unique<BenchField>();
    std::string t;
    t.reserve(size_t(count) * 32);
    for (int64_t l = 0; l < count; ++l) {
        t += "    Dim x As String = \"" + std::to_string(l) + "\"";
        if (l + 1 < count) t += "\r\n";
    }
    f->setText(t);
    f->Insert(f->TextLength() / 2, "x");
    HighlightDefinition def;
    def.LoadFromXml(std::filesystem::path(__FILE__).parent_path().parent_path() / "resources" / "Vormling.txt");
    // Under the lines lock, as every use of the lines: the editor's own
    // highlighter may still be at work on the line the edit changed.
    LinesLock lock(f.get());
    const auto lines = f->lines();
    std::shared_ptr<HighlightContext> open;
    for (int64_t i = 0; i < lines->Count(); ++i)
        open = lines->getLine(i)->Highlight(&def, *f->TextStorage(), open, Color(0));
    return *f;
}

void BM_SelectNextPlaceholderWithoutAnyAllLinesHighlighted(benchmark::State& state) {
    BenchField& f = highlightedDocument(state.range(0));
    f.setCaretPos(f.TextLength() / 2);
    for (auto _ : state) f.SelectNextPlaceholder();
    if (f.lines()->lineIfMade(1) == nullptr) state.SkipWithError("the lines were not made");
}
BENCHMARK(BM_SelectNextPlaceholderWithoutAnyAllLinesHighlighted)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithApplication(argc, argv); }

