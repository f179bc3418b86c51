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
#include "bench/support/ApplicationMain.h"
#include "autocomplete/AutocompleteOptions.h"
#include "autocomplete/PaTrie.h"
#include "editor/CodeEditField.h"
#include "editor/UndoManager.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/KeyboardState.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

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

int main(int argc, char** argv) { return runBenchmarksWithApplication(argc, argv); }

