// Reading, changing and writing the settings file.
#include "app/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "text/text_ops.h"
#include "text/utf8.h"

namespace torvessa {
namespace {

// Only space and tab count as blanks for trimming lines, keys and values.
constexpr std::string_view kBlanks = " \t";
// Dropped before the lines are split, so it never becomes part of the first line's text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) { return TrimBlanks(text, kBlanks); }

bool SameName(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

// Tab is allowed because it is a blank. Only a CR at the end of a line is removed before this
// check, so a CR inside a line counts as a control byte.
bool HasControlByte(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return true;
    }
    return false;
}

// A value as written after "=": quoted, its escapes decoded; otherwise as it stands. Empty and the
// reason when it cannot be read.
struct ReadValue {
    std::string value;
    std::string problem;
};
// An unquoted value is taken verbatim, backslashes and '#' included. A quoted value is decoded:
// "a\"b" gives a"b and "x\q" gives x\q. A backslash as the last byte has nothing to escape, so it
// is kept and the quote is reported as not closed, as it is for "abc\".
ReadValue ParseValue(std::string_view written) {
    if (written.empty() || written.front() != '"') return {std::string(written), {}};
    std::string value;
    for (std::size_t i = 1; i < written.size(); ++i) {
        const char c = written[i];
        if (c == '"') {
            // Only blanks may follow the closing quote; there are no trailing comments, so "a" #
            // note is refused.
            if (!Trim(written.substr(i + 1)).empty()) {
                return {{}, "there is text after the closing quote"};
            }
            return {value, {}};
        }
        if (c == '\\' && i + 1 < written.size()) {
            const char next = written[++i];
            switch (next) {
                case 'n':
                    value += '\n';
                    break;
                case 'r':
                    value += '\r';
                    break;
                case 't':
                    value += '\t';
                    break;
                case '"':
                case '\\':
                    value += next;
                    break;
                default:  // not an escape: both characters stand for themselves
                    value += '\\';
                    value += next;
            }
            continue;
        }
        value += c;
    }
    return {{}, "the quote is not closed"};
}

// How a value is written: as it is when it reads back unchanged, otherwise quoted.
std::string WriteValue(std::string_view value) {
    // Empty is written as nothing. A value that starts with a quote, has blanks at either end, or
    // holds a tab or control byte is quoted so that ParseValue gives it back; " x" is written as
    // "\" x\"".
    const bool plain =
        value.empty() || (value.front() != '"' && Trim(value).size() == value.size() &&
                          !HasControlByte(value) && value.find('\t') == std::string_view::npos);
    if (plain) return std::string(value);
    std::string out = "\"";
    for (const char c : value) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Other control bytes have no escape and could not be read back.
                if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
        }
    }
    return out + "\"";
}

std::string SystemReason(int error) { return std::generic_category().message(error); }

// Creates the missing folders of `folder`, each for its owner alone.
bool MakeFolders(const std::filesystem::path& folder, std::string* error) {
    std::error_code code;
    // The recursion stops at an empty path or at a folder that already exists. An error from
    // is_directory only means "not a folder", so mkdir then reports the real reason.
    if (folder.empty() || std::filesystem::is_directory(folder, code)) return true;
    if (!MakeFolders(folder.parent_path(), error)) return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = "cannot create " + folder.string() + ": " + SystemReason(errno);
        return false;
    }
    return true;
}

}  // namespace

