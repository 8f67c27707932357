// A stand-in for a self-hosted share-link resolver on 127.0.0.1, written from its answer format
// (code, msg, success, data with directLink, expires and expiration in ms), and a file server
// beside it that answers HEAD with a length and, when asked, a Content-Disposition.
#pragma once

#include <cctype>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace torvessa::test_support {

// What the resolver was asked: its query's values, %XX decoded.
struct NfdQuery {
    std::string target;
    std::string link;
    bool hasPwd = false;
    std::string pwd;
};

inline std::string QueryValue(const std::string& target, const std::string& key, bool* found) {
    *found = false;
    const std::size_t query = target.find('?');
    if (query == std::string::npos) return {};
    std::size_t at = query + 1;
    while (at <= target.size()) {
        std::size_t end = target.find('&', at);
        if (end == std::string::npos) end = target.size();
        const std::string pair = target.substr(at, end - at);
        at = end + 1;
        if (pair.rfind(key + "=", 0) != 0) continue;
        *found = true;
        std::string value;
        const std::string raw = pair.substr(key.size() + 1);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(raw[i + 1]) &&
                std::isxdigit(raw[i + 2])) {
                value += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                value += raw[i];
            }
        }
        return value;
    }
    return {};
}

class NfdStandIn {
  public:
    using Answer = std::function<Reply(const NfdQuery&)>;

    // `answer` gives the reply for each query to /json/parser; anything else is a 404.
    explicit NfdStandIn(Answer answer)
        : answer_(std::move(answer)), server_([this](const CapturedRequest& request) {
              if (request.target.rfind("/json/parser?", 0) != 0) {
                  return Reply::Status(404, "Not Found", "", "{\"code\":404}");
              }
              NfdQuery query;
              query.target = request.target;
              bool found = false;
              query.link = QueryValue(request.target, "url", &found);
              query.pwd = QueryValue(request.target, "pwd", &query.hasPwd);
              {
                  const std::lock_guard lock(mutex_);
                  queries_.push_back(query);
              }
              return answer_(query);
          }) {}

    std::string Url() const { return server_.Url(""); }  // the base address, no "/" at its end
    LoopbackServer& Server() { return server_; }
    std::vector<NfdQuery> Queries() const {
        const std::lock_guard lock(mutex_);
        return queries_;
    }

    // The answer for a link that resolved.
    static Reply Success(const std::string& directLink,
                         const std::string& expiration = "1767225600000") {
        return Reply::Ok(
            "{\"code\":200,\"msg\":\"success\",\"success\":true,\"data\":{"
            "\"directLink\":\"" +
                directLink +
                "\",\"expires\":\"2026-01-01 08:00:00\","
                "\"expiration\":" +
                expiration + "}}",
            "application/json;charset=UTF-8");
    }
    // The answer for a link it could not resolve.
    static Reply Failure(int code, const std::string& msg) {
        return Reply::Ok("{\"code\":" + std::to_string(code) + ",\"msg\":\"" + msg +
                             "\",\"success\":false,\"data\":null}",
                         "application/json;charset=UTF-8");
    }

  private:
    Answer answer_;
    mutable std::mutex mutex_;
    std::vector<NfdQuery> queries_;
    LoopbackServer server_;  // last: it stops before what its handler uses goes away
};

// Files that answer HEAD: /file/<length>[/<name>] with that Content-Length; a request carrying
// "cd=" in its query gets the Content-Disposition set for the test.
class FileServer {
  public:
    FileServer()
        : server_([this](const CapturedRequest& request) {
              std::string path = request.target.substr(0, request.target.find('?'));
              if (path.rfind("/file/", 0) != 0) return Reply::Status(404, "Not Found");
              path = path.substr(6);
              const std::string length = path.substr(0, path.find('/'));
              std::string headers = "Content-Length: " + length + "\r\n";
              if (request.target.find("cd=") != std::string::npos) {
                  const std::lock_guard lock(mutex_);
                  headers += "Content-Disposition: " + disposition_ + "\r\n";
              }
              return Reply::Status(200, "OK", headers);
          }) {}

    std::string Url(const std::string& path) const { return server_.Url(path); }
    void SetDisposition(std::string value) {
        const std::lock_guard lock(mutex_);
        disposition_ = std::move(value);
    }
    std::vector<CapturedRequest> Requests() const { return server_.Requests(); }

  private:
    mutable std::mutex mutex_;
    std::string disposition_;
    LoopbackServer server_;
};

}  // namespace torvessa::test_support
