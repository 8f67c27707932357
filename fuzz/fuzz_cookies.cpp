// Fuzzes the cookie step of the threaded request: Set-Cookie lines cut from raw headers the way the
// worker cuts them, the store they feed, and the Cookie header that a later request sends.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "http/cookie_store.h"
#include "text/text_ops.h"

namespace {

using std::string;
using torvessa::FindText;

bool HasControlBytes(const string& text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

bool Contains(const string& text, const string& what) {
    return FindText(text, what, 1, true) != -1;
}

}  // namespace

void fuzz::TestOneInput(Input& in) {
    const string hosts[2] = {in.Text(), in.Text()};
    const string raw = in.Text();

    // Each line goes to one of two hosts, against a plain map as the model of the store.
    torvessa::CookieStore store;
    std::map<std::pair<string, string>, string> model;  // (host, name) -> value
    if (Contains(raw, "Set-Cookie: ")) {
        for (const string& line : torvessa::SplitText(raw, string("\r\n"))) {
            if (!Contains(line, "Set-Cookie: ")) continue;
            const string& host = hosts[in.Byte() % 2];
            const string rest = torvessa::ReplaceRange(line, 1, 12);
            const std::int64_t equals = FindText(rest, "=");
            const string name = equals == -1 ? string() : torvessa::TextLeft(rest, equals - 1);
            const string cookie =
                equals == -1 ? rest
                             : torvessa::TextRight(rest, torvessa::TextLength(rest) - equals);
            const std::int64_t semicolon = FindText(cookie, ";");
            const string value = torvessa::TrimBoth(
                semicolon == -1 ? cookie : torvessa::TextLeft(cookie, semicolon - 1));
            const bool clean = !HasControlBytes(name) && !HasControlBytes(value);
            const string sent =
                torvessa::TrimBoth(name).empty() ? value : torvessa::TrimBoth(name) + "=" + value;
            // A cookie that names its end is kept or deleted by the clock, which the model does
            // not follow: it goes to a store of its own, which sends it as it came or not at all.
            if (Contains(cookie, "max-age") || Contains(cookie, "expires")) {
                torvessa::CookieStore single;
                single.Set(host, name, cookie);
                const string header = single.HeaderFor(host);
                FUZZ_CHECK(header.empty() || (clean && header == sent));
                continue;
            }
            store.Set(host, name, cookie);
            // The store refuses names and values with control bytes; the model does the same.
            if (!clean) continue;
            model[{torvessa::ToLowerCase(host), torvessa::TrimBoth(name)}] = value;
        }
    }

    for (const string& host : hosts) {
        const string header = store.HeaderFor(host);
        string expected;
        for (const auto& [key, value] : model) {
            if (key.first != torvessa::ToLowerCase(host)) continue;
            if (!expected.empty()) expected += "; ";
            expected += key.second.empty() ? value : key.second + "=" + value;
        }
        FUZZ_CHECK(header == expected);
        FUZZ_CHECK(store.HeaderFor(torvessa::ToUpperCase(host)) == header);
        // The value goes out as one header line of a later request: a line break inside it would
        // end that line and start another of the server's choosing.
        FUZZ_CHECK(header.find_first_of("\r\n") == string::npos);
    }
}
