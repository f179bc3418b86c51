// Word trie: listing the words of a one-letter prefix in a trie of 100,000
// words, and filling such a trie.
#include "autocomplete/PaTrie.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Seeded identifier-like words: mixed case, 3 to 14 characters.
std::vector<std::string> makeWords(size_t count) {
    std::vector<std::string> words;
    words.reserve(count);
    uint64_t seed = 0x2545F4914F6CDD1DULL;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
    for (size_t i = 0; i < count; ++i) {
        std::string w;
        const size_t len = 3 + next() % 12;
        w += letters[next() % 52];  // a letter first
        while (w.size() < len) w += letters[next() % letters.size()];
        words.push_back(w);
    }
    return words;
}

void BM_WordsForOneLetterPrefix(benchmark::State& state) {
    const std::vector<std::string> words = makeWords(100000);
    PaTrie trie;
    for (const std::string& w : words) trie.addKey(w);
    std::string common;
    trie.wordsForPrefix("", common);  // the first listing sorts every node once
    size_t listed = 0;
    for (auto _ : state) {
        common.clear();
        std::vector<std::string> result = trie.wordsForPrefix("m", common);
        listed = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["words"] = double(listed);
}
BENCHMARK(BM_WordsForOneLetterPrefix)->Unit(benchmark::kMicrosecond);

// The first listing after the trie was filled also sorts the children.
void BM_WordsForOneLetterPrefixFirstListing(benchmark::State& state) {
    const std::vector<std::string> words = makeWords(100000);
    for (auto _ : state) {
        state.PauseTiming();
        auto trie = std::make_unique<PaTrie>();
        for (const std::string& w : words) trie->addKey(w);
        state.ResumeTiming();
        std::string common;
        benchmark::DoNotOptimize(trie->wordsForPrefix("m", common).size());
        state.PauseTiming();
        trie.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WordsForOneLetterPrefixFirstListing)->Unit(benchmark::kMicrosecond)->Iterations(20);

// Every word of the trie: the upper bound of any one-letter prefix (a trie
// whose words all begin with the same letter).
void BM_WordsForEmptyPrefix(benchmark::State& state) {
    const std::vector<std::string> words = makeWords(size_t(state.range(0)));
    PaTrie trie;
    for (const std::string& w : words) trie.addKey(w);
    for (auto _ : state) {
        std::string common;
        benchmark::DoNotOptimize(trie.wordsForPrefix("", common).size());
    }
}
BENCHMARK(BM_WordsForEmptyPrefix)->Arg(4000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_AddHundredThousandWords(benchmark::State& state) {
    const std::vector<std::string> words = makeWords(100000);
    for (auto _ : state) {
        PaTrie trie;
        for (const std::string& w : words) trie.addKey(w);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AddHundredThousandWords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
