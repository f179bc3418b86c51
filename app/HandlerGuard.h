#pragma once

#include "services/mLog.h"

#include <exception>
#include <string>
#include <utility>

// Runs the body of a slot, event handler, timer action or menu action so that
// no exception leaves it: a failure is logged with the handler's place as the
// sender and the program goes on. True when the body ran to its end.
template <typename F>
bool runGuarded(const std::string& place, F&& body) noexcept {
    try {
        std::forward<F>(body)();
        return true;
    } catch (const std::exception& e) {
        try {
            mLog::log(std::string("Exception: ") + e.what(), place);
        } catch (...) {
        }
    } catch (...) {
        try {
            mLog::log("Unknown exception", place);
        } catch (...) {
        }
    }
    return false;
}
