// The engine's headline figures on a generated 1M-line BASIC-like
// document (about 29 characters a line: Function and Sub blocks, Dim lines
// with strings and numbers, If/For/While blocks, ' and // comments):
//
//   BM_Load                 gap buffer setText + line table setText
//   BM_MemoryAfterLoad      resident memory the loaded document adds, as a
//                           multiple of its UTF-8 size (counter x_file)
//   BM_MemoryAfterHighlight the same after every line is highlighted with
//                           the shipped definition (resources/Vormling.txt)
//                           through its object (TextLine::Highlight)
//   BM_MemoryAfterHighlightThroughTheTable
//                           the same highlighted as the background
//                           highlighter does it (LineManager::highlightLine:
//                           no object for a line that needs none)
//   BM_Highlight100k        lines per second of TextLine::Highlight over the
//                           first 100,000 lines, context carried line to line
//   BM_FirstEnter           the first Enter in the middle right after a load
//   BM_Deletes              10,000 characters typed in the middle, then
//                           deleted one by one: mean and worst single delete
//   BM_Free                 setText of a one-line document replacing the
//                           loaded one (frees the 1M lines)
//   BM_MemoryPerEditPair    resident memory kept per Enter + Backspace pair
//                           in the middle (counter bytes_per_pair; kept_MiB
//                           after 100,000 pairs)
//
// Each iteration loads a fresh document outside the timed part where the
// figure is not the load itself. Memory counters read VmRSS before and after
// (the document's own pages, not the process's high-water mark).
// The same figures beside QScintilla and KSyntaxHighlighting: scripts/bench --peers.

#include "highlighting/HighlightDefinition.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageReceiver.h"
#include "textmodel/TextLine.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// A BASIC-like document of `count` lines ended by LF.
std::string makeCorpus(int64_t count) {
    std::mt19937 rng(20240601);
    const char* names[] = {"total", "itemCount", "userName", "result", "index",
                           "value", "lineText",  "item",     "sum",    "isReady"};
    const char* types[] = {"Integer", "String", "Double", "Boolean"};
    auto name = [&] { return std::string(names[rng() % 10]); };
    std::string t;
    t.reserve(size_t(count) * 30);
    int64_t line = 0;
    auto put = [&](int depth, const std::string& s) {
        if (line >= count) return;
        t.append(size_t(depth) * 4, ' ');
        t += s;
        t += '\n';
        ++line;
    };
    for (int block = 0; line < count; ++block) {
        const bool fn = block % 2 == 0;
        put(0, fn ? "Function f" + std::to_string(block % 1000) + "(a As Integer) As String"
                  : "Sub s" + std::to_string(block % 1000) + "(x As String)");
        const int body = 8 + int(rng() % 20);
        for (int k = 0; k < body && line < count; ++k) {
            switch (rng() % 8) {
            case 0:
                put(1, "Dim " + name() + " As " + types[rng() % 4] + " = " + std::to_string(rng() % 100));
                break;
            case 1:
                put(1, name() + " = " + name() + " + " + std::to_string(rng() % 1000) + " ' " + name());
                break;
            case 2:
                put(1, "' " + name() + " keeps the " + name() + " of the " + name());
                break;
            case 3:
                put(1, "If " + name() + " > " + std::to_string(rng() % 100) + " Then");
                put(2, name() + " = \"" + name() + "\"");
                put(1, "End If");
                break;
            case 4:
                put(1, "For i = 1 To " + std::to_string(rng() % 50));
                put(2, name() + " = " + name() + " * 2 // x");
                put(1, "Next");
                break;
            case 5:
                put(1, "Call " + name() + "(" + name() + ", &h" + std::to_string(rng() % 99) + ", " + name() +
                           ")");
                break;
            case 6:
                put(1, "Return " + name() + " & \"" + name() + "\" ' done");
                break;
            default:
                put(1, "While " + name() + " < 10 : " + name() + " += 1 : Wend");
                break;
            }
        }
        put(0, fn ? "End Function" : "End Sub");
    }
    if (!t.empty()) t.pop_back(); // no break after the last line
    return t;
}

const std::string& corpus() {
    static const std::string text = makeCorpus(1000000);
    return text;
}

