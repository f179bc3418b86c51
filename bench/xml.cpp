// Reading XML: documents made to be slow (one element with tens of thousands
// of attributes, attribute-list declarations, markup that goes on after the
// first error, 100 MB of tiny nodes, many different names and texts, one
// construct of 100 MB), documents at the bounds the reader holds them to,
// and a plug-in with 100 MB of code. Each row reports whether the document
// was refused.

#include "app/plugin.h"
#include "catalogue/helperFunctionCatalogue.h"
#include "highlighting/HighlightDefinition.h"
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

// The most nodes a document may make, and the most different names it may use.
constexpr long kMostNodes = 1'000'000;
constexpr long kMostNames = 10'000;

// `unit` repeated `times` times between `head` and `tail`.
std::string times(std::string head, const std::string& unit, long count, const std::string& tail) {
    head.reserve(head.size() + unit.size() * std::size_t(count) + tail.size());
    for (long i = 0; i < count; ++i) head += unit;
    return head + tail;
}

// 100 MB of one tiny node repeated: 25 million elements, 14 million comments,
// 20 million processing instructions, or 33 million references to an entity
// that only an external DTD could declare. Refused after the first million.
void BM_TinyNodes(benchmark::State& state) {
    static const char* const units[] = {"<e/>", "<!---->", "<?p?>", "&y;"};
    const std::string unit = units[state.range(0)];
    state.SetLabel(unit);
    parseEach(state, repeated("<!DOCTYPE r SYSTEM \"r.dtd\"><r>", unit, "</r>", 100'000'000));
}
BENCHMARK(BM_TinyNodes)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

// Documents that make as many nodes as a document may: a root and, in it,
// elements; comments; text with a CDATA section after each piece; elements
// with an attribute each, text between them; text with a reference to an
// unknown entity after each piece.
void BM_NodesAtTheBound(benchmark::State& state) {
    struct Shape {
        const char* unit;
        long nodes;  // counted per unit
    };
    static const Shape shapes[] = {{"<e/>", 1},
                                   {"<!---->", 1},
                                   {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx<![CDATA[x]]>", 1},
                                   {"x<e a=\"x\"/>", 2},
                                   {"x&y;", 1}};
    const Shape& shape = shapes[state.range(0)];
    state.SetLabel(shape.unit);
    parseEach(state,
              times("<!DOCTYPE r SYSTEM \"r.dtd\"><r>", shape.unit, (kMostNodes - 2) / shape.nodes, "</r>"));
}
BENCHMARK(BM_NodesAtTheBound)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

// Elements whose names are all different (100 MB: refused), or elements
// whose attributes take turns among as many names as a document may use.
void BM_DifferentNames(benchmark::State& state) {
    std::string text = "<r>";
    if (state.range(0) == 0) {
        for (long i = 0; text.size() < 100'000'000; ++i) text += "<e" + std::to_string(i) + "/>";
    } else {
        for (long i = 0; i < kMostNodes / 2 - 1; ++i)
            text += "<e a" + std::to_string(i % (kMostNames - 2)) + "=\"\"/>";
    }
    parseEach(state, text + "</r>");
}
BENCHMARK(BM_DifferentNames)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1);

// References to unknown entities, as many as a document may make, taking
// turns among as many names as it may use.
void BM_UnresolvedReferences(benchmark::State& state) {
    std::string text = "<!DOCTYPE r SYSTEM \"r.dtd\"><r>";
    for (long i = 0; i < kMostNodes - 2; ++i) text += "&y" + std::to_string(i % (kMostNames - 2)) + ";";
    parseEach(state, text + "</r>");
}
BENCHMARK(BM_UnresolvedReferences)->Unit(benchmark::kMillisecond)->Iterations(1);

// Elements, as many as a document may make, each followed by a different
// text of three letters or digits, or a different blank text.
void BM_DifferentShortTexts(benchmark::State& state) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text = "<r>";
    for (long i = 0; i < kMostNodes - 1; ++i) {
        text += "<e/>";
        if (state.range(0) == 0) {
            for (long k = i, n = 0; n < 3; ++n, k /= 62) text += digits[k % 62];
        } else {
            for (long b = 0; b < 20; ++b) text += (i >> b) & 1 ? '\t' : ' ';
        }
    }
    parseEach(state, text + "</r>");
}
BENCHMARK(BM_DifferentShortTexts)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1);

