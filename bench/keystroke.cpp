// One typed character through the editor's key table (HandleKeyDown) on a
// 1,000-line and a 1M-line plug-in document with the script definition and
// its background highlighter: the undo grouping, the edit core (store, line
// table, undo record, events), the caret line's block state, the highlight
// request and the repaint request.
//
// BM_TypedKey: no autocomplete.
// BM_TypedKeyWithAutocomplete: EnableAutocomplete with the main window's
// handlers: the options for the word at the caret from a 2,000-word trie,
// and Tab with options as the trigger. The key asks for the options before
// it is typed, so this measures the completion path as the editor has it.
//
// Each timed iteration is one key; the Backspace that takes it back, and
// the wait until the highlighter has re-highlighted the line, run outside
// the timed part (manual timing).
//
// BM_ReturnNearTheTop: each iteration loads the 1M-line document into a
// fresh editor, shown at 800 x 600, and lets it highlight every line; then
// it types a 40-character line, Return and five Backspaces near the middle
// (untimed), which leaves the text's and the line table's gaps there, and
// the same keys near the top (at line 100), each key timed with the event
// loop run once after it, so that the key's repaint is in. The iteration's
// time is the Return near the top; top_key_p99_us is the 99th percentile
// (nearest rank) of the keys typed near the top, top_first_key_us the mean
// of the first of them, top_caret_move_us the mean of putting the caret
// there with one pass of the event loop (which moves the text's gap to it).
#include "bench/support/ApplicationMain.h"
#include "autocomplete/AutocompleteOptions.h"
#include "autocomplete/PaTrie.h"
#include "editor/CodeEditField.h"
#include "editor/UndoManager.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/KeyboardState.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class KeyField : public CodeEditField {
public:
    using CodeEditField::HandleKeyDown;

    KeyField() {
        setIgnoreRepaint(false);
        resize(800, 600);
    }
};

std::shared_ptr<HighlightDefinition> scriptDefinition() {
    static auto def = [] {
        auto d = std::make_shared<HighlightDefinition>();
        if (!d->LoadFromXml(std::filesystem::path(__FILE__).parent_path().parent_path() / "resources" /
                            "Vormling.txt"))
            std::abort();
        return d;
    }();
    return def;
}

// Plug-in-like blocks of 8 lines ended by CR: functions with an If block,
// strings, comments and calls.
std::string pluginText(int64_t count) {
    static const char* const block[] = {
        "Function f%(value As Integer) As String",
        "\tDim x As String = \"item %\"",
        "\tIf value > % Then",
        "\t\tx = x + helper.format(value, \"x\") ' add it",
        "\tEnd If",
        "\tReturn x",
        "End Function",
        "",
    };
    std::string t;
    t.reserve(size_t(count) * 28);
    for (int64_t l = 0; l < count; ++l) {
        std::string line = block[l % 8];
        if (const size_t at = line.find('%'); at != std::string::npos) line.replace(at, 1, std::to_string(l));
        t += line;
        if (l + 1 < count) t += '\r';
    }
    return t;
}

// 2,000 identifiers of 4 to 12 letters, some of them CamelCase.
std::unique_ptr<PaTrie> wordTrie() {
    auto trie = std::make_unique<PaTrie>();
    std::mt19937 rng(7);
    for (int n = 0; n < 2000; ++n) {
        const int length = 4 + int(rng() % 9);
        std::string word;
        for (int i = 0; i < length; ++i) {
            char c = char('a' + rng() % 26);
            if (i > 0 && rng() % 5 == 0) c = char(c - 32);
            word += c;
        }
        trie->addKey(word);
    }
    return trie;
}

void waitForHighlighter(CodeEditField& f) {
    while (f.HighLighterTaskBusy()) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    QCoreApplication::processEvents();
}

struct Editor {
    std::unique_ptr<KeyField> field;
    std::unique_ptr<PaTrie> trie;
};

Editor makeEditor(int64_t lines, bool autocomplete) {
    Editor e;
    e.field = std::make_unique<KeyField>();
    KeyField& f = *e.field;
    f.TextChanged = [] {};
    f.SelChanged = [](int64_t l, int64_t c, int64_t n) { benchmark::DoNotOptimize(l + c + n); };
    f.TextInserted = [](int64_t offset, const std::string& text) {
        benchmark::DoNotOptimize(offset + int64_t(text.size()));
    };
    f.TextRemoved = [](int64_t offset, const std::string& text) {
        benchmark::DoNotOptimize(offset + int64_t(text.size()));
    };
    if (autocomplete) {
        e.trie = wordTrie();
        PaTrie* trie = e.trie.get();
        f.EnableAutocomplete = true;
        f.AutocompleteOptionsForPrefix = [trie](const std::string& prefix) {
            auto options = std::make_shared<AutocompleteOptions>();
            options->Prefix = prefix;
            options->Options = trie->wordsForPrefix(prefix, options->LongestCommonPrefix);
            return options;
        };
        f.ShouldTriggerAutocomplete = [](const std::string& key, bool hasOptions) {
            return key == "\t" && hasOptions && !currentModifiers().option;
        };
    }
    f.setSyntaxDefinition(scriptDefinition());
    f.setText(pluginText(lines));
    waitForHighlighter(f);
    return e;
}

