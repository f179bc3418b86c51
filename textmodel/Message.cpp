/*
 * Keeps info entries in a small vector searched front to back, so each lookup and each AddInfo
 * makes one pass over the entries.
 */
#include "textmodel/Message.h"

#include <cstdio>

void Message::AddInfo(int64_t key, InfoValue value) {
    // Replacing in place keeps the entry's first position, which gives ToString its order.
    for (auto& entry : entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries.emplace_back(key, std::move(value));
}

InfoValue Message::Info(int64_t key) const {
    for (const auto& entry : entries)
        if (entry.first == key) return entry.second;
    return InfoValue();
}

int64_t Message::IntegerInfo(int64_t key) const {
    for (const auto& entry : entries)
        if (entry.first == key) return entry.second.toInteger();
    return 0;
}

std::string Message::ToString() const {
    char buf[32];
    // The type is printed as its address, an object identity.
    std::snprintf(buf, sizeof buf, "%p", type);
    std::string out = std::string("Type: ") + buf + "\n";
    for (const auto& [key, value] : entries) out += std::to_string(key) + ": " + value.toText() + "\n";
    return out;
}
