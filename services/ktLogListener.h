#pragma once

#include <string>

// Observes the log: called on the main thread once for every delivered item.
class ktLogListener {
public:
    virtual ~ktLogListener() = default;
    virtual void logMessage(const std::string& text, const std::string& sender) = 0;
};
