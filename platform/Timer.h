#pragma once

#include <functional>
#include <memory>

// A timer whose action always runs on the main thread. It may be created and
// armed from any thread: the underlying event-loop timer lives on the main
// thread and arming from elsewhere is posted there. A timer armed before the
// application object exists starts counting when that object is made.
class Timer {
public:
    enum class Mode { Off, Single, Multiple };

    Timer();
    virtual ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Off stops the timer; Single fires once after the period and falls back
    // to Off before the action runs; Multiple fires every period. Assigning a
    // mode other than Off (re)starts the countdown.
    void setMode(Mode mode);
    Mode mode() const;
    // Restarts the countdown of a running timer, so the next firing comes a
    // full period from now; nothing while the timer is off.
    void Reset();

    void setPeriod(int milliseconds);
    int period() const;

    // Runs on the main thread each time the timer fires. Exceptions thrown by
    // the action are caught and reported on the debug log.
    std::function<void()> Action;

protected:
    // Called on the main thread when the timer fires; runs Action by default.
    virtual void onAction();

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};
