#pragma once

#include "platform/Timer.h"
#include "textmodel/InfoValue.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class Message;

// The bus's delivery queue: a timer on the main thread that delivers one
// waiting message per tick through MessageCenter::sendMessage, oldest first.
// Messages may be added from any thread; the timer is armed on the main
// thread (Timer posts there).
//
// Each tick takes the first message off the queue and re-arms the timer when
// more remain before it delivers, so an exception from a receiver (caught
// here and written to the debug log) never stalls the queue.
class MessageQueue : public Timer {
public:
    MessageQueue();

    void addMessage(std::shared_ptr<Message> msg);
    std::shared_ptr<Message> findMessageInQueue(const void* type, int64_t key, const InfoValue& value) const;

protected:
    void onAction() override;

private:
    mutable std::mutex mutex;
    std::deque<std::shared_ptr<Message>> queue;
};
