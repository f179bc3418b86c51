#pragma once

#include <cstdint>
#include <memory>

class KtMessage;

// Receives the message centre's messages of the types it listens for; called
// on the main thread.
class KtMessageListener {
public:
    virtual ~KtMessageListener() = default;
    virtual void recieveMessage(const std::shared_ptr<KtMessage>& msg) = 0;
    virtual bool doYouListenForThis(int64_t type) = 0;
};
