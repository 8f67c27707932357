// The HEAD probe on the shared exchange.
#include "http/size_probe.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "http/exchange.h"
#include "text/codepage.h"
#include "text/text_ops.h"

namespace torvessa {
namespace {

constexpr std::int32_t kLookUpMs = 5000;
constexpr std::int32_t kConnectMs = 5000;
constexpr std::int32_t kSendMs = 10000;
constexpr std::int32_t kReceiveMs = 5000;

// The value of the answer's first Content-Length line, if it has one.
std::optional<Text> LengthHeader(const Text& rawHeaders) {
    constexpr std::string_view kName = "content-length:";
    for (const Text& line : SplitText(rawHeaders, Text("\r\n"))) {
        if (StartsWithIgnoringCase(line, kName)) {
            return line.substr(kName.size());
        }
    }
    return std::nullopt;
}

// A length reads as a number only as a whole, spaces around it allowed; anything else reads as
// nothing, which counts as 0. The number is cut toward zero like any real made an integer, into
// 64 bits, so that files of 2 GiB and more keep their size.
std::int64_t LengthValue(const Text& value) {
    Text number(TrimBlanks(value));
    if (number.empty()) return 0;
    if (number.size() > 1 && number[0] == '+' && number[1] != '-') number.erase(0, 1);
    double real = 0;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, real);
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (error != std::errc() || stop != end || !std::isfinite(real) || real >= kLimit ||
        real < -kLimit) {
        return 0;
    }
    return static_cast<std::int64_t>(real);
}

// The address as a browser would send it: the text read as GBK and written as UTF-8, and after
// the host, whatever may not stand in an address (blanks, control bytes, anything past ASCII) as
// %XX. A name with spaces or Chinese characters in it is asked for as the server named it.
Text WireAddress(const Text& url) {
    const bool ascii = std::all_of(url.begin(), url.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    Text utf8 = ascii ? url : Utf16ToCodePage(Utf16FromCodePage(url, kCodePageGbk), kCodePageUtf8);
    const std::size_t scheme = utf8.find("://");
    if (scheme == Text::npos) return utf8;
    const std::size_t path = utf8.find_first_of("/?#", scheme + 3);
    if (path == Text::npos) return utf8;
    return utf8.substr(0, path) + EncodeRequestTarget(utf8.substr(path), BeyondAscii::kEscaped);
}

}  // namespace

ProbeAnswer ProbeRemoteSizeWithHeaders(const Text& url) {
    Exchange exchange;
    exchange.url = WireAddress(url);
    exchange.head = true;
    exchange.method = "HEAD";
    exchange.userAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";
    exchange.headerText = "Accept-Language: zh-cn\r\nConnection: Keep-Alive\r\n";
    // Name resolution 5 s and connecting 5 s: libcurl bounds the two only together, so together
    // they get 10 s. Sending 10 s: what was sent and stays unacknowledged that long ends the
    // probe. Receiving 5 s for each receive: the probe ends when the server has been silent that
    // long, however slowly the answer came before. A server that keeps answering a byte at a
    // time could still hold the window for ever, so the whole probe never takes longer than the
    // four stages added up, 25 s.
    exchange.connectTimeoutMs = kLookUpMs + kConnectMs;
    exchange.sendTimeoutMs = kSendMs;
    exchange.receiveIdleMs = kReceiveMs;
    exchange.totalTimeoutMs = kLookUpMs + kConnectMs + kSendMs + kReceiveMs;
    const ExchangeResult result = PerformExchange(exchange);
    ProbeAnswer answer;
    if (result.rawHeaders) answer.rawHeaders = *result.rawHeaders;
    if (!result.opened || !result.rawHeaders || result.status != 200) return answer;
    const std::optional<Text> length = LengthHeader(*result.rawHeaders);
    answer.size = length ? LengthValue(*length) : 0;
    return answer;
}

std::int64_t ProbeRemoteSize(const Text& url) { return ProbeRemoteSizeWithHeaders(url).size; }

}  // namespace torvessa
