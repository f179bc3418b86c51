#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Small pieces of the edit core that need no editor.

// Every line break of `text` (CR LF, CR, LF) and every character 3 (the
// Enter key's character) becomes `ending`.
std::u32string convertLineBreaks(std::u32string_view text, std::u32string_view ending);
// Whether convertLineBreaks would change the text.
bool needsLineBreakConversion(std::u32string_view text, std::u32string_view ending);
// The same for UTF-8 text (its breaks are single bytes no other character
// contains).
std::string convertLineBreaks(std::string_view text, std::string_view ending);
bool needsLineBreakConversion(std::string_view text, std::string_view ending);

// Text handed to the system (the clipboard, a drag) as its programs expect
// it: every CR LF and every lone CR of the UTF-8 text becomes LF.
std::string withLfLineBreaks(std::string_view text);

// A selection [start, end) after `oldLength` characters at `offset` were
// replaced by `newLength` characters: a bound behind the changed text moves
// with it, a bound inside text that went away moves to `offset`, a bound
// before the change stays. Equal lengths change nothing.
struct SelectionBounds {
    int64_t start;
    int64_t end;
};
SelectionBounds shiftSelection(SelectionBounds selection, int64_t offset, int64_t oldLength, int64_t newLength);
