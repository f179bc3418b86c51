#pragma once

#include <string>
#include <string_view>

// Writes `bytes` as the whole content of the file at `path`, safely: the data
// goes to a temporary file in the same folder, reaches the disk, and only
// then replaces the old file, so a failed or interrupted save leaves the old
// file as it was and no temporary file behind. An existing file keeps its
// permissions; a symbolic link keeps pointing at the file it names, which is
// the one replaced. Returns false when anything fails; `error`, when given,
// then receives the platform's reason.
bool saveFileReplacing(const std::string& path, std::string_view bytes, std::string* error = nullptr);
