// The aria2 agent: tasks queued as aria2.addUri calls and committed as one system.multicall, all
// over libcurl to 127.0.0.1 with short time-outs, since the calls run on the user-interface thread.
#include "platform/aria2/aria2_agent.h"

#include <curl/curl.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/codepage.h"

namespace torvessa {
namespace {

constexpr long kConnectTimeoutMs = 1000;
constexpr long kTotalTimeoutMs = 3000;
// An RPC answer from aria2 is a few kilobytes; anything far larger is not aria2 and is not kept.
constexpr std::size_t kMostAnswerBytes = std::size_t{1} << 20;

struct EasyCloser {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFreer {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void EnsureCurlInitialised() {
    static const CURLcode once = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)once;
}

std::string ToUtf8(const Text& gbk) {
    return Utf16ToCodePage(Utf16FromCodePage(gbk, kCodePageGbk), kCodePageUtf8);
}

// A JSON string literal for UTF-8 text.
std::string JsonString(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// aria2 joins "out" to its download directory as a path, so a name from the link service such as
// "../../.bashrc" would be written outside it. Separators (both kinds, as aria2 on Windows reads
// a backslash as one) become "_"; a name that is only "." or ".." is dropped so aria2 picks one.
std::string FileNameInsideDirectory(std::string utf8) {
    for (char& c : utf8) {
        if (c == '/' || c == '\\') c = '_';
    }
    if (utf8 == "." || utf8 == "..") return {};
    return utf8;
}

// Whether a JSON-RPC answer is an object with a top-level "result" and no top-level "error".
// Values are skipped, not read: only the members' names matter here.
bool IsResultAnswer(std::string_view json) {
    std::size_t i = 0;
    const auto skipSpace = [&] {
        while (i < json.size() &&
               (json[i] == ' ' || json[i] == '\t' || json[i] == '\n' || json[i] == '\r')) {
            ++i;
        }
    };
    // Leaves i after the closing quote; the raw name is enough, as the members sought are ASCII.
    const auto readString = [&](std::string* into) {
        ++i;  // opening quote
        while (i < json.size() && json[i] != '"') {
            if (json[i] == '\\') {
                if (into != nullptr) into->push_back(json[i]);
                ++i;
                if (i >= json.size()) return false;
            }
            if (into != nullptr) into->push_back(json[i]);
            ++i;
        }
        if (i >= json.size()) return false;
        ++i;
        return true;
    };
    const auto skipValue = [&] {
        int depth = 0;
        while (i < json.size()) {
            const char c = json[i];
            if (c == '"') {
                if (!readString(nullptr)) return false;
                if (depth == 0) return true;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0) return true;  // the enclosing object ends a bare value
                if (--depth == 0) {
                    ++i;
                    return true;
                }
            } else if (c == ',' && depth == 0) {
                return true;
            }
            ++i;
        }
        return false;
    };

    skipSpace();
    if (i >= json.size() || json[i] != '{') return false;
    ++i;
    bool result = false;
    bool error = false;
    for (;;) {
        skipSpace();
        if (i >= json.size()) return false;
        if (json[i] == '}') break;
        if (json[i] != '"') return false;
        std::string name;
        if (!readString(&name)) return false;
        skipSpace();
        if (i >= json.size() || json[i] != ':') return false;
        ++i;
        skipSpace();
        if (!skipValue()) return false;
        if (name == "result") result = true;
        if (name == "error") error = true;
        skipSpace();
        if (i < json.size() && json[i] == ',') {
            ++i;
        } else if (i >= json.size() || json[i] != '}') {
            return false;
        }
    }
    return result && !error;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t n = size * count;
    if (body->size() + n > kMostAnswerBytes) return 0;  // ends the transfer with an error
    body->append(data, n);
    return n;
}

// Posts one JSON-RPC request; the answer's body when it came back whole with status 200.
std::optional<std::string> Post(std::uint16_t port, const std::string& request) {
    EnsureCurlInitialised();
    std::unique_ptr<CURL, EasyCloser> curl(curl_easy_init());
    if (!curl) return std::nullopt;
    curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
    // Without this, older libcurl waits a second for "100 Continue" before a larger body.
    if (list != nullptr) {
        curl_slist* more = curl_slist_append(list, "Expect:");
        if (more != nullptr) list = more;
    }
    std::unique_ptr<curl_slist, ListFreer> headers(list);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/jsonrpc";
    std::string body;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    // aria2 is on this machine; a proxy from the environment must never see the secret or tasks.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(h) != CURLE_OK) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return std::nullopt;
    return body;
}

std::string Request(std::string_view method, const std::string& params) {
    std::string request = R"({"jsonrpc":"2.0","id":"torvessa","method":)";
    request += JsonString(method);
    if (!params.empty()) request += R"(,"params":)" + params;
    request += '}';
    return request;
}

class Aria2Agent final : public DownloadManagerAgent {
  public:
    // tokenParam is the JSON string that goes first in every call, or empty without a secret.
    Aria2Agent(std::uint16_t port, std::string tokenParam)
        : port_(port), tokenParam_(std::move(tokenParam)) {}

    // The comment has no counterpart in aria2 and is not sent.
    void AddTask(const Text& address, const Text& fileName, const Text& /*comment*/) override {
        std::string params = "[";
        if (!tokenParam_.empty()) params += tokenParam_ + ",";
        params += "[" + JsonString(ToUtf8(address)) + "]";
        const std::string name = FileNameInsideDirectory(ToUtf8(fileName));
        if (!name.empty()) params += R"(,{"out":)" + JsonString(name) + "}";
        params += "]";
        queued_.push_back(R"({"methodName":"aria2.addUri","params":)" + params + "}");
    }

    // aria2 starts what it is given, which is what the program always asks for, so start is not
    // passed on. The queue is emptied whatever the outcome: a second commit must not add the same
    // downloads again, and aria2's answers (one per task) are not looked at.
    void CommitTasks2(std::int32_t /*start*/) override {
        if (queued_.empty()) return;
        std::string calls = "[[";
        for (std::size_t k = 0; k < queued_.size(); ++k) {
            if (k > 0) calls += ',';
            calls += queued_[k];
        }
        calls += "]]";
        queued_.clear();
        (void)Post(port_, Request("system.multicall", calls));
    }

  private:
    std::uint16_t port_;
    std::string tokenParam_;
    std::vector<std::string> queued_;  // one JSON call object per task
};

}  // namespace

std::unique_ptr<DownloadManagerAgent> CreateAria2Agent(std::span<const std::uint16_t> ports,
                                                       const Text& secret) {
    const std::string tokenParam = secret.empty() ? "" : JsonString("token:" + ToUtf8(secret));
    const std::string probe =
        Request("aria2.getVersion", tokenParam.empty() ? "" : "[" + tokenParam + "]");
    for (const std::uint16_t port : ports) {
        if (port == 0) continue;
        const std::optional<std::string> answer = Post(port, probe);
        if (answer && IsResultAnswer(*answer))
            return std::make_unique<Aria2Agent>(port, tokenParam);
    }
    return nullptr;
}

}  // namespace torvessa
