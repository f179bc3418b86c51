// Editing operations on large texts: a word-wise step left over a
// 100,000-character word (and the scan alone), Return with automatic indentation on 1,000 and
// 1,000,000 lines, the bracket match at the end of 1,000,000 lines for a
// bracket without partner and for one whose partner is 10 lines away, and
// the paint's indentation pass with nothing waiting.
//
// Each timed iteration is one operation; what restores the document runs
// outside the timed part (manual timing).
#include "bench/support/ApplicationMain.h"
#include "editor/CodeEditField.h"
#include "editor/UndoManager.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/Beep.h"
#include "platform/KeyboardState.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"
#include "tests/editor/CodeEditFieldTestHook.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

class BenchField : public CodeEditField {
public:
    using CodeEditField::changeSelection;
    using CodeEditField::lines;
    using CodeEditField::private_indentline;
    using CodeEditField::TextStorage;
    using CodeEditField::updateIndentation;

    BenchField() {
        setIgnoreRepaint(false);
        resize(800, 600);
    }
};

std::shared_ptr<HighlightDefinition> scriptDefinition() {
    static auto def = [] {
        auto d = std::make_shared<HighlightDefinition>();
        d->LoadFromXml(std::filesystem::path(__FILE__).parent_path().parent_path() / "resources" / "Vormling.txt");
        return d;
    }();
    return def;
}

// `count` plug-in-like lines (no brackets) ended by CR.
std::string plugInLines(int64_t count) {
    std::string t;
    t.reserve(size_t(count) * 30);
    for (int64_t l = 0; l < count; ++l) {
        t += (l % 50 == 0) ? "If a Then" : (l % 50 == 49) ? "End If" : "x = \"" + std::to_string(l) + "\"";
        if (l + 1 < count) t += '\r';
    }
    return t;
}

void BM_OptionLeftOverALongWord(benchmark::State& state) {
    BenchField f;
    f.setText("x " + std::string(size_t(state.range(0)), 'w'));
    const int64_t end = f.TextLength();
    EventModifiersScope option(KeyModifiers{false, true, false});
    for (auto _ : state) {
        f.changeSelection(end, 0, false);
        const auto start = Clock::now();
        f.moveCaretLeft(false);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (f.CaretPos() != 2) state.SkipWithError("the caret did not reach the word start");
}
BENCHMARK(BM_OptionLeftOverALongWord)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The scan alone, without the caret move's scrolling and measuring.
void BM_PreviousNonAlphaOverALongWord(benchmark::State& state) {
    BenchField f;
    f.setText("x " + std::string(size_t(state.range(0)), 'w'));
    const int64_t end = f.TextLength();
    for (auto _ : state) benchmark::DoNotOptimize(f.previousNonAlpha(end));
}
BENCHMARK(BM_PreviousNonAlphaOverALongWord)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ReturnWithAutoIndent(benchmark::State& state) {
    BenchField f;
    f.setText(plugInLines(state.range(0)));
    CodeEditFieldTestHook(f).setSyntaxDefinitionRaw(scriptDefinition());
    // The caret at the end of a block-start line in the middle.
    const int64_t line = (state.range(0) / 100) * 50;
    const auto l = f.lines()->getLine(line);
    const int64_t at = l->Offset() + l->Length() - l->delimiterLength;
    // Once untimed: the gap of the character store moves to the caret and
    // the block state above it is brought up to date.
    f.changeSelection(at, 0, false);
    f.insertTypedText(U"\r");
    f.private_remove(at, f.Text(at, 2) == "\r\t" ? 2 : 1, false);
    for (auto _ : state) {
        f.changeSelection(at, 0, false);
        const auto start = Clock::now();
        f.insertTypedText(U"\r");
        std::optional<std::string> none;
        f.private_indentline(f.CaretLine(), false, none);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (f.Text(at, 2) != "\r\t") state.SkipWithError("no indentation");
        f.private_remove(at, 2, false);
        f.UndoMgr()->Reset();
    }
}
// (Edits loop: the iterations are bounded here, not left to the timer.)
BENCHMARK(BM_ReturnWithAutoIndent)->Arg(1000)->Arg(1000000)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

BenchField& bracketDocument() {
    static std::unique_ptr<BenchField> f;
    if (!f) {
        f = std::make_unique<BenchField>();
        std::string t = plugInLines(1000000);
        t += "\r(\rx\rx\rx\rx\rx\rx\rx\rx\rx\r)";
        f->setText(t);
    }
    return *f;
}

void BM_BracketMatchAtTheEnd(benchmark::State& state) {
    BenchField& f = bracketDocument();
    setBeepHandler([] {});
    const int64_t close = f.TextLength() - 1;
    const bool partner = state.range(0) != 0;
    int matched = 0;
    f.BlockCharsMatched = [&](const std::string&, int64_t, const std::string&, int64_t) { ++matched; };
    for (auto _ : state) {
        // Without partner: a "]" has no "[" anywhere before it.
        f.HighlightOpeningBlock(partner ? U")" : U"]", close);
    }
    setBeepHandler({});
    f.BlockCharsMatched = nullptr;
    if ((matched > 0) != partner) state.SkipWithError("unexpected match result");
}
BENCHMARK(BM_BracketMatchAtTheEnd)->ArgName("partner")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_UpdateIndentationWithNothingWaiting(benchmark::State& state) {
    BenchField f;
    f.setText(plugInLines(state.range(0)));
    CodeEditFieldTestHook(f).setSyntaxDefinitionRaw(scriptDefinition());
    f.setKeepEntireTextIndented(true);
    f.updateIndentation();
    for (auto _ : state) f.updateIndentation();
    if (f.lines()->FirstLineForIndentation() != f.lines()->Count()) state.SkipWithError("lines still waiting");
}
BENCHMARK(BM_UpdateIndentationWithNothingWaiting)->Arg(1000)->Arg(100000)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithApplication(argc, argv); }

