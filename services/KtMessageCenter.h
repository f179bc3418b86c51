#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KtMessage;
class KtMessageListener;
class Timer;

// The application's message centre: messages posted from any thread are
// queued and delivered later on the main thread, in order. Type 9 shows its
// command in a message box, type 10 logs it, other types go to the listeners
// that listen for them.
class KtMessageCenter {
public:
    static KtMessageCenter& instance();

    KtMessageCenter();
    virtual ~KtMessageCenter();
    KtMessageCenter(const KtMessageCenter&) = delete;
    KtMessageCenter& operator=(const KtMessageCenter&) = delete;

    // Queues the message (any thread). Throws std::invalid_argument for null.
    virtual void addMsg(const std::shared_ptr<KtMessage>& msg, bool fromNetwork);
    // Main thread only, like the listener calls.
    virtual void addListener(const std::shared_ptr<KtMessageListener>& listener);
    virtual bool removeListener(const std::shared_ptr<KtMessageListener>& listener);
    virtual bool isAllMessagesSent();
    virtual int64_t messagesLeftToSend();

    // Routes the centre's own error texts to the log window.
    bool useDebuglog = false;

private:
    void init();
    void errorLog(const std::string& text, const std::string& sender);
    void sendMessagesTimerCallback();

    std::vector<std::shared_ptr<KtMessageListener>> listeners;
    std::mutex queueLock;
    std::deque<std::shared_ptr<KtMessage>> msgArr; // guarded by queueLock
    bool armed = false;                            // guarded by queueLock
    std::unique_ptr<Timer> delTimer;
};
