// The threaded request: one GET or POST on a worker thread while the user-interface thread waits
// with a time-out and keeps dispatching window events; and FetchText, the GET the features use.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "text/text.h"

namespace torvessa {

// The seven slots that carry one request to its worker and the answer back: 0 URL, then body;
// 1 method; 2 proxy; 3 extra header text; 4 post data; 5 cookie text, then raw headers;
// 6 "真" when redirects are followed.
using RequestRecord = std::array<Bytes, 7>;

inline constexpr std::int32_t kMethodPost = 1;
inline constexpr std::int32_t kBodyAsUtf8 = 1;
inline constexpr std::int32_t kBodyAsBig5 = 2;

// What the caller answers on a time-out, in place of a body.
const Text& TimeoutMessage();

Bytes HttpRequestThreaded(const Text& url, std::int32_t method = 0, const Text& proxy = {},
                          const Text& headers = {}, const Bytes& postData = {},
                          const Text& cookies = {},
                          std::optional<std::int32_t> timeoutSeconds = std::nullopt,
                          Text* responseHeaders = nullptr, std::int32_t bodyConversion = 0);

// Performs the request the record describes and writes body and raw headers back into it.
// cancelled, when given, is asked often; true abandons the exchange.
void HttpWorker(RequestRecord& record, const std::function<bool()>& cancelled = {});

// A GET with every option at its default; the body as text (cut at a zero byte).
Text FetchText(const Text& url);

}  // namespace torvessa
