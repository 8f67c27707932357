// Secure exchanges check the server's certificate: against a server on 127.0.0.1 whose certificate
// nobody vouches for, made and served by the openssl command for this test alone.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "http/exchange.h"
#include "support/child_process.h"
#include "support/loopback_server.h"

namespace torvessa {
namespace {

using test_support::StartProcess;

// A TLS server with a fresh self-signed certificate for 127.0.0.1. By default it answers every
// GET with 200; serving files, it answers "GET /NAME" with the bytes Put under that name, whole
// HTTP answers written by the test.
class SelfSignedServer {
  public:
    explicit SelfSignedServer(bool servesFiles = false) {
        // The files are looked up from the server's working folder, which is this one.
        std::string folder =
            servesFiles
                ? std::string("torvessa-tls-XXXXXX")
                : std::string(std::filesystem::temp_directory_path() / "torvessa-tls-XXXXXX");
        if (mkdtemp(folder.data()) == nullptr) return;
        folder_ = folder;
        const pid_t maker = StartProcess(
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", Key(), "-out", Certificate(), "-days", "2", "-subj",
             "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
            {.quietErrors = true});
        int status = -1;
        if (maker < 0 || waitpid(maker, &status, 0) != maker || status != 0) return;

        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = StartProcess({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                             Certificate(), "-key", Key(), servesFiles ? "-HTTP" : "-www"},
                            {.outFd = out[1], .quietErrors = true});
        close(out[1]);
        // It names its port once it listens: "ACCEPT 127.0.0.1:PORT".
        std::string said;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (pid_ > 0 && said.find('\n', said.find("ACCEPT")) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            said.append(buffer, static_cast<std::size_t>(n));
        }
        close(out[0]);
        const std::size_t colon = said.find("127.0.0.1:", said.find("ACCEPT"));
        if (colon != std::string::npos) port_ = std::atoi(said.c_str() + colon + 10);
    }
    ~SelfSignedServer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    SelfSignedServer(const SelfSignedServer&) = delete;
    SelfSignedServer& operator=(const SelfSignedServer&) = delete;

    int Port() const { return port_; }
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    // The address of a file served under name.
    std::string Put(const std::string& name, const std::string& answer) const {
        std::ofstream(folder_ + "/" + name, std::ios::binary) << answer;
        return Url() + folder_ + "/" + name;
    }
    std::string Certificate() const { return folder_ + "/certificate.pem"; }
    std::string Key() const { return folder_ + "/key.pem"; }

  private:
    std::string folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The status a plain libcurl GET gets when it trusts exactly the given certificate.
long StatusTrusting(const std::string& url, const std::string& certificate) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, certificate.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) { return size * count; });
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_easy_cleanup(curl);
    return status;
}

TEST(SecureExchange, ACertificateNobodyVouchesForIsRefused) {
    SelfSignedServer server;
    ASSERT_GT(server.Port(), 0) << "the openssl command could not serve a certificate";
    // The server itself works for a client that trusts its certificate ...
    ASSERT_EQ(StatusTrusting(server.Url(), server.Certificate()), 200);

    // ... but an exchange, which trusts only the system's authorities, gets no answer.
    Exchange exchange;
    exchange.url = server.Url();
    exchange.connectTimeoutMs = 10000;
    exchange.totalTimeoutMs = 10000;
    const ExchangeResult result = PerformExchange(exchange);
    EXPECT_TRUE(result.opened);
    EXPECT_FALSE(result.rawHeaders.has_value());
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.body.empty());
    // And the result says why: libcurl refused the peer's certificate.
    EXPECT_EQ(result.error.failure, ExchangeFailure::kTransfer);
    EXPECT_EQ(result.error.curlCode, CURLE_PEER_FAILED_VERIFICATION) << result.error.message;
}

// A redirect that would leave TLS for plain HTTP is not followed: the request fails as a whole.
// Redirects that stay secure are followed.
TEST(SecureExchange, ARedirectToPlainHttpIsNotFollowed) {
    SelfSignedServer server(true);
    ASSERT_GT(server.Port(), 0) << "the openssl command could not serve a certificate";
    test_support::LoopbackServer plain(
        [](const auto&) { return test_support::Reply::Ok("plain"); });
    const std::string ok = server.Put("ok", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecure");
    auto redirect = [](const std::string& to) {
        return "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n";
    };
    const struct {
        std::string url;
        const char* body;  // nullptr: the request failed
    } cases[] = {
        {ok, "secure"},
        {server.Put("to-secure", redirect(ok)), "secure"},
        {server.Put("to-plain", redirect(plain.Url("/landed"))), nullptr},
        {server.Put("to-plain-caps",
                    redirect("HTTP://127.0.0.1:" + std::to_string(plain.Port()) + "/landed")),
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Exchange exchange;
        exchange.url = c.url;
        exchange.trustedCertificates = server.Certificate();
        exchange.totalTimeoutMs = 10000;
        const ExchangeResult result = PerformExchange(exchange);
        EXPECT_TRUE(result.opened);
        EXPECT_EQ(result.body, c.body ? c.body : "");
        EXPECT_EQ(result.rawHeaders.has_value(), c.body != nullptr);
        EXPECT_EQ(result.error.failure,
                  c.body ? ExchangeFailure::kNone : ExchangeFailure::kInsecureRedirect);
    }
    EXPECT_EQ(plain.ConnectionCount(), 0u);
}

}  // namespace
}  // namespace torvessa
