#include "textmodel/MessageReceiver.h"

#include "textmodel/MessageCenter.h"

#include <new>

MessageReceiver::MessageReceiver() : handle(std::make_shared<Handle>(this)) {}

MessageReceiver::~MessageReceiver() {
    // The registry's lists are copied to be changed. Where memory has run
    // out the handle stays listed, but with no target it reaches no one.
    try {
        MessageCenter::unregisterReceiver(this);
    } catch (const std::bad_alloc&) {
    }
    handle->target.store(nullptr, std::memory_order_release);
}
