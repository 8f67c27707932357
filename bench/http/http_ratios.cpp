// Measures the threaded request against plain tools in one run, on a loopback server started here:
//  1. FetchText of a 64 MiB body (fetch_tool) against `curl -o /dev/null`, whole processes, wall
//     and CPU time, medians of alternating runs; and, since the curl command holds nothing while
//     FetchText must hand back the whole body, against a bare libcurl GET into a string too, and
//     the floor: a GET that keeps nothing plus touching as much fresh memory as the body needs;
//  2. FetchText of a tiny body per request against a bare libcurl GET on a fresh handle;
//  3. the waiting thread's CPU time while a slow server takes 5 s to answer.
#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "http/threaded_request.h"
#include "support/child_process.h"
#include "support/loopback_server.h"

namespace {

using torvessa::test_support::LoopbackServer;
using torvessa::test_support::Reply;
using Clock = std::chrono::steady_clock;

// One child process's cost. Wall time runs from just before the process starts until it is reaped.
// CPU time is the child's user plus system time.
struct Cost {
    double wallMs = 0;
    double cpuMs = 0;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Adds user and system time, turning seconds into milliseconds and microseconds into milliseconds.
// For example, 1 s plus 250000 us gives 1250 ms.
double CpuMs(const rusage& usage) {
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The wall time includes starting the process as well as waiting for it. If the process cannot
// start, the whole benchmark exits. wait4 both reaps the child and fills in the resource use of
// that child alone. Its exit status is not looked at.
Cost RunProcess(const std::vector<std::string>& args) {
    const auto start = Clock::now();
    const pid_t pid = torvessa::test_support::StartProcess(args);
    if (pid < 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0].c_str());
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), CpuMs(usage)};
}

// CLOCK_THREAD_CPUTIME_ID counts only the calling thread's CPU time. Work done on any other thread
// is not included.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void BareGet(const std::string& url) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string tool = argc > 1 ? argv[1] : "fetch_tool";
    constexpr std::uint64_t kBig = 64ull << 20;
    // "/big" gets a hand-written header announcing kBig bytes (64 << 20 = 67108864), and the
    // server generates that many body bytes itself. "/slow" answers "late" after a 5000 ms delay.
    // Any other target gets "tiny".
    LoopbackServer server([&](const torvessa::test_support::CapturedRequest& request) {
        if (request.target == "/big") {
            Reply reply;
            reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBig) + "\r\n\r\n";
            reply.generatedBodyBytes = kBig;
            return reply;
        }
        if (request.target == "/slow") {
            Reply reply = Reply::Ok("late");
            reply.delayBeforeReply = std::chrono::milliseconds(5000);
            return reply;
        }
        return Reply::Ok("tiny");
    });

    std::vector<double> oursWall, oursCpu, curlWall, curlCpu, bareWall, bareCpu, floorWall,
        floorCpu;
    // In every run the four processes start in the same order. With 7 runs, each median is the
    // fourth smallest value.
    for (int run = 0; run < 7; ++run) {
        const Cost ours = RunProcess({tool, server.Url("/big")});
        const Cost theirs = RunProcess({"curl", "-s", "-o", "/dev/null", server.Url("/big")});
        const Cost bare = RunProcess({tool, "--bare", server.Url("/big")});
        const Cost floor = RunProcess({tool, "--floor", server.Url("/big")});
        oursWall.push_back(ours.wallMs);
        oursCpu.push_back(ours.cpuMs);
        curlWall.push_back(theirs.wallMs);
        curlCpu.push_back(theirs.cpuMs);
        bareWall.push_back(bare.wallMs);
        bareCpu.push_back(bare.cpuMs);
        floorWall.push_back(floor.wallMs);
        floorCpu.push_back(floor.cpuMs);
    }
    std::printf(
        "64 MiB body, whole process, median of 7 (ms)   ours   curl  ratio   bare  ratio  floor"
        "  ratio  floor/curl\n");
    // Prints both medians and the ratios of ours to curl, bare and floor, then floor to curl. For
    // example, ours 120 ms against curl 100 ms prints 1.20.
    const auto row = [](const char* name, const std::vector<double>& ours,
                        const std::vector<double>& curl, const std::vector<double>& bare,
                        const std::vector<double>& floor) {
        std::printf("  %-40s %7.1f %6.1f %6.2f %6.1f %6.2f %6.1f %6.2f %6.2f\n", name, Median(ours),
                    Median(curl), Median(ours) / Median(curl), Median(bare),
                    Median(ours) / Median(bare), Median(floor), Median(ours) / Median(floor),
                    Median(floor) / Median(curl));
    };
    row("wall", oursWall, curlWall, bareWall, floorWall);
    row("cpu", oursCpu, curlCpu, bareCpu, floorCpu);

    // This global initialisation comes before any easy handle that BareGet creates.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::vector<double> oursTiny, bareTiny;
    for (int round = 0; round < 7; ++round) {
        constexpr int kRequests = 100;
        auto start = Clock::now();
        // The address string is rebuilt for each request on both sides, so the cost of building it
        // falls equally on ours and bare.
        for (int i = 0; i < kRequests; ++i) torvessa::FetchText(server.Url("/tiny"));
        oursTiny.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                           kRequests);
        start = Clock::now();
        for (int i = 0; i < kRequests; ++i) BareGet(server.Url("/tiny"));
        bareTiny.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                           kRequests);
    }
    std::printf("tiny body, per request, median of 7 rounds (us)  ours   bare  ratio\n");
    std::printf("                                         %7.1f %6.1f %6.2f\n", Median(oursTiny),
                Median(bareTiny), Median(oursTiny) / Median(bareTiny));

    // Both the CPU time and the wall time bracket the same single FetchText call. For example, 2
    // ms of CPU over 5000 ms prints 0.040%.
    const double cpuBefore = ThreadCpuMs();
    const auto start = Clock::now();
    torvessa::FetchText(server.Url("/slow"));
    const double waitedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double cpu = ThreadCpuMs() - cpuBefore;
    std::printf("waiting thread during a 5 s answer: %.1f ms CPU over %.0f ms (%.3f%%)\n", cpu,
                waitedMs, 100.0 * cpu / waitedMs);
    return 0;
}
