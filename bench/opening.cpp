// Opening a 1,000,000-line plug-in (about 30 MB), as a person waits for it,
// with the large pages it faults in meanwhile; setting it anew, and closing
// it:
//
// BM_OpenLoad: the engine's load, GapBuffer::setText then LineManager::setText
// on a fresh text store and line table (the time reported).
// BM_OpenInEditor: a shown 800 x 600 editor with the shipped syntax
// definition, empty and painted once; then from the load call until the end
// of the first paint at which every line on the screen was highlighted (the
// time reported); first_paint_s until the end of the first paint after the
// load call, whatever it showed.
// BM_SetAnew: the same text set anew into a text store and line table that
// hold it, as the editor's setText does: the text store's setText (the time
// reported), the line table's (lines_ms), and the most memory the process
// held during both (peak_MiB, its high-water mark of resident memory reset
// just before; the text itself, held by the bench, is about 30 MiB of it).
// BM_OpenAndCloseInTurn: five documents opened and closed one after another
// (load, then the text store and line table destroyed): the time of an open
// and close reported, the most memory during the five (peak_MiB).
// BM_Close: the text store and line table holding the document destroyed:
// the caller's wait.
// BM_CloseInEditor: the shown editor holding the highlighted document
// destroyed: the caller's wait.
// BM_GiveBack50: fifty large blocks of 16 MiB, written whole, given back one
// after another: the caller's wait for the fifty.
//
// thp_faults is how many large pages the system faulted in during the open
// (the `thp_fault_alloc` line of /proc/vmstat before and after it). It counts
// every process of the machine, so another one that uses large pages
// meanwhile adds to it; where large pages are given only to blocks advised
// for them (transparent huge pages set to madvise), an open that advises
// none of the blocks it fills counts none. huge_MB is how much of the
// process's memory is in large pages once the document is open
// (AnonHugePages of /proc/self/smaps_rollup).
//
// Each row opens once: run one row per process (--benchmark_filter) for the
// figures of an open on fresh memory, as in the application; a row after
// another one gets memory the allocator kept from it.
#include "bench/support/ApplicationMain.h"
#include "bench/support/ShownField.h"
#include "bench/support/PluginText.h"
#include "editor/CodeEditField.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/MemoryAdvice.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

#include <QApplication>
#include <QPaintEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

const std::string& document() {
    static const std::string text = benchsupport::pluginText(1000000, '\n');
    return text;
}

// The first number on the line of `file` that starts with `key`; -1 when
// there is none.
double fieldOf(const char* file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size());
    return -1;
}

double thpFaults() { return fieldOf("/proc/vmstat", "thp_fault_alloc "); }
double hugeMiB() { return fieldOf("/proc/self/smaps_rollup", "AnonHugePages:") / 1024.0; }

// The process's high-water mark of resident memory starts again from what
// it holds now.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMiB() { return fieldOf("/proc/self/status", "VmHWM:") / 1024.0; }

// A text store and its line table.
struct Document {
    std::shared_ptr<GapBuffer> buffer = std::make_shared<GapBuffer>();
    std::unique_ptr<LineManager> lines = std::make_unique<LineManager>(buffer, 4);
    void load(const std::string& text) {
        buffer->setText(text);
        lines->setText(buffer->Length());
    }
};

