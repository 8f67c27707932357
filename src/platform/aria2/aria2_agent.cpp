// The aria2 agent: tasks queued as aria2.addUri calls and committed as one system.multicall, all
// over libcurl to 127.0.0.1 with short time-outs, since the calls run on the user-interface thread.
#include "platform/aria2/aria2_agent.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <string>
#include <utility>

#include "http/curl_handle.h"
#include "platform/aria2/aria2_rpc.h"
#include "text/codepage.h"

namespace torvessa {
namespace {

constexpr long kConnectTimeoutMs = 1000;
constexpr long kTotalTimeoutMs = 3000;
// An RPC answer from aria2 is a few kilobytes; anything far larger is not aria2 and is not kept.
constexpr std::size_t kMostAnswerBytes = std::size_t{1} << 20;

QString FromGbk(const Text& gbk) {
    return QString::fromStdString(
        Utf16ToCodePage(Utf16FromCodePage(gbk, kCodePageGbk), kCodePageUtf8));
}

// aria2 joins "out" to its download directory as a path, so a name from the link service such as
// "../../.bashrc" would be written outside it. Separators (both kinds, as aria2 on Windows reads
// a backslash as one) become "_"; a name that is only "." or ".." is dropped so aria2 picks one.
QString FileNameInsideDirectory(QString name) {
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (name == QLatin1String(".") || name == QLatin1String("..")) return {};
    return name;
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
    const EasyHandle curl = NewEasyHandle();
    if (!curl) return std::nullopt;
    HeaderList headers;
    // Without "Expect:", older libcurl waits a second for "100 Continue" before a larger body.
    if (!AppendHeader(headers, "Content-Type: application/json") ||
        !AppendHeader(headers, "Expect:")) {
        return std::nullopt;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/jsonrpc";
    std::string body;
    EasyOptions options(curl.get());
    options.Set(CURLOPT_URL, url.c_str())
        .Set(CURLOPT_PROTOCOLS_STR, "http")
        // aria2 is on this machine; a proxy from the environment must never see the secret or
        // the tasks.
        .Set(CURLOPT_PROXY, "")
        .Set(CURLOPT_NOPROXY, "*")
        .Set(CURLOPT_NOSIGNAL, 1L)
        .Set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs)
        .Set(CURLOPT_TIMEOUT_MS, kTotalTimeoutMs)
        .Set(CURLOPT_POST, 1L)
        .Set(CURLOPT_POSTFIELDS, request.data())
        .Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()))
        .Set(CURLOPT_HTTPHEADER, headers.get())
        .Set(CURLOPT_WRITEFUNCTION, OnBody)
        .Set(CURLOPT_WRITEDATA, &body);
    if (!options.ok() || curl_easy_perform(curl.get()) != CURLE_OK) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return std::nullopt;
    return body;
}

class Aria2Agent final : public DownloadManagerAgent {
  public:
    // token is what goes first in every call, or null without a secret.
    Aria2Agent(std::uint16_t port, QJsonValue token) : port_(port), token_(std::move(token)) {}

    // The comment has no counterpart in aria2 and is not sent.
    void AddTask(const Text& address, const Text& fileName, const Text& /*comment*/) override {
        QJsonArray params;
        if (!token_.isNull()) params.append(token_);
        params.append(QJsonArray{FromGbk(address)});
        const QString name = FileNameInsideDirectory(FromGbk(fileName));
        if (!name.isEmpty()) params.append(QJsonObject{{QStringLiteral("out"), name}});
        queued_.append(QJsonObject{{QStringLiteral("methodName"), QStringLiteral("aria2.addUri")},
                                   {QStringLiteral("params"), params}});
    }

    // aria2 starts what it is given, which is what the program always asks for, so start is not
    // passed on. The queue is emptied whatever the outcome: a second commit must not add the same
    // downloads again, and aria2's answers (one per task) are not looked at.
    void CommitTasks2(std::int32_t /*start*/) override {
        if (queued_.isEmpty()) return;
        QJsonArray calls;
        calls.append(queued_);  // system.multicall's one parameter: the list of calls
        const std::string request = Aria2Request("system.multicall", calls);
        queued_ = QJsonArray();
        (void)Post(port_, request);
    }

  private:
    std::uint16_t port_;
    QJsonValue token_;
    QJsonArray queued_;  // one call object per task
};

}  // namespace

std::unique_ptr<DownloadManagerAgent> CreateAria2Agent(std::span<const std::uint16_t> ports,
                                                       const Text& secret) {
    const QJsonValue token =
        secret.empty() ? QJsonValue() : QJsonValue(QStringLiteral("token:") + FromGbk(secret));
    const std::string probe =
        Aria2Request("aria2.getVersion", token.isNull() ? QJsonArray() : QJsonArray{token});
    for (const std::uint16_t port : ports) {
        if (port == 0) continue;
        const std::optional<std::string> body = Post(port, probe);
        if (!body) continue;
        const std::optional<Aria2Answer> answer = ReadAria2Answer(*body);
        if (answer && answer->Succeeded()) return std::make_unique<Aria2Agent>(port, token);
    }
    return nullptr;
}

}  // namespace torvessa
