#pragma once

// The shipped CastorelScript syntax definition, read once per test program
// from the build's resource folder.
#include "highlighting/HighlightDefinition.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace testsupport {

inline std::shared_ptr<HighlightDefinition> vormling() {
    static auto def = [] {
        auto d = std::make_shared<HighlightDefinition>();
        EXPECT_TRUE(d->LoadFromXml(std::filesystem::path(std::string(CPC_TEST_RESOURCES) + "/Vormling.txt")));
        return d;
    }();
    return def;
}

} // namespace testsupport
