#pragma once

#include <string>
#include <vector>

// One answer to an autocomplete request: the completions that the editor's
// owner offers for a prefix. Texts are UTF-8.
struct AutocompleteOptions {
    // The part of Prefix after its last "."; all of Prefix when it has no dot,
    // "" when it ends with one. Set by the editor when it keeps the answer.
    std::string CurrentPathComponent;
    // The longest text that every option begins with, letter case ignored.
    std::string LongestCommonPrefix;
    // The completions in the owner's order; for a dotted prefix they complete
    // the last component only.
    std::vector<std::string> Options;
    // The word the options were asked for.
    std::string Prefix;
};
