// The [resolver] section, checked value by value.
#include "app/resolver_settings.h"

#include <string_view>

namespace torvessa {
namespace {

constexpr std::string_view kSection = "resolver";

// Lowers ASCII letters only. Every other byte, UTF-8 bytes included, passes unchanged and the
// length stays the same, so "NFD" and "Nfd" both read as "nfd".
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A base address the request can be built on: http or https, a host, and nothing that would
// break a request line or make the path ambiguous (blanks, a query, a fragment).
bool UsableBaseUrl(std::string_view url) {
    const std::string lower = Lower(url);
    const std::size_t scheme = lower.find("://");
    if (scheme == std::string::npos) return false;
    const std::string_view name = std::string_view(lower).substr(0, scheme);
    if (name != "http" && name != "https") return false;
    const std::size_t hostStart = scheme + 3;
    if (hostStart >= lower.size() || lower[hostStart] == '/') return false;
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes up to 0x20 catch blanks and control characters. 0x7F and above refuse DEL and
        // every non-ASCII byte, so a host must be written in ASCII.
        if (byte <= 0x20 || byte >= 0x7F || c == '?' || c == '#') return false;
    }
    return true;
}

}  // namespace

ResolverSettings ReadResolverSettings(Settings& settings) {
    ResolverSettings resolver;
    if (const auto kind = settings.Find(kSection, "kind")) {
        const std::string value = Lower(kind->value);
        if (value == "builtin") {
            resolver.kind = ResolverKind::kBuiltin;
        } else if (value == "nfd") {
            resolver.kind = ResolverKind::kNfd;
        } else {
            settings.Ignore(kind->line, "kind must be builtin or nfd");
        }
    }
    if (const auto url = settings.Find(kSection, "url")) {
        if (UsableBaseUrl(url->value)) {
            std::string base = url->value;
            while (base.ends_with('/')) base.pop_back();
            resolver.url = base;
        } else {
            settings.Ignore(url->line,
                            "url must be an http:// or https:// address without blanks, query or "
                            "fragment, such as " +
                                std::string(kDefaultNfdUrl));
        }
    }
    // Parse already marked earlier repeats unused, so each key appears here once. Keys are
    // compared lowered because Find matches them ignoring case, and Find cannot come back empty
    // for a key that Keys just gave.
    for (const std::string& key : settings.Keys(kSection)) {
        const std::string lower = Lower(key);
        if (lower != "kind" && lower != "url") {
            settings.Ignore(settings.Find(kSection, key)->line,
                            "[resolver] knows only kind and url");
        }
    }
    return resolver;
}

}  // namespace torvessa