// Every line of the file, used or not, becomes a Line with its text kept, so Content writes
// comments and refused lines back as they were. Each refused line is recorded with its 1-based
// number; number 0 stands for the whole file.
Settings Settings::Parse(std::string_view content) {
    Settings settings;
    // An oversized file yields no lines at all, so a later Set followed by Content would write out
    // only the lines that were set.
    if (content.size() > kMaxBytes) {
        settings.Ignore(0, "the file is larger than 1 MiB");
        return settings;
    }
    if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
    std::string section;
    int number = 0;
    std::size_t start = 0;
    // A last line without a newline is still read, and a final "\n" adds no empty line: "a\nb" and
    // "a\nb\n" both give two lines.
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        std::string_view raw = content.substr(start, end - start);
        start = end + 1;
        ++number;
        // CRLF files read the same as LF files. Content joins lines with "\n", so a rewritten file
        // has LF endings.
        if (raw.ends_with('\r')) raw.remove_suffix(1);

        Line line;
        line.text = std::string(raw);
        const std::string_view body = Trim(raw);
        const auto ignore = [&](std::string reason) {
            settings.ignored_.push_back({number, line.text, std::move(reason)});
        };
        // These two checks also apply to comment lines, so even a comment holding such a byte is
        // reported.
        if (!IsValidUtf8(raw)) {
            ignore("the line is not UTF-8 text");
        } else if (HasControlByte(raw)) {
            ignore("the line holds a control character");
        } else if (body.empty() || body.front() == '#' || body.front() == ';') {
            // blank or a comment
        } else if (body.front() == '[') {
            // "[abc" gives an empty name and "[a]b]" holds a bracket, so both are refused.
            const std::string_view name =
                body.back() == ']' ? Trim(body.substr(1, body.size() - 2)) : std::string_view();
            if (name.empty() || name.find_first_of("[]") != std::string_view::npos) {
                ignore("a section name must stand alone between [ and ]");
                // A real section name can never equal this marker, since a line holding a control
                // byte is refused before it is read.
                section = "\x01";  // keys under a broken header belong to no section
            } else {
                section = std::string(name);
                line.header = true;
            }
        } else if (const std::size_t equals = body.find('='); equals == std::string_view::npos) {
            ignore("not a \"key = value\" line");
        } else if (Trim(body.substr(0, equals)).empty()) {
            ignore("no key before \"=\"");
        } else if (section.empty() || section == "\x01") {
            ignore(section.empty() ? "the line stands before any [section]"
                                   : "the line is under a broken section header");
        } else {
            ReadValue value = ParseValue(Trim(body.substr(equals + 1)));
            if (!value.problem.empty()) {
                ignore(value.problem);
            } else {
                line.key = std::string(Trim(body.substr(0, equals)));
                line.value = std::move(value.value);
                // A key given again in the same section, with case ignored in both, replaces the
                // earlier one. That line is marked unused and reported; during Parse, lines_[i]
                // holds file line i+1, hence earlier + 1.
                const int earlier = settings.FindLine(section, line.key);
                if (earlier >= 0) {
                    settings.lines_[earlier].used = false;
                    settings.ignored_.push_back(
                        {earlier + 1, settings.lines_[earlier].text,
                         "the key is given again on line " + std::to_string(number)});
                }
                line.used = true;
            }
        }
        // Lines under a broken header keep an empty section, and since none of them is used, Find
        // and Keys never match them.
        line.section = section == "\x01" ? std::string() : section;
        settings.lines_.push_back(std::move(line));
    }
    return settings;
}

Settings Settings::Read(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Settings settings;
        if (errno != ENOENT) settings.Ignore(0, "the file cannot be read: " + SystemReason(errno));
        return settings;
    }
    struct stat status {};
    std::string content;
    std::string problem;
    if (::fstat(fd, &status) != 0) {
        problem = "the file cannot be read: " + SystemReason(errno);
    } else if (!S_ISREG(status.st_mode)) {
        problem = "it is not a plain file";
    } else {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                problem = "the file cannot be read: " + SystemReason(errno);
                break;
            }
            if (n == 0) break;
            content.append(buffer, static_cast<std::size_t>(n));
            // Reading stops soon after the limit, and Parse still refuses what was read because it
            // is too large.
            if (content.size() > kMaxBytes) break;  // Parse turns it down whole
        }
    }
    ::close(fd);
    if (!problem.empty()) {
        Settings settings;
        settings.Ignore(0, problem);
        return settings;
    }
    return Parse(content);
}

