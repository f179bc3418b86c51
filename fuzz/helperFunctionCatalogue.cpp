// Feeds arbitrary bytes to the catalogue reader. A catalogue that parses must
// be written and read back to the same entries.

#include "catalogue/helperFunctionCatalogue.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Runs once before the first input: fuzzSetUp makes the offscreen application and silences the
// debug log.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzSetUp(argc, argv);
    return 0;
}

namespace {
// Entries count as equal when every field compared here matches; a field left out is not checked
// by the round trip.
bool same(const helperFunction& a, const helperFunction& b) {
    return a.functionName() == b.functionName() && a.functionNameShort == b.functionNameShort &&
           a.description == b.description && a.example == b.example &&
           a.castorelScriptBuildIn == b.castorelScriptBuildIn && a.requiredeAPI == b.requiredeAPI;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<helperFunction> entries;
    try {
        // Input the reader rejects with XmlParseError ends the run quietly; only accepted input is
        // checked further.
        entries = helperFunctionCatalogue::readEntries(text);
    } catch (const XmlParseError&) {
        return 0;
    }
    // The search result is thrown away; the call is made only so that it runs over the parsed
    // entries.
    for (const helperFunction& h : entries) (void)h.textContains("mid");
    const std::string written = helperFunctionCatalogue::writeEntries(entries);
    // No catch here: an exception from reading back the writer's own output escapes and counts as
    // a crash.
    std::vector<helperFunction> back = helperFunctionCatalogue::readEntries(written);
    if (back.size() != entries.size()) std::abort();
    for (std::size_t i = 0; i < back.size(); ++i)
        if (!same(back[i], entries[i])) {
            std::fprintf(stderr, "entry %zu changed; written:\n%s\n", i, written.c_str());
            std::abort();
        }
    fuzzDrainLog();
    return 0;
}
