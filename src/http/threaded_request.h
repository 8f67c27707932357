// The threaded request: one GET or POST on a worker thread while the user-interface thread waits
// with a time-out and keeps dispatching window events; and FetchText, the GET the features use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "text/text.h"

namespace torvessa {

// The seven slots that carry one request to its worker and the answer back; every slot holds
// bytes, a text as TextToBytes of it.
using RequestRecord = std::array<Bytes, 7>;

// The record's slots by what they carry. Slots 0 and 5 carry one thing to the worker and another
// back.
inline constexpr std::size_t kSlotUrl = 0;      // to the worker: the address as given
inline constexpr std::size_t kSlotBody = 0;     // back: the answer's body
inline constexpr std::size_t kSlotMethod = 1;   // "POST" or "GET"
inline constexpr std::size_t kSlotProxy = 2;    // host:port of an http proxy, or empty
inline constexpr std::size_t kSlotHeaders = 3;  // extra header lines, each ended by CR LF
inline constexpr std::size_t kSlotPostData = 4;
inline constexpr std::size_t kSlotCookies = 5;          // to the worker: a Cookie header's value
inline constexpr std::size_t kSlotRawHeaders = 5;       // back: the answer's raw headers
inline constexpr std::size_t kSlotFollowRedirects = 6;  // "真" when redirects are followed

// The method selector's codes: 1 means POST, anything else GET.
inline constexpr std::int32_t kMethodGet = 0;
inline constexpr std::int32_t kMethodPost = 1;
// The body conversion's codes: 1 UTF-8 to GBK, 2 Big5 to simplified GBK, anything else none.
inline constexpr std::int32_t kBodyAsReceived = 0;
inline constexpr std::int32_t kBodyAsUtf8 = 1;
inline constexpr std::int32_t kBodyAsBig5 = 2;

// What the caller answers on a time-out, in place of a body.
const Text& TimeoutMessage();

Bytes HttpRequestThreaded(const Text& url, std::int32_t method = kMethodGet, const Text& proxy = {},
                          const Text& headers = {}, const Bytes& postData = {},
                          const Text& cookies = {},
                          std::optional<std::int32_t> timeoutSeconds = std::nullopt,
                          Text* responseHeaders = nullptr,
                          std::int32_t bodyConversion = kBodyAsReceived);

// The body as it came off the wire, for a caller that reads it as text: taken over without a
// copy (a body may be hundreds of megabytes), with the length of its text, the bytes before its
// first zero byte, found while it arrived.
struct WireBody {
    std::string bytes;
    std::size_t textLength = 0;
};

// What the worker thread runs: performs the request the record describes and writes the body
// (slot 0) and the raw headers (slot 5) back into it, the other slots as they were. With
// wireBody, the body goes there instead and slot 0 is left empty. cancelled, when given, is
// asked often; true abandons the exchange.
void HttpWorker(RequestRecord& record, const std::function<bool()>& cancelled = {},
                WireBody* wireBody = nullptr);

// A GET with every option at its default; the body as text (cut at a zero byte).
Text FetchText(const Text& url);

}  // namespace torvessa
