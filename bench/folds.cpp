// The background highlighter in a shown editor with folding on.
//
// BM_SettleFolded (argument: 0 nothing folded, 1 folded): a document of
// 288,038 lines (three For blocks of 96,002 lines, each with 24,000 If
// blocks inside, eight plain lines before each) in an 800 x 600 editor with
// the shipped syntax definition and folding on, every line pending and
// none highlighted. Folded: the three For blocks folded and the view
// scrolled to its end, so that the first fold lies above the rows, the
// second between them and the third below the last row (15 rows showing
// nearly nothing of the document). The time reported runs from the start
// of the highlighter until nothing is pending and it is idle, the event
// loop running meanwhile (paints, posts); lines/s over that time.
//
// BM_FoldingStress (argument: a seed): a 208,001-line plug-in (functions
// with If and For blocks) loaded into the editor, its blocks marked, folding
// on, and then for CPC_STRESS_SECONDS seconds (default 30) a person's mix
// drawn from the seed: keys typed at random lines (text, Return, Tab, block
// words, comment marks), Backspace and Delete, pastes of 20 to 400 lines
// (50,000 while the document has fewer than 180,000; through a clipboard of
// the process's own), cuts of 1 to 400 lines, undo,
// folds and unfolds of random blocks, fold all and
// unfold all, scrolls, the event loop run after every step; the blocks are
// marked again before every 64th fold-all, unfold-all or fold-at-caret.
// With an odd seed the last step wraps the document's second half in a For
// block, marks the blocks, folds every one, scrolls so that the wrapping
// block's start shows ten rows from the top (its fold hides the lines below
// it to the end) and marks every line to highlight again. Then nothing
// more is done: the time reported runs from there until nothing is pending
// and the highlighter is idle. pending_lines and ranges are what was
// pending then; steps and folds count the steps and the fold commands;
// hidden and lines the hidden lines and the lines at the end.
#include "bench/support/ApplicationMain.h"
#include "bench/support/ShownField.h"
#include "bench/support/PluginText.h"
#include "bench/support/ScriptDefinition.h"
#include "editor/CodeEditField.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/Clipboard.h"
#include "tests/support/FoldedDocument.h"
#include "textmodel/DataRange.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/ModifiedLineRangeManager.h"
#include "textmodel/TextLine.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The clipboard of the process (the offscreen platform keeps none).
class ProcessClipboard : public Clipboard {
public:
    bool hasText() override { return true; }
    std::string text() override { return mText; }
    void setText(const std::string& text) override { mText = text; }

private:
    std::string mText;
};

// The shipped definition and, for the stress, a comment that spans lines.
std::shared_ptr<HighlightDefinition> definition(bool blockComment) {
    auto d = benchsupport::scriptDefinition(blockComment);
    if (!d) std::abort();
    return d;
}

class Field : public CodeEditField {
public:
    using CodeEditField::HandleKeyDown;
    using CodeEditField::lines;
    using CodeEditField::modifiedLines;

    Field() {
        setUpShownField(*this, 12);
    }
    ~Field() override { Event_Close(); }

    // Every line's block state from the definition, as the indentation pass
    // gives it.
    void markBlocks(HighlightDefinition& d) {
        LinesLock lock(this);
        const auto all = lines();
        std::string state;
        for (int64_t i = 0; i < all->Count(); ++i) {
            const auto l = all->getLine(i);
            std::u32string text = TextStorage()->getCells(l->Offset(), l->Length() - l->delimiterLength);
            text.erase(0, text.find_first_not_of(U" \t"));
            l->UpdateIndentationState(d, state, text);
            state = l->IndentationStateOut();
        }
    }
    int64_t pendingLines() {
        int64_t n = 0;
        for (const DataRange& r : modifiedLines()->Ranges()) n += r.Length();
        return n;
    }
    int64_t hiddenLines() {
        LinesLock lock(this);
        return lines()->invisibleLines();
    }
    bool settled() { return !HighLighterTaskBusy() && modifiedLines()->RangeCount() == 0; }
};

// Runs the event loop until the editor has nothing pending and its
// highlighter is idle (at most ten minutes); the seconds that took.
double settle(Field& f) {
    const auto start = Clock::now();
    while (!f.settled() && secondsSince(start) < 600) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return secondsSince(start);
}

// ---- folded and unfolded ----

constexpr int kPlain = testsupport::kFoldedDocumentPlainLines;
constexpr int64_t kIfs = 24000;

std::string foldedDocument() { return testsupport::foldedDocument(kIfs); }

