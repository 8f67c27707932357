// The locked cookie store.
#include "http/cookie_store.h"

#include "text/text_ops.h"

namespace torvessa {

CookieStore& CookieStore::Process() {
    static auto* store = new CookieStore();
    return *store;
}

void CookieStore::Set(const Text& host, const Text& name, const Text& data) {
    const Count semicolon = FindText(data, ";");
    const Text value = TrimBoth(semicolon == -1 ? data : TextLeft(data, semicolon - 1));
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