// Searches from the end, so the last used match wins. Returns an index into lines_, or -1 when
// there is none.
int Settings::FindLine(std::string_view section, std::string_view key) const {
    for (std::size_t i = lines_.size(); i-- > 0;) {
        const Line& line = lines_[i];
        if (line.used && SameName(line.section, section) && SameName(line.key, key)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::optional<SettingsValue> Settings::Find(std::string_view section, std::string_view key) const {
    const int index = FindLine(section, key);
    if (index < 0) return std::nullopt;
    // index + 1 is the file's line number only while lines_ is as Parse left it; Set may insert
    // lines and shift the numbers.
    return SettingsValue{lines_[index].value, index + 1};
}

std::vector<std::string> Settings::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    for (const Line& line : lines_) {
        if (line.used && SameName(line.section, section)) keys.push_back(line.key);
    }
    return keys;
}

// Only records the problem: the line stays used, so Find still returns it, and a caller that
// refuses a value must apply its own default.
void Settings::Ignore(int line, std::string reason) {
    std::string text;
    if (line >= 1 && static_cast<std::size_t>(line) <= lines_.size()) text = lines_[line - 1].text;
    ignored_.push_back({line, std::move(text), std::move(reason)});
}

void Settings::Set(std::string_view section, std::string_view key, std::string_view value) {
    Line line;
    line.section = std::string(section);
    line.key = std::string(key);
    line.value = std::string(value);
    // The text is rebuilt in "key = value" form, so replacing a line loses its old spacing and any
    // comment-free layout it had.
    line.text = line.key + " = " + WriteValue(value);
    line.used = true;
    if (const int index = FindLine(section, key); index >= 0) {
        lines_[index] = std::move(line);
        return;
    }
    // After the section's header or last key, so that blank lines and the comments that open
    // the next section stay with it.
    int after = -1;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& candidate = lines_[i];
        // The last header or key line of the section wins, so when a section header appears twice
        // the key goes into the later block.
        if ((candidate.header || !candidate.key.empty()) && SameName(candidate.section, section)) {
            after = static_cast<int>(i);
        }
    }
    if (after >= 0) {
        lines_.insert(lines_.begin() + after + 1, std::move(line));
        return;
    }
    // A new section goes at the end, after a blank line unless the file already ends with one.
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(Line{});
    Line header;
    header.text = "[" + std::string(section) + "]";
    header.section = std::string(section);
    header.header = true;
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(line));
}

std::string Settings::Content() const {
    std::string out;
    for (const Line& line : lines_) out += line.text + "\n";
    return out;
}

// A relative XDG_CONFIG_HOME is ignored. When HOME is unset too, the path becomes the relative
// ".config/torvessa/torvessa.conf".
std::filesystem::path SettingsFilePath() {
    std::filesystem::path base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : "") / ".config";
    }
    return base / "torvessa" / "torvessa.conf";
}

bool WriteSettingsFile(const std::filesystem::path& file, std::string_view content,
                       std::string* error) {
    // A settings file kept elsewhere through a symbolic link (as dotfile managers do) is written
    // where it lives; the link stays.
    std::error_code code;
    std::filesystem::path target = file;
    // If resolving the link fails, the link itself is what gets replaced.
    if (std::filesystem::is_symlink(file, code)) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(file, code);
        if (!code) target = resolved;
    }
    if (!MakeFolders(target.parent_path(), error)) return false;

    // The temporary file is made in the target's folder, so the rename stays on one file system
    // and readers see either the whole old file or the whole new one.
    std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // created with mode 0600
    if (fd < 0) {
        if (error)
            *error =
                "cannot write in " + target.parent_path().string() + ": " + SystemReason(errno);
        return false;
    }
    // errno is saved first because close and unlink may change it.
    const auto fail = [&](const std::string& what) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        if (error) *error = what + ": " + SystemReason(saved);
        return false;
    };
    for (std::size_t written = 0; written < content.size();) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot write " + temporary);
        written += static_cast<std::size_t>(n);
    }
    // The renamed file replaces the old one, so the result has mode 0600 whatever the old file's
    // mode was.
    if (::fchmod(fd, 0600) != 0) return fail("cannot restrict " + temporary);
    // Flushed before the rename, so the name never points at data not yet on disk.
    if (::fsync(fd) != 0) return fail("cannot flush " + temporary);
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        if (error) *error = "cannot write " + temporary + ": " + SystemReason(saved);
        return false;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        if (error) *error = "cannot replace " + target.string() + ": " + SystemReason(saved);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to open or flush the folder is not reported; the write has already taken place.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

}  // namespace torvessa
