// One full paint of a 50-row editor screen at the end of a document of
// 1,000 lines (1 folded block) and of 1,000,000 lines (1,000 folded blocks),
// with line numbers and the visible lines highlighted: the cost should not
// grow with the document.
#include "bench/support/ApplicationMain.h"
#include "bench/support/ShownField.h"
#include "editor/CodeEditField.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/Graphics.h"
#include "platform/Picture.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kRows = 50;

class BenchField : public CodeEditField {
public:
    using CodeEditField::lines;
    using CodeEditField::TextStorage;

    BenchField() {
        setUpShownField(*this, 13, int(kRows * TextHeight()));
        setEnableLineFoldings(true);
    }
};

HighlightDefinition& definition() {
    static HighlightDefinition def;
    static bool loaded = def.LoadFromXml(std::string(
        "<highlightDefinition><defaultColor>&amp;h000000</defaultColor>"
        "<blockStartMarker indent=\"1\">^\\s*If\\b.*\\bThen\\s*$</blockStartMarker>"
        "<blockEndMarker>^\\s*End\\s*If\\b</blockEndMarker>"
        "<contexts><highlightContext name=\"Keywords\" highlightColor=\"&amp;h0000FF\">"
        "<keywords><string>Dim</string><string>As</string><string>String</string></keywords>"
        "</highlightContext><highlightContext name=\"Strings\" highlightColor=\"&amp;h008800\">"
        "<startRegEx>\"</startRegEx><endRegEx>\"</endRegEx></highlightContext></contexts>"
        "</highlightDefinition>"));
    benchmark::DoNotOptimize(loaded);
    return def;
}

// `count` lines with count / 1000 (at least 1) "If .. Then" / "End If"
// blocks, every block folded, scrolled to the end, the last lines
// highlighted.
BenchField& document(int64_t count) {
    static std::map<int64_t, std::unique_ptr<BenchField>> fields;
    auto& f = fields[count];
    if (f) return *f;
    f = std::make_unique<BenchField>();
    const int64_t every = count >= 1000 ? 1000 : count;
    std::string t;
    t.reserve(size_t(count) * 34);
    for (int64_t l = 0; l < count; ++l) {
        if (l % every == 0) t += "If a Then";
        else if (l % every == 40) t += "End If";
        else t += "    Dim x As String = \"" + std::to_string(l) + "\"";
        if (l + 1 < count) t += "\r\n";
    }
    f->TextStorage()->setText(t);
    auto lines = f->lines();
    lines->setText(f->TextStorage()->Length());
    HighlightDefinition& def = definition();
    std::string state;
    for (int64_t i = 0; i < lines->Count(); ++i) {
        const int64_t k = i % every;
        if (k != 0 && k != 40 && k != 1 && k != 41) continue; // the block lines and the ones after them
        auto l = lines->getLine(i);
        l->UpdateIndentationState(def, state,
                                  f->TextStorage()->getCells(l->Offset(), l->Length() - l->delimiterLength));
        state = l->IndentationStateOut();
    }
    lines->foldAll();
    for (int64_t i = std::max<int64_t>(0, lines->Count() - 200); i < lines->Count(); ++i)
        lines->getLine(i)->Highlight(&def, *f->TextStorage(), nullptr, Color(0));
    f->setScrollPosition(lines->Count());
    return *f;
}

void BM_FullPaintAtTheEnd(benchmark::State& state) {
    BenchField& f = document(state.range(0));
    Picture pic(f.width(), f.height());
    Graphics& g = pic.graphics();
    f.Event_Paint(g); // lays out and measures the screen's lines once
    for (auto _ : state) f.Event_Paint(g);
    state.counters["lines"] = double(f.lines()->Count());
    state.counters["hidden"] = double(f.lines()->invisibleLines());
}
BENCHMARK(BM_FullPaintAtTheEnd)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithApplication(argc, argv); }

