// Saving the whole text to a file.

#include "editor/CodeEditField.h"

#include "platform/SaveFile.h"
#include "platform/TextEncoding.h"
#include "textmodel/GapBuffer.h"

#include <stdexcept>

// Returns false only for an empty path. An encoding failure or a failed write throws
// std::runtime_error naming the file.
bool CodeEditField::Save(const std::filesystem::path& file, const std::string& /*fileTypeName*/,
                         const TextEncoding* encoding) {
    if (file.empty()) return false;
    const auto storage = TextStorage();
    const std::u32string cells = storage->getCells(0, storage->Length());
    // Without an encoding the text is written as UTF-8.
    const TextEncoding& target = encoding ? *encoding : TextEncoding::UTF8();
    std::string bytes;
    try {
        bytes = target.encode(cells);
    } catch (const UnencodableCharacter& e) {
        throw std::runtime_error("Could not save \"" + file.string() + "\": " + e.what());
    }
    std::string reason;
    if (!saveFileReplacing(file.string(), bytes, &reason))
        throw std::runtime_error("Could not save \"" + file.string() + "\": " + reason);
    // The undo dirty flag and the dirty-line marks are cleared only after the write has succeeded.
    ResetUndoDirtyFlag();
    ClearDirtyLines();
    return true;
}
