// Peak memory of the requests against misbehaving servers: each case runs one request in a
// hostile_fetch child and reads the child's peak resident size from wait4.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "http/size_probe.h"
#include "http/threaded_request.h"
#include "support/child_process.h"
#include "support/loopback_server.h"
#include "text/codepage.h"

namespace torvessa {
namespace {

using test_support::CapturedRequest;
using test_support::LoopbackServer;
using test_support::Reply;
using test_support::StartProcess;
using namespace std::chrono_literals;

// A sanitizer's shadow memory and quarantine swamp the figures being checked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// Bodies of this size make one extra copy (32 MiB) stand out above the slack below.
constexpr std::uint64_t kMidBody = 32 * kMiB;
// Costs that do not grow with the body: the worker thread's stack and allocator arena, libcurl's
// 64 KiB receive buffers, header text, and a body buffer advised into 2 MiB huge pages, which is
// resident in whole huge pages. Together a few MiB; 16 MiB leaves room for that while staying
// below one extra copy of the smallest body that is measured.
constexpr std::uint64_t kSlack = 16 * kMiB;
// A 1 GiB transfer takes a few seconds over loopback; a child still running after this is hung.
constexpr auto kChildDeadline = 120s;

struct ChildRun {
    bool finished = false;  // false: killed at the deadline, or never started
    int status = 0;         // as wait4 reports it
    std::int64_t peakBytes = 0;
    std::string output;  // its stdout, trailing newline removed
};

// Makes this process the reaper of its orphaned descendants for as long as it lives.
class SubreaperScope {
  public:
    SubreaperScope() {
        prctl(PR_GET_CHILD_SUBREAPER, &before_);
        ok_ = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    }
    ~SubreaperScope() { prctl(PR_SET_CHILD_SUBREAPER, before_); }
    SubreaperScope(const SubreaperScope&) = delete;
    SubreaperScope& operator=(const SubreaperScope&) = delete;
    bool ok() const { return ok_; }

  private:
    int before_ = 0;
    bool ok_ = false;
};

// Runs hostile_fetch with the arguments and waits for it, no longer than the deadline.
//
// At exec the kernel carries the old address space's peak into the new program's ru_maxrss: with
// posix_spawn (vfork-like) that is this process's own peak, with fork its current size, both far
// above a small request's. So a shell starts hostile_fetch in the background and leaves: the
// child then carries only the shell's megabyte or two, well under its own baseline, and as this
// process is a subreaper it becomes this process's child for wait4 to report on. The shell leads
// a new process group, which the background child shares, so the group bounds what is waited for
// and what is killed.
ChildRun RunHostileFetch(const std::vector<std::string>& args) {
    ChildRun run;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << errno;
        return run;
    }
    std::vector<std::string> words{"/bin/sh", "-c", "\"$@\" &", "sh", TORVESSA_HOSTILE_FETCH};
    words.insert(words.end(), args.begin(), args.end());
    const pid_t shell = StartProcess(words, {.outFd = pipeFds[1], .newGroup = true});
    const int spawned = shell < 0 ? errno : 0;
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        ADD_FAILURE() << "starting /bin/sh: " << spawned;
        return run;
    }

