#include "services/mLog.h"

#include "platform/DebugLog.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::runEventsUntil;

TEST(mLog, DeliversToSystemDebugLogInOrder) {
    std::vector<std::string> lines;
    setDebugLogSink([&](const std::string& l) { lines.push_back(l); });
    mLog::log("first", "A");
    mLog::log("second", "B");
    EXPECT_TRUE(lines.empty());
    ASSERT_TRUE(runEventsUntil([&] { return lines.size() >= 2; }));
    setDebugLogSink(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"A:first", "B:second"}));
}
