#include "textmodel/MessageReceiver.h"

#include "textmodel/MessageCenter.h"

MessageReceiver::MessageReceiver() : handle(std::make_shared<Handle>(this)) {}

MessageReceiver::~MessageReceiver() {
    MessageCenter::unregisterReceiver(this);
    handle->target.store(nullptr, std::memory_order_release);
}
