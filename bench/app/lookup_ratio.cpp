// One whole lookup (the resolve command on the window model, from its start to the controls
// enabled again) against an instant loopback resolver, compared in the same run with a bare
// libcurl GET of the same answer plus a HEAD of the same file, each on a fresh handle.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "app/resolve_command.h"
#include "support/loopback_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using torvessa::test_support::CapturedRequest;
using torvessa::test_support::LoopbackServer;
using torvessa::test_support::Reply;

// Returning the full size * count tells libcurl that every byte was taken, so the transfer runs to
// its end while the body is dropped; any smaller return would make libcurl abort the transfer with
// a write error.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// Each call builds and frees its own easy handle, so every request pays for a new connection. The
// empty proxy string makes libcurl use no proxy even if the environment names one. With head set,
// NOBODY sends a HEAD and reads no body.
void BareRequest(const std::string& url, bool head) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOBODY, head ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
}

// Takes the vector by value, so the caller's order is kept. It needs at least one value. For an
// even count it returns the upper middle value; for the 9 rounds here it returns index 4, the
// fifth smallest.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    std::string fileUrl;
    // The handler reads fileUrl by reference when each request arrives. So it can be filled in
    // after the server has a port, but any request served before that assignment would get an
    // empty download address.
    LoopbackServer server([&](const CapturedRequest& request) {
        if (request.method == "HEAD")
            return Reply::Status(200, "OK", "Content-Length: 4404019\r\n");
        std::string escaped;
        // Every '/' is written as the JSON escape "\/" and every other character is copied as it
        // is. For example, "/files/report.zip" becomes "\/files\/report.zip".
        for (const char c : fileUrl) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
        return Reply::Ok("quenlo({\"files\":\"\\u6587.zip\",\"download\":\"" + escaped +
                         "\",\"error\":0})");
    });
    fileUrl = server.Url("/files/report.zip");
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    // The bare side requests this same address, so both sides fetch the same answer from the same
    // handler.
    const std::string answerUrl =
        torvessa::ResolverRequestAddress(host, "http://pan.example.com/s/1");

    torvessa::InitGlobals();
    auto globals = torvessa::CurrentGlobals();
    torvessa::MainWindow window;
    // The link is put into the window as a user edit once, before timing. Every lookup then reads
    // the same input.
    window.UserEdited(torvessa::Control::编辑框1, "http://pan.example.com/s/1");
    curl_global_init(CURL_GLOBAL_DEFAULT);

    constexpr int kRounds = 9;
    constexpr int kLookups = 50;
    std::vector<double> ours, bare;
    // Each round times our lookups and then the bare pairs back to back. A change in machine load
    // during the run therefore falls on both sides of that round.
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        for (int i = 0; i < kLookups; ++i) torvessa::ResolveLink(window, *globals, host);
        // Per-lookup time in microseconds: the round's elapsed time divided by kLookups (50). For
        // example, 40000 us over 50 lookups gives 800 us.
        ours.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                       kLookups);
        start = Clock::now();
        for (int i = 0; i < kLookups; ++i) {
            BareRequest(answerUrl, false);
            BareRequest(fileUrl, true);
        }
        bare.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                       kLookups);
    }
    // Only the caption left by the last lookup is read, after all rounds have finished.
    const std::string shown =
        window.ReadText(torvessa::Control::标签6, torvessa::Property::Caption);
    std::printf("lookup shows \"%s\"\n", shown.c_str());
    std::printf(
        "one lookup, median of %d rounds of %d (us): ours %.1f  bare GET+HEAD %.1f  ratio %.2f\n",
        kRounds, kLookups, Median(ours), Median(bare), Median(ours) / Median(bare));
    // The exit status is 0 only when the caption matches the size expected for the 4404019-byte
    // HEAD answer. A run whose lookups went wrong still prints its timings but fails.
    return shown == "4.2 MB" ? 0 : 1;
}
