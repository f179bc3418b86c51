// Character classes of the text scanners over a mixed text (ASCII code,
// accented Latin, Cyrillic, CJK, digits, blanks): the table lookup per cell,
// beside one search of a compiled "\w" per cell as a regular-expression test
// would do it.
#include "platform/CharClass.h"

#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::u32string& sample() {
    static const std::u32string text = [] {
        const std::u32string piece =
            U"  For i As Integer = 0 To items.Ubound // R\u00FCckgabe \u0416\u0443\u043A "
            U"\u4E2D\u6587_42\t\u00A0caf\u00E9\r\n";
        std::u32string s;
        while (s.size() < 100000)
            s += piece;
        return s;
    }();
    return text;
}

void BM_WordAndSpaceTable(benchmark::State& state) {
    const std::u32string& text = sample();
    for (auto _ : state) {
        size_t words = 0, spaces = 0;
        for (char32_t c : text) {
            words += isWordCharacter(c);
            spaces += isWhiteSpaceCharacter(c);
        }
        benchmark::DoNotOptimize(words);
        benchmark::DoNotOptimize(spaces);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_WordAndSpaceTable);

void BM_WordByEngineSearch(benchmark::State& state) {
    const std::u32string& text = sample();
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(U"\\w"), PCRE2_ZERO_TERMINATED,
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);
    for (auto _ : state) {
        size_t words = 0;
        for (char32_t c : text) {
            const PCRE2_UCHAR cell[1] = {c};
            words += pcre2_match(re, cell, 1, 0, 0, md, nullptr) >= 0;
        }
        benchmark::DoNotOptimize(words);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    pcre2_match_data_free(md);
    pcre2_code_free(re);
}
BENCHMARK(BM_WordByEngineSearch);

} // namespace

BENCHMARK_MAIN();
