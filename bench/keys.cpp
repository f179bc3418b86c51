// One key press through the xkbcommon translator with the German keymap and
// the en_US.UTF-8 Compose table: a plain letter, and a dead key with the
// letter it composes with.
#include "platform/KeyTranslator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

std::unique_ptr<KeyTranslator> germanTranslator() {
    KeymapNames names;
    names.layout = "de";
    auto translator = makeXkbKeyTranslator(names, "en_US.UTF-8");
    if (!translator) std::abort();
    return translator;
}

void BM_TranslatePlainKey(benchmark::State& state) {
    auto translator = germanTranslator();
    KeyInput e;
    e.nativeScanCode = 26;
    for (auto _ : state) benchmark::DoNotOptimize(translator->translate(e));
}
BENCHMARK(BM_TranslatePlainKey);

void BM_TranslateDeadKeyAndLetter(benchmark::State& state) {
    auto translator = germanTranslator();
    KeyInput dead, e;
    dead.nativeScanCode = 49;
    e.nativeScanCode = 26;
    for (auto _ : state) {
        benchmark::DoNotOptimize(translator->translate(dead));
        benchmark::DoNotOptimize(translator->translate(e));
    }
}
BENCHMARK(BM_TranslateDeadKeyAndLetter);

} // namespace

BENCHMARK_MAIN();
