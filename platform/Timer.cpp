#include "platform/Timer.h"

#include "platform/DebugLog.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

// The Qt timer is made, armed and destroyed on the main thread only. The
// shared Impl outlives the Timer while a posted request still names it.
struct Timer::Impl {
    Timer* owner = nullptr; // cleared on the main thread when the Timer goes away
    std::mutex ownerMutex;
    std::atomic<Mode> mode{Mode::Off};
    std::atomic<int> period{1000};
    QTimer* qtimer = nullptr; // main thread only

    void applyOnMainThread(const std::shared_ptr<Impl>& self) {
        if (!qtimer) {
            qtimer = new QTimer();
            std::weak_ptr<Impl> weak = self;
            QObject::connect(qtimer, &QTimer::timeout, [weak] {
                if (auto s = weak.lock()) s->fire();
            });
        }
        Mode m = mode.load();
        if (m == Mode::Off) {
            qtimer->stop();
            return;
        }
        qtimer->setSingleShot(m == Mode::Single);
        qtimer->start(period.load());
    }

    void fire() {
        if (mode.load() == Mode::Single) mode.store(Mode::Off);
        Timer* t;
        {
            std::lock_guard<std::mutex> lock(ownerMutex);
            t = owner;
        }
        if (!t) return;
        try {
            t->onAction();
        } catch (const std::exception& e) {
            systemDebugLog(std::string("Timer.Action:") + e.what());
        } catch (...) {
            systemDebugLog("Timer.Action:unknown exception");
        }
    }

    ~Impl() { delete qtimer; }

    // Timers armed before the application object exists cannot start yet:
    // they are kept here and started once it does.
    static std::mutex& waitingMutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::weak_ptr<Impl>>& waiting() {
        static std::vector<std::weak_ptr<Impl>> list;
        return list;
    }
    static void waitForApplication(const std::shared_ptr<Impl>& impl) {
        static std::once_flag registered;
        {
            std::lock_guard<std::mutex> lock(waitingMutex());
            waiting().push_back(impl);
        }
        // Called by every application object's constructor (at once when one
        // exists already).
        std::call_once(registered, [] { qAddPreRoutine(&Impl::startWaiting); });
    }
    static void startWaiting() {
        std::vector<std::weak_ptr<Impl>> list;
        {
            std::lock_guard<std::mutex> lock(waitingMutex());
            list.swap(waiting());
        }
        for (const auto& weak : list) {
            if (auto impl = weak.lock())
                runOnMainThread([impl] {
                    if (impl->mode.load() != Mode::Off) impl->applyOnMainThread(impl);
                });
        }
    }
};

Timer::Timer() : d(std::make_shared<Impl>()) { d->owner = this; }

Timer::~Timer() {
    {
        std::lock_guard<std::mutex> lock(d->ownerMutex);
        d->owner = nullptr;
    }
    d->mode.store(Mode::Off);
    auto impl = d;
    if (isMainThread() || !QCoreApplication::instance()) {
        if (impl->qtimer) impl->qtimer->stop();
    } else {
        // Destroy the Qt timer on its own thread.
        runOnMainThread([impl] {
            if (impl->qtimer) impl->qtimer->stop();
        });
    }
}

void Timer::setMode(Mode mode) {
    d->mode.store(mode);
    if (!QCoreApplication::instance()) {
        if (mode != Mode::Off) Impl::waitForApplication(d);
        return;
    }
    auto impl = d;
    if (isMainThread()) {
        impl->applyOnMainThread(impl);
    } else {
        runOnMainThread([impl] { impl->applyOnMainThread(impl); });
    }
}

Timer::Mode Timer::mode() const { return d->mode.load(); }

void Timer::Reset() {
    const Mode m = d->mode.load();
    if (m != Mode::Off) setMode(m);
}

void Timer::setPeriod(int milliseconds) {
    d->period.store(milliseconds < 0 ? 0 : milliseconds);
    if (d->mode.load() != Mode::Off) setMode(d->mode.load());
}

int Timer::period() const { return d->period.load(); }

void Timer::onAction() {
    if (Action) Action();
}
