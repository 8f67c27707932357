// The direct request: one plain-http GET or POST on the calling thread, with the facility's
// 18-second time-outs, no cookies either way.
#pragma once

#include <optional>

#include "text/text.h"

namespace torvessa {

// method: "POST" in any case means POST and is sent as written; anything else, or none, is GET.
// proxy: when given, even empty, names the http proxy. responseHeaders: when given, receives the
// raw headers (1024 spaces when they do not fit in 1023 bytes or the request failed).
Bytes HttpRequestDirect(const Text& url, const std::optional<Text>& method = std::nullopt,
                        const std::optional<Text>& proxy = std::nullopt, const Text& headers = {},
                        const Text& postData = {}, Text* responseHeaders = nullptr);

}  // namespace torvessa
