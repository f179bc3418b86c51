#pragma once

#include <functional>
#include <string>

// Opens a web address in the user's default browser; False when no browser
// could be started. Main thread only.
bool openUrl(const std::string& url);

// Replaces the opener (tests record addresses); an empty function restores
// the desktop's opener.
void setUrlOpener(std::function<bool(const std::string&)> opener);
