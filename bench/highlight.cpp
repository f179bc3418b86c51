// Highlights a generated plug-in-like corpus of 100,000 lines with a
// BASIC-like definition: segments, placeholders, symbols and block state per
// line, as the background highlighter and the indentation do.
#include "highlighting/HighlightDefinition.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds a named, coloured context for the plain contexts below; each call makes a fresh context
// with the same two constructor flags.
std::shared_ptr<HighlightContext> ctx(const char* name, uint32_t color) {
    auto c = std::make_shared<HighlightContext>(false, true);
    c->setName(name);
    c->setHighlightColor(Color(color));
    return c;
}

std::unique_ptr<HighlightDefinition> makeDefinition() {
    auto def = std::make_unique<HighlightDefinition>();
    def->setName("CastorelScript");
    def->setDefaultColor(Color(0x000000));
    def->setCaseSensitive(false);

    // Each block start rule is paired with the end rule after it. The If rule only matches when
    // the line ends in Then, so a one-line "If x Then y" opens no block.
    def->addBlockStartRule("^\\s*(Private\\s+|Public\\s+)?Function\\b", "", 1);
    def->addBlockEndRule("^\\s*End\\s+Function\\b", "");
    def->addBlockStartRule("^\\s*If\\b.*\\bThen\\s*$", "", 1);
    def->addBlockEndRule("^\\s*End\\s+If\\b", "");
    def->addBlockStartRule("^\\s*For\\b", "", 1);
    def->addBlockEndRule("^\\s*Next\\b", "");
    def->addBlockStartRule("^\\s*While\\b", "", 1);
    def->addBlockEndRule("^\\s*Wend\\b", "");
    // A trailing underscore, optionally followed by whitespace, continues the line.
    def->addLineContinuationRule("_\\s*$", 1);

    auto fn = std::make_shared<SymbolsDefinition>();
    fn->Type = "Function";
    // The lookbehind leaves "Function" out of the match: on "Function alpha(value ..." the symbol
    // text is " alpha", with its leading blank.
    fn->EntryRegex = "(?<=Function)\\s+\\w+";
    def->addSymbol(fn);

    auto holder = std::make_shared<HighlightContext>(false, false);
    // Matches "<#name#>" or "<#name:type#>"; the corpus line "<#result:value#>" fills both groups.
    // The context is both the definition's placeholder context and one of its ordinary contexts.
    holder->setEntryRegEx("<#(\\w+)(?::(\\w+))?#>");
    holder->isPlaceholder = true;
    holder->setName("Placeholders");
    holder->setHighlightColor(Color(0x0000FF));
    def->PlaceholderContextDef = holder;
    def->addContext(holder);

    auto comment = ctx("Comment", 0x7F7F7F);
    comment->setEntryRegEx("(?://|')[^\\r\\n]*");
    comment->setItalic(true);
    def->addContext(comment);
    auto block = ctx("BlockComment", 0x7F7F7F);
    block->setStartRegEx("/\\*");
    block->setEndRegEx("\\*/");
    def->addContext(block);
    auto str = ctx("String", 0xA31515);
    // A doubled quote stays inside the string, so "Hello, alpha "" world" is one string rather
    // than two.
    str->setEntryRegEx("\"(?:[^\"\\r\\n]|\"\")*\"");
    def->addContext(str);
    auto num = ctx("Number", 0x098658);
    num->addRegEx("&h[0-9a-f]+");
    num->addRegEx("\\b\\d+(?:\\.\\d+)?\\b");
    def->addContext(num);
    auto kw = ctx("Keywords", 0x0000C0);
    kw->setBold(true);
    for (const char* k :
         {"AddHandler", "And",     "Array",    "As",       "Boolean", "ByRef",   "ByVal",    "Call",
          "Case",       "Catch",   "Class",    "Const",    "Continue", "Dim",     "Do",       "Double",
          "Each",       "Else",    "ElseIf",   "End",      "Exception", "Exit",   "False",    "Finally",
          "For",        "Function", "Global",  "GoTo",     "If",       "In",      "Integer",  "Is",
          "IsA",        "Loop",    "Me",       "Mod",      "Module",   "New",     "Next",     "Nil",
          "Not",        "Object",  "Or",       "Private",  "Protected", "Public", "Raise",    "Redim",
          "Return",     "Select",  "Self",     "Static",   "Step",     "String",  "Sub",      "Then",
          "To",         "True",    "Try",      "Until",    "Var",      "Wend",    "While",    "Xor"})
        kw->addKeyword(k);
    def->addContext(kw);
    auto ops = ctx("Operators", 0x333333);
    ops->addRegEx("[-+*/=<>&(),.]");
    def->addContext(ops);
    return def;
}

