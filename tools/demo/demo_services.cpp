// Stand-in outside services on 127.0.0.1 for trying Torvessa without a network: a link resolver
// answering JSONP like a real one, downloadable files of several sizes, a hit-counter page and a
// file-hosting page naming the newest version: the program's own by default, so the window stays
// usable, or a newer one with --new-version, to show the update notice. The demo build of the
// program points at them.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/loopback_server.h"
#include "text/gbk_literal.h"

namespace {

using torvessa::Gbk;
using torvessa::test_support::CapturedRequest;
using torvessa::test_support::LoopbackServer;
using torvessa::test_support::Reply;

volatile std::sig_atomic_t stop = 0;

// The version the demo build shows in its window, and the one announced as newer on request.
constexpr const char* kOwnVersion = "v15.10.20";
constexpr const char* kNewerVersion = "v15.11.01";

std::string Base(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

// Which file a link stands for: the size the demo file has, chosen by a word in the link.
std::string SizeForLink(const std::string& query) {
    if (query.find("big") != std::string::npos) return "3221225472";
    if (query.find("small") != std::string::npos) return "4404019";
    if (query.find("nosize") != std::string::npos) return "nosize";
    return "734003200";
}

std::string EscapeSlashes(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '/' ? std::string("\\/") : std::string(1, c);
    return out;
}

Reply File(const CapturedRequest& request) {
    // /files/<size>/<name>
    const std::string rest = request.target.substr(7);
    const std::string size = rest.substr(0, rest.find('/'));
    const std::string name = rest.substr(rest.find('/') + 1);
    std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=\"" +
        name + "\"\r\n";
    Reply reply;
    if (size == "nosize") {
        reply.raw = head + "Connection: close\r\n\r\n";
        if (request.method != "HEAD") reply.raw += "demo file without a length\n";
        reply.closeAfterReply = true;
        return reply;
    }
    reply.raw = head + "Content-Length: " + size + "\r\n\r\n";
    if (request.method != "HEAD") reply.generatedBodyBytes = std::stoull(size);
    return reply;
}

Reply Answer(const CapturedRequest& request, std::uint16_t port, bool newerVersion) {
    const std::string& t = request.target;
    if (t.rfind("/pan?", 0) == 0) {
        const std::string size = SizeForLink(t);
        const std::string address = Base(port) + "/files/" + size + "/demo-" + size + ".zip";
        // The name as JSON encoders send it: every character outside ASCII as a \u escape.
        const std::string body = "quenlo({\"files\":\"\\u6f14\\u793a\\u6587\\u4ef6-" + size +
                                 ".zip\",\"download\":\"" + EscapeSlashes(address) +
                                 "\",\"error\":0})";
        return Reply::Ok(body, "application/javascript; charset=utf-8");
    }
    if (t.rfind("/files/", 0) == 0) return File(request);
    if (t.rfind("/count/count.asp", 0) == 0) {
        return Reply::Ok("<p>" + Gbk("累计访问：") + "12345&#10;" + Gbk("点击申请计数器") +
                             "</p><p>" + Gbk("今天访问：") + "67&#10;</p>",
                         "text/html; charset=gbk");
    }
    if (t == "/" || t.empty()) {
        const std::string version = newerVersion ? kNewerVersion : kOwnVersion;
        return Reply::Ok("<html><body><div>" + Gbk("配3【") + version +
                             Gbk("|demo-folder|torvessa-setup|说明 修复了若干问题 "
                                 "新增演示服务 界面更清晰】") +
                             "</div><iframe src=\"" + Base(port) +
                             "/folders\" style=\"display:none;\"></iframe></body></html>",
                         "text/html; charset=gbk");
    }
    if (t == "/folders" && request.method == "GET") {
        return Reply::Ok(
            "<ul><li><a href='#'>demo-folder</a><label>1</label><ul style='display:none;' "
            "id='ZMm_42' class='f'></ul></li></ul>",
            "text/html; charset=gbk");
    }
    if (t == "/folders") {
        return Reply::Ok("<a href='" + Base(port) +
                             "/files/5242880/torvessa-setup-15.11.01.zip' "
                             "title='torvessa-setup-15.11.01.zip'>setup</a>",
                         "text/html; charset=gbk");
    }
    return Reply::Status(404, "Not Found");
}

}  // namespace

// demo_services [PORT] [--new-version]
int main(int argc, char** argv) {
    std::uint16_t port = 47811;
    bool newerVersion = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--new-version") {
            newerVersion = true;
        } else {
            port = static_cast<std::uint16_t>(std::atoi(argv[i]));
        }
    }
    std::signal(SIGINT, [](int) { stop = 1; });
    std::signal(SIGTERM, [](int) { stop = 1; });
    LoopbackServer server(
        [port, newerVersion](const CapturedRequest& request) {
            return Answer(request, port, newerVersion);
        },
        port);
    std::printf("demo services on %s\n", Base(port).c_str());
    std::fflush(stdout);
    while (!stop) pause();
    return 0;
}
