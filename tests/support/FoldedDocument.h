#pragma once

// A long plug-in whose three For blocks, folded, hide nearly all of it: eight
// plain lines, then a For block of 4 * ifsPerBlock + 2 lines, three times;
// the last block ends the document. The If blocks inside the For blocks fold
// too when they are highlighted while hidden. Lines end with CR.
#include <cstdint>
#include <string>

namespace testsupport {

constexpr int kFoldedDocumentPlainLines = 8;

inline std::string foldedDocument(int64_t ifsPerBlock) {
    std::string s;
    for (int part = 0; part < 3; ++part) {
        const std::string n = std::to_string(part);
        for (int i = 0; i < kFoldedDocumentPlainLines; ++i)
            s += "Dim shown" + n + std::to_string(i) + " As Integer = " + std::to_string(i) + " ' row\r";
        s += "For i" + n + " As Integer = 0 To 9\r";
        for (int64_t k = 0; k < ifsPerBlock; ++k) {
            const std::string v = std::to_string(k);
            s += "\tIf i" + n + " > " + v + " Then\r";
            s += "\t\ts = s + \"x\" ' note\r";
            s += "\tEnd If\r";
            s += "\tDim v As String = \"v" + v + "\"\r";
        }
        s += part < 2 ? "Next\r" : "Next";
    }
    return s;
}

} // namespace testsupport
