#pragma once

#include "platform/Dialogs.h"

#include <memory>
#include <string>
#include <vector>

// Records message boxes instead of showing them; installed for its lifetime.
class FakeDialogs : public Dialogs {
public:
    static std::shared_ptr<FakeDialogs> install() {
        auto fake = std::make_shared<FakeDialogs>();
        setDialogs(fake);
        return fake;
    }
    ~FakeDialogs() override = default;
    void messageBox(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

struct FakeDialogsScope {
    std::shared_ptr<FakeDialogs> fake = FakeDialogs::install();
    ~FakeDialogsScope() { setDialogs(nullptr); }
    FakeDialogs* operator->() { return fake.get(); }
};
