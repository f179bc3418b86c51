// Reading XML: documents made to be slow (one element with tens of thousands
// of attributes, attribute-list declarations, markup that goes on after the
// first error), 100 MB of elements with many attributes each, and a plug-in
// with 100 MB of code. Each row reports whether the document was refused.

#include "app/plugin.h"
#include "platform/Xml.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace {

std::string attributes(long count) {
    std::string text;
    for (long i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"x\"";
    return text;
}

// `head`, then `unit` repeated until the whole is about `bytes` long, then `tail`.
std::string repeated(std::string head, const std::string& unit, const std::string& tail, std::size_t bytes) {
    head.reserve(bytes + unit.size() + tail.size());
    while (head.size() + tail.size() < bytes) head += unit;
    return head + tail;
}

void parseEach(benchmark::State& state, const std::string& text) {
    bool refused = false;
    for (auto _ : state) {
        try {
            XmlDocument doc = XmlDocument::parse(text);
            benchmark::DoNotOptimize(doc);
            refused = false;
        } catch (const XmlParseError&) {
            refused = true;
        }
    }
    state.counters["refused"] = refused;
    state.counters["file_MB"] = double(text.size()) / 1e6;
}

// One element carrying the given number of attributes (50,000: 539 KB).
void BM_OneElementWithManyAttributes(benchmark::State& state) {
    parseEach(state, "<r" + attributes(state.range(0)) + "/>");
}
BENCHMARK(BM_OneElementWithManyAttributes)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

// 100 MB of elements that carry the given number of attributes each.
void BM_ElementsWithAttributes(benchmark::State& state) {
    parseEach(state, repeated("<r>", "<e" + attributes(state.range(0)) + "/>", "</r>", 100'000'000));
}
BENCHMARK(BM_ElementsWithAttributes)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

// 100 MB of elements under the given number of namespace declarations.
void BM_ElementsUnderNamespaces(benchmark::State& state) {
    std::string root = "<r";
    for (long i = 0; i < state.range(0); ++i) root += " xmlns:p" + std::to_string(i) + "=\"u\"";
    parseEach(state, repeated(root + ">", "<e/>", "</r>", 100'000'000));
}
BENCHMARK(BM_ElementsUnderNamespaces)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

// An element with the given number of attributes after a processing
// instruction without a name, an error the parser could read on from.
void BM_AttributesAfterTheFirstError(benchmark::State& state) {
    parseEach(state, "<r><? <e" + attributes(state.range(0)) + "/></r>");
}
BENCHMARK(BM_AttributesAfterTheFirstError)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The given number of ID attributes declared for one element.
void BM_AttributeListDeclarations(benchmark::State& state) {
    std::string text = "<!DOCTYPE r [";
    for (long i = 0; i < state.range(0); ++i) text += "<!ATTLIST r a" + std::to_string(i) + " ID #IMPLIED>";
    parseEach(state, text + "]><r/>");
}
BENCHMARK(BM_AttributeListDeclarations)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A plug-in file with 100 MB of code, read as the program reads it.
void BM_PluginWithCode(benchmark::State& state) {
    const std::string stored = "\tIf Len(w) &gt; 3 And n &lt; 10 Then s = s &amp; \"\xC3\xA9\" ' next&#13;";
    const std::string text = repeated(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pluginRoot>\n  <plugin menuName=\"\" neededAPI=\"10\" "
        "pluginName=\"Big\" pluginVersion=\"1\" description=\"\">",
        stored, "</plugin>\n</pluginRoot>\n", std::size_t(state.range(0)) * 1'000'000);
    bool read = false;
    for (auto _ : state) {
        plugin p;
        read = p.fromXMLString(text);
        benchmark::DoNotOptimize(p.code.data());
    }
    state.counters["refused"] = !read;
    state.counters["file_MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_PluginWithCode)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
