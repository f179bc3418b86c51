// Line edit and folding benchmarks, each on a 1,000-line and a 1M-line
// document in the same run: typing and deleting one character in the middle
// (gap buffer, then line table, as the editor does it), pressing Enter in the
// middle, and mapping visible rows to lines with 1,000 folded blocks right
// after a change of the lines.
//
// Each timed iteration is one operation; the change that undoes it runs
// outside the timed part (manual timing), so the document stays the same.

#include "highlighting/HighlightDefinition.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageReceiver.h"
#include "textmodel/TextLine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Receives the line manager's messages as the editor would (and drops them).
class Receiver : public MessageReceiver {
public:
    void receiveMessage(const std::shared_ptr<Message>& msg) override { benchmark::DoNotOptimize(msg.get()); }
};

struct Document {
    std::shared_ptr<GapBuffer> buffer = std::make_shared<GapBuffer>();
    std::unique_ptr<LineManager> lines;
    Receiver receiver;

    // Plug-in-like lines ended by CR LF; with `blocks`, that many
    // "If .. Then" / "End If" blocks spread evenly, their block state set.
    Document(int64_t count, int64_t blocks = 0) {
        std::mt19937 rng(42);
        // Line 0 is the longest line, so that the edits in the middle neither
        // become nor shrink the recorded longest line (an edit that shrinks it
        // rescans every line: BM_DeleteCharacterInTheLongestLine).
        std::string t = "' " + std::string(300, '-') + "\r\n";
        const int64_t every = blocks ? count / blocks : 0;
        for (int64_t l = 0; l < count; ++l) {
            if (every && l % every == 0) t += "If a Then";
            else if (every && l % every == 4) t += "End If";
            else t += std::string(size_t(rng() % 3) * 4, ' ') + "Dim x As String = \"" + std::to_string(l) + "\"";
            if (l + 1 < count) t += "\r\n";
        }
        buffer->setText(t);
        lines = std::make_unique<LineManager>(buffer, 4);
        MessageCenter::registerForMessage(&receiver, lines.get());
        lines->setText(buffer->Length());
        if (blocks) {
            static HighlightDefinition def;
            static bool loaded = def.LoadFromXml(std::string(
                "<highlightDefinition><blockStartMarker indent=\"1\">^\\s*If\\b.*\\bThen\\s*$</blockStartMarker>"
                "<blockEndMarker>^\\s*End\\s*If\\b</blockEndMarker></highlightDefinition>"));
            benchmark::DoNotOptimize(loaded);
            std::string state;
            for (int64_t i = 0; i < lines->Count(); ++i) {
                auto l = lines->getLine(i);
                if (i == 0 || ((i - 1) % every != 0 && (i - 1) % every != 4)) continue;
                l->UpdateIndentationState(def, state, buffer->getCells(l->Offset(), l->Length() - l->delimiterLength));
                state = l->IndentationStateOut();
            }
            lines->foldAll();
        }
    }
    ~Document() { MessageCenter::unregisterReceiver(&receiver); }

    void replace(int64_t offset, int64_t length, const std::string& text) {
        buffer->replace(offset, length, text);
        lines->replace(offset, length, text, true);
    }
    // The middle of the middle line.
    int64_t middle() const {
        auto l = lines->getLine(lines->Count() / 2);
        return l->Offset() + (l->Length() - l->delimiterLength) / 2;
    }
};

Document& document(int64_t count, int64_t blocks = 0) {
    static std::unique_ptr<Document> small, large, smallFolded, largeFolded;
    auto& slot = blocks ? (count < 10000 ? smallFolded : largeFolded) : (count < 10000 ? small : large);
    if (!slot) slot = std::make_unique<Document>(count, blocks);
    return *slot;
}

template <class Timed, class Undo>
void timeEach(benchmark::State& state, Timed timed, Undo undo) {
    for (auto _ : state) {
        const auto t0 = Clock::now();
        timed();
        const auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        undo();
    }
}

void BM_TypeCharacterInTheMiddle(benchmark::State& state) {
    Document& d = document(state.range(0));
    const int64_t at = d.middle();
    timeEach(state, [&] { d.replace(at, 0, "x"); }, [&] { d.replace(at, 1, ""); });
}

void BM_DeleteCharacterInTheMiddle(benchmark::State& state) {
    Document& d = document(state.range(0));
    const int64_t at = d.middle();
    timeEach(state, [&] { d.replace(at, 1, ""); }, [&] { d.replace(at, 0, "x"); });
}

void BM_EnterInTheMiddle(benchmark::State& state) {
    Document& d = document(state.range(0));
    const int64_t at = d.middle();
    timeEach(state, [&] { d.replace(at, 0, "\r\n"); }, [&] { d.replace(at, 2, ""); });
}

void BM_DeleteCharacterInTheLongestLine(benchmark::State& state) {
    Document& d = document(state.range(0));
    timeEach(state, [&] { d.replace(5, 1, ""); }, [&] { d.replace(5, 0, "-"); });
}

// One row-to-line and one line-to-row lookup right after lines were added
// and removed above the folded blocks' middle.
void BM_RowToLineAfterChangeWith1000Folds(benchmark::State& state) {
    // 1,000 blocks of 5 lines; the 1,000-line document has 100.
    Document& d = document(state.range(0), std::min<int64_t>(1000, state.range(0) / 10));
    const int64_t at = d.middle();
    const int64_t rows = d.lines->Count() - d.lines->invisibleLines();
    std::mt19937 rng(1);
    for (auto _ : state) {
        d.replace(at, 0, "\r\n");
        d.replace(at, 2, "");
        const int64_t row = int64_t(rng() % uint64_t(rows));
        const auto t0 = Clock::now();
        const int64_t line = d.lines->getNumberOfLinesNeededToView(row);
        const int64_t back = d.lines->getNumberOfVisibleLinesUpToLine(line);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(back);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["hidden"] = double(d.lines->invisibleLines());
}

} // namespace

// Each benchmark bounds its own iterations: left to the timer, one whose
// timed part is short (the lookup after two edits) would run millions of
// edits.
#define EDIT_BENCH(f, iterations)                                                                            \
    BENCHMARK(f)->Arg(1000)->Arg(1000000)->UseManualTime()->Iterations(iterations)->Repetitions(5)              \
        ->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)
EDIT_BENCH(BM_TypeCharacterInTheMiddle, 100000);
EDIT_BENCH(BM_DeleteCharacterInTheMiddle, 100000);
EDIT_BENCH(BM_EnterInTheMiddle, 100000);
EDIT_BENCH(BM_DeleteCharacterInTheLongestLine, 100000);
EDIT_BENCH(BM_RowToLineAfterChangeWith1000Folds, 20000);

BENCHMARK_MAIN();
