#pragma once

#include "highlighting/HighlightContext.h"
#include "platform/RegEx.h"
#include "textmodel/SegmentRuns.h"

#include <cstddef>
#include <cstdint>

class HighlightDefinition;

// The search state of one user of a syntax definition: the scanners of the
// definition's combined pattern, of that pattern without the keyword
// contexts and of its symbols, what the last keyword search left to go on
// from, the style number of plain text, and the state of every context it
// meets (HighlightContext::Scanner).
//
// A definition and its contexts hold only what they were given (patterns,
// colours, words): highlighting and the symbol scan search with a user's
// state. So several users, such as the background highlighters of several
// editors that share one definition and the main thread, highlight with the
// same definition at once, each with its own state, and each comes to what
// it would come to alone.
//
// A state is used by one thread at a time. It follows whatever definition it
// is used with: the patterns are taken again on the first use after they
// changed or with another definition, so a holder keeps one state across
// changes of its definition.
class HighlightScanners {
public:
    HighlightScanners() = default;
    HighlightScanners(const HighlightScanners&) = delete;
    HighlightScanners& operator=(const HighlightScanners&) = delete;

private:
    friend class HighlightDefinition;

    // The definition's stamp when its patterns were taken (0: never).
    uint64_t stamp = 0;
    RegEx context;
    RegEx wordless;
    RegEx symbol;
    RegEx symbolFilter;
    // The last search of `wordless`: from where, and its match start (~0
    // when none), while the scanner still holds that match.
    bool wordlessKnown = false;
    std::size_t wordlessFrom = 0, wordlessStart = 0, wordlessContext = 0;
    SegmentStyles::Memo plainStyle;
    // Its inner state k is that of the definition's context k.
    HighlightContext::Scanner contexts;
};
