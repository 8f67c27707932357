// The locked cookie store.
#include "http/cookie_store.h"

#include <algorithm>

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

}  // namespace

void CookieStore::Set(const Text& host, const Text& name, const Text& data) {
    const Count semicolon = FindText(data, ";");
    const Text value = TrimBoth(semicolon == -1 ? data : TextLeft(data, semicolon - 1));
    if (HasControlBytes(name) || HasControlBytes(value)) return;
    const std::lock_guard lock(mutex_);
    cookies_[{ToLowerCase(host), TrimBoth(name)}] = value;
}

Text CookieStore::HeaderFor(const Text& host) const {
    const Text key = ToLowerCase(host);
    const std::lock_guard lock(mutex_);
    Text header;
    for (auto it = cookies_.lower_bound({key, Text()});
         it != cookies_.end() && it->first.first == key; ++it) {
        if (!header.empty()) header += "; ";
        header += it->first.second.empty() ? it->second : it->first.second + "=" + it->second;
    }
    return header;
}

void CookieStore::Clear() {
    const std::lock_guard lock(mutex_);
    cookies_.clear();
}

}  // namespace torvessa
