// The HEAD probe on the shared exchange.
#include "http/size_probe.h"

#include "http/exchange.h"

namespace torvessa {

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
    return result.contentLength < 0 ? 0 : result.contentLength;
}

}  // namespace torvessa
