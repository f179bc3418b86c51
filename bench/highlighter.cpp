// The background highlighter over a generated plug-in of a million lines,
// highlighted with the shipped syntax definition (Resources/Vormling.txt):
//
// BM_FullRun: one run over every line, lines per second; with a main thread
// that takes the lines lock every 2 ms (as paints and keys do) and holds it
// for 50 us, the longest and the 99th-percentile wait for the lock (ms).
// lines/cpu_s counts the processor time of the other threads (the
// highlighter's) instead of the elapsed time, for one core on a busy machine.
// Arg 0: no main-thread traffic (throughput alone); arg 1: with it. The
// waits include the main thread's own wake-up, so on a loaded machine the
// longest one measures the scheduler as much as the lock.
//
// BM_PlainLoop: the same lines highlighted one after another on one thread,
// without the highlighter: what the run costs at least.
//
// BM_Keystroke: on the highlighted document, one key typed on line 1 with
// the caret-line rule applied (as while the thread is busy): the edit, the
// caret line highlighted on the main thread with its context carried over
// the visible lines, and the wake-up of the thread. Arg 0 types "'", the
// definition's line comment; arg 1 types the "*" of "/*" with a block
// comment context added to the definition (Vormling has none), so the
// comment opens over the whole document.
#include "bench/support/ScriptDefinition.h"
#include "highlighting/HighlightDefinition.h"
#include "highlighting/LineHighlighter.h"
#include "platform/ResourceFolder.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageKinds.h"
#include "textmodel/MessageReceiver.h"
#include "textmodel/ModifiedLineRangeManager.h"
#include "textmodel/TextLine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string pluginText(std::size_t lines) {
    static const char* const templates[] = {
        "Function %N(value As Integer, name As String) As String",
        "  Dim %N As Integer = %D",
        "  Dim text As String = \"Hello, %N \"\" world\"",
        "  If %N > %D And count < 100 Then",
        "    result = result + helper.%N(%D, \"x\") ' add it",
        "  End If",
        "  For i As Integer = 0 To %D Step 2",
        "    total = total * i + &hFF // running sum",
        "  Next",
        "  While %N < %D",
        "    %N = %N + 1",
        "  Wend",
        "  Return <#result#> + \"\xC3\xA9t\xC3\xA9\"",
        "End Function",
        "",
    };
    const char* names[] = {"alpha", "beta", "counter", "DimValue", "nextItem", "Total2", "widthPx"};
    std::mt19937 rng(42);
    std::string out;
    out.reserve(lines * 32);
    for (std::size_t n = 0; n < lines; ++n) {
        const std::string t = templates[n % (sizeof(templates) / sizeof(templates[0]))];
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == 'N') {
                out += names[rng() % 7];
                ++i;
            } else if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == 'D') {
                out += std::to_string(rng() % 10000);
                ++i;
            } else {
                out += t[i];
            }
        }
        if (n + 1 < lines) out += '\n';
    }
    return out;
}

// The editor's part: the view the thread reads, the pending set it feeds,
// and the handler of the thread's line messages (a repaint mark per line).
class Editor : public LineHighlighterOwner, public MessageReceiver {
public:
    Editor(const std::string& text, std::shared_ptr<HighlightDefinition> def) {
        buffer->setText(text);
        lines = std::make_shared<LineManager>(buffer, 4);
        lines->setText(buffer->Length());
        link = std::make_shared<LineHighlighterOwnerLink>(this);
        highlighter = LineHighlighter::create(link, std::move(def), modified, buffer, lines);
        MessageCenter::registerForMessage(this, highlighter.get());
    }
    ~Editor() override {
        link->reset();
        highlighter->Shutdown();
        MessageCenter::unregisterReceiver(this);
    }

    DataRange VisibleLineRange() override { return DataRange(0, 50); }
    int64_t MaxVisibleLines() override { return 50; }
    bool EnableLineFoldings() override { return false; }
    void InvalidateLine(int64_t) override {
        std::lock_guard<std::mutex> lock(m);
        ++invalid;
    }
    void Redraw(bool) override {}
    void receiveMessage(const std::shared_ptr<Message>& msg) override {
        if (msg->Info(1).toInteger() == MsgLineHighlighted) InvalidateLine(msg->Info(2).toInteger());
    }

