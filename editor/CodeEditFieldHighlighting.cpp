// Bus messages and the background highlighter.

#include "editor/CodeEditField.h"

#include "textmodel/LineManager.h"
#include "textmodel/Message.h"
#include "textmodel/MessageKinds.h"

void CodeEditField::handleMessage(const std::shared_ptr<Message>& msg) {
    if (!msg) return;
    std::shared_ptr<LineManager> manager;
    {
        std::lock_guard<std::mutex> lock(mLinesMutex);
        manager = mLines;
    }
    if (manager && msg->Sender() == manager.get()) {
        switch (msg->Info(1).toInteger()) {
        case MsgLineCountChanged:
            LineCountChangedHandler(msg->Info(2).toInteger());
            break;
        case MsgMaxLineLengthChanged:
            MaxLineLengthChangedHandler(msg->Info(2).toInteger());
            break;
        default:
            break;
        }
    }
}

void CodeEditField::StopHighlighter() {
    // No highlighter thread is made yet, so there is nothing to stop.
}
