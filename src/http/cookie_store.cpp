// The locked cookie store.
#include "http/cookie_store.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "text/text_ops.h"

namespace torvessa {

CookieStore& CookieStore::Process() {
    static auto* store = new CookieStore();
    return *store;
}

namespace {

// A line break or other control byte in a cookie would end up inside a later request's Cookie
// header, where it could start a header line of its own.
bool HasControlBytes(const Text& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// When the attributes say the cookie ends: Max-Age (seconds from now) wins over Expires (an HTTP
// date); an attribute that cannot be read is ignored, as browsers do.
std::optional<std::time_t> ExpiryOf(const TextList& parts, std::time_t now) {
    std::optional<std::time_t> expires;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const Count equals = FindText(parts[i], "=");
        if (equals == -1) continue;
        const Text name = ToLowerCase(TrimBoth(TextLeft(parts[i], equals - 1)));
        const Text setting = TrimBoth(TextRight(parts[i], TextLength(parts[i]) - equals));
        if (name == "max-age") {
            long long seconds = 0;
            const char* end = setting.data() + setting.size();
            const auto [stop, error] = std::from_chars(setting.data(), end, seconds);
            if (setting.empty() || stop != end || error == std::errc::invalid_argument) continue;
            // A count too long for the clock still means "far ahead" or "long gone".
            if (error == std::errc::result_out_of_range)
                seconds = setting[0] == '-' ? -1 : 1LL << 40;
            return seconds <= 0 ? std::time_t{0}
                                : now + static_cast<std::time_t>(std::min(seconds, 1LL << 40));
        }
        if (name == "expires") {
            const std::time_t when = curl_getdate(setting.c_str(), nullptr);
            if (when != -1) expires = when;
        }
    }
    return expires;
}

}  // namespace

void CookieStore::Set(const Text& host, const Text& name, const Text& data) {
    const TextList parts = SplitText(data, Text(";"));
    const Text value = parts.empty() ? Text() : TrimBoth(parts[0]);
    if (HasControlBytes(name) || HasControlBytes(value)) return;
    const std::time_t now = std::time(nullptr);
    const std::optional<std::time_t> expires = ExpiryOf(parts, now);
    const std::lock_guard lock(mutex_);
    const std::pair key(ToLowerCase(host), TrimBoth(name));
    if (expires && *expires <= now) {
        cookies_.erase(key);
    } else {
        cookies_[key] = Cookie{value, expires};
    }
}

Text CookieStore::HeaderFor(const Text& host) const {
    const Text key = ToLowerCase(host);
    const std::time_t now = std::time(nullptr);
    const std::lock_guard lock(mutex_);
    Text header;
    for (auto it = cookies_.lower_bound({key, Text()});
         it != cookies_.end() && it->first.first == key; ++it) {
        const Cookie& cookie = it->second;
        if (cookie.expires && *cookie.expires <= now) continue;
        if (!header.empty()) header += "; ";
        header += it->first.second.empty() ? cookie.value : it->first.second + "=" + cookie.value;
    }
    return header;
}

void CookieStore::Clear() {
    const std::lock_guard lock(mutex_);
    cookies_.clear();
}

}  // namespace torvessa
