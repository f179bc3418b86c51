#pragma once

#include <string>
#include <string_view>

// Why a save failed: the system's error number (errno) and its text.
struct SaveFileError {
    int code = 0;
    std::string text;
};

// Writes `bytes` as the whole content of the file at `path`, safely: the data
// goes to a temporary file in the same folder, reaches the disk, and only
// then replaces the old file, so a failed or interrupted save leaves the old
// file as it was and no temporary file behind. An existing file keeps its
// permissions and must be writable; a symbolic link keeps pointing at the
// file it names, which is the one replaced. Returns false when anything
// fails; `error`, when given, then receives the system's reason.
bool saveFileReplacing(const std::string& path, std::string_view bytes, SaveFileError* error);
// The same, with the reason as text only.
bool saveFileReplacing(const std::string& path, std::string_view bytes, std::string* error = nullptr);
