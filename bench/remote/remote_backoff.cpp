// Runs the update check against a file-hosting service that is down (a loopback port with nothing
// listening, or a server answering empty pages) and reports the process's CPU use and the threads
// it started, once with the program's growing pause and once retrying at once as a baseline.
//
//   remote_backoff [--seconds N] [--baseline-seconds N] [--service refused|empty]
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/program.h"
#include "remote/chain_control.h"
#include "remote/update_check.h"
#include "support/loopback_server.h"

namespace {

std::atomic<std::uint64_t> gThreadsCreated{0};

}  // namespace

// Every thread of the process, whoever starts it, passes through here: the count does not rely
// on the chain's own bookkeeping.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    const int result = real(thread, attr, start, arg);
    if (result == 0) gThreadsCreated.fetch_add(1);
    return result;
}

namespace {

using namespace std::chrono;
using torvessa::RetryPauses;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    double cpuPercent;
    std::uint64_t threads;
    std::uint64_t steps;
};

Figures Measure(const std::string& configPageUrl, RetryPauses pauses, seconds length) {
    torvessa::InitGlobals();
    torvessa::MainWindow window;
    torvessa::RemoteEndpoints endpoints;
    endpoints.configPageUrl = configPageUrl;
    endpoints.linkPrefix = "http://127.0.0.1/dl/";

    const std::uint64_t threadsBefore = gThreadsCreated.load();
    const std::uint64_t stepsBefore = torvessa::RemoteStepsStarted();
    const double cpuBefore = CpuSeconds();
    const auto start = steady_clock::now();
    torvessa::StartRemoteChain(window, endpoints, pauses);
    std::this_thread::sleep_for(length);
    torvessa::StopRemoteChain();
    torvessa::ReleaseGlobals();
    const double wall = duration<double>(steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    const Figures figures{100.0 * cpu / wall, gThreadsCreated.load() - threadsBefore,
                          torvessa::RemoteStepsStarted() - stepsBefore};
    // The window must outlive the last step.
    if (!torvessa::WaitForRemoteChain(seconds(60))) {
        std::fprintf(stderr, "the chain did not end within 60 s of the stop\n");
        std::_Exit(1);
    }
    return figures;
}

// A service that answers every request with an empty page, in a process of its own so that its
// threads and CPU are not counted; answers its port through the pipe.
pid_t StartEmptyService(std::uint16_t& port) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        torvessa::test_support::LoopbackServer server(
            [](const torvessa::test_support::CapturedRequest&) {
                return torvessa::test_support::Reply::Ok("");
            });
        const std::uint16_t p = server.Port();
        if (write(fds[1], &p, sizeof p) != static_cast<ssize_t>(sizeof p)) _exit(1);
        close(fds[1]);
        for (;;) pause();
    }
    close(fds[1]);
    const bool got = read(fds[0], &port, sizeof port) == static_cast<ssize_t>(sizeof port);
    close(fds[0]);
    return got ? child : -1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: remote_backoff [--seconds N] [--baseline-seconds N] "
                 "[--service refused|empty]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long length = 60, baselineLength = 5;
    std::string service = "refused";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        if (arg == "--seconds") {
            length = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--baseline-seconds") {
            baselineLength = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--service") {
            service = argv[++i];
        } else {
            return Usage();
        }
    }
    if (length <= 0 || baselineLength < 0 || (service != "refused" && service != "empty")) {
        return Usage();
    }

    std::uint16_t port = 0;
    pid_t child = -1;
    if (service == "empty") {
        child = StartEmptyService(port);
        if (child < 0) return 1;
    } else {
        // Bound and released at once, so that nothing listens there.
        const torvessa::test_support::LoopbackServer gone(
            [](const torvessa::test_support::CapturedRequest&) {
                return torvessa::test_support::Reply::Ok("");
            });
        port = gone.Port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port);

    std::printf("service down (%s) at %s\n", service.c_str(), url.c_str());
    std::printf("%-28s %8s %10s %8s %12s\n", "run", "seconds", "CPU %", "threads", "chain steps");
    Figures baseline{};
    if (baselineLength > 0) {
        baseline =
            Measure(url, RetryPauses{milliseconds(0), milliseconds(0)}, seconds(baselineLength));
        std::printf("%-28s %8ld %10.3f %8llu %12llu\n", "retry at once (baseline)", baselineLength,
                    baseline.cpuPercent, static_cast<unsigned long long>(baseline.threads),
                    static_cast<unsigned long long>(baseline.steps));
    }
    const Figures growing = Measure(url, RetryPauses{}, seconds(length));
    std::printf("%-28s %8ld %10.3f %8llu %12llu\n", "pause 1 s doubling to 60 s", length,
                growing.cpuPercent, static_cast<unsigned long long>(growing.threads),
                static_cast<unsigned long long>(growing.steps));
    if (baselineLength > 0 && growing.cpuPercent > 0) {
        std::printf("CPU ratio baseline / growing pause: %.0f\n",
                    baseline.cpuPercent / growing.cpuPercent);
    }
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return 0;
}
