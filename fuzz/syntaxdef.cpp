// Feeds arbitrary bytes to HighlightDefinition::LoadFromXml and highlights a
// few lines with whatever was loaded. What loads must also survive ToXML and
// a second reading with the same result.

#include "highlighting/HighlightDefinition.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzSetUp(argc, argv);
    return 0;
}

namespace {

// Sample lines that mix quoted strings with doubled quotes, an angle-bracket label, several
// comment styles, a hex and an exponent number, a CRLF-ended continuation and non-ASCII
// characters, to drive as many rules of the loaded definition as possible.
const std::u32string Lines[] = {
    U"Function run() as string\n",
    U"  Dim s As String = \"a \"\"b\"\" <#label#>\" // note\n",
    U"  If x > 3 Then ' comment /* open\n",
    U"  */ Return &hFF + 1.5e3 _\r\n",
    U"End Function\u00e9\U0001F600",
};

// Each Highlight call gets the context left open by the previous line, so block contexts carry
// across lines; the results of the other calls are ignored.
void exercise(HighlightDefinition& d) {
    std::shared_ptr<HighlightContext> open;
    for (const auto& line : Lines) {
        TextSegmentList segments;
        TextPlaceholderList placeholders;
        open = d.Highlight(line, segments, placeholders, open);
        d.ScanSymbols(line);
        std::string state, next;
        HighlightDefinition::Rule rule;
        d.IsBlockStart(line, state, next, rule);
        d.IsBlockEnd(line, next, next, rule);
        d.IsLineContinuation(line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    HighlightDefinition first;
    const bool loaded = first.LoadFromXml(text);
    // Runs even when loading failed, so a partly loaded definition is highlighted too.
    exercise(first);
    if (loaded) {
        const std::string written = first.ToXML();
        HighlightDefinition second;
        // A definition that loaded must write XML that loads again; otherwise the text is printed
        // and the run aborts.
        if (!second.LoadFromXml(written)) {
            std::fprintf(stderr, "the written definition does not read back:\n%s\n", written.c_str());
            std::abort();
        }
        // The second write must equal the first, so ToXML settles after a single round trip.
        if (second.ToXML() != written) {
            std::fprintf(stderr, "second write differs:\n%s\n", written.c_str());
            std::abort();
        }
    }
    fuzzDrainLog();
    return 0;
}
