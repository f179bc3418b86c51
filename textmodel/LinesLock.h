#pragma once

#include <memory>
#include <mutex>

class LineManager;
class LinesOwner;

// Scope guard for a line manager's re-entrant lines lock: the constructor
// enters the lock of the owner's line manager (making the lock when there is
// none), the destructor leaves the very mutex it entered, even when the line
// manager's lock was replaced or dropped meanwhile. Guards nest on a thread.
class LinesLock {
public:
    // std::invalid_argument for a null owner (nothing entered).
    explicit LinesLock(LinesOwner* owner);
    ~LinesLock();
    LinesLock(const LinesLock&) = delete;
    LinesLock& operator=(const LinesLock&) = delete;

private:
    std::shared_ptr<LineManager> mLineMgr;
    std::shared_ptr<std::recursive_mutex> mEntered;
};