std::filesystem::path definitionFile() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    for (auto dir = exe.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (std::filesystem::exists(dir / "Resources" / "Vormling.txt"))
            return dir / "Resources" / "Vormling.txt";
    return "resources/Vormling.txt";
}

int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * int64_t(sysconf(_SC_PAGESIZE));
}

// Receives the line manager's messages as the editor does (and drops them).
class Receiver : public MessageReceiver {
public:
    void receiveMessage(const std::shared_ptr<Message>& msg) override { benchmark::DoNotOptimize(msg.get()); }
};

struct Document {
    std::shared_ptr<GapBuffer> buffer = std::make_shared<GapBuffer>();
    std::unique_ptr<LineManager> lines = std::make_unique<LineManager>(buffer, 4);
    Receiver receiver;
    Document() {
        MessageCenter::registerForMessage(&receiver, lines.get());
        lines->setText(0);
    }
    ~Document() { MessageCenter::unregisterReceiver(&receiver); }
    void load(const std::string& text) {
        buffer->setText(text);
        lines->setText(buffer->Length());
    }
    void replace(int64_t offset, int64_t length, const std::string& text) {
        buffer->replace(offset, length, text);
        lines->replace(offset, length, text, true);
    }
    int64_t middle() const { return lines->getLine(lines->Count() / 2)->Offset(); }
};

