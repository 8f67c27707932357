// Stand-ins for the hit counter and the file-hosting service on 127.0.0.1, serving the pages a
// test sets, keeping when each kind of request arrived, and holding back answers on request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "remote/remote_endpoints.h"
#include "support/loopback_server.h"

namespace torvessa::test_support {

// Pauses short enough for the chain's retries to run within a test, and how long a whole chain
// may take before a test gives up on it.
inline constexpr RetryPauses kFast{std::chrono::milliseconds(20), std::chrono::milliseconds(80)};
inline constexpr std::chrono::seconds kChainEnds{30};

// GET / is the configuration page, GET /count/count.asp the counter, GET /folders the folder
// list and POST /folders the file list of the folder whose id the form carries.
class RemoteStandIn {
  public:
    enum class Kind { Counter, Config, FolderList, FileList, Other };

    RemoteStandIn();
    explicit RemoteStandIn(std::uint16_t port);  // for a service that comes up on a known port

    // The configuration pages in the order they are served; the last one repeats. "@FOLDERS@"
    // becomes the address of the folder list.
    void SetConfigPages(std::vector<std::string> pages);
    void SetCounterPage(std::string page);
    void SetFolderPage(std::string page);
    void SetFileList(std::string folderId, std::string page);  // other ids get an empty page
    void Delay(Kind kind, std::chrono::milliseconds delay);

    RemoteEndpoints Endpoints() const;  // counter, configuration page and link prefix here
    std::string FolderListUrl() const { return server_.Url("/folders"); }
    std::string LinkPrefix() const { return server_.Url("/dl/"); }
    std::uint16_t Port() const { return server_.Port(); }

    std::vector<CapturedRequest> Requests(Kind kind) const;
    std::vector<std::chrono::steady_clock::time_point> Arrivals(Kind kind) const;
    bool WaitFor(Kind kind, std::size_t n, std::chrono::milliseconds timeout) const;

  private:
    Reply Answer(const CapturedRequest& request);

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<std::string> configPages_{""};
    std::size_t configServed_ = 0;
    std::string counterPage_;
    std::string folderPage_;
    std::map<std::string, std::string> fileLists_;
    std::map<Kind, std::chrono::milliseconds> delays_;
    std::map<Kind, std::vector<CapturedRequest>> requests_;
    std::map<Kind, std::vector<std::chrono::steady_clock::time_point>> arrivals_;
    LoopbackServer server_;  // last: it stops before the state its handler uses goes
};

// A port on 127.0.0.1 where nothing listens (a server was there a moment ago).
std::uint16_t UnusedPort();

}  // namespace torvessa::test_support
