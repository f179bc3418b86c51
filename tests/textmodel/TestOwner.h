#pragma once

// A stand-in for the editor control in model tests: it owns a gap buffer and
// makes its line manager on first use, registers for its messages and keeps
// them.

#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesOwner.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/TextLine.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Exposes the protected operations of the line manager to tests.
class TestLineManager : public LineManager {
public:
    using LineManager::LineManager;
    using LineManager::createLines;
    using LineManager::findLineNumberForOffset;
    using LineManager::insertLine;
    using LineManager::RemoveLineSlice;
    using LineManager::RemoveLineSymbols;
    using LineManager::takeOutLines;
    using LineManager::TextLength;
    bool NeedsLongestRescan() const { return needsLongestRescan; }
};

class TestOwner : public LinesOwner {
public:
    explicit TestOwner(int64_t tabWidth = 4) : tabWidth(tabWidth) {}
    ~TestOwner() override { MessageCenter::unregisterReceiver(this); }

    std::shared_ptr<LineManager> private_lines() override { return lines(); }

    std::shared_ptr<TestLineManager> lines() {
        if (!mLines) {
            mLines = std::make_shared<TestLineManager>(buffer, tabWidth);
            MessageCenter::registerForMessage(this, mLines.get());
        }
        return mLines;
    }

    // Stores the text and splits it, as the editor's Text assignment does.
    void setText(const std::string& text) {
        buffer->setText(text);
        lines()->setText(buffer->Length());
    }

    void receiveMessage(const std::shared_ptr<Message>& msg) override {
        std::lock_guard<std::mutex> lock(m);
        std::string s = std::to_string(msg->Info(1).toInteger()) + ":" + std::to_string(msg->Info(2).toInteger());
        if (msg->InfoCount() > 2) {
            s += ',';
            s += std::to_string(msg->Info(3).toInteger());
        }
        log.push_back(s);
        received.push_back(msg);
        if (onMessage) onMessage(*msg);
    }
    // Called with each message as it arrives, on the sending thread.
    std::function<void(const Message&)> onMessage;

    std::vector<std::string> takeLog() {
        std::lock_guard<std::mutex> lock(m);
        std::vector<std::string> out;
        out.swap(log);
        received.clear();
        return out;
    }

    std::shared_ptr<GapBuffer> buffer = std::make_shared<GapBuffer>();
    int64_t tabWidth;
    std::mutex m;
    std::vector<std::string> log; // "kind:info2[,info3]"
    std::vector<std::shared_ptr<Message>> received;

private:
    std::shared_ptr<TestLineManager> mLines;
};
