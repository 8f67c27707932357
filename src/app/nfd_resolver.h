// The exchange with a self-hosted share-link resolver that answers GET /json/parser with JSON:
// building its request, asking it through the threaded request, and reading its answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace torvessa {

// The extraction code a link carries as its query's pwd= (%XX decoded), if it carries one.
std::optional<std::string> ExtractionCode(std::string_view link);

// {baseUrl}/json/parser?url={the link}&pwd={its extraction code, when it has one}, each value
// %XX-encoded from UTF-8. The link is GBK text as typed, blanks around it dropped.
Text NfdRequestAddress(std::string_view baseUrl, const Text& link);

enum class NfdOutcome {
    kAddress,      // the resolver gave a download address
    kNoAddress,    // it answered, but with no usable address
    kUnreachable,  // nothing answered: no connection, or it broke off before an answer
    kTimedOut,     // no answer within the threaded request's time-out
};

struct NfdAnswer {
    NfdOutcome outcome = NfdOutcome::kNoAddress;
    std::string address;  // UTF-8; an http, https or ftp address, empty unless kAddress
    std::optional<std::int64_t> expirationMs;  // when the address stops working, ms since 1970
    std::string expires;                       // the resolver's own text for it, if any
    std::string message;  // the resolver's msg, its control characters made blanks
    std::string problem;  // why there is no address, in our words; empty with an address

    bool ok() const { return outcome == NfdOutcome::kAddress; }
};

// Reads an answer body. `status` is the HTTP status, 0 when it is not known. An answer gives an
// address only when it is JSON, says neither success false nor a code other than 200, and
// carries data.directLink as an http, https or ftp address.
NfdAnswer ParseNfdAnswer(std::string_view body, long status);

// The whole exchange on the threaded request, with its time-out (the usual one when none is
// given); run on the user-interface thread, which keeps dispatching events meanwhile.
NfdAnswer AskNfdResolver(std::string_view baseUrl, const Text& link,
                         std::optional<std::int32_t> timeoutSeconds = std::nullopt);

// The address as the window shows it: in GBK where GBK has the characters, so that it reads as
// the built-in resolver's addresses do, and %XX-encoded from UTF-8 where it has not, so that no
// character is lost.
Text AddressForWindow(std::string_view utf8Address);

}  // namespace torvessa
