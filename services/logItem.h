#pragma once

#include <string>

// One log entry; never changed after construction.
class logItem {
public:
    logItem() = default;
    logItem(std::string text, std::string sender, bool showMessageBoxForDebug)
        : text(std::move(text)), sender(std::move(sender)), showMessageBoxForDebug(showMessageBoxForDebug) {}

    // The log-file line, dated when it is formed:
    // "<short date> <long time> [<sender>] : <text>".
    std::string getLogString() const;

    std::string text;
    std::string sender;
    bool showMessageBoxForDebug = false;
};