// Builds `lines` lines by cycling through the 16 templates, so line k uses template k mod 16. With
// the fixed seed, every run gets the same names and numbers.
std::vector<std::u32string> makeCorpus(std::size_t lines) {
    static const char* const templates[] = {
        "Function %N(value As Integer, name As String) As String",
        "  Dim %N As Integer = %D",
        "  Dim text As String = \"Hello, %N \"\" world\"",
        "  If %N > %D And count < 100 Then",
        "    result = result + helper.%N(%D, \"x\") ' add it",
        "  End If",
        "  For i As Integer = 0 To %D Step 2",
        "    total = total * i + &hFF // running sum",
        "  Next",
        "  While %N < %D",
        "    %N = %N + 1",
        "  Wend",
        "  Return <#result:value#> + \"\u00e9t\u00e9 \U0001F600\"",
        "  /* temporary: %N */ x = %D.5",
        "End Function",
        "",
    };
    std::mt19937 rng(42);
    std::vector<std::u32string> out;
    out.reserve(lines);
    const char* names[] = {"alpha", "beta", "counter", "DimValue", "nextItem", "Total2", "widthPx"};
    std::size_t t = 0;
    while (out.size() < lines) {
        std::string s = templates[t];
        t = (t + 1) % (sizeof(templates) / sizeof(templates[0]));
        std::string r;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == 'N') {
                // The divisor 7 must match the number of entries in `names`.
                r += names[rng() % 7];
                ++i;
            } else if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == 'D') {
                r += std::to_string(rng() % 10000);
                ++i;
            } else {
                r += s[i];
            }
        }
        std::u32string u;
        for (std::size_t i = 0; i < r.size();) {
            unsigned char c = static_cast<unsigned char>(r[i]);
            // The lead byte gives the number of continuation bytes. For "é" (C3 A9): extra is 1,
            // cp starts as C3 & 1F = 3, and then (3 << 6) | 29 gives E9. This relies on the
            // templates being valid UTF-8.
            int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
            char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
            for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(r[i + k]) & 0x3F);
            u.push_back(cp);
            i += std::size_t(extra) + 1;
        }
        // Every line, including the one from the empty template, ends in a CR, so no line is
        // empty.
        u += U"\r";
        out.push_back(std::move(u));
    }
    return out;
}

void BM_HighlightCorpus(benchmark::State& state) {
    auto def = makeDefinition();
    const auto corpus = makeCorpus(100000);
    // The corpus size as the UTF-8 text of a file.
    std::size_t bytes = 0;
    for (const auto& l : corpus)
        for (char32_t c : l) bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    std::size_t segments = 0, placeholders = 0, symbols = 0, blocks = 0;
    TextSegmentList segs;
    TextPlaceholderList holders;
    for (auto _ : state) {
        std::shared_ptr<HighlightContext> open;
        std::string stateName;
        for (const auto& line : corpus) {
            segs.clear();
            holders.clear();
            std::u32string_view text(line);
            // The line as the text line hands it over: its text with a CR appended.
            open = def->Highlight(text, segs, holders, open);
            // Symbols are scanned without the trailing CR.
            auto syms = def->ScanSymbols(text.substr(0, text.size() - 1));
            std::string after;
            HighlightDefinition::Rule startRule, endRule;
            // The previous line's state name goes in, and `after` receives this line's. IsBlockEnd
            // then takes `after` as both its input and its output, and the result carries into the
            // next line through stateName.
            int64_t indent = def->IsBlockStart(text, stateName, after, startRule);
            bool end = def->IsBlockEnd(text, after, after, endRule);
            stateName = after;
            segments += segs.size();
            placeholders += holders.size();
            symbols += syms.size();
            // A line counts once if it starts a block with a nonzero result, and once more if it
            // ends one.
            blocks += (indent != 0) + end;
        }
        // Keeps the pass's result alive so the work cannot be optimised away.
        benchmark::DoNotOptimize(open);
    }
    // Items are lines and bytes are the UTF-8 size summed over all iterations.
    state.SetItemsProcessed(int64_t(state.iterations() * corpus.size()));
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
    // The counts are totals over every iteration, so dividing by the iteration count gives figures
    // for one pass over the corpus.
    const double n = double(state.iterations());
    state.counters["segments/pass"] = double(segments) / n;
    state.counters["placeholders/pass"] = double(placeholders) / n;
    state.counters["symbols/pass"] = double(symbols) / n;
    state.counters["blockMarks/pass"] = double(blocks) / n;
}
// Runs for at least two seconds and reports in milliseconds.
BENCHMARK(BM_HighlightCorpus)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
