/*
 * Holds one installed refresh handler behind a mutex, which a refresh copies and then calls.
 */
#include "platform/MenuRefresh.h"

#include <mutex>

namespace {
std::mutex refreshMutex;
std::function<void()> refreshHandler;
} // namespace

void RefreshMenus() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(refreshMutex);
        handler = refreshHandler;
    }
    // Called unlocked, so the handler may install another one without deadlock.
    if (handler) handler();
}

void setMenuRefreshHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(refreshMutex);
    refreshHandler = std::move(handler);
}
