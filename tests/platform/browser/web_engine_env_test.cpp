// The engine's environment: our flags are added to what is already there, once, and the sandbox
// is given up only for root.
#include "platform/browser/web_engine_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace torvessa {
namespace {

// Splits on any run of whitespace, so the double space in the flags yields no empty word. A null
// text gives an empty vector.
std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text ? text : "");
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Both variables are cleared before and after each test, so no test sees values left over from
// another one in this process.
class WebEngineEnvironment : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    }
    void TearDown() override { SetUp(); }
};

// The outside value has two flags, one of which (--disable-gpu) is also one of ours. Calling the
// preparation twice must keep the outside flag first and leave each of our flags present exactly
// once.
TEST_F(WebEngineEnvironment, FlagsFromOutsideAreKeptAndOursAddedOnce) {
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--lang=zh-CN  --disable-gpu", 1);
    PrepareWebEngineEnvironment();
    PrepareWebEngineEnvironment();
    const std::vector<std::string> words = Words(std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"));
    EXPECT_EQ(words.front(), "--lang=zh-CN");
    for (const char* flag : {"--disable-gpu", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync", "--no-first-run"}) {
        EXPECT_EQ(std::count(words.begin(), words.end(), flag), 1) << flag;
    }
}

// With effective uid 0 the variable must be exactly "1"; for any other user it must stay unset.
TEST_F(WebEngineEnvironment, SandboxIsGivenUpOnlyForRoot) {
    PrepareWebEngineEnvironment();
    const char* sandbox = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
    if (geteuid() == 0) {
        ASSERT_NE(sandbox, nullptr);
        EXPECT_STREQ(sandbox, "1");
    } else {
        EXPECT_EQ(sandbox, nullptr);
    }
}

}  // namespace
}  // namespace torvessa
