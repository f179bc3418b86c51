#pragma once

#include <string>

// The whole text of one resource file, read on the first request and
// answered from the cache afterwards. A missing or unreadable file gives the
// empty text, now and on every later request. Main thread only.
class CachedResourceText {
public:
    explicit CachedResourceText(std::string fileName) : fileName_(std::move(fileName)) {}

    const std::string& text();

private:
    std::string fileName_;
    std::string permaText;
    bool loaded = false;
};