    // Reaps the shell and the request's process, in whichever order they end, until the group
    // has no one left. The request's process prints one short line, which the pipe holds.
    const auto deadline = std::chrono::steady_clock::now() + kChildDeadline;
    bool killed = false;
    bool fetched = false;
    for (;;) {
        rusage usage{};
        int status = 0;
        const pid_t waited = wait4(-shell, &status, killed ? 0 : WNOHANG, &usage);
        if (waited < 0) {
            if (errno == EINTR) continue;
            break;  // ECHILD: the group is gone
        }
        if (waited == 0) {
            if (std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(10ms);
            } else {
                kill(-shell, SIGKILL);
                killed = true;
                ADD_FAILURE() << "killed after " << kChildDeadline.count() << " s";
            }
            continue;
        }
        if (waited == shell) {
            if (!killed) {
                EXPECT_EQ(status, 0) << "the starting shell";
            }
            continue;
        }
        fetched = true;
        run.status = status;
        run.peakBytes = static_cast<std::int64_t>(usage.ru_maxrss) * 1024;  // KiB on Linux
    }
    run.finished = fetched && !killed;

    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    while (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
    return run;
}

Reply Head(std::string raw) {
    Reply reply;
    reply.raw = std::move(raw);
    return reply;
}

Reply Generated(std::string head, std::uint64_t bytes, bool closeAfter) {
    Reply reply;
    reply.raw = std::move(head);
    reply.generatedBodyBytes = bytes;
    reply.closeAfterReply = closeAfter;
    return reply;
}

// The unit over and over, cut to exactly size bytes.
std::string Repeated(const std::string& unit, std::uint64_t size) {
    std::string body;
    body.reserve(size + unit.size());
    while (body.size() < size) body += unit;
    body.resize(size);
    return body;
}

// Malformed UTF-8 of every sort a decoder has to survive: overlong forms, surrogates, five-byte
// forms, bytes that never occur, stray continuations and sequences cut short.
std::string InvalidUtf8(std::uint64_t size) {
    const std::string unit =
        "\xC0\xAF"
        "\xED\xA0\x80"
        "\xF8\x88\x80\x80\x80"
        "\xFF\xFE\x80\xBF"
        "\xE2\x82"
        "a"
        "\xF0\x9F\x98"
        "b";
    return Repeated(unit, size);
}

// Big5 whose lead bytes are followed by bytes no trail can be, between real traditional characters
// (中國) for the simplification step to work on. Bytes that decode to something GBK lacks would end
// the converted text early, so there are none.
std::string InvalidBig5(std::uint64_t size) {
    const std::string unit =
        "\xA4\xA4\xB0\xEA"
        "\xA4\x20"
        "\xC8\x30"
        "\xA4\x80"
        "\xA1\x30"
        "\xA4\x7F"
        "\xB0\xEA";
    return Repeated(unit, size);
}

// A body with a zero byte every 64 KiB, the first after 4 KiB.
std::string ZeroStudded(std::uint64_t size) {
    std::string body = test_support::RepeatPattern(size);
    for (std::uint64_t i = 4096; i < size; i += 64 << 10) body[i] = '\0';
    return body;
}

struct Case {
    std::string kind;  // hostile_fetch's first argument
    std::string name;  // also the property key, after the kind
    std::function<Reply(const CapturedRequest&)> reply;
    // The largest body the request handles: what arrives or what it returns, whichever is more.
    std::uint64_t held;
    std::int64_t printed;  // what hostile_fetch must print
    std::string timeoutSeconds = {};
};

TEST(HostileMemory, PeakStaysWithinTwiceTheBodyHeld) {
    if (kSanitized) GTEST_SKIP() << "peak memory means nothing under a sanitizer";
    const SubreaperScope subreaper;
    ASSERT_TRUE(subreaper.ok()) << "PR_SET_CHILD_SUBREAPER: " << errno;

    const std::string utf8Body = InvalidUtf8(kMidBody);
    const std::string big5Body = InvalidBig5(kMidBody);
    const std::string zeroBody = ZeroStudded(kMidBody);
    const auto utf8Out = static_cast<std::int64_t>(Utf8ToAnsi(utf8Body).size());
    const auto big5Out = static_cast<std::int64_t>(Big5ToGbkSimplified(big5Body).size());
    const auto zeroUtf8Out = static_cast<std::int64_t>(Utf8ToAnsi(zeroBody).size());
    // Without a real amount of converted text the conversion cases would measure nothing.
    ASSERT_GT(utf8Out, static_cast<std::int64_t>(kMidBody / 4));
    ASSERT_GT(big5Out, static_cast<std::int64_t>(kMidBody / 4));

    const auto gib = static_cast<std::int64_t>(kGiB);
    const auto mid = static_cast<std::int64_t>(kMidBody);
    const std::string lengthGiB = "Content-Length: " + std::to_string(kGiB) + "\r\n";
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    std::string manyHeaders;
    for (int i = 0; manyHeaders.size() < (64 << 10); ++i) {
        manyHeaders += "X-Pad-" + std::to_string(i) + ": " + std::string(48, 'p') + "\r\n";
    }
    const auto tiny = [](const CapturedRequest& request) {
        return request.method == "HEAD" ? Reply::Status(200, "OK", "Content-Length: 4")
                                        : Reply::Ok("tiny");
    };
    const auto withLength = [&](const CapturedRequest&) {
        return Generated(ok + lengthGiB + "\r\n", kGiB, false);
    };
    // Without a length the body buffer grows as it fills; a size just past a power of two catches
    // it at its largest step, with the old and the new buffer both full.
    const std::uint64_t unsized = kGiB + kMiB;
    const auto unsizedBytes = static_cast<std::int64_t>(unsized);
    char chunkSize[32];
    std::snprintf(chunkSize, sizeof chunkSize, "%llx\r\n",
                  static_cast<unsigned long long>(unsized));
    const auto untilClose = [&](const CapturedRequest&) {
        return Generated(ok + "Content-Type: text/plain\r\n\r\n", unsized, true);
    };
    // One chunk, then the connection ends where the last chunk should come.
    const auto cutChunk = [&](const CapturedRequest&) {
        return Generated(ok + "Transfer-Encoding: chunked\r\n\r\n" + chunkSize, unsized, true);
    };
    const auto claimThenReset = [&](const CapturedRequest&) {
        Reply reply = Head(ok + lengthGiB + "\r\n12345");
        reply.resetAfterBytes = reply.raw.size();
        return reply;
    };
    const auto headClaim = [&](const CapturedRequest&) { return Head(ok + lengthGiB + "\r\n"); };
    const auto bigHeaders = [&](const CapturedRequest& request) {
        return request.method == "HEAD"
                   ? Reply::Status(200, "OK", "Content-Length: 1\r\n" + manyHeaders)
                   : Reply::Ok("b", "text/plain", manyHeaders);
    };
    const auto redirectLoop = [](const CapturedRequest& request) {
        return Reply::Status(302, "Found", "Location: " + request.target);
    };
    const auto body = [](const std::string& content) {
        return [&content](const CapturedRequest&) { return Reply::Ok(content); };
    };
    const auto noReply = [](const CapturedRequest&) {
        Reply reply;
        reply.closeWithoutReply = true;
        return reply;
    };
    const auto neverReply = [](const CapturedRequest&) {
        Reply reply;
        reply.neverReply = true;
        return reply;
    };

    const std::vector<std::string> kinds{"fetch", "threaded", "utf8", "big5", "direct", "probe"};
    std::vector<Case> cases;
    // Each kind's tiny-body run comes first: the others are measured against it.
    for (const std::string& kind : kinds) cases.push_back({kind, "tiny-body", tiny, 4, 4});
    const std::vector<Case> hostile{
        {"fetch", "1GiB-with-length", withLength, kGiB, gib},
        {"threaded", "1GiB-with-length", withLength, kGiB, gib},
        {"direct", "1GiB-with-length", withLength, kGiB, gib},
        {"fetch", "1GiB+1MiB-until-close", untilClose, unsized, unsizedBytes},
        {"direct", "1GiB+1MiB-until-close", untilClose, unsized, unsizedBytes},
        {"threaded", "1GiB+1MiB-chunk-cut-short", cutChunk, unsized, unsizedBytes},
        {"fetch", "claims-1GiB-then-reset", claimThenReset, 5, 5},
        {"threaded", "claims-1GiB-then-reset", claimThenReset, 5, 5},
        {"direct", "claims-1GiB-then-reset", claimThenReset, 5, 5},
        {"probe", "head-claims-1GiB", headClaim, 0, gib},
        {"threaded", "64KiB-of-headers", bigHeaders, 1, 1},
        {"direct", "64KiB-of-headers", bigHeaders, 1, 1},
        {"probe", "64KiB-of-headers", bigHeaders, 0, 1},
        {"threaded", "redirect-loop", redirectLoop, 0, 0},
        {"probe", "redirect-loop", redirectLoop, 0, kProbeNoAnswer},
        {"fetch", "32MiB-zero-studded", body(zeroBody), kMidBody, 4096},
        {"threaded", "32MiB-zero-studded", body(zeroBody), kMidBody, mid},
        {"utf8", "32MiB-zero-studded", body(zeroBody), kMidBody, zeroUtf8Out},
        {"utf8", "32MiB-invalid-utf8", body(utf8Body), std::max<std::uint64_t>(kMidBody, utf8Out),
         utf8Out},
        {"big5", "32MiB-invalid-big5", body(big5Body), std::max<std::uint64_t>(kMidBody, big5Out),
         big5Out},
        {"fetch", "no-answer", noReply, 0, 0},
        {"threaded", "no-answer", noReply, 0, 0},
        {"direct", "no-answer", noReply, 0, 0},
        {"probe", "no-answer", noReply, 0, kProbeNoAnswer},
        {"threaded", "never-answers-2s-timeout", neverReply, TimeoutMessage().size(),
         static_cast<std::int64_t>(TimeoutMessage().size()), "2"},
    };
    cases.insert(cases.end(), hostile.begin(), hostile.end());

    LoopbackServer server([&](const CapturedRequest& request) {
        const std::string prefix = "/case/";
        if (request.target.rfind(prefix, 0) != 0) return Reply::Status(404, "Not Found");
        const std::size_t index = std::stoul(request.target.substr(prefix.size()));
        return index < cases.size() ? cases[index].reply(request) : Reply::Status(404, "Not Found");
    });

    std::printf("%-9s %-26s %12s %10s %11s %7s\n", "kind", "case", "body bytes", "peak MiB",
                "+base MiB", "ratio");
    std::map<std::string, std::int64_t> baseline;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.kind + " " + c.name);
        std::vector<std::string> args{c.kind, server.Url("/case/" + std::to_string(i))};
        if (!c.timeoutSeconds.empty()) args.push_back(c.timeoutSeconds);
        const ChildRun run = RunHostileFetch(args);
        ASSERT_TRUE(run.finished);
        EXPECT_TRUE(WIFEXITED(run.status)) << "wait status " << run.status;
        EXPECT_EQ(WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1, 0);
        EXPECT_EQ(run.output, std::to_string(c.printed));

        const bool first = baseline.emplace(c.kind, run.peakBytes).second;
        const std::int64_t growth = run.peakBytes - baseline[c.kind];
        const double mib = static_cast<double>(kMiB);
        // A ratio to a body of a few bytes says nothing; the growth itself is shown for those.
        char ratio[16] = "-";
        if (c.held >= kMiB) {
            std::snprintf(ratio, sizeof ratio, "%.2f",
                          static_cast<double>(growth) / static_cast<double>(c.held));
        }
        char line[160];
        std::snprintf(line, sizeof line, "%-9s %-26s %12llu %10.1f %+11.1f %7s", c.kind.c_str(),
                      c.name.c_str(), static_cast<unsigned long long>(c.held),
                      static_cast<double>(run.peakBytes) / mib, static_cast<double>(growth) / mib,
                      ratio);
        std::printf("%s\n", line);
        std::fflush(stdout);
        RecordProperty(c.kind + "/" + c.name, line);
        if (!first) {
            EXPECT_LE(growth, static_cast<std::int64_t>(2 * c.held + kSlack))
                << "peak " << run.peakBytes << " bytes, baseline " << baseline[c.kind];
        }
    }
}

}  // namespace
}  // namespace torvessa