void BM_OpenLoad(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto buffer = std::make_shared<GapBuffer>();
        auto lines = std::make_unique<LineManager>(buffer, 4);
        const double faults = thpFaults();
        const auto start = Clock::now();
        buffer->setText(text);
        lines->setText(buffer->Length());
        state.SetIterationTime(secondsSince(start));
        state.counters["thp_faults"] = thpFaults() - faults;
        state.counters["huge_MB"] = hugeMiB();
        state.counters["lines"] = double(lines->Count());
    }
}
BENCHMARK(BM_OpenLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SetAnew(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        Document doc;
        doc.load(text);
        resetPeakMemory();
        const auto start = Clock::now();
        doc.buffer->setText(text);
        state.SetIterationTime(secondsSince(start));
        const auto table = Clock::now();
        doc.lines->setText(doc.buffer->Length());
        state.counters["lines_ms"] = secondsSince(table) * 1000;
        state.counters["peak_MiB"] = peakMiB();
    }
}
BENCHMARK(BM_SetAnew)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenAndCloseInTurn(benchmark::State& state) {
    const std::string& text = document();
    constexpr int kDocuments = 5;
    for (auto _ : state) {
        resetPeakMemory();
        const auto start = Clock::now();
        for (int i = 0; i < kDocuments; ++i) {
            auto doc = std::make_unique<Document>();
            doc->load(text);
            doc.reset();
        }
        state.SetIterationTime(secondsSince(start) / kDocuments);
        state.counters["peak_MiB"] = peakMiB();
    }
}
BENCHMARK(BM_OpenAndCloseInTurn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Close(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto doc = std::make_unique<Document>();
        doc->load(text);
        const auto start = Clock::now();
        doc.reset();
        state.SetIterationTime(secondsSince(start));
    }
}
BENCHMARK(BM_Close)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GiveBack50(benchmark::State& state) {
    constexpr std::size_t kBytes = std::size_t(16) << 20;
    constexpr int kBlocks = 50;
    for (auto _ : state) {
        std::vector<void*> blocks;
        for (int i = 0; i < kBlocks; ++i) {
            void* block = allocateLargeBlock(kBytes);
            if (!block) {
                state.SkipWithError("a block was refused");
                return;
            }
            std::memset(block, 1, kBytes);
            blocks.push_back(block);
        }
        const auto start = Clock::now();
        for (void* block : blocks)
            releaseLargeBlock(block, kBytes);
        state.SetIterationTime(secondsSince(start));
    }
}
BENCHMARK(BM_GiveBack50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

class Field : public CodeEditField {
public:
    Field() { setUpShownField(*this, 12); }
    int paints = 0;
    bool screenWasHighlighted = false;

protected:
    void paintEvent(QPaintEvent* e) override {
        screenWasHighlighted = screenHighlighted();
        CodeEditField::paintEvent(e);
        ++paints;
    }

private:
    // Every line on the screen was highlighted with the context the line
    // above it leaves open.
    bool screenHighlighted() {
        LinesLock lock(this);
        const auto table = lines();
        const int64_t top = ScrollPosition();
        const int64_t last = std::min(table->Count(), top + MaxVisibleLines());
        for (int64_t i = top; i < last; ++i) {
            std::shared_ptr<HighlightContext> incoming;
            if (i > 0) incoming = table->getLine(i - 1)->Context();
            if (!table->getLine(i)->HighlightedWithIncoming(incoming.get())) return false;
        }
        return last > top;
    }
};

// The syntax definition the program ships; null, the row skipped, when it
// cannot be read.
std::shared_ptr<HighlightDefinition> shippedDefinition(benchmark::State& state) {
    auto definition = std::make_shared<HighlightDefinition>();
    if (!definition->LoadFromXml(std::filesystem::path(__FILE__).parent_path().parent_path() / "resources" /
                                 "Vormling.txt")) {
        state.SkipWithError("the definition was not read");
        return nullptr;
    }
    return definition;
}

void BM_OpenInEditor(benchmark::State& state) {
    const std::string& text = document();
    const auto definition = shippedDefinition(state);
    if (!definition) return;
    for (auto _ : state) {
        Field field;
        field.setSyntaxDefinition(definition);
        field.show();
        const auto shown = Clock::now();
        while (field.paints == 0) {
            if (Clock::now() > shown + std::chrono::seconds(60)) {
                state.SkipWithError("the empty editor was not painted within a minute");
                return;
            }
            QCoreApplication::processEvents();
        }
        const int before = field.paints;
        const double faults = thpFaults();
        const auto start = Clock::now();
        field.setText(text);
        double firstPaint = -1;
        const auto giveUp = start + std::chrono::seconds(60);
        for (;;) {
            QCoreApplication::processEvents();
            if (field.paints > before) {
                if (firstPaint < 0) firstPaint = secondsSince(start);
                if (field.screenWasHighlighted) break;
            }
            if (Clock::now() > giveUp) {
                state.SkipWithError("the screen was not highlighted within a minute");
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        state.SetIterationTime(secondsSince(start));
        state.counters["thp_faults"] = thpFaults() - faults;
        state.counters["first_paint_s"] = firstPaint;
        state.counters["huge_MB"] = hugeMiB();
    }
}
BENCHMARK(BM_OpenInEditor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CloseInEditor(benchmark::State& state) {
    const std::string& text = document();
    const auto definition = shippedDefinition(state);
    if (!definition) return;
    for (auto _ : state) {
        auto field = std::make_unique<Field>();
        field->setSyntaxDefinition(definition);
        field->show();
        field->setText(text);
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        while (!(field->paints > 0 && field->screenWasHighlighted)) {
            if (Clock::now() > giveUp) {
                state.SkipWithError("the screen was not highlighted within a minute");
                return;
            }
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const auto start = Clock::now();
        field.reset();
        state.SetIterationTime(secondsSince(start));
    }
}
BENCHMARK(BM_CloseInEditor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithApplication(argc, argv); }
