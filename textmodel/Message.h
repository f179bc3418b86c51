#pragma once

#include "textmodel/InfoValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One message on the editor's bus: a type (under which receivers are looked
// up; in this program always the sending object), a sender, and numbered info
// entries, the kind under key 1 (see MessageKinds.h). A message is one
// shared object: every receiver of a send gets the same instance, a receiver
// may add entries (a reply) that the sender reads after the send, and a
// queued message stays alive (with its object values) until delivered.
//
// Type and sender are object identities. The constructor taking shared
// pointers also keeps them alive while the message lives.
//
// Not synchronised: a message is built and read on one thread at a time (a
// queued message belongs to the queue once handed over).
class Message {
public:
    Message(const void* type, const void* sender) : type(type), messageSender(sender) {}
    Message(std::shared_ptr<const void> type, std::shared_ptr<const void> sender)
        : type(type.get()), messageSender(sender.get()), keepType(std::move(type)),
          keepSender(std::move(sender)) {}
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // Stores value under key, replacing an entry with the same key.
    void AddInfo(int64_t key, InfoValue value);
    // The value under key; null when there is none.
    InfoValue Info(int64_t key) const;
    // Info(key).toInteger(), read in place.
    int64_t IntegerInfo(int64_t key) const;
    int64_t InfoCount() const { return int64_t(entries.size()); }

    const void* MessageType() const { return type; }
    const void* Sender() const { return messageSender; }

    // "Type: <type>" and one "<key>: <value>" line per entry in the order
    // they were first added, each ended by "\n".
    std::string ToString() const;

private:
    const void* type;
    const void* messageSender;
    std::shared_ptr<const void> keepType, keepSender;
    std::vector<std::pair<int64_t, InfoValue>> entries;
};
