// The person's settings file (INI, UTF-8): reading it into sections and keys while noting every
// line that was not used and why, and writing it back, changed in place, with mode 0600.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvessa {

// One line of the file that the program did not take, with the reason in plain words. Line 0
// stands for the whole file (one that could not be read, say).
struct IgnoredLine {
    int line = 0;
    std::string text;  // the line as written, without its line break
    std::string reason;
};

// A key's value and where it was found.
struct SettingsValue {
    std::string value;
    int line = 0;
};

// Sections and keys are matched without regard to ASCII case; values are kept as written, less
// the blanks around them, or as the text between double quotes (with \" \\ \n \r \t escapes) when
// they are quoted. Lines starting with "#" or ";" are comments. A key given twice keeps its last
// value, and the earlier line is noted as ignored.
class Settings {
  public:
    // The settings held in `content`. A file larger than kMaxBytes is not read at all.
    static Settings Parse(std::string_view content);
    // The settings in the file; no file at all gives empty settings and no complaint, a file that
    // exists but cannot be read gives empty settings and one ignored "line" 0 that says why.
    static Settings Read(const std::filesystem::path& file);

    static constexpr std::size_t kMaxBytes = 1 << 20;

    // The key's value, if the section has it.
    std::optional<SettingsValue> Find(std::string_view section, std::string_view key) const;
    // Every key that the section holds, in the file's order, so that a reader can name the ones
    // it does not know.
    std::vector<std::string> Keys(std::string_view section) const;

    // Lines that were not used, in the order they were found. Readers of a section add the lines
    // whose values they cannot use, so that the person is told about all of them at once.
    const std::vector<IgnoredLine>& Ignored() const { return ignored_; }
    void Ignore(int line, std::string reason);

    // Gives the key a value: its line is rewritten where it stands, or a line is added at the end
    // of its section, or the section is added at the end of the file. Every other line (comments
    // included) stays as it was.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    // The file's text as Set left it.
    std::string Content() const;

  private:
    struct Line {
        std::string text;
        std::string section;  // the section the line belongs to ("" before the first one)
        std::string key;      // empty unless the line gives a key a value
        std::string value;
        bool used = false;  // a value line that counts (the last for its key)
        bool header = false;
    };
    int FindLine(std::string_view section, std::string_view key) const;  // index, or -1

    std::vector<Line> lines_;
    std::vector<IgnoredLine> ignored_;
};

// $XDG_CONFIG_HOME/torvessa/torvessa.conf; ~/.config in place of XDG_CONFIG_HOME when that is
// unset, empty or not an absolute path (as the XDG base directory rules say).
std::filesystem::path SettingsFilePath();

// Replaces the file with `content`: written beside it under a temporary name with mode 0600,
// flushed to disk and renamed over it, so that a reader sees the old file or the new one, never
// half of one, and a secret in it is never readable by others. Creates the folder (mode 0700)
// when needed. On failure the old file stays and the reason is given.
bool WriteSettingsFile(const std::filesystem::path& file, std::string_view content,
                       std::string* error = nullptr);

}  // namespace torvessa
