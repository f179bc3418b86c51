#include "services/mLog.h"

#include "platform/DebugLog.h"
#include "platform/Timer.h"

#include <deque>
#include <memory>
#include <mutex>

namespace {

struct Item {
    std::string text;
    std::string sender;
};

std::mutex queueLock;
std::deque<Item> queue;
bool armed = false; // guarded by queueLock

Timer& deliveryTimer()
{
    static Timer* timer = [] {
        auto* t = new Timer();
        t->setPeriod(1);
        t->Action = [] {
            std::deque<Item> batch;
            {
                std::lock_guard<std::mutex> lock(queueLock);
                batch.swap(queue);
                armed = false;
            }
            for (const Item& item : batch)
                systemDebugLog(item.sender + ":" + item.text);
        };
        return t;
    }();
    return *timer;
}

} // namespace

namespace mLog {

void log(const std::string& text, const std::string& sender, bool /*showMessageBoxForDebug*/)
{
    Timer& timer = deliveryTimer();
    std::lock_guard<std::mutex> lock(queueLock);
    queue.push_back({text, sender});
    // Arm only once per batch: re-arming restarts the countdown, which would
    // starve delivery under steady logging.
    if (!armed) {
        armed = true;
        timer.setMode(Timer::Mode::Single);
    }
}

} // namespace mLog
