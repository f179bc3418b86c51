// Line table benchmarks: loading a 1M-line, ~50 MB document into the gap
// buffer and the line table beside a bare "decode UTF-8 and record line
// starts" over the same bytes; memory per line after loading; offset-to-line
// lookup; giving back at once the objects of many lines that left the table.

#include "platform/Utf.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int64_t kLines = 1000000;

// About 50 MB of plug-in-like lines of varied length (1 to ~100 characters,
// a few non-ASCII), ended by CR LF.
const std::string& document() {
    static const std::string text = [] {
        std::mt19937 rng(42);
        const char* words[] = {"Dim", "x", "As", "String", "=", "\"caf\xC3\xA9\"", "If", "Then", "End", "Function",
                               "run()", "Return", "result", "+", "1", "For", "i", "To", "Next", "'", "comment"};
        std::string t;
        t.reserve(52u << 20);
        for (int64_t l = 0; l < kLines; ++l) {
            const int n = int(rng() % 21);
            t.append(size_t(rng() % 3) * 4, ' ');
            for (int w = 0; w < n; ++w) {
                t += words[rng() % (sizeof(words) / sizeof(words[0]))];
                t += ' ';
            }
            if (l + 1 < kLines) t += "\r\n";
        }
        return t;
    }();
    return text;
}

void BM_BareDecodeAndLineStarts(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        std::u32string cells(text.size(), U'\0');
        Utf8Scan scan = scanUtf8(text);
        cells.resize(decodeValidUtf8(text, cells.data()));
        std::vector<int64_t> starts{0};
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i] == U'\n' || (cells[i] == U'\r' && (i + 1 == cells.size() || cells[i + 1] != U'\n')))
                starts.push_back(int64_t(i) + 1);
        benchmark::DoNotOptimize(starts.data());
        benchmark::DoNotOptimize(scan.characters);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_BareDecodeAndLineStarts)->Unit(benchmark::kMillisecond);

void BM_LoadGapBufferAndLineTable(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto buffer = std::make_shared<GapBuffer>();
        LineManager lines(buffer, 4);
        buffer->setText(text);
        lines.setText(buffer->Length());
        benchmark::DoNotOptimize(lines.Count());
        state.PauseTiming(); // tearing down is not loading
        state.counters["lines"] = double(lines.Count());
        {
            LineManager gone(std::make_shared<GapBuffer>(), 4);
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadGapBufferAndLineTable)->Unit(benchmark::kMillisecond);

// Heap bytes per line after loading, besides the text's own 4 bytes per
// character (and its gap).
void BM_BytesPerLine(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto buffer = std::make_shared<GapBuffer>();
        buffer->setText(text);
        const size_t textBytes = size_t(buffer->Length() + buffer->GapLength()) * 4;
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        auto lines = std::make_unique<LineManager>(buffer, 4);
        lines->setText(buffer->Length());
        const size_t after = mallinfo2().uordblks;
        state.counters["bytes_per_line"] = double(after - before) / double(lines->Count());
        state.counters["text_bytes_per_line"] = double(textBytes) / double(lines->Count());
        state.counters["lines"] = double(lines->Count());
    }
}
BENCHMARK(BM_BytesPerLine)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GetLineNumberForOffset(benchmark::State& state) {
    const std::string& text = document();
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(text);
    LineManager lines(buffer, 4);
    lines.setText(buffer->Length());
    std::mt19937_64 rng(1);
    std::vector<int64_t> offsets(4096);
    for (auto& o : offsets) o = 1 + int64_t(rng() % uint64_t(buffer->Length() - 1));
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lines.getLineNumberForOffset(offsets[k++ & 4095], 0));
    }
}
BENCHMARK(BM_GetLineNumberForOffset);

// The edit after the holder of a line let go, which gives back at once the
// objects of N lines that left the table meanwhile (as lines leave while the
// highlighter holds one), timed alone. Linear in N: the BigO row.
void BM_GiveBackLeftLines(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::string text = "first";
    for (int64_t i = 0; i < n; ++i) text += "\nline " + std::to_string(i);
    for (auto _ : state) {
        auto buffer = std::make_shared<GapBuffer>();
        LineManager lines(buffer, 4);
        buffer->setText(text);
        lines.setText(buffer->Length());
        for (int64_t i = 1; i <= n; ++i) (void)lines.getLine(i);
        {
            auto held = lines.getLine(0);
            // Every line after the first leaves, with the break before it.
            const int64_t from = lines.getLine(1)->Offset() - 1;
            const int64_t length = buffer->Length() - from;
            buffer->replace(from, length, "");
            lines.replace(from, length, std::string_view(), true);
        }
        buffer->replace(0, 0, "x");
        const auto start = std::chrono::steady_clock::now();
        lines.replace(0, 0, std::string_view("x"), true);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (lines.Count() != 1) state.SkipWithError("the lines did not leave");
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_GiveBackLeftLines)
    ->Arg(250000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