void BM_Load(benchmark::State& state) {
    const std::string& text = corpus();
    for (auto _ : state) {
        auto doc = std::make_unique<Document>();
        const auto t0 = Clock::now();
        doc->load(text);
        state.SetIterationTime(micros(t0, Clock::now()) / 1e6);
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_line"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_Load)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MemoryAfterLoad(benchmark::State& state) {
    const std::string& text = corpus();
    double ratio = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const int64_t before = residentBytes();
        auto doc = std::make_unique<Document>();
        doc->load(text);
        ratio = double(residentBytes() - before) / double(text.size());
        doc.reset();
    }
    state.counters["x_file"] = ratio;
}
BENCHMARK(BM_MemoryAfterLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MemoryAfterHighlight(benchmark::State& state) {
    const std::string& text = corpus();
    double ratio = 0;
    for (auto _ : state) {
        HighlightDefinition def;
        def.LoadFromXml(definitionFile());
        malloc_trim(0);
        const int64_t before = residentBytes();
        auto doc = std::make_unique<Document>();
        doc->load(text);
        std::shared_ptr<HighlightContext> ctx;
        for (int64_t i = 0; i < doc->lines->Count(); ++i)
            ctx = doc->lines->getLine(i)->Highlight(&def, *doc->buffer, ctx, def.DefaultColor());
        ratio = double(residentBytes() - before) / double(text.size());
        doc.reset();
    }
    state.counters["x_file"] = ratio;
}
BENCHMARK(BM_MemoryAfterHighlight)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MemoryAfterHighlightThroughTheTable(benchmark::State& state) {
    const std::string& text = corpus();
    double ratio = 0, perLine = 0;
    for (auto _ : state) {
        HighlightDefinition def;
        def.LoadFromXml(definitionFile());
        malloc_trim(0);
        auto doc = std::make_unique<Document>();
        doc->load(text);
        const int64_t loaded = residentBytes();
        std::shared_ptr<HighlightContext> ctx;
        for (int64_t i = 0; i < doc->lines->Count(); ++i)
            ctx = doc->lines->highlightLine(i, &def, *doc->buffer, ctx, def.DefaultColor());
        const int64_t grown = residentBytes() - loaded;
        perLine = double(grown) / double(doc->lines->Count());
        ratio = double(grown) / double(text.size());
        doc.reset();
    }
    state.counters["bytes_per_line"] = perLine;
    state.counters["x_file_added"] = ratio;
}
BENCHMARK(BM_MemoryAfterHighlightThroughTheTable)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Highlight100k(benchmark::State& state) {
    // The first 100,000 lines.
    size_t end = 0;
    for (int k = 0; k < 100000 && end != std::string::npos; ++k)
        end = corpus().find('\n', end + (k ? 1 : 0));
    Document doc;
    doc.load(corpus().substr(0, end));
    const int64_t count = doc.lines->Count();
    HighlightDefinition def;
    def.LoadFromXml(definitionFile());
    std::shared_ptr<HighlightContext> ctx;
    for (int64_t i = 0; i < count; ++i) // first use: patterns compiled, line objects made
        ctx = doc.lines->getLine(i)->Highlight(&def, *doc.buffer, ctx, def.DefaultColor());
    for (auto _ : state) {
        ctx.reset();
        for (int64_t i = 0; i < count; ++i)
            ctx = doc.lines->getLine(i)->Highlight(&def, *doc.buffer, ctx, def.DefaultColor());
        benchmark::DoNotOptimize(ctx.get());
    }
    state.counters["lines_per_s"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Highlight100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FirstEnter(benchmark::State& state) {
    const std::string& text = corpus();
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = std::make_unique<Document>();
        doc->load(text);
        const int64_t mid = doc->middle();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        doc->replace(mid, 0, "\n");
        state.SetIterationTime(micros(t0, Clock::now()) / 1e6);
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstEnter)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

void BM_Deletes(benchmark::State& state) {
    const std::string& text = corpus();
    Document doc;
    doc.load(text);
    double mean = 0, worst = 0;
    for (auto _ : state) {
        const int64_t mid = doc.middle();
        constexpr int N = 10000;
        for (int k = 0; k < N; ++k)
            doc.replace(mid + k, 0, "x");
        double total = 0, most = 0;
        for (int k = N - 1; k >= 0; --k) {
            const auto t0 = Clock::now();
            doc.replace(mid + k, 1, "");
            const double us = micros(t0, Clock::now());
            total += us;
            most = std::max(most, us);
        }
        state.SetIterationTime(total / 1e6);
        mean = total / N;
        worst = std::max(worst, most);
    }
    state.counters["mean_us"] = mean;
    state.counters["worst_us"] = worst;
}
BENCHMARK(BM_Deletes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// 100 pairs first settle the gap and the table's headroom; then 100,000
// pairs, after which the text and the line count are as they were, so any
// growth is memory the edits kept.
void BM_MemoryPerEditPair(benchmark::State& state) {
    const std::string& text = corpus();
    constexpr int kPairs = 100000;
    double perPair = 0, kept = 0;
    for (auto _ : state) {
        Document doc;
        doc.load(text);
        const int64_t count = doc.lines->Count();
        const int64_t mid = doc.middle();
        auto pair = [&] {
            doc.replace(mid, 0, "\n");
            doc.replace(mid, 1, "");
        };
        for (int k = 0; k < 100; ++k) pair();
        malloc_trim(0);
        const int64_t before = residentBytes();
        for (int k = 0; k < kPairs; ++k) pair();
        const int64_t grown = residentBytes() - before;
        perPair = double(grown) / kPairs;
        kept = double(grown) / double(1 << 20);
        if (doc.lines->Count() != count) state.SkipWithError("the pairs changed the line count");
    }
    state.counters["bytes_per_pair"] = perPair;
    state.counters["kept_MiB"] = kept;
}
BENCHMARK(BM_MemoryPerEditPair)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Free(benchmark::State& state) {
    const std::string& text = corpus();
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = std::make_unique<Document>();
        doc->load(text);
        doc->middle();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        doc->load("Function run() As String");
        state.SetIterationTime(micros(t0, Clock::now()) / 1e6);
    }
}
BENCHMARK(BM_Free)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same after every line was highlighted (every line has its object and
// its runs).
void BM_FreeHighlighted(benchmark::State& state) {
    const std::string& text = corpus();
    HighlightDefinition def;
    def.LoadFromXml(definitionFile());
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = std::make_unique<Document>();
        doc->load(text);
        std::shared_ptr<HighlightContext> ctx;
        for (int64_t i = 0; i < doc->lines->Count(); ++i)
            ctx = doc->lines->getLine(i)->Highlight(&def, *doc->buffer, ctx, def.DefaultColor());
        ctx.reset();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        doc->load("Function run() As String");
        state.SetIterationTime(micros(t0, Clock::now()) / 1e6);
    }
}
BENCHMARK(BM_FreeHighlighted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