    void highlightAll() {
        modified->AddRange(0, lines->Count());
        highlighter->Run();
        waitIdle();
    }
    void waitIdle() {
        while (highlighter->Busy())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::shared_ptr<GapBuffer> buffer = std::make_shared<GapBuffer>();
    std::shared_ptr<LineManager> lines;
    std::shared_ptr<ModifiedLineRangeManager> modified = std::make_shared<ModifiedLineRangeManager>();
    std::shared_ptr<LineHighlighterOwnerLink> link;
    std::shared_ptr<LineHighlighter> highlighter;
    std::mutex m;
    int64_t invalid = 0;
};

const std::string& million() {
    static const std::string text = pluginText(1000000);
    return text;
}

void BM_FullRun(benchmark::State& state) {
    const bool mainTraffic = state.range(0) != 0;
    auto def = benchsupport::scriptDefinition(false);
    if (!def) {
        state.SkipWithError("Vormling.txt not found");
        return;
    }
    std::vector<double> waits; // ms
    double seconds = 0, threadSeconds = 0;
    int64_t lineCount = 0;
    for (auto _ : state) {
        Editor e(million(), def);
        lineCount = e.lines->Count();
        const double cpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto start = Clock::now();
        e.modified->AddRange(0, lineCount);
        e.highlighter->Run();
        while (e.highlighter->Busy()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!mainTraffic) continue;
            const auto asked = Clock::now();
            auto lock = e.lines->enterLinesLock();
            waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            const auto hold = Clock::now() + std::chrono::microseconds(50);
            while (Clock::now() < hold) {
            }
            lock->unlock();
        }
        const double run = std::chrono::duration<double>(Clock::now() - start).count();
        threadSeconds += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
        seconds += run;
        state.SetIterationTime(run);
    }
    state.counters["lines/s"] = double(lineCount) * double(state.iterations()) / seconds;
    // On one core: the lines per second of processor time spent outside this
    // thread (the highlighter's), which a loaded machine does not stretch.
    if (threadSeconds > 0) state.counters["lines/cpu_s"] = double(lineCount) * double(state.iterations()) / threadSeconds;
    if (!waits.empty()) {
        std::sort(waits.begin(), waits.end());
        state.counters["lockWaitMax_ms"] = waits.back();
        state.counters["lockWaitP99_ms"] = waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
        state.counters["lockWaits"] = double(waits.size());
    }
}
BENCHMARK(BM_FullRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The same lines highlighted in a plain loop on this thread, without the
// thread, the lock or the messages: the cost of the highlighting itself.
void BM_PlainLoop(benchmark::State& state) {
    auto def = benchsupport::scriptDefinition(false);
    if (!def) {
        state.SkipWithError("Vormling.txt not found");
        return;
    }
    Editor e(million(), def);
    const int64_t count = e.lines->Count();
    for (auto _ : state) {
        std::shared_ptr<HighlightContext> open;
        for (int64_t i = 0; i < count; ++i)
            open = e.lines->getLine(i)->Highlight(def.get(), *e.buffer, open, Color(0));
        benchmark::DoNotOptimize(open);
    }
    state.counters["lines/s"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Keystroke(benchmark::State& state) {
    const bool blockComment = state.range(0) != 0;
    auto def = benchsupport::scriptDefinition(blockComment);
    if (!def) {
        state.SkipWithError("Vormling.txt not found");
        return;
    }
    Editor e(million(), def);
    e.highlightAll();
    // Line 1 starts with two blanks; the key goes after them.
    const int64_t at = e.lines->getLine(1)->Offset() + 2;
    const std::string typed = blockComment ? "*" : "'";
    if (blockComment) {
        auto lock = e.lines->enterLinesLock();
        e.buffer->replace(at, 0, "/");
        e.lines->replace(at, 0, "/", true);
        lock->unlock();
        e.highlighter->HighlightLine(1);
        e.modified->Clear();
    }
    const int64_t keyAt = blockComment ? at + 1 : at;
    // The gap of the store moves to the key once, before the timing (a cost
    // of the store that grows with the distance, not of the highlighting).
    {
        auto lock = e.lines->enterLinesLock();
        e.buffer->replace(keyAt, 0, "x");
        e.buffer->replace(keyAt, 1, "");
        lock->unlock();
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            auto lock = e.lines->enterLinesLock();
            e.buffer->replace(keyAt, 0, typed);
            e.lines->replace(keyAt, 0, typed, true);
            e.modified->AddRange(1, 1);
            e.highlighter->HighlightLine(1);
            lock->unlock();
        }
        e.highlighter->Run();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Take the key back and let the thread bring the lines in step again.
        e.highlighter->Stop();
        {
            auto lock = e.lines->enterLinesLock();
            e.buffer->replace(keyAt, 1, "");
            e.lines->replace(keyAt, 1, "", true);
            e.modified->Clear();
            e.modified->AddRange(1, 1);
            lock->unlock();
        }
        e.highlighter->Run();
        e.waitIdle();
    }
}
BENCHMARK(BM_Keystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(20)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
