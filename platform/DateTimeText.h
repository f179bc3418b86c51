#pragma once

#include <string>

// The current local date and time in the user's locale forms.
std::string shortDateNow();
std::string longTimeNow();
std::string shortTimeNow();
