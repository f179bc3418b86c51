// Feeds arbitrary bytes to plugin::fromXMLString. Whatever it accepts must
// survive toXMLString and fromXMLString unchanged.

#include "app/plugin.h"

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
// Compares the six fields that a write and a second read must keep.
bool same(const plugin& a, const plugin& b) {
    return a.code == b.code && a.pluginName == b.pluginName && a.pluginVersion == b.pluginVersion &&
           a.neededAPI == b.neededAPI && a.menuName == b.menuName && a.description == b.description;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    plugin first;
    // Only text that fromXMLString accepts is checked; a rejected input is no finding.
    if (first.fromXMLString(text)) {
        const std::string written = first.toXMLString();
        plugin second;
        // An accepted plugin must write non-empty XML that reads back to equal fields; any failure
        // prints the written text and aborts so the fuzzer keeps the input.
        if (written.empty() || !second.fromXMLString(written) || !same(first, second)) {
            std::fprintf(stderr, "round trip failed; written:\n%s\n", written.c_str());
            std::abort();
        }
        // Writing the re-read plugin must give the same bytes, so the output is stable after one
        // round.
        if (second.toXMLString() != written) {
            std::fprintf(stderr, "second write differs\n");
            std::abort();
        }
    }
    fuzzDrainLog();
    return 0;
}
