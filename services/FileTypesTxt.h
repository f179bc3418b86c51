#pragma once

#include "platform/FileType.h"

#include <optional>

// The plain-text type used by the catalogue export.
namespace FileTypesTxt {

// Creates the record; run once during start-up. Later calls change nothing.
void init();

// The type; nothing until init has run.
std::optional<FileType> Text();

} // namespace FileTypesTxt
