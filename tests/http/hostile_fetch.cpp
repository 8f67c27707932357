// One request of a named kind in a process of its own, so that the process's peak memory is the
// request's: prints the size of what came back (for a probe, the size it reports).
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "http/direct_request.h"
#include "http/size_probe.h"
#include "http/threaded_request.h"

namespace {

// Exit status 2 marks a misuse, which sets it apart from a run that succeeds.
int Usage() {
    std::fprintf(
        stderr,
        "usage: hostile_fetch fetch|threaded|utf8|big5|direct|probe URL [TIMEOUT_SECONDS]\n"
        "  TIMEOUT_SECONDS applies to threaded, utf8 and big5\n");
    return 2;
}

// The whole text has to be a number: "5s" leaves characters unread and is refused, and so is a
// negative value.
std::optional<std::int32_t> ParseSeconds(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace torvessa;
    // Only the kind, the URL and an optional time-out are accepted.
    if (argc < 3 || argc > 4) return Usage();
    const std::string_view kind = argv[1];
    const Text url = argv[2];
    std::optional<std::int32_t> timeout;
    if (argc == 4) {
        timeout = ParseSeconds(argv[3]);
        if (!timeout) return Usage();
    }

    const bool threaded = kind == "threaded" || kind == "utf8" || kind == "big5";
    // Only the kinds that run on a worker take a time-out; for any other kind, giving one is a
    // misuse.
    if (timeout && !threaded) return Usage();

    std::int64_t size = 0;
    if (kind == "fetch") {
        size = static_cast<std::int64_t>(FetchText(url).size());
    } else if (threaded) {
        // A plain threaded request passes 0, so its body is not converted.
        const std::int32_t conversion = kind == "utf8"   ? kBodyAsUtf8
                                        : kind == "big5" ? kBodyAsBig5
                                                         : 0;
        size = static_cast<std::int64_t>(
            HttpRequestThreaded(url, 0, {}, {}, {}, {}, timeout, nullptr, conversion).size());
    } else if (kind == "direct") {
        size = static_cast<std::int64_t>(HttpRequestDirect(url).size());
    } else if (kind == "probe") {
        // The probe's answer is printed as it is, which may be negative when no size is known.
        size = ProbeRemoteSize(url);
    } else {
        return Usage();
    }
    std::printf("%lld\n", static_cast<long long>(size));
    return 0;
}
