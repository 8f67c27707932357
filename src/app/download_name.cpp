// Content-Disposition, address segments and harmless names.
#include "app/download_name.h"

#include "text/codepage.h"
#include "text/percent_coding.h"
#include "text/text_ops.h"
#include "text/utf8.h"

namespace torvessa {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) { return TrimBlanks(text, kBlanks); }

bool SameName(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

// Bytes that are UTF-8 stay so; anything else is taken for GBK.
std::string AsUtf8(std::string bytes) {
    // Pure ASCII is valid UTF-8, so it is returned as it is.
    if (IsValidUtf8(bytes)) return bytes;
    return GbkToUtf8(bytes);
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // Each byte of 0x80 or above becomes two bytes. For example, 0xE9 becomes 0xC0|3 =
            // 0xC3 followed by 0x80|0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// One parameter of the header value: its name and its value, unquoted.
struct Parameter {
    std::string name;
    std::string value;
};

// The parameters after the disposition type, read leniently: a value may be a token, a quoted
// string (with backslash escapes), or anything up to the next ";" as servers write it.
std::vector<Parameter> Parameters(std::string_view value) {
    std::vector<Parameter> parameters;
    // The disposition type before the first ";" is skipped. A value with no ";" has no parameters.
    std::size_t at = value.find(';');
    while (at != std::string_view::npos && at < value.size()) {
        ++at;  // past ";"
        const std::size_t equals = value.find_first_of("=;", at);
        if (equals == std::string_view::npos) break;
        // A parameter with no "=" is skipped. at is left on its ";" so the ++at above steps past
        // it.
        if (value[equals] == ';') {  // a parameter without a value
            at = equals;
            continue;
        }
        Parameter parameter{std::string(Trim(value.substr(at, equals - at))), {}};
        // When nothing but blanks follows "=", the parameter is kept with an empty value.
        at = value.find_first_not_of(kBlanks, equals + 1);
        if (at == std::string_view::npos) {
            parameters.push_back(std::move(parameter));
            break;
        }
        // A backslash makes the next byte literal, so "a\"b" reads as a"b. An unclosed quote takes
        // the rest of the value, and anything between the closing quote and the next ";" is
        // ignored.
        if (value[at] == '"') {
            std::size_t i = at + 1;
            for (; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                parameter.value += value[i];
            }
            at = value.find(';', i);
        } else {
            // An unquoted value runs to the next ";" and is trimmed. When there is none, substr
            // with npos takes the rest.
            const std::size_t end = value.find(';', at);
            parameter.value =
                std::string(Trim(value.substr(at, end == std::string_view::npos ? end : end - at)));
            at = end;
        }
        parameters.push_back(std::move(parameter));
    }
    return parameters;
}

// An RFC 8187 value, charset'language'%XX-encoded, as UTF-8; nothing for a charset we do not read
// or bytes that are not in it.
std::optional<std::string> ExtendedValue(std::string_view value) {
    // The charset comes before the first quote, and the language between the two quotes is
    // ignored. For example, "utf-8'en'a%20b.txt" yields "a b.txt".
    const std::size_t first = value.find('\'');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = value.find('\'', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view charset = value.substr(0, first);
    const std::string bytes = PercentDecode(value.substr(second + 1));
    if (SameName(charset, "utf-8") || SameName(charset, "utf8")) {
        // Invalid UTF-8 gives nothing, so the caller keeps looking and may fall back to filename.
        if (IsValidUtf8(bytes)) return bytes;
        return std::nullopt;
    }
    if (SameName(charset, "iso-8859-1")) return Latin1ToUtf8(bytes);
    if (SameName(charset, "gbk") || SameName(charset, "gb2312") || SameName(charset, "gb18030")) {
        return GbkToUtf8(bytes);
    }
    // For any other charset the caller goes on to the remaining parameters.
    return std::nullopt;
}

bool IsHiddenMark(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) ||      // C1 controls
           (c >= 0x202A && c <= 0x202E) ||  // embeddings and overrides of text direction
           (c >= 0x2066 && c <= 0x2069) ||  // isolates
           c == 0x200E || c == 0x200F;      // direction marks
}

}  // namespace

std::optional<std::string> HeaderValue(std::string_view rawHeaders, std::string_view name) {
    std::size_t start = 0;
    while (start < rawHeaders.size()) {
        // Lines split on "\n" and a trailing "\r" is removed, so both CRLF and bare LF blocks are
        // read. A line without ":" is skipped, and the first line whose name matches wins.
        std::size_t end = rawHeaders.find('\n', start);
        if (end == std::string_view::npos) end = rawHeaders.size();
        std::string_view line = rawHeaders.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && SameName(Trim(line.substr(0, colon)), name)) {
            return std::string(Trim(line.substr(colon + 1)));
        }
    }
    return std::nullopt;
}

std::optional<std::string> ContentDispositionFileName(std::string_view value) {
    std::optional<std::string> plain;
    for (const Parameter& parameter : Parameters(value)) {
        // The first filename* that decodes wins wherever it stands, and one that fails does not
        // stop the search. The first plain filename is kept only as a fallback.
        if (SameName(parameter.name, "filename*")) {
            if (auto extended = ExtendedValue(parameter.value)) return extended;
        } else if (SameName(parameter.name, "filename") && !plain) {
            // A plain filename is also %XX decoded, then read as GBK when its bytes are not UTF-8.
            plain = AsUtf8(PercentDecode(parameter.value));
        }
    }
    return plain;
}

std::string NameFromAddress(std::string_view address) {
    const std::size_t scheme = address.find("://");
    const std::size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t end = address.find_first_of("?#", authority);
    const std::string_view beforeQuery = address.substr(0, end);
    const std::size_t path = beforeQuery.find('/', authority);
    if (path == std::string_view::npos) return {};
    const std::string_view segment = beforeQuery.substr(beforeQuery.rfind('/') + 1);
    return AsUtf8(PercentDecode(segment));
}

std::string HarmlessName(std::string_view name) {
    std::string out;
    for (std::size_t at = 0; at < name.size();) {
        const Utf8Character character = ReadUtf8Character(name, at);
        if (character.length == 0) {  // not UTF-8: dropped
            // An invalid byte is skipped one byte at a time, so decoding resumes at the very next
            // byte.
            ++at;
            continue;
        }
        const char32_t c = character.codePoint;
        // Separators become "_", so "../x" turns into ".._x" and can no longer climb out of a
        // folder.
        if (c == '/' || c == '\\') {
            out += '_';
        } else if (c >= 0x20 && c != 0x7F && !IsHiddenMark(c)) {
            out.append(name.substr(at, character.length));
        }
        at += character.length;
    }
    // Trimming comes after filtering, so blanks that were shielded by dropped control characters
    // are trimmed as well.
    out = std::string(Trim(out));
    // Only the exact names "." and ".." are emptied; names such as ". ." are kept.
    if (out == "." || out == "..") return {};
    return out;
}

DownloadName DownloadNameFor(std::string_view rawHeaders, std::string_view address) {
    DownloadName name;
    if (const auto disposition = HeaderValue(rawHeaders, "Content-Disposition")) {
        if (const auto fromHeader = ContentDispositionFileName(*disposition)) {
            name.utf8 = HarmlessName(*fromHeader);
        }
    }
    // The address is tried when there is no header name, or when the header name came out empty
    // after HarmlessName.
    if (name.utf8.empty()) name.utf8 = HarmlessName(NameFromAddress(address));
    // The GBK caption is derived from the chosen UTF-8 name, even when that name is empty.
    name.gbk = Utf8ToAnsi(name.utf8);
    return name;
}

}  // namespace torvessa
