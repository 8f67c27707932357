// The program's fixed texts: UTF-8 literals turned into GBK, once or kept for the process.
#include "text/gbk_literal.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace torvessa {
namespace {

TEST(GbkLiteral, ConvertsUtf8ToGbk) {
    EXPECT_EQ(Gbk("中a"),
              "\xD6\xD0"
              "a");
    EXPECT_EQ(Gbk(""), "");
    EXPECT_EQ(GbkConstant("真"), Gbk("真"));
    EXPECT_EQ(GbkConstant("ab"), "ab");
}

// Callers hold the reference for as long as the process runs and compare texts, not addresses,
// but every thread must see one text per literal, converted once.
TEST(GbkLiteral, ConstantIsOneTextPerLiteralForEveryThread) {
    constexpr std::size_t kThreads = 4;
    std::array<const Text*, kThreads> seen{};
    std::array<std::thread, kThreads> threads;
    for (std::size_t i = 0; i < kThreads; ++i) {
        threads[i] = std::thread([&seen, i] { seen[i] = &GbkConstant("累计访问："); });
    }
    for (std::thread& t : threads) t.join();
    for (const Text* text : seen) EXPECT_EQ(text, &GbkConstant("累计访问："));
    EXPECT_EQ(*seen[0], Gbk("累计访问："));
    EXPECT_NE(&GbkConstant("万"), &GbkConstant("亿"));
}

}  // namespace
}  // namespace torvessa
