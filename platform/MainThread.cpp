#include "platform/MainThread.h"

#include "platform/DebugLog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    if (!app) return true;
    // A thread's own QThread object stays the same for the thread's life:
    // asked for once per thread (the highlighter asks once per line).
    thread_local QThread* const self = QThread::currentThread();
    return self == app->thread();
}

namespace {

void runGuarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        systemDebugLog(std::string("runOnMainThread:") + e.what());
    } catch (...) {
        systemDebugLog("runOnMainThread:unknown exception");
    }
}

class PostedCalls;

// The queue below, published by the thread that made it (whichever posted
// first) for the main thread, which reads it here before it uses the queue.
std::atomic<PostedCalls*> published{nullptr};

// The calls posted to the main thread wait here, under a mutex of our own,
// and the event Qt delivers only wakes the main thread to run them. So what
// the posting thread did before it posted is ordered before the call by that
// mutex, which the thread sanitizer sees (Qt's event queue is not built with
// it). One wake-up event is pending at a time and runs one call, in posting
// order, so a call that runs a nested event loop leaves the next ones to it.
class PostedCalls final : public QObject {
public:
    PostedCalls() { moveToThread(QCoreApplication::instance()->thread()); }

    void post(std::function<void()> fn) {
        QEvent* wake = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(std::move(fn));
            // Made under the mutex too: the main thread deletes it.
            if (!wakePending) wake = new QEvent(wakeEvent());
            wakePending = true;
        }
        if (wake) QCoreApplication::postEvent(this, wake);
    }

    bool event(QEvent* e) override {
        (void)published.load(std::memory_order_acquire);
        // The mutex first: a wake-up event was made under it on another thread.
        std::unique_lock<std::mutex> lock(mutex);
        if (e->type() != wakeEvent()) {
            lock.unlock();
            return QObject::event(e);
        }
        if (calls.empty()) {
            wakePending = false;
            return true;
        }
        std::function<void()> fn = std::move(calls.front());
        calls.pop_front();
        const bool more = !calls.empty();
        wakePending = more;
        lock.unlock();
        // The next call has its wake-up before this one runs.
        if (more) QCoreApplication::postEvent(this, new QEvent(wakeEvent()));
        runGuarded(fn);
        return true;
    }

private:
    static QEvent::Type wakeEvent() {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    std::mutex mutex;
    std::deque<std::function<void()>> calls;
    bool wakePending = false;
};

} // namespace

void runOnMainThread(std::function<void()> fn) {
    if (!QCoreApplication::instance()) {
        runGuarded(fn);
        return;
    }
    // Made on first use, with the application object; never destroyed, so a
    // late post from a thread finds it.
    static PostedCalls* const calls = [] {
        auto* made = new PostedCalls();
        published.store(made, std::memory_order_release);
        return made;
    }();
    calls->post(std::move(fn));
}
