// Edit core benchmarks on a 1,000-line and a 1M-line document: one typed
// character through the editor's edit core (text store, line table, undo
// record, events, highlight request), the undo of a 1,000-character typing
// burst, select-all + delete of a 1M-line document and its undo, and the
// first key typed far from the store's gap after a load.

#include "bench/support/ApplicationMain.h"
#include "editor/CodeEditField.h"
#include "editor/UndoManager.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Plug-in-like lines ended by CR LF. Line 0 is the longest line, so that
// the edits in the middle neither become nor shrink the longest line (whose
// cost belongs to the line table's own benchmarks).
std::string documentText(int64_t count) {
    std::mt19937 rng(42);
    std::string t = "' " + std::string(2000, '-') + "\r\n";
    for (int64_t l = 0; l < count; ++l) {
        t += std::string(size_t(rng() % 3) * 4, ' ') + "Dim x As String = \"" + std::to_string(l) + "\"";
        if (l + 1 < count) t += "\r\n";
    }
    return t;
}

// An editor holding the document, with handlers attached to the events the
// application's window handles (TextChanged) and to SelChanged, so that
// raising them is part of the cost. With `textEvents`, TextInserted and
// TextRemoved are handled too (their texts are then made as UTF-8).
std::unique_ptr<CodeEditField> makeEditor(int64_t lines, bool textEvents) {
    auto f = std::make_unique<CodeEditField>();
    f->TextChanged = [] {};
    f->SelChanged = [](int64_t l, int64_t c, int64_t n) { benchmark::DoNotOptimize(l + c + n); };
    if (textEvents) {
        f->TextInserted = [](int64_t offset, const std::string& text) {
            benchmark::DoNotOptimize(offset + int64_t(text.size()));
        };
        f->TextRemoved = [](int64_t offset, const std::string& text) {
            benchmark::DoNotOptimize(offset + int64_t(text.size()));
        };
    }
    f->setText(documentText(lines));
    return f;
}

// The typing benchmarks handle every text event; the whole-document ones
// only those of the application's window.
CodeEditField& editor(int64_t lines, bool textEvents = true) {
    static std::unique_ptr<CodeEditField> small, large, largeWindowLike;
    auto& slot = lines < 10000 ? small : textEvents ? large : largeWindowLike;
    if (!slot) slot = makeEditor(lines, textEvents);
    return *slot;
}

int64_t middleOf(CodeEditField& f) {
    const int64_t line = f.LineCount() / 2;
    return f.LineOffset(line) + 8;
}

void BM_TypeCharacterThroughTheEditCore(benchmark::State& state) {
    CodeEditField& f = editor(state.range(0));
    const int64_t at = middleOf(f);
    int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        f.private_replace(at, 0, U"x", true, -1, false, false);
        const auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // Back to the same document (not timed), and the history kept small.
        f.private_replace(at, 1, U"", true, -1, false, false);
        if (++n % 4096 == 0) f.UndoMgr()->Reset();
    }
}

// range(1) = 1: an earlier edit keeps the text away from its clean point,
// so the undo does not end by clearing every line's changed mark (which a
// return to the clean point does, in one pass over the lines).
void BM_UndoTypingBurstOf1000(benchmark::State& state) {
    CodeEditField& f = editor(state.range(0));
    const int64_t at = middleOf(f);
    // The typing benchmark leaves part of its history on the shared editor.
    f.ResetUndo();
    for (auto _ : state) {
        if (state.range(1)) f.Insert(0, "'");
        f.setSelStart(at);
        f.setSelText("a"); // a new group
        for (int i = 1; i < 1000; ++i) f.private_replace(f.CaretPos(), 0, U"a", true, -1, false, false);
        const auto t0 = Clock::now();
        f.Undo();
        const auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (f.CanUndo() != bool(state.range(1))) state.SkipWithError("the burst was not one group");
        if (state.range(1)) f.Undo();
        f.ResetUndo();
    }
}

void BM_SelectAllDelete1M(benchmark::State& state) {
    CodeEditField& f = editor(1000000, false);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        f.SelectAll();
        f.setSelText("");
        const auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        f.Undo();
        f.ResetUndo();
    }
}

void BM_UndoSelectAllDelete1M(benchmark::State& state) {
    CodeEditField& f = editor(1000000, false);
    const int64_t lineCount = f.LineCount();
    for (auto _ : state) {
        f.SelectAll();
        f.setSelText("");
        const auto t0 = Clock::now();
        f.Undo();
        const auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (f.LineCount() != lineCount) state.SkipWithError("undo did not restore the lines");
        f.ResetUndo();
    }
}

// The first key typed into a freshly loaded 1M-line document, far from
// where the load left the store's gap (its middle): line 10.
void BM_FirstEditFarFromTheGap1M(benchmark::State& state) {
    const std::string text = documentText(1000000);
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<CodeEditField>();
        f->TextChanged = [] {};
        f->setText(text);
        const int64_t at = f->LineOffset(10) + 8;
        state.ResumeTiming();
        const auto t0 = Clock::now();
        f->private_replace(at, 0, U"x", true, -1, false, false);
        const auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_FirstEditFarFromTheGap1M)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeCharacterThroughTheEditCore)
    ->Arg(1000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(100000) // edits loop: bounded here, not left to the timer
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UndoTypingBurstOf1000)
    ->Args({1000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAllDelete1M)->UseManualTime()->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoSelectAllDelete1M)->UseManualTime()->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return runBenchmarksWithApplication(argc, argv); }

