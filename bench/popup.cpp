// Suggestion popup: one key typed into an open popup of 2,000 options, when
// the owner answers with the options already listed, with options the window
// has listed before, and with options it has never seen (each one measured);
// and the same key with the editor answering: it fetches the options of the
// word at its caret afresh from its owner's 2,000-word trie for each request.
#include "bench/support/ApplicationMain.h"
#include "autocomplete/AutocompleteOptions.h"
#include "autocomplete/PaTrie.h"
#include "autocomplete/SuggestionWindow.h"
#include "editor/CodeEditField.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageKinds.h"
#include "textmodel/MessageReceiver.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> makeOptions(size_t count, const std::string& tag) {
    std::vector<std::string> words;
    words.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::string w = "Option";
        w += tag;
        w += std::to_string(i);
        words.push_back(std::move(w));
    }
    return words;
}

// The owner: answers each request for options with `next`; ignores keys.
class Owner : public MessageReceiver {
public:
    std::shared_ptr<AutocompleteOptions> next;
    void receiveMessage(const std::shared_ptr<Message>& msg) override {
        if (msg->Info(1).toInteger() == MsgSuggestionOptionsWanted) msg->AddInfo(3, next);
    }
};

struct OpenPopup {
    Owner owner;
    std::shared_ptr<SuggestionWindow> popup = SuggestionWindow::create();
    explicit OpenPopup(std::vector<std::string> options) {
        owner.next = std::make_shared<AutocompleteOptions>();
        owner.next->Options = std::move(options);
        MessageCenter::registerForMessage(&owner, popup.get());
        popup->show(10, 10);
    }
    ~OpenPopup() {
        MessageCenter::unregisterForMessage(&owner, popup.get());
        popup.reset();
        QCoreApplication::processEvents();
    }
};

// The owner answers with the options already listed.
void BM_PopupKeyUnchangedOptions(benchmark::State& state) {
    OpenPopup p(makeOptions(size_t(state.range(0)), "A"));
    const int64_t measuredBefore = p.popup->measuredOptionCount();
    for (auto _ : state) benchmark::DoNotOptimize(p.popup->optionList_KeyDown("x"));
    state.counters["measured"] = double(p.popup->measuredOptionCount() - measuredBefore);
}
BENCHMARK(BM_PopupKeyUnchangedOptions)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The owner alternates between two lists that the window has both listed.
void BM_PopupKeyOptionsListedBefore(benchmark::State& state) {
    auto a = std::make_shared<AutocompleteOptions>(), b = std::make_shared<AutocompleteOptions>();
    a->Options = makeOptions(size_t(state.range(0)), "A");
    b->Options = makeOptions(size_t(state.range(0)), "B");
    OpenPopup p(a->Options);
    p.owner.next = b;
    p.popup->optionList_KeyDown("x");
    const int64_t measuredBefore = p.popup->measuredOptionCount();
    bool useA = true;
    for (auto _ : state) {
        p.owner.next = useA ? a : b;
        useA = !useA;
        benchmark::DoNotOptimize(p.popup->optionList_KeyDown("x"));
    }
    state.counters["measured"] = double(p.popup->measuredOptionCount() - measuredBefore);
}
BENCHMARK(BM_PopupKeyOptionsListedBefore)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Every key brings options the window has never measured.
void BM_PopupKeyNewOptions(benchmark::State& state) {
    OpenPopup p(makeOptions(size_t(state.range(0)), "A"));
    int64_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_shared<AutocompleteOptions>();
        std::string tag = "N";
        tag += std::to_string(round++);
        tag += "_";
        fresh->Options = makeOptions(size_t(state.range(0)), tag);
        p.owner.next = fresh;
        state.ResumeTiming();
        benchmark::DoNotOptimize(p.popup->optionList_KeyDown("x"));
    }
    state.counters["measured/key"] = double(p.popup->measuredOptionCount() - state.range(0)) / double(round);
}
BENCHMARK(BM_PopupKeyNewOptions)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The editor with its trigger reachable.
class Field : public CodeEditField {
public:
    using CodeEditField::AutocompleteManual;
    using CodeEditField::currentSuggestionWindow;
};

// The popup opened by the editor for "w" over 2,000 words "w0" .. "w1999";
// each key asks the editor for the options again. The key is Home: the key
// handler takes it and changes neither the text nor the caret, so the word
// and the popup stay as they are from one key to the next.
void BM_PopupKeyThroughTheEditor(benchmark::State& state) {
    PaTrie trie;
    for (int64_t i = 0; i < state.range(0); ++i) {
        std::string word = "w";
        word += std::to_string(i);
        trie.addKey(word);
    }
    Field field;
    field.AutocompleteOptionsForPrefix = [&trie](const std::string& prefix) {
        auto options = std::make_shared<AutocompleteOptions>();
        options->Prefix = prefix;
        std::string common;
        options->Options = trie.wordsForPrefix(prefix, common);
        if (!options->Options.empty()) options->LongestCommonPrefix = common;
        return options;
    };
    field.setText("x = w");
    field.setCaretPos(field.TextLength());
    field.AutocompleteManual();
    const std::shared_ptr<SuggestionWindow> popup = field.currentSuggestionWindow;
    if (!popup) {
        state.SkipWithError("no popup");
        return;
    }
    const int64_t measuredBefore = popup->measuredOptionCount();
    const std::string home(1, '\x01');
    for (auto _ : state) benchmark::DoNotOptimize(popup->optionList_KeyDown(home));
    if (field.currentSuggestionWindow != popup) state.SkipWithError("the popup closed");
    state.counters["rows"] = double(popup->optionList()->count());
    state.counters["measured"] = double(popup->measuredOptionCount() - measuredBefore);
}
BENCHMARK(BM_PopupKeyThroughTheEditor)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithApplication(argc, argv); }

