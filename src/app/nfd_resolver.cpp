// The self-hosted resolver's request and answer. Its answer is read with a JSON parser, so that
// member order, blanks and escapes do not matter, and every field is checked before it is used.
#include "app/nfd_resolver.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "host/address_policy.h"
#include "http/threaded_request.h"
#include "text/bytes.h"
#include "text/codepage.h"
#include "text/percent_coding.h"
#include "text/text_ops.h"
#include "text/utf8.h"

namespace torvessa {
namespace {

using Json = nlohmann::json;

// No resolver's answer comes near this; a larger one is not read.
constexpr std::size_t kMaxAnswerBytes = 1 << 20;

constexpr std::string_view kBlanks = " \t\r\n";

// Drops spaces, tabs, carriage returns and line feeds from both ends.
std::string_view Trim(std::string_view text) { return TrimBlanks(text, kBlanks); }

// Bytes of 0x80 and above pass, so UTF-8 characters survive; only C0 controls and DEL are caught.
bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// A message goes to a terminal or a window as it is: no escape sequence or line break of the
// resolver's may reach either.
std::string Printable(std::string text) {
    // Each control byte is replaced one-for-one, so the length of the text never changes.
    for (char& c : text) {
        if (IsControl(c)) c = ' ';
    }
    return text;
}

// An address the program may fetch and hand on: http, https or ftp, a host, no control bytes.
bool UsableAddress(std::string_view address) {
    if (!HasOpenableScheme(address)) return false;
    const std::size_t host = address.find("://") + 3;
    if (host >= address.size() || address[host] == '/') return false;
    for (const char c : address) {
        if (IsControl(c)) return false;
    }
    return true;
}

// A count of milliseconds, as a JSON number or as digits in a string.
std::optional<std::int64_t> Milliseconds(const Json& value) {
    if (value.is_number_integer()) {
        // An unsigned JSON integer above INT64_MAX cannot be read as int64 and is refused rather
        // than wrapped.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double real = value.get<double>();
        // 9.2e18 lies just under INT64_MAX (about 9.22e18), so the cast stays in range. The
        // fraction is cut toward zero, so 1.9 becomes 1.
        if (!std::isfinite(real) || std::fabs(real) >= 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(real);
    }
    if (value.is_string()) {
        const std::string& digits = value.get_ref<const std::string&>();
        // At most 18 digits and no sign, so std::stoll cannot overflow or throw, and a string
        // count is never negative.
        if (digits.empty() || digits.size() > 18 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        return std::stoll(digits);
    }
    return std::nullopt;
}

// The code member: 200 as a number or as a string says all is well.
bool CodeIsOk(const Json& code) {
    // A floating 200.0 is not an integer in the parser, so it fails. A string code is trimmed, so
    // " 200 " passes.
    if (code.is_number_integer()) return code.get<std::int64_t>() == 200;
    if (code.is_string()) return Trim(code.get_ref<const std::string&>()) == "200";
    return false;
}

std::string Describe(const Json& value) {
    // Non-strings are serialized, so 404 reads as "404" and null as "null".
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The status of the final answer, from its status line; 0 when there is none.
long StatusOf(std::string_view rawHeaders) {
    // Reads the digits after the first space. For "HTTP/1.1 200 OK", the space is at 8 and 2, 0, 0
    // give 200. For "HTTP/1.1 2x0" the status is 0, and "HTTP/1.1 20" stops at two digits and also
    // gives 0.
    const std::size_t space = rawHeaders.find(' ');
    if (!rawHeaders.starts_with("HTTP/") || space == std::string_view::npos) return 0;
    long status = 0;
    std::size_t digits = 0;
    for (std::size_t i = space + 1; i < rawHeaders.size() && digits < 3; ++i, ++digits) {
        const char c = rawHeaders[i];
        if (c < '0' || c > '9') return 0;
        status = status * 10 + (c - '0');
    }
    return digits == 3 ? status : 0;
}

}  // namespace

// Everything after the '#' is ignored. For "a?x=1&PWD=ab%20c#f", the pair "PWD=ab%20c" has its '='
// at 3, the key matches in any case, and the code is "ab c". An empty value is skipped so that a
// later pwd= can still match.
std::optional<std::string> ExtractionCode(std::string_view link) {
    const std::size_t query = link.find('?');
    if (query == std::string_view::npos) return std::nullopt;
    std::string_view rest = link.substr(query + 1);
    rest = rest.substr(0, rest.find('#'));
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        if (equals != 3) continue;
        const std::string_view key = pair.substr(0, 3);
        if ((key[0] | 0x20) == 'p' && (key[1] | 0x20) == 'w' && (key[2] | 0x20) == 'd') {
            std::string code = PercentDecode(pair.substr(4));
            if (!code.empty()) return code;
        }
    }
    return std::nullopt;
}

Text NfdRequestAddress(std::string_view baseUrl, const Text& link) {
    // The code is taken from the UTF-8 link and encoded again as its own parameter. It also stays
    // inside the encoded url value.
    const std::string utf8 = GbkToUtf8(Trim(link));
    Text address = std::string(baseUrl) + "/json/parser?url=" + PercentEncode(utf8);
    if (const auto code = ExtractionCode(utf8)) address += "&pwd=" + PercentEncode(*code);
    return address;
}

NfdAnswer ParseNfdAnswer(std::string_view body, long status) {
    NfdAnswer answer;
    // Clears any address and returns a copy, so that every failure below keeps the msg already
    // read.
    const auto noAddress = [&answer](std::string problem) {
        answer.outcome = NfdOutcome::kNoAddress;
        answer.address.clear();
        answer.problem = std::move(problem);
        return answer;
    };
    if (body.size() > kMaxAnswerBytes) return noAddress("the resolver's answer is too large");
    // Bad JSON yields a discarded value instead of throwing, which is tested below.
    const Json json = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (json.is_object()) {
        // Read before any check, so a failed answer still carries the resolver's message.
        if (const auto msg = json.find("msg"); msg != json.end() && msg->is_string()) {
            answer.message = Printable(msg->get<std::string>());
        }
    }
    // Checked before the JSON, so an error page that is not JSON is reported by its status. A
    // status of 0 skips this check.
    if (status != 0 && status != 200) {
        return noAddress("the resolver answered with HTTP status " + std::to_string(status));
    }
    if (json.is_discarded()) return noAddress("the resolver's answer is not JSON");
    if (!json.is_object()) return noAddress("the resolver's answer is not a JSON object");
    // success and code are judged only when present; an answer without them can still give an
    // address.
    if (const auto success = json.find("success");
        success != json.end() && !(success->is_boolean() && success->get<bool>())) {
        return noAddress("the resolver reports no success");
    }
    if (const auto code = json.find("code"); code != json.end() && !CodeIsOk(*code)) {
        return noAddress("the resolver answered with code " + Printable(Describe(*code)));
    }
    const auto data = json.find("data");
    if (data == json.end() || !data->is_object()) {
        return noAddress("the resolver's answer carries no data");
    }
    if (const auto expiration = data->find("expiration"); expiration != data->end()) {
        // An unreadable expiration leaves the value empty but does not fail the answer.
        answer.expirationMs = Milliseconds(*expiration);
    }
    if (const auto expires = data->find("expires"); expires != data->end() && !expires->is_null()) {
        answer.expires = Printable(Describe(*expires));
    }
    const auto link = data->find("directLink");
    if (link == data->end() || !link->is_string() || link->get_ref<const std::string&>().empty()) {
        return noAddress("the resolver's answer carries no directLink");
    }
    // Trimmed after the emptiness check, so a directLink of only blanks reaches UsableAddress and
    // fails there.
    const std::string address = std::string(Trim(link->get_ref<const std::string&>()));
    if (!UsableAddress(address)) {
        return noAddress("the resolver's directLink is not an http, https or ftp address");
    }
    answer.outcome = NfdOutcome::kAddress;
    answer.address = address;
    return answer;
}

NfdAnswer AskNfdResolver(std::string_view baseUrl, const Text& link,
                         std::optional<std::int32_t> timeoutSeconds) {
    Text rawHeaders;
    constexpr std::int32_t kGet = 0;  // any code but POST's asks with GET
    const Bytes body = HttpRequestThreaded(NfdRequestAddress(baseUrl, link), kGet, {}, {}, {}, {},
                                           timeoutSeconds, &rawHeaders);
    const std::string_view headers = Trim(rawHeaders);
    NfdAnswer answer;
    // With no headers and no body at all, nothing answered.
    if (headers.empty() && body.empty()) {
        answer.outcome = NfdOutcome::kUnreachable;
        answer.problem = "the resolver at " + std::string(baseUrl) + " did not answer";
        return answer;
    }
    // A wait that ran out leaves the headers untouched and answers the time-out message.
    if (rawHeaders.empty() && BytesToText(body) == TimeoutMessage()) {
        answer.outcome = NfdOutcome::kTimedOut;
        answer.problem = "the resolver at " + std::string(baseUrl) + " did not answer in time";
        return answer;
    }
    const std::string text(body.begin(), body.end());
    // The status is read from the trimmed headers. An empty header text gives 0, which
    // ParseNfdAnswer treats as unknown.
    return ParseNfdAnswer(text, StatusOf(headers));
}

Text AddressForWindow(std::string_view utf8Address) {
    Text out;
    for (std::size_t at = 0; at < utf8Address.size();) {
        const Utf8Character character = ReadUtf8Character(utf8Address, at);
        // A byte that starts no valid UTF-8 character is taken alone and percent-encoded.
        const std::size_t length = character.length == 0 ? 1 : character.length;
        const std::string_view bytes = utf8Address.substr(at, length);
        at += length;
        if (character.length == 1) {
            out += bytes;
            continue;
        }
        const Text gbk = character.length == 0 ? Text("?") : Utf8ToAnsi(Text(bytes));
        // A character whose conversion comes back as "?" has no GBK form, so its UTF-8 bytes are
        // percent-encoded instead.
        out += gbk == "?" ? PercentEncode(bytes) : gbk;
    }
    return out;
}

}  // namespace torvessa
