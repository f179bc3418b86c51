/*
 * Keeps one process-wide registry that maps each message type to a copy-on-write list of receiver
 * handles, with a generation counter raised on changes. A send takes that list under the bus
 * mutex, then calls receivers outside it through handles whose target may have been cleared. A
 * Route caches the list until the generation moves. The delivery queue is made lazily and delivers
 * back through sendMessage.
 */
#include "textmodel/MessageCenter.h"

#include "textmodel/Message.h"
#include "textmodel/MessageQueue.h"
#include "textmodel/MessageReceiver.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace {

using Handle = MessageReceiver::Handle;
// A type's receivers, in registration order. Lists are never changed in
// place: a change makes a new list, so a send holds its snapshot by one
// reference.
using ReceiverList = std::vector<std::shared_ptr<Handle>>;

struct Bus {
    std::mutex mutex;
    // Raised under the lock by every change of the registry (never 0).
    std::atomic<uint64_t> generation{1};
    // Set by the first registration and cleared only by resetForTests; while false, sends and
    // queueing return at once, and a null message is not rejected.
    bool registryExists = false;
    std::unordered_map<const void*, std::shared_ptr<const ReceiverList>> messages;
    std::unique_ptr<MessageQueue> queue; // made on first accepted queueMessage
};

// Lives until the process ends; never destroyed, so no delivery can meet a
// torn-down bus during exit.
Bus& bus() {
    static Bus* b = new Bus();
    return *b;
}

bool holds(const ReceiverList& list, const Handle* h) {
    return std::any_of(list.begin(), list.end(), [h](const auto& e) { return e.get() == h; });
}

// Builds a new list instead of erasing in place, so a snapshot held by a send under way keeps its
// receivers.
std::shared_ptr<const ReceiverList> without(const ReceiverList& list, const Handle* h) {
    auto next = std::make_shared<ReceiverList>();
    next->reserve(list.size());
    for (const auto& e : list)
        if (e.get() != h) next->push_back(e);
    return next;
}

} // namespace

void MessageCenter::registerForMessage(MessageReceiver* receiver, const void* type) {
    if (!receiver) return;
    Bus& b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.registryExists = true;
    // For a new type this inserts a null slot, which is filled below, so no null list stays in the
    // map.
    auto& slot = b.messages[type];
    const auto& handle = receiver->registryHandle();
    if (slot && holds(*slot, handle.get())) return;
    auto next = std::make_shared<ReceiverList>();
    if (slot) *next = *slot;
    next->push_back(handle);
    slot = std::move(next);
    // Every Route read at an older generation now looks its receivers up again.
    b.generation.fetch_add(1, std::memory_order_release);
}

void MessageCenter::unregisterForMessage(MessageReceiver* receiver, const void* type) {
    if (!receiver) return;
    Bus& b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    auto it = b.messages.find(type);
    if (it == b.messages.end()) return;
    const Handle* h = receiver->registryHandle().get();
    if (!holds(*it->second, h)) return;
    auto next = without(*it->second, h);
    // An emptied list is erased, so a send for that type finds no entry and delivers to no one.
    if (next->empty())
        b.messages.erase(it);
    else
        it->second = std::move(next);
    b.generation.fetch_add(1, std::memory_order_release);
}

void MessageCenter::unregisterReceiver(MessageReceiver* receiver) {
    if (!receiver) return;
    Bus& b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    const Handle* h = receiver->registryHandle().get();
    for (auto it = b.messages.begin(); it != b.messages.end();) {
        if (holds(*it->second, h)) {
            auto next = without(*it->second, h);
            if (next->empty()) {
                it = b.messages.erase(it);
                continue;
            }
            it->second = std::move(next);
        }
        ++it;
    }
    b.generation.fetch_add(1, std::memory_order_release);
}

void MessageCenter::sendMessage(const std::shared_ptr<Message>& msg) {
    Route fresh; // nothing read yet: the receivers are looked up now
    sendMessage(msg, fresh);
}

void MessageCenter::sendMessage(const std::shared_ptr<Message>& msg, Route& route) {
    Bus& b = bus();
    // A fresh Route has generation 0 and the counter starts at 1 and only grows, so its first send
    // always looks up; later sends reuse receivers while type and generation still match.
    if (!msg || route.type != msg->MessageType() ||
        route.generation != b.generation.load(std::memory_order_acquire)) {
        // Looked up afresh: a snapshot of the type's receivers.
        std::lock_guard<std::mutex> lock(b.mutex);
        // Cleared first, so a return or throw below leaves the Route marked as having read
        // nothing.
        route.generation = 0;
        route.receivers.reset();
        if (!b.registryExists) return;
        if (!msg) throw std::invalid_argument("MessageCenter.sendMessage: null message");
        route.type = msg->MessageType();
        route.generation = b.generation.load(std::memory_order_relaxed);
        if (auto it = b.messages.find(route.type); it != b.messages.end()) route.receivers = it->second;
    }
    if (!route.receivers) return;
    // The Route stores the list type-erased; it always holds a ReceiverList set from the registry.
    for (const auto& handle : *static_cast<const ReceiverList*>(route.receivers.get())) {
        // A null target means the receiver was destroyed after the snapshot, so it is skipped.
        if (MessageReceiver* r = handle->target.load(std::memory_order_acquire)) r->receiveMessage(msg);
    }
}

void MessageCenter::queueMessage(std::shared_ptr<Message> msg) {
    Bus& b = bus();
    MessageQueue* queue;
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        if (!b.registryExists || !msg) return;
        if (!b.queue) b.queue = std::make_unique<MessageQueue>();
        queue = b.queue.get();
    }
    // Added outside the bus lock; the queue guards itself with its own mutex.
    queue->addMessage(std::move(msg));
}

bool MessageCenter::isMessageInQueue(const void* type, int64_t key, const InfoValue& value) {
    Bus& b = bus();
    MessageQueue* queue;
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        queue = b.queue.get();
    }
    return queue && queue->findMessageInQueue(type, key, value) != nullptr;
}

void MessageCenter::resetForTests() {
    Bus& b = bus();
    std::unique_ptr<MessageQueue> old;
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        b.registryExists = false;
        b.messages.clear();
        b.generation.fetch_add(1, std::memory_order_release);
        // The old queue is destroyed at function end, after the bus lock is released.
        old = std::move(b.queue);
    }
}
