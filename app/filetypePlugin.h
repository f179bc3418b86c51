#pragma once

#include "platform/FileType.h"

#include <optional>

// The plug-in document type ("Castorel Plugin", ".csp").
namespace filetypePlugin {

// Creates the record; run once during start-up. Later calls change nothing.
void init();

// The type; nothing until init has run.
std::optional<FileType> castorelPlugin();

} // namespace filetypePlugin
