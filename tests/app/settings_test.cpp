// The settings file: what is read, what is ignored and why, and how it is written back.
#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace torvessa {
namespace {

namespace fs = std::filesystem;

std::string Value(const Settings& settings, std::string_view section, std::string_view key) {
    const auto found = settings.Find(section, key);
    return found ? found->value : "<none>";
}

// Binary mode, so the bytes compare exactly with no newline translation.
std::string FileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// lstat reports a link itself, not its target; the mask keeps the permission, setuid, setgid and
// sticky bits.
unsigned Mode(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(::lstat(file.c_str(), &status), 0) << file;
    return status.st_mode & 07777;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
  public:
    // mkdtemp replaces the XXXXXX in place and creates the folder for its owner alone.
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "torvessa-settings-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // Owner permissions are restored first so remove_all can enter the folder even after a test
    // has locked it; errors are swallowed so the destructor never throws.
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

TEST(SettingsParse, ReadsSectionsKeysAndValues) {
    const Settings settings = Settings::Parse(
        "\xEF\xBB\xBF# a comment\r\n"
        "; another\n"
        "\n"
        "[Resolver]\n"
        "  Kind   =  nfd  \n"
        "url=http://127.0.0.1:6400/\n"
        "[aria2]\n"
        "secret = \"  a \\\"quoted\\\" \\\\ secret\\n \"\n"
        "plain = ab\"c # not a comment\n"
        "empty =\n"
        "name = \xE4\xB8\xAD\xE6\x96\x87\n"
        "equals = a=b=c");
    // Section and key names match regardless of case, and blanks around the key and around an
    // unquoted value are trimmed.
    EXPECT_EQ(Value(settings, "resolver", "kind"), "nfd");
    EXPECT_EQ(Value(settings, "RESOLVER", "KIND"), "nfd");
    EXPECT_EQ(settings.Find("resolver", "kind")->line, 5);
    EXPECT_EQ(Value(settings, "resolver", "url"), "http://127.0.0.1:6400/");
    EXPECT_EQ(Value(settings, "aria2", "secret"), "  a \"quoted\" \\ secret\n ");
    // An unquoted value keeps a quote after its start and a # as plain text; only lines that start
    // with # or ; are comments.
    EXPECT_EQ(Value(settings, "aria2", "plain"), "ab\"c # not a comment");
    EXPECT_EQ(Value(settings, "aria2", "empty"), "");
    EXPECT_EQ(Value(settings, "aria2", "name"), "\xE4\xB8\xAD\xE6\x96\x87");
    // Only the first = splits key from value.
    EXPECT_EQ(Value(settings, "aria2", "equals"), "a=b=c");
    EXPECT_EQ(Value(settings, "resolver", "secret"), "<none>");
    // Keys lists a section's keys in file order, spelled as written.
    EXPECT_EQ(settings.Keys("aria2"),
              (std::vector<std::string>{"secret", "plain", "empty", "name", "equals"}));
    EXPECT_TRUE(settings.Ignored().empty());
}

TEST(SettingsParse, IgnoresWhatItCannotUseAndSaysWhy) {
    // Each line the parse must refuse, with a part of the reason it gives; the NUL case builds its
    // string with an explicit length of 9 because a plain literal would stop at the NUL.
    const struct {
        std::string line;
        std::string reason;  // a part of the reason given
    } cases[] = {
        {"just words", "not a \"key = value\" line"},
        {"= value", "no key"},
        {"[resolver", "section name"},
        {"[]", "section name"},
        {"[a]b]", "section name"},
        {"key = \"open", "not closed"},
        {"key = \"closed\" tail", "after the closing quote"},
        {"key = \xD6\xD0\xCE\xC4", "not UTF-8"},
        {"key = a\x1b[31mred", "control character"},
        {std::string("key = a\0b", 9), "control character"},
    };
    for (const auto& c : cases) {
        const Settings settings = Settings::Parse("[s]\n" + c.line + "\n[t]\nafter = 1\n");
        ASSERT_EQ(settings.Ignored().size(), 1u) << c.line;
        EXPECT_EQ(settings.Ignored()[0].line, 2) << c.line;
        EXPECT_EQ(settings.Ignored()[0].text, c.line);
        EXPECT_NE(settings.Ignored()[0].reason.find(c.reason), std::string::npos)
            << c.line << ": " << settings.Ignored()[0].reason;
        EXPECT_EQ(Value(settings, "s", "key"), "<none>") << c.line;
        EXPECT_EQ(Value(settings, "t", "after"), "1") << c.line;
    }
}

TEST(SettingsParse, KeysOutsideASectionOrUnderABrokenHeaderAreIgnored) {
    const Settings settings = Settings::Parse("top = 1\n[s]\na = 1\n[broken\nb = 2\n[s]\nc = 3\n");
    ASSERT_EQ(settings.Ignored().size(), 3u);
    EXPECT_EQ(settings.Ignored()[0].line, 1);
    EXPECT_NE(settings.Ignored()[0].reason.find("before any [section]"), std::string::npos);
    EXPECT_EQ(settings.Ignored()[1].line, 4);
    EXPECT_EQ(settings.Ignored()[2].line, 5);
    EXPECT_EQ(Value(settings, "broken", "b"), "<none>");
    // A section given twice is one section.
    EXPECT_EQ(Value(settings, "s", "a"), "1");
    EXPECT_EQ(Value(settings, "s", "c"), "3");
}

TEST(SettingsParse, ALaterKeyWinsAndTheEarlierLineIsNamed) {
    const Settings settings = Settings::Parse("[s]\nkey = first\nother = x\nKEY = second\n");
    EXPECT_EQ(Value(settings, "s", "key"), "second");
    ASSERT_EQ(settings.Ignored().size(), 1u);
    EXPECT_EQ(settings.Ignored()[0].line, 2);
    EXPECT_EQ(settings.Ignored()[0].text, "key = first");
    EXPECT_NE(settings.Ignored()[0].reason.find("line 4"), std::string::npos);
    EXPECT_EQ(settings.Keys("s"), (std::vector<std::string>{"other", "KEY"}));
}

TEST(SettingsParse, AnOversizedFileIsNotReadAtAll) {
    const std::string big = "[s]\nkey = 1\n" + std::string(Settings::kMaxBytes, '#');
    const Settings settings = Settings::Parse(big);
    EXPECT_EQ(Value(settings, "s", "key"), "<none>");
    ASSERT_EQ(settings.Ignored().size(), 1u);
    EXPECT_EQ(settings.Ignored()[0].line, 0);
}

TEST(SettingsSet, ValuesOfEveryKindReadBackAsTheyWereSet) {
    // Values that need quoting or escaping: empty, a leading quote, surrounding blanks,
    // backslashes and quotes, non-ASCII text, control characters, and text that looks like a
    // comment or a header.
    const std::string values[] = {
        "",
        "plain",
        "\"starts with a quote",
        " blanks around ",
        "back\\slash and \"quotes\"",
        "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80",
        "line\nbreak\tand tab\r",
        "# looks like a comment",
        "[looks like a section]",
    };
    for (const std::string& value : values) {
        Settings settings = Settings::Parse("[aria2]\nsecret = old\n");
        settings.Set("aria2", "secret", value);
        // Content writes the text out and Parse reads it back, so each value must survive that
        // round trip with no line ignored.
        const Settings again = Settings::Parse(settings.Content());
        EXPECT_EQ(Value(again, "aria2", "secret"), value) << settings.Content();
        EXPECT_TRUE(again.Ignored().empty()) << settings.Content();
    }
}

TEST(SettingsSet, ChangesOnlyTheLineItMustAndKeepsTheRest) {
    const std::string original =
        "# my settings\n"
        "[resolver]\n"
        "kind = nfd  # a note that is part of the value\n"
        "\n"
        "# the download manager\n"
        "[aria2]\n"
        "rpc = http://127.0.0.1:6800/jsonrpc\n"
        "broken line\n";
    Settings settings = Settings::Parse(original);
    // rpc changes in place. url and secret are new keys of existing sections, added after that
    // section's last key and before its blank line or broken line, and [new] is added at the end
    // after a blank line.
    settings.Set("aria2", "rpc", "http://nas:6800/jsonrpc");
    // Resolver is matched to the [resolver] header, which keeps its own spelling.
    settings.Set("Resolver", "url", "http://127.0.0.1:6400");
    settings.Set("aria2", "secret", "s3cret");
    settings.Set("new", "key", "v");
    EXPECT_EQ(settings.Content(),
              "# my settings\n"
              "[resolver]\n"
              "kind = nfd  # a note that is part of the value\n"
              "url = http://127.0.0.1:6400\n"
              "\n"
              "# the download manager\n"
              "[aria2]\n"
              "rpc = http://nas:6800/jsonrpc\n"
              "secret = s3cret\n"
              "broken line\n"
              "\n"
              "[new]\n"
              "key = v\n");
    EXPECT_EQ(Value(settings, "aria2", "secret"), "s3cret");

    Settings empty = Settings::Parse("");
    // With no earlier text, the new section starts the file with no leading blank line.
    empty.Set("aria2", "secret", "x");
    EXPECT_EQ(empty.Content(), "[aria2]\nsecret = x\n");
}

TEST(SettingsRead, MissingFileIsSilentAndAnUnreadableOneIsNamed) {
    TemporaryFolder folder;
    // A missing file gives empty settings and lists nothing as ignored.
    EXPECT_TRUE(Settings::Read(folder.Path() / "none.conf").Ignored().empty());

    const Settings directory = Settings::Read(folder.Path());
    ASSERT_EQ(directory.Ignored().size(), 1u);
    EXPECT_EQ(directory.Ignored()[0].line, 0);

    const fs::path file = folder.Path() / "torvessa.conf";
    std::ofstream(file) << "[resolver]\nkind = nfd\n";
    EXPECT_EQ(Value(Settings::Read(file), "resolver", "kind"), "nfd");
    if (::geteuid() != 0) {  // the superuser reads whatever the mode says
        // With every permission removed, the file is present but gives no values and one entry
        // whose reason says it cannot be read.
        fs::permissions(file, fs::perms::none);
        const Settings unreadable = Settings::Read(file);
        EXPECT_EQ(Value(unreadable, "resolver", "kind"), "<none>");
        ASSERT_EQ(unreadable.Ignored().size(), 1u);
        EXPECT_NE(unreadable.Ignored()[0].reason.find("cannot be read"), std::string::npos);
    }
}

TEST(SettingsWrite, ReplacesTheFileWholeForItsOwnerAlone) {
    TemporaryFolder folder;
    // Two folders on the way do not exist yet, so the write must create them.
    const fs::path file = folder.Path() / "new" / "deeper" / "torvessa.conf";
    const mode_t previous = ::umask(0);  // the mode must not depend on the person's umask
    std::string error;
    const bool first = WriteSettingsFile(file, "[aria2]\nsecret = one\n", &error);
    ::umask(previous);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(FileText(file), "[aria2]\nsecret = one\n");
    // The file is created 0600 and the folders it creates 0700.
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(Mode(file.parent_path()), 0700u);

    // A mode loosened to 0644 by hand does not last: the second write leaves 0600 again.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    ASSERT_TRUE(WriteSettingsFile(file, "[aria2]\nsecret = two\n", &error)) << error;
    EXPECT_EQ(FileText(file), "[aria2]\nsecret = two\n");
    EXPECT_EQ(Mode(file), 0600u);
    // Nothing is left behind under a temporary name.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1);
}

TEST(SettingsWrite, ALinkedFileIsWrittenWhereItLives) {
    TemporaryFolder folder;
    const fs::path real = folder.Path() / "dotfiles" / "torvessa.conf";
    fs::create_directories(real.parent_path());
    std::ofstream(real) << "old\n";
    const fs::path link = folder.Path() / "torvessa.conf";
    // The settings path is a symbolic link to the real file in another folder.
    fs::create_symlink(real, link);
    ASSERT_TRUE(WriteSettingsFile(link, "new\n"));
    // After the write the path is still a link, and the new text is in the file it points to.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(FileText(real), "new\n");
}

TEST(SettingsWrite, AFailureLeavesTheOldFileAndSaysWhy) {
    TemporaryFolder folder;
    const fs::path blocker = folder.Path() / "not-a-folder";
    std::ofstream(blocker) << "x";
    std::string error;
    // The parent path is a regular file, so no folder can be made under it; the call returns false
    // and fills error, and the blocking file keeps its content.
    EXPECT_FALSE(WriteSettingsFile(blocker / "torvessa.conf", "y", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(FileText(blocker), "x");
}

TEST(SettingsFilePath, FollowsTheXdgRules) {
    // getenv's results are copied into strings before any setenv, which can invalidate the
    // returned pointers; later the pointers serve only as null checks.
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string config = savedConfig ? savedConfig : "";
    const std::string home = savedHome ? savedHome : "";

    ::setenv("HOME", "/home/person", 1);
    ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    // An absolute XDG_CONFIG_HOME is the config base; a relative, empty or unset one falls back to
    // $HOME/.config.
    EXPECT_EQ(SettingsFilePath(), "/xdg/config/torvessa/torvessa.conf");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(SettingsFilePath(), "/home/person/.config/torvessa/torvessa.conf");
    ::setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(SettingsFilePath(), "/home/person/.config/torvessa/torvessa.conf");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsFilePath(), "/home/person/.config/torvessa/torvessa.conf");

    // The earlier values are put back, or HOME is removed if it was unset, so later tests see the
    // environment they started with.
    if (savedConfig) ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    if (savedHome) {
        ::setenv("HOME", home.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

}  // namespace
}  // namespace torvessa