void BM_SettleFolded(benchmark::State& state) {
    const bool fold = state.range(0) != 0;
    static const std::string text = foldedDocument();
    const auto def = definition(false);
    int64_t lines = 0;
    for (auto _ : state) {
        Field f;
        f.resize(800, 15 * int(f.TextHeight()));
        f.setSyntaxDefinition(def);
        f.setText(text);
        f.show();
        settle(f); // the load's own run
        f.markBlocks(*def);
        f.setEnableLineFoldings(true);
        if (fold) {
            const int64_t block = 4 * kIfs + 2;
            for (int part = 0; part < 3; ++part) f.ToggleLineFold(kPlain + part * (kPlain + block));
            f.setScrollPosition(f.LineCount());
        }
        {
            LinesLock lock(&f);
            f.lines()->MarkAllLinesAsChanged();
        }
        QCoreApplication::processEvents();
        const auto start = Clock::now();
        f.ReHighlight();
        settle(f);
        state.SetIterationTime(secondsSince(start));
        lines = f.LineCount();
        state.counters["hidden"] = double(f.hiddenLines());
    }
    state.counters["lines/s"] =
        benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SettleFolded)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- stress ----

// Plug-in code, lines ended by CR.
std::string pluginText(int64_t count, int64_t from = 0) { return benchsupport::pluginText(count, '\r', from); }

void BM_FoldingStress(benchmark::State& state) {
    const char* seconds = std::getenv("CPC_STRESS_SECONDS");
    const double duration = seconds ? std::atof(seconds) : 30.0;
    const auto def = definition(true);
    setClipboard(std::make_shared<ProcessClipboard>());
    for (auto _ : state) {
        std::mt19937 rng(uint32_t(state.range(0)));
        auto pick = [&](int64_t n) { return n > 0 ? int64_t(rng() % uint64_t(n)) : 0; };
        Field f;
        f.setSyntaxDefinition(def);
        f.setText(pluginText(208001));
        f.markBlocks(*def);
        f.setEnableLineFoldings(true); // the load switched it off for a document this long
        f.show();
        f.Event_GotFocus();
        QCoreApplication::processEvents();
        static const char* const keys[] = {"x", "(", "\r", "\t", "If a Then", "End If", "For i = 0 To 2",
                                           "Next", "' c", "/*", "*/", "Function g()", "End Function"};
        int64_t steps = 0, folds = 0;
        const auto stop = Clock::now() + std::chrono::duration<double>(duration);
        while (Clock::now() < stop) {
            ++steps;
            const int64_t line = pick(f.LineCount());
            switch (rng() % 20) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4: // keys at a line
                f.setSelStart(f.LineOffset(line) + pick(6));
                f.setSelLength(0);
                for (const char* k = keys[rng() % std::size(keys)]; *k; ++k) f.HandleKeyDown(std::string(1, *k));
                break;
            case 5:
            case 6:
                f.HandleKeyDown(rng() % 2 ? "\x08" : "\x7f");
                break;
            case 7: // a paste; a long one while the document is well below its size
                clipboard().setText(pluginText(f.LineCount() < 180000 ? 50000 : 20 + pick(381), pick(100000)));
                f.setSelStart(f.LineOffset(line));
                f.setSelLength(0);
                f.Paste();
                break;
            case 8: { // a cut of a run of lines
                const int64_t end = std::min(f.LineCount() - 1, line + 1 + pick(400));
                f.setSelStart(f.LineOffset(line));
                f.setSelLength(f.LineOffset(end) - f.LineOffset(line));
                f.setSelText("");
                break;
            }
            case 9:
            case 10:
                if (f.CanUndo()) f.Undo();
                break;
            case 11:
            case 12:
            case 13:
                ++folds;
                f.ToggleLineFold(line);
                break;
            case 14:
                ++folds;
                // Pastes and typed lines have no block state until the
                // indentation pass gives it: now and then it runs.
                if (folds % 64 == 0) f.markBlocks(*def);
                if (rng() % 4 == 0) f.FoldAllLines();
                else if (rng() % 3 == 0) f.UnfoldAllLines();
                else f.FoldBlockAtCaretPos();
                break;
            default:
                f.setScrollPosition(pick(f.LineCount()));
                break;
            }
            QCoreApplication::processEvents();
        }
        if (state.range(0) % 2) {
            // The second half of the document wrapped in one block, the
            // blocks as the indentation pass finds them now, every one
            // folded, the view on the rows around the wrapping block's
            // start (its fold hides every line below it), and every line to
            // highlight again.
            const int64_t middle = f.LineCount() / 2;
            f.Insert(f.LineOffset(middle), "For all As Integer = 0 To 1\r");
            f.Insert(f.TextLength(), "\rNext");
            f.markBlocks(*def);
            ++folds;
            f.FoldAllLines();
            {
                LinesLock lock(&f);
                const auto table = f.lines();
                f.setScrollPosition(table->getNumberOfVisibleLinesUpToLine(middle) - 10);
            }
            f.ReHighlight();
        }
        state.counters["pending_lines"] = double(f.pendingLines());
        state.counters["ranges"] = double(f.modifiedLines()->RangeCount());
        state.counters["steps"] = double(steps);
        state.counters["folds"] = double(folds);
        state.SetIterationTime(settle(f));
        state.counters["hidden"] = double(f.hiddenLines());
        state.counters["lines"] = double(f.LineCount());
        state.counters["settled"] = f.settled() ? 1 : 0;
    }
    setClipboard(nullptr);
}
BENCHMARK(BM_FoldingStress)->Arg(1)->Arg(2)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithApplication(argc, argv); }
