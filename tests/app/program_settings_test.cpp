// Start-up reads the settings file: the resolver it names is the one the command asks, and the
// lines it could not use are shown to the person once, in one box.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/program.h"
#include "headless_desktop.h"
#include "text/gbk_literal.h"

namespace torvessa {
namespace {

namespace fs = std::filesystem;

// Shows nothing: creation completes at once, and the loop only lets the test look.
class LookingHost : public ProgramHost {
  public:
    // RunEventLoop calls this once; Start uses it to copy the settings state while the program is
    // running.
    std::function<void()> look;
    // Reports creation at once, so start-up carries on without a real window.
    void ShowWindow(MainWindow& window) override { window.DeliverWindowCreated(); }
    void RunEventLoop() override {
        if (look) look();
    }
};

// Points XDG_CONFIG_HOME at a fresh folder for the test's life.
class ConfigHome {
  public:
    ConfigHome() {
        std::string pattern = (fs::temp_directory_path() / "torvessa-home-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in the pattern's own buffer and returns that same buffer.
        path_ = ::mkdtemp(pattern.data());
        const char* saved = std::getenv("XDG_CONFIG_HOME");
        if (saved) saved_ = saved;
        // The earlier value, if any, is kept so the destructor can restore it instead of unsetting
        // it.
        hadOne_ = saved != nullptr;
        ::setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
    }
    ~ConfigHome() {
        if (hadOne_) {
            ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        // Removal errors are ignored so that tearing down the folder cannot fail the test.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // The file goes in <XDG_CONFIG_HOME>/torvessa/torvessa.conf, which is the folder the program
    // reads at start-up.
    void Write(const std::string& content) {
        fs::create_directories(path_ / "torvessa");
        std::ofstream(path_ / "torvessa" / "torvessa.conf") << content;
    }

  private:
    fs::path path_;
    std::string saved_;
    bool hadOne_ = false;
};

struct StartUp {
    ResolverKind kind = ResolverKind::kBuiltin;
    std::string url;
    std::vector<test_support::HeadlessDesktop::Box> boxes;
};

StartUp Start() {
    MainWindow window;
    test_support::HeadlessDesktop desktop(window);
    LookingHost host;
    StartUp seen;
    // The state is read inside the loop, while the program is running; ASSERT_NE here returns only
    // from this lambda, not from Start.
    host.look = [&] {
        const auto globals = CurrentGlobals();
        ASSERT_NE(globals, nullptr);
        seen.kind = globals->resolver.kind;
        seen.url = globals->resolver.url;
        seen.boxes = desktop.boxes;
    };
    EXPECT_EQ(RunProgram(host, window, nullptr), 0);
    return seen;
}

TEST(StartUpSettings, TheResolverNamedIsUsedAndNothingIsShown) {
    ConfigHome home;
    home.Write("[resolver]\nkind = nfd\nurl = http://127.0.0.1:6401/\n");
    const StartUp seen = Start();
    EXPECT_EQ(seen.kind, ResolverKind::kNfd);
    // The trailing '/' of the written URL is dropped from the stored one.
    EXPECT_EQ(seen.url, "http://127.0.0.1:6401");
    EXPECT_TRUE(seen.boxes.empty());
}

TEST(StartUpSettings, WithoutAFileTheDefaultsStandSilently) {
    ConfigHome home;
    const StartUp seen = Start();
    EXPECT_EQ(seen.kind, ResolverKind::kBuiltin);
    EXPECT_TRUE(seen.boxes.empty());
}

TEST(StartUpSettings, LinesNotUsedAreShownOnceInOneBox) {
    ConfigHome home;
    home.Write("[resolver]\nkind = nfd\nurl = 127.0.0.1:6400\njust words\n\xD6\xD0\n");
    const StartUp seen = Start();
    EXPECT_EQ(seen.kind, ResolverKind::kNfd);
    EXPECT_EQ(seen.url, kDefaultNfdUrl);
    ASSERT_EQ(seen.boxes.size(), 1u);
    const Text& text = seen.boxes[0].text;
    for (const char* line : {"第3行", "第4行", "第5行"}) {
        EXPECT_NE(text.find(Gbk(line)), std::string::npos) << line;
    }
    EXPECT_NE(text.find("url = 127.0.0.1:6400"), std::string::npos);
    EXPECT_NE(text.find("torvessa.conf"), std::string::npos);
    EXPECT_EQ(text.find(Gbk("第2行")), std::string::npos);
}

TEST(StartUpSettings, AFileFullOfMistakesNamesTheFirstFewAndCountsTheRest) {
    ConfigHome home;
    std::string content;
    // Twenty-five unusable lines of 208 characters each: the box names the first 10, counts the
    // other 15, and stays under 3000 bytes.
    for (int i = 0; i < 25; ++i) content += "mistake " + std::string(200, 'x') + "\n";
    home.Write(content);
    const StartUp seen = Start();
    ASSERT_EQ(seen.boxes.size(), 1u);
    const Text& text = seen.boxes[0].text;
    EXPECT_NE(text.find(Gbk("第10行")), std::string::npos);
    EXPECT_EQ(text.find(Gbk("第11行")), std::string::npos);
    EXPECT_NE(text.find(Gbk("另有15行")), std::string::npos);
    EXPECT_LT(text.size(), 3000u);
}

}  // namespace
}  // namespace torvessa
