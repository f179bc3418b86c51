#pragma once

#include <atomic>
#include <memory>

class Message;

// Something that receives messages from the bus (MessageCenter). A receiver
// registers for a message type and gets receiveMessage once per delivery.
//
// The bus refers to a receiver through a handle that the receiver clears when
// it is destroyed, and the destructor removes every registration, so a
// receiver destroyed while a send is under way (by an earlier receiver on the
// same thread) is skipped rather than called. Owners still unregister before
// destroying a receiver that another thread may be calling.
class MessageReceiver {
public:
    virtual void receiveMessage(const std::shared_ptr<Message>& msg) = 0;

    struct Handle {
        explicit Handle(MessageReceiver* r) : target(r) {}
        std::atomic<MessageReceiver*> target;
    };
    const std::shared_ptr<Handle>& registryHandle() const { return handle; }

protected:
    MessageReceiver();
    virtual ~MessageReceiver();
    MessageReceiver(const MessageReceiver&) = delete;
    MessageReceiver& operator=(const MessageReceiver&) = delete;

private:
    std::shared_ptr<Handle> handle;
};
