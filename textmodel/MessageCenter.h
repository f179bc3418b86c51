#pragma once

#include "textmodel/InfoValue.h"

#include <cstdint>
#include <memory>

class Message;
class MessageReceiver;

// The editor's in-process message bus: receivers register for a message type
// (in this program the sending object); sendMessage delivers at once on the
// calling thread, queueMessage later on the main thread, one message per
// event-loop pass, oldest first.
//
// Every function may be called from any thread. The registry and the queue
// are guarded by a lock that is never held while a receiver runs, so
// receivers may register, unregister, send and queue themselves. A send
// delivers to the receivers registered when it starts: one registered during
// the send is not called for it, one unregistered during the send still is.
// An exception from a receiver ends that send and reaches the caller of
// sendMessage; in queued delivery it is logged and the queue goes on.
class MessageCenter {
public:
    MessageCenter() = delete;

    // Registering the same receiver twice for one type changes nothing.
    static void registerForMessage(MessageReceiver* receiver, const void* type);
    static void unregisterForMessage(MessageReceiver* receiver, const void* type);
    static void unregisterReceiver(MessageReceiver* receiver);

    // Throws std::invalid_argument for a null message once any receiver has
    // ever registered (before that it returns quietly).
    static void sendMessage(const std::shared_ptr<Message>& msg);

    // What a sender of many messages of one type keeps from one send to the
    // next: the receivers of the type as last looked up, used again as long
    // as no registration changed meanwhile.
    class Route {
    public:
        Route() = default;

    private:
        friend class MessageCenter;
        const void* type = nullptr;
        uint64_t generation = 0; // of the registry the receivers were read from; 0: none read
        std::shared_ptr<const void> receivers; // null: the type had none
    };
    // sendMessage, the receivers looked up through `route`: the same
    // receivers get the message, without a look-up while nothing changed.
    static void sendMessage(const std::shared_ptr<Message>& msg, Route& route);
    // Drops the message when no receiver has ever registered, or when null.
    static void queueMessage(std::shared_ptr<Message> msg);
    // Whether a message of `type` whose info under `key` equals `value` is
    // waiting in the queue (the one being delivered has left it).
    static bool isMessageInQueue(const void* type, int64_t key, const InfoValue& value);

    // Forgets the registry and the queue, as at process start (tests).
    static void resetForTests();
};
