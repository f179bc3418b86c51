// Loading and typing into a large document: setText of ~50 MB of UTF-8
// (1M lines of plug-in-like code) beside a bare UTF-8 to UTF-32 decode of the
// same bytes, and 100,000 characters typed one by one in its middle.
#include "platform/Utf.h"
#include "textmodel/GapBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

// Builds the text on its first call only (a function-local static) and hands back the same string
// after that, so each benchmark below pays for it once, before its timed loop starts.
const std::string& document() {
    static const std::string doc = [] {
        // The ten lines are cycled in this order, and a few of them hold non-ASCII characters, so
        // the decode meets multi-byte sequences as well as ASCII.
        const char* lines[] = {
            "Function run(plugInContext As CastorelContext) As String\n",
            "  Dim result As String = \"\" // collected output of every entry\n",
            "  For i As Integer = 0 To plugInContext.items.Ubound // walk the list\n",
            "    If plugInContext.items(i).Name = \"caf\xC3\xA9\" Then result = result + items(i).Value\n",
            "    tmpValue = CastorelHelper.Lookup(i, \"key_\" + Str(i)) * 42 + offsetValue\n",
            "    CastorelHelper.Log(\"entry \" + Str(i) + \" of \" + Str(plugInContext.items.Count))\n",
            "  Next\n",
            "  // R\u00FCckgabe \u2014 return the collected text to the host application\n",
            "  Return result\n",
            "End Function\n",
        };
        std::string s;
        // 52 << 20 is 54,525,952 bytes, so the appends below make one allocation as long as the
        // text stays within that size.
        s.reserve(52u << 20);
        // i % 10 picks the line, so the million lines are 100,000 copies of the ten-line function.
        for (int i = 0; i < 1000000; ++i) s += lines[i % 10];
        return s;
    }();
    return doc;
}

using Clock = std::chrono::steady_clock;

// Both loads in the same run, one after the other, each on fresh memory.
void BM_SetTextVersusBareDecode(benchmark::State& state) {
    const std::string& doc = document();
    double decodeSeconds = 0, setTextSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            // The block ends before t1 is read, so freeing the decoded cells counts as part of the
            // decode, and their memory is returned before setText runs.
            auto cells = utf8ToUtf32(doc);
            benchmark::DoNotOptimize(cells->data());
        }
        auto t1 = Clock::now();
        {
            // The buffer is destroyed inside this block, so its release is timed with setText,
            // just as the decode's release is timed with the decode.
            GapBuffer b;
            b.setText(doc);
            benchmark::DoNotOptimize(b.Length());
        }
        auto t2 = Clock::now();
        // The benchmark's own timer covers both loads together, so each load's time is summed here
        // on its own.
        decodeSeconds += std::chrono::duration<double>(t1 - t0).count();
        setTextSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["decode_ms"] = decodeSeconds / n * 1e3;
    state.counters["setText_ms"] = setTextSeconds / n * 1e3;
    // Above 1 means setText took longer than the bare decode; for example, 120 ms against 40 ms
    // gives 3.
    state.counters["ratio"] = setTextSeconds / decodeSeconds;
    state.counters["MB"] = double(doc.size()) / 1e6;
}
BENCHMARK(BM_SetTextVersusBareDecode)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SetText(benchmark::State& state) {
    const std::string& doc = document();
    // One buffer serves every iteration, so from the second iteration on, setText replaces text
    // already loaded.
    GapBuffer b;
    for (auto _ : state) {
        b.setText(doc);
        benchmark::DoNotOptimize(b.Length());
    }
}
BENCHMARK(BM_SetText)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareDecode(benchmark::State& state) {
    const std::string& doc = document();
    for (auto _ : state) {
        auto cells = utf8ToUtf32(doc);
        benchmark::DoNotOptimize(cells->data());
    }
}
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->Iterations(5);

// Typing right after loading: the first key included.
void BM_Type100kInTheMiddle(benchmark::State& state) {
    const std::string& doc = document();
    // Key i is keys[i % 28]; the string has exactly 28 characters, the line feed included.
    constexpr int kChars = 100000;
    const char* keys = "abcdefghij klmnopqrstuvwxyz\n";
    GapBuffer b;
    double seconds = 0;
    for (auto _ : state) {
        // Loading and finding the middle happen outside the timed region; only the typing loop is
        // timed.
        state.PauseTiming();
        b.setText(doc);
        const int64_t at = b.Length() / 2;
        state.ResumeTiming();
        auto t0 = Clock::now();
        // Each character goes right after the previous one (at, at + 1, …), so the insertion point
        // moves forward as a caret does.
        for (int i = 0; i < kChars; ++i) b.replace(at + i, 0, std::string_view(keys + i % 28, 1));
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(b.Length());
    }
    // Seconds per iteration, divided by the 100,000 characters and scaled to nanoseconds.
    state.counters["ns_per_char"] = seconds / double(state.iterations()) / kChars * 1e9;
}
BENCHMARK(BM_Type100kInTheMiddle)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