// The key goes after "Dim " on the "Dim x ..." line in the middle of the
// document: the word at the caret is the typed letter.
void typeKeys(benchmark::State& state, bool autocomplete) {
    Editor e = makeEditor(state.range(0), autocomplete);
    KeyField& f = *e.field;
    const int64_t line = (f.LineCount() / 2) / 8 * 8 + 1;
    const int64_t at = f.LineOffset(line) + 5;
    f.setSelStart(at);
    // Once untimed: the store's gap and the caret line's block state move
    // to the key.
    f.HandleKeyDown("s");
    f.HandleKeyDown("\b");
    waitForHighlighter(f);
    int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        f.HandleKeyDown("s");
        const auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        f.HandleKeyDown("\b");
        waitForHighlighter(f);
        if (++n % 4096 == 0) f.UndoMgr()->Reset();
    }
    if (f.CaretPos() != at) state.SkipWithError("the key did not land where expected");
}

// The keys of one sequence: a line of code, Return, five Backspaces.
std::vector<std::string> keySequence() {
    std::vector<std::string> keys;
    for (const char c : std::string("Dim counter As Integer = total + 42 ' ok")) keys.emplace_back(1, c);
    keys.emplace_back("\r");
    for (int i = 0; i < 5; ++i) keys.emplace_back("\b");
    return keys;
}

// Types the sequence at the start of `line`, each key followed by one pass of
// the event loop and, untimed, the highlighter's work. Answers the seconds
// of each key; `caretMove`, the seconds of putting the caret there with one
// pass of the event loop after it (where the text's gap follows the caret).
std::vector<double> typeSequenceAt(KeyField& f, int64_t line, double& caretMove) {
    const auto start = Clock::now();
    f.setSelStart(f.LineOffset(line));
    QCoreApplication::processEvents();
    caretMove = std::chrono::duration<double>(Clock::now() - start).count();
    waitForHighlighter(f);
    const int64_t count = f.LineCount();
    std::vector<double> seconds;
    for (const std::string& key : keySequence()) {
        const auto t0 = Clock::now();
        f.HandleKeyDown(key);
        QCoreApplication::processEvents();
        seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        if (key == "\r" && f.LineCount() != count + 1) return {};
        waitForHighlighter(f);
    }
    return seconds;
}

void BM_ReturnNearTheTop(benchmark::State& state) {
    const size_t returnKey = keySequence().size() - 6;
    std::vector<double> top;
    double first = 0, moves = 0;
    for (auto _ : state) {
        // A fresh document each time: what a first move across it costs
        // is in the figures.
        Editor e = makeEditor(state.range(0), false);
        KeyField& f = *e.field;
        f.show();
        waitForHighlighter(f);
        double move = 0;
        const std::vector<double> middle = typeSequenceAt(f, f.LineCount() / 2, move);
        const std::vector<double> keys = typeSequenceAt(f, 100, move);
        moves += move;
        if (middle.empty() || keys.empty()) {
            state.SkipWithError("Return did not add one line");
            break;
        }
        state.SetIterationTime(keys[returnKey]);
        first += keys.front();
        top.insert(top.end(), keys.begin(), keys.end());
    }
    if (top.empty()) return;
    std::sort(top.begin(), top.end());
    const size_t rank = size_t(std::ceil(0.99 * double(top.size())));
    state.counters["top_key_p99_us"] = top[std::max<size_t>(rank, 1) - 1] * 1e6;
    state.counters["top_first_key_us"] = first / double(state.iterations()) * 1e6;
    state.counters["top_caret_move_us"] = moves / double(state.iterations()) * 1e6;
}

void BM_TypedKey(benchmark::State& state) { typeKeys(state, false); }
void BM_TypedKeyWithAutocomplete(benchmark::State& state) { typeKeys(state, true); }

} // namespace

BENCHMARK(BM_TypedKey)
    ->Arg(1000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(2000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedKeyWithAutocomplete)
    ->Arg(1000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(2000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_ReturnNearTheTop)->Arg(1000000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return runBenchmarksWithApplication(argc, argv); }

