// The stand-in services' answers.
#include "stand_in_services.h"

#include <utility>

namespace torvessa::test_support {

// The handler runs on the server's own threads, so everything Answer reads or writes is guarded by
// mutex_, and the setters can be called while a chain is running.
RemoteStandIn::RemoteStandIn()
    : server_([this](const CapturedRequest& request) { return Answer(request); }) {}

RemoteStandIn::RemoteStandIn(std::uint16_t port)
    : server_([this](const CapturedRequest& request) { return Answer(request); }, port) {}

// configServed_ is reset as well, so a new list is served again from its first page.
void RemoteStandIn::SetConfigPages(std::vector<std::string> pages) {
    const std::lock_guard lock(mutex_);
    configPages_ = std::move(pages);
    configServed_ = 0;
}
void RemoteStandIn::SetCounterPage(std::string page) {
    const std::lock_guard lock(mutex_);
    counterPage_ = std::move(page);
}
void RemoteStandIn::SetFolderPage(std::string page) {
    const std::lock_guard lock(mutex_);
    folderPage_ = std::move(page);
}
void RemoteStandIn::SetFileList(std::string folderId, std::string page) {
    const std::lock_guard lock(mutex_);
    fileLists_[std::move(folderId)] = std::move(page);
}
// A second call for the same kind replaces the first. Answer records the request before the server
// waits out the delay, so WaitFor succeeds while the reply is still held back.
void RemoteStandIn::Delay(Kind kind, std::chrono::milliseconds delay) {
    const std::lock_guard lock(mutex_);
    delays_[kind] = delay;
}

RemoteEndpoints RemoteStandIn::Endpoints() const {
    return {"127.0.0.1:" + std::to_string(server_.Port()), "4711", server_.Url(""), LinkPrefix()};
}

// Returns a copy taken under the lock, so later requests do not change it; a kind never seen gives
// an empty vector.
std::vector<CapturedRequest> RemoteStandIn::Requests(Kind kind) const {
    const std::lock_guard lock(mutex_);
    const auto it = requests_.find(kind);
    return it == requests_.end() ? std::vector<CapturedRequest>{} : it->second;
}

std::vector<std::chrono::steady_clock::time_point> RemoteStandIn::Arrivals(Kind kind) const {
    const std::lock_guard lock(mutex_);
    const auto it = arrivals_.find(kind);
    return it == arrivals_.end() ? std::vector<std::chrono::steady_clock::time_point>{}
                                 : it->second;
}

// Woken by notify_all in Answer. The predicate is also checked under the lock before any wait, so
// requests recorded before the call already count.
bool RemoteStandIn::WaitFor(Kind kind, std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] {
        const auto it = requests_.find(kind);
        return it != requests_.end() && it->second.size() >= n;
    });
}

Reply RemoteStandIn::Answer(const CapturedRequest& request) {
    const std::lock_guard lock(mutex_);
    Kind kind = Kind::Other;
    std::string body;
    if (request.method == "GET" && request.target == "/") {
        kind = Kind::Config;
        // The index stops at the last page. With pages {A, B}, the first GET / gets A (min(0, 1) =
        // 0), the second gets B, and every later one gets B again.
        body = configPages_[std::min(configServed_, configPages_.size() - 1)];
        ++configServed_;
        // Replaces every occurrence. 9 is the length of "@FOLDERS@"; the inserted address does not
        // contain the marker, so the loop ends.
        for (std::size_t at; (at = body.find("@FOLDERS@")) != std::string::npos;) {
            body.replace(at, 9, FolderListUrl());
        }
    } else if (request.method == "GET" && request.target.rfind("/count/count.asp", 0) == 0) {
        kind = Kind::Counter;
        body = counterPage_;
    } else if (request.method == "GET" && request.target == "/folders") {
        kind = Kind::FolderList;
        body = folderPage_;
    } else if (request.method == "POST" && request.target == "/folders") {
        kind = Kind::FileList;
        // The folder id is whatever lies between this prefix and suffix:
        // "Yz0=dq&Yz1=77&Yz2=&Yz3=&Yz4=" gives "77". A malformed form or an unknown id leaves the
        // body empty, and the reply is still a 200.
        const std::string prefix = "Yz0=dq&Yz1=";
        const std::string suffix = "&Yz2=&Yz3=&Yz4=";
        const std::string& form = request.body;
        if (form.rfind(prefix, 0) == 0 && form.size() >= prefix.size() + suffix.size() &&
            form.compare(form.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const auto it = fileLists_.find(
                form.substr(prefix.size(), form.size() - prefix.size() - suffix.size()));
            if (it != fileLists_.end()) body = it->second;
        }
    }
    // Every request is recorded before its reply goes out, including ones classed as Other, and
    // waiters are woken here.
    requests_[kind].push_back(request);
    arrivals_[kind].push_back(std::chrono::steady_clock::now());
    arrived_.notify_all();
    // Every kind gets a 200, an empty page included. Only the delay differs by kind.
    Reply reply = Reply::Ok(body, "text/html; charset=gbk");
    if (const auto it = delays_.find(kind); it != delays_.end())
        reply.delayBeforeReply = it->second;
    return reply;
}

// Port 0 lets the system pick a free port. The server is destroyed on return, which closes the
// listener, so nothing is bound there afterwards.
std::uint16_t UnusedPort() {
    const LoopbackServer gone([](const CapturedRequest&) { return Reply::Ok(""); });
    return gone.Port();
}

}  // namespace torvessa::test_support
