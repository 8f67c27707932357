// The process-wide cookie store that threaded requests feed from Set-Cookie lines and that later
// requests of the process send. Locked, because requests run on several threads at once.
#pragma once

#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "text/text.h"

namespace torvessa {

class CookieStore {
  public:
    // The one store of the process. Never destroyed: workers may outlive the window.
    static CookieStore& Process();

    // Stores a cookie for a host. data is the value with its attributes ("v; path=/"); only the
    // value is sent back. An empty name stores a bare value. A name or value holding control
    // bytes (a line break, say) is not stored. A Max-Age or Expires attribute limits how long
    // the cookie is sent; one that has already passed deletes it, as servers do to log out.
    void Set(const Text& host, const Text& name, const Text& data);

    // The value of a Cookie header for the host ("a=1; b=2"), or "" when it has none.
    Text HeaderFor(const Text& host) const;

    void Clear();

  private:
    struct Cookie {
        Text value;
        std::optional<std::time_t> expires;  // none: kept until the process ends
    };
    mutable std::mutex mutex_;
    std::map<std::pair<Text, Text>, Cookie> cookies_;  // (host, name) -> cookie
};

}  // namespace torvessa
