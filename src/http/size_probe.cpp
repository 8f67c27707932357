// The HEAD probe on the shared exchange.
#include "http/size_probe.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "http/exchange.h"
#include "text/text_ops.h"

namespace torvessa {
namespace {

// The value of the answer's first Content-Length line, if it has one.
std::optional<Text> LengthHeader(const Text& rawHeaders) {
    static const Text kName = "content-length:";
    for (const Text& line : SplitText(rawHeaders, Text("\r\n"))) {
        if (CompareText(TextLeft(line, TextLength(kName)), kName, false) == 0) {
            return line.substr(kName.size());
        }
    }
    return std::nullopt;
}

// A length reads as a number only as a whole, spaces around it allowed; anything else reads as
// nothing, which counts as 0. The number is cut toward zero like any real made an integer, into
// 64 bits, so that files of 2 GiB and more keep their size.
std::int64_t LengthValue(const Text& value) {
    const std::size_t first = value.find_first_not_of(" \t");
    if (first == Text::npos) return 0;
    Text number = value.substr(first, value.find_last_not_of(" \t") - first + 1);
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

}  // namespace

std::int64_t ProbeRemoteSize(const Text& url) {
    Exchange exchange;
    exchange.url = url;
    exchange.head = true;
    exchange.method = "HEAD";
    exchange.userAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";
    exchange.headerText = "Accept-Language: zh-cn\r\nConnection: Keep-Alive\r\n";
    // Name resolution and connecting 5 s, sending 10 s, receiving 5 s.
    exchange.connectTimeoutMs = 5000;
    exchange.stallTimeoutMs = 5000;
    exchange.totalTimeoutMs = 5000 + 5000 + 10000 + 5000;
    const ExchangeResult result = PerformExchange(exchange);
    if (!result.opened || !result.rawHeaders || result.status != 200) return kProbeNoAnswer;
    const std::optional<Text> length = LengthHeader(*result.rawHeaders);
    return length ? LengthValue(*length) : 0;
}

}  // namespace torvessa
