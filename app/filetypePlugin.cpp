/*
 * Keeps one process-wide file-type record for plug-in documents in a function-local static: init
 * fills it on its first call, and castorelPlugin hands out copies, empty until then.
 */
#include "app/filetypePlugin.h"

namespace {
std::optional<FileType>& stored() {
    static std::optional<FileType> type;
    return type;
}
} // namespace

namespace filetypePlugin {

void init() {
    if (stored()) return;
    FileType t;
    t.name = "Castorel Plugin";
    t.extensions = ".csp";
    t.macType = "cspl";
    t.macCreator = "CaSt";
    t.mimeType = "";
    t.imported = true;
    t.conformsTo = "";
    stored() = t;
}

std::optional<FileType> castorelPlugin() { return stored(); }

} // namespace filetypePlugin
