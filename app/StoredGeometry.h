#pragma once

#include <optional>
#include <string>

// A window's position or size as the settings store holds it: the text of a
// whole decimal number with an optional sign and nothing else, within the
// range of a window coordinate. Anything else (hand-edited text, fractions,
// blanks) counts as not stored.
std::optional<int> storedWholeNumber(const std::string& text);
