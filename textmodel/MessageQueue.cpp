/*
 * Holds queued messages in a deque under its own mutex and uses the timer's single-shot mode to
 * pace delivery: adding arms it, and each tick pops one message and delivers it through the bus.
 */
#include "textmodel/MessageQueue.h"

#include "platform/DebugLog.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"

#include <exception>

MessageQueue::MessageQueue() {
    setMode(Mode::Off);
    setPeriod(0);
}

void MessageQueue::addMessage(std::shared_ptr<Message> msg) {
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(msg));
    // Only Off is switched, so a timer already armed stays as it is.
    if (mode() == Mode::Off) setMode(Mode::Single);
}

std::shared_ptr<Message> MessageQueue::findMessageInQueue(const void* type, int64_t key, const InfoValue& value) const {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& msg : queue)
        if (msg->MessageType() == type && msg->Info(key) == value) return msg;
    return nullptr;
}

void MessageQueue::onAction() {
    std::shared_ptr<Message> msg;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (queue.empty()) return;
        msg = std::move(queue.front());
        queue.pop_front();
        setMode(queue.empty() ? Mode::Off : Mode::Single);
    }
    try {
        // Delivered outside the queue lock, so a receiver may queue further messages.
        MessageCenter::sendMessage(msg);
    } catch (const std::exception& e) {
        systemDebugLog(std::string("MessageQueue.Action:") + e.what());
    } catch (...) {
        systemDebugLog("MessageQueue.Action:unknown exception");
    }
}
