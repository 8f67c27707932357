// The process-wide cookie store that threaded requests feed from Set-Cookie lines and that later
// requests of the process send. Locked, because requests run on several threads at once.
#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "text/text.h"

namespace torvessa {

class CookieStore {
  public:
    // The one store of the process. Never destroyed: workers may outlive the window.
    static CookieStore& Process();

    // Stores a cookie for a host. data is the value with its attributes ("v; path=/"); only the
    // value is sent back. An empty name stores a bare value. A name or value holding control
    // bytes (a line break, say) is not stored.
    void Set(const Text& host, const Text& name, const Text& data);

    // The value of a Cookie header for the host ("a=1; b=2"), or "" when it has none.
    Text HeaderFor(const Text& host) const;

    void Clear();

  private:
    mutable std::mutex mutex_;
    std::map<std::pair<Text, Text>, Text> cookies_;  // (host, name) -> value
};

}  // namespace torvessa
