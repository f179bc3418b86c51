// Opening a 1,000,000-line plug-in (about 30 MB), as a person waits for it,
// with the large pages it faults in meanwhile:
//
// BM_OpenLoad: the engine's load, GapBuffer::setText then LineManager::setText
// on a fresh text store and line table (the time reported).
// BM_OpenInEditor: a shown 800 x 600 editor with the shipped syntax
// definition, empty and painted once; then from the load call until the end
// of the first paint at which every line on the screen was highlighted (the
// time reported); first_paint_s until the end of the first paint after the
// load call, whatever it showed.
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
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

#include <QApplication>
#include <QPaintEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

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

void BM_OpenInEditor(benchmark::State& state) {
    const std::string& text = document();
    auto definition = std::make_shared<HighlightDefinition>();
    if (!definition->LoadFromXml(std::filesystem::path(__FILE__).parent_path().parent_path() / "resources" /
                                 "Vormling.txt")) {
        state.SkipWithError("the definition was not read");
        return;
    }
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

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithApplication(argc, argv); }