// Elements with an xml:id attribute each, as many as a document may make.
void BM_XmlIds(benchmark::State& state) {
    std::string text = "<r>";
    for (long i = 0; i < kMostNodes / 2 - 1; ++i) text += "<e xml:id=\"i" + std::to_string(i) + "\"/>";
    parseEach(state, text + "</r>");
}
BENCHMARK(BM_XmlIds)->Unit(benchmark::kMillisecond)->Iterations(1);

// One construct of 100 MB: an attribute value of letters, of blanks, of
// character references; text of blanks; a comment; a processing
// instruction; a CDATA section; an element name (refused by the library).
void BM_OneLargeConstruct(benchmark::State& state) {
    struct Shape {
        const char *head, *unit, *tail;
    };
    static const Shape shapes[] = {{"<r a=\"", "x", "\"/>"},         {"<r a=\"", " ", "\"/>"},
                                   {"<r a=\"", "&#13;", "\"/>"},     {"<r>", " ", "</r>"},
                                   {"<r><!--", "x", "--></r>"},      {"<r><?p ", "x", "?></r>"},
                                   {"<r><![CDATA[", "x", "]]></r>"}, {"<r", "a", "/>"}};
    const Shape& shape = shapes[state.range(0)];
    state.SetLabel(std::string(shape.head) + shape.unit + "...");
    parseEach(state, repeated(shape.head, shape.unit, shape.tail, 100'000'000));
}
BENCHMARK(BM_OneLargeConstruct)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(1);

// The readers given 100 MB of tiny elements (refused), and their largest
// documents within the bounds: a catalogue of entries with six attributes
// each, a syntax definition with one keyword list, a plug-in whose code
// holds a CDATA section after each piece of text.
void BM_Readers(benchmark::State& state) {
    const long kind = state.range(0) / 2;
    const bool atBound = state.range(0) % 2 == 1;
    std::string text;
    if (kind == 0) {
        const std::string entry =
            "<helperFunction description=\"d\" example=\"e\" functionName=\"f(a)\" "
            "castorelscriptBuildIn=\"False\" functionNameShort=\"f\" requiredAPI=\"1\"/>";
        text = atBound ? times("<helperFunctions>", entry, (kMostNodes - 1) / 7, "</helperFunctions>")
                       : repeated("<helperFunctions>", "<e/>", "</helperFunctions>", 100'000'000);
    } else if (kind == 1) {
        const std::string head =
            "<highlightDefinition version=\"1.4\"><contexts><highlightContext name=\"k\"><keywords>";
        const std::string tail = "</keywords></highlightContext></contexts></highlightDefinition>";
        text = atBound ? times(head, "<keyword>k</keyword>", kMostNodes - 6, tail)
                       : repeated(head, "<e/>", tail, 100'000'000);
    } else {
        const std::string head = "<pluginRoot><plugin pluginName=\"p\">";
        const std::string tail = "</plugin></pluginRoot>";
        text = atBound ? times(head, "If a &gt; b Then&#13;<![CDATA[x]]>", kMostNodes - 3, tail)
                       : repeated(head, "<e/>", tail, 100'000'000);
    }
    static const char* const names[] = {"catalogue", "syntax definition", "plug-in"};
    state.SetLabel(std::string(names[kind]) + (atBound ? " at the bound" : ", 100 MB of tiny elements"));
    bool read = false;
    for (auto _ : state) {
        if (kind == 0) {
            try {
                benchmark::DoNotOptimize(helperFunctionCatalogue::readEntries(text));
                read = true;
            } catch (const XmlParseError&) {
                read = false;
            }
        } else if (kind == 1) {
            HighlightDefinition definition;
            read = definition.LoadFromXml(text);
        } else {
            plugin p;
            read = p.fromXMLString(text);
        }
    }
    state.counters["refused"] = !read;
    state.counters["file_MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_Readers)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(1);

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
