#pragma once

#include "platform/Dialogs.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

// Records dialogs instead of showing them and answers them from queues the
// test fills; an empty queue answers "cancelled". Installed for its lifetime.
class FakeDialogs : public Dialogs {
public:
    static std::shared_ptr<FakeDialogs> install() {
        auto fake = std::make_shared<FakeDialogs>();
        setDialogs(fake);
        return fake;
    }
    ~FakeDialogs() override = default;

    void messageBox(const std::string& text) override { messages.push_back(text); }

    std::string openFileDialog(const FileDialogOptions& options) override {
        openRequests.push_back(options);
        return next(openAnswers, std::string());
    }
    std::string saveFileDialog(const FileDialogOptions& options) override {
        saveRequests.push_back(options);
        return next(saveAnswers, std::string());
    }
    SaveChangesAnswer askSaveChanges(const std::string& title, const std::string& text) override {
        questions.push_back({title, text});
        return next(questionAnswers, SaveChangesAnswer::Cancel);
    }

    struct Question {
        std::string title;
        std::string text;
    };

    std::vector<std::string> messages;
    std::vector<FileDialogOptions> openRequests;
    std::vector<FileDialogOptions> saveRequests;
    std::vector<Question> questions;

    std::deque<std::string> openAnswers;
    std::deque<std::string> saveAnswers;
    std::deque<SaveChangesAnswer> questionAnswers;

private:
    template <typename T>
    static T next(std::deque<T>& answers, T whenEmpty) {
        if (answers.empty()) return whenEmpty;
        T answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

struct FakeDialogsScope {
    std::shared_ptr<FakeDialogs> fake = FakeDialogs::install();
    ~FakeDialogsScope() { setDialogs(nullptr); }
    FakeDialogs* operator->() { return fake.get(); }
};
