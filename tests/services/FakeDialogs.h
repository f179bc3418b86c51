#pragma once

#include "platform/Dialogs.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

// Records dialogs instead of showing them; installed for its lifetime. File
// dialogs answer from their own queue (openAnswers, saveAnswers), else from
// the shared queue filePaths ("" = cancelled; an empty queue cancels too).
// The save question answers from questionAnswers, Cancel when it is empty.
class FakeDialogs : public Dialogs {
public:
    static std::shared_ptr<FakeDialogs> install() {
        auto fake = std::make_shared<FakeDialogs>();
        setDialogs(fake);
        return fake;
    }
    ~FakeDialogs() override = default;

    using Dialogs::openFileDialog;
    using Dialogs::saveFileDialog;

    void messageBox(const std::string& text) override { messages.push_back(text); }

    std::string openFileDialog(const FileDialogOptions& options) override {
        openRequests.push_back(options.filter ? options.filter->name : "");
        openDialogs.push_back(options);
        return next(openAnswers);
    }
    std::string saveFileDialog(const FileDialogOptions& options) override {
        SaveRequest request;
        static_cast<FileDialogOptions&>(request) = options;
        request.typeName = options.filter ? options.filter->name : "";
        saveRequests.push_back(request);
        return next(saveAnswers);
    }
    SaveChangesAnswer askSaveChanges(const std::string& title, const std::string& text) override {
        questions.push_back({title, text});
        if (questionAnswers.empty()) return SaveChangesAnswer::Cancel;
        const SaveChangesAnswer answer = questionAnswers.front();
        questionAnswers.pop_front();
        return answer;
    }

    struct SaveRequest : FileDialogOptions {
        std::string typeName;  // the filter's name, "" for none
    };
    struct Question {
        std::string title;
        std::string text;
    };

    std::vector<std::string> messages;
    std::vector<SaveRequest> saveRequests;
    std::vector<std::string> openRequests;       // the filter's name, "" for any file
    std::vector<FileDialogOptions> openDialogs;  // everything each open dialog was given
    std::vector<Question> questions;

    std::deque<std::string> openAnswers;
    std::deque<std::string> saveAnswers;
    std::deque<std::string> filePaths;  // answers of either file dialog, in order
    std::deque<SaveChangesAnswer> questionAnswers;

private:
    std::string next(std::deque<std::string>& own) {
        std::deque<std::string>& queue = own.empty() ? filePaths : own;
        if (queue.empty()) return "";
        std::string path = queue.front();
        queue.pop_front();
        return path;
    }
};

struct FakeDialogsScope {
    std::shared_ptr<FakeDialogs> fake = FakeDialogs::install();
    ~FakeDialogsScope() { setDialogs(nullptr); }
    FakeDialogs* operator->() { return fake.get(); }
};
