#pragma once

#include "platform/Dialogs.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

// Records dialogs instead of showing them; installed for its lifetime. File
// dialogs answer from a queue of prepared paths ("" = cancelled; an empty
// queue cancels too).
class FakeDialogs : public Dialogs {
public:
    static std::shared_ptr<FakeDialogs> install() {
        auto fake = std::make_shared<FakeDialogs>();
        setDialogs(fake);
        return fake;
    }
    ~FakeDialogs() override = default;
    void messageBox(const std::string& text) override { messages.push_back(text); }

    std::string saveFileDialog(const FileType& type, const std::string& proposedName) override {
        saveRequests.push_back({type.name, proposedName});
        return nextPath();
    }
    std::string openFileDialog(const FileType* type) override {
        openRequests.push_back(type ? type->name : "");
        return nextPath();
    }

    struct SaveRequest {
        std::string typeName;
        std::string proposedName;
    };

    std::vector<std::string> messages;
    std::vector<SaveRequest> saveRequests;
    std::vector<std::string> openRequests;  // the type's name, "" for any file
    std::deque<std::string> filePaths;      // answers of the file dialogs, in order

private:
    std::string nextPath() {
        if (filePaths.empty()) return "";
        std::string path = filePaths.front();
        filePaths.pop_front();
        return path;
    }
};

struct FakeDialogsScope {
    std::shared_ptr<FakeDialogs> fake = FakeDialogs::install();
    ~FakeDialogsScope() { setDialogs(nullptr); }
    FakeDialogs* operator->() { return fake.get(); }
};
