#pragma once

// Plug-in code for the benchmarks: functions with blocks, strings, comments
// and calls, eleven lines to a function, each numbered by its line.
#include <cstdint>
#include <string>

namespace benchsupport {

// `count` lines from line `from` on, each but the last ended by `lineEnd`.
inline std::string pluginText(int64_t count, char lineEnd, int64_t from = 0) {
    static const char* const block[] = {
        "Function f%(value As Integer) As String",
        "  Dim x As String = \"item %\"",
        "  If value > % And count < 100 Then",
        "    x = x + helper.format(value, \"x\") ' add it",
        "  End If",
        "  For i As Integer = 0 To % Step 2",
        "    total = total * i + &hFF",
        "  Next",
        "  Return x",
        "End Function",
        "",
    };
    std::string t;
    t.reserve(size_t(count) * 30);
    for (int64_t l = from; l < from + count; ++l) {
        std::string line = block[l % 11];
        if (const size_t at = line.find('%'); at != std::string::npos) line.replace(at, 1, std::to_string(l));
        t += line;
        if (l + 1 < from + count) t += lineEnd;
    }
    return t;
}

} // namespace benchsupport
